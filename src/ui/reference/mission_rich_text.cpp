/*
 * Turns mission texts into HTML for labels and builds the small captions and badges around them. A
 * text is split into spans by parsedSpans, written as HTML by spansHtml and wrapped by rich or
 * labeled in an element with the size and colour. That inner HTML is made once; on a palette
 * switch only the wrapper is written again with the new colour. The captions take their colour
 * through a function instead of a stored value for the same reason.
 */
#include "ui/reference/mission_rich_text.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

QString straightQuotes(QString text) {
    text.replace(QChar(0x2018), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
    text.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    return text;
}

// The hex form has no place for alpha, so a translucent colour is written as rgba with alpha as a
// fraction: 128 of 255 becomes about 0.5.
QString cssColor(const QColor& colour) {
    if (colour.alpha() == 255) return colour.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alphaF());
}

// The caption's colour is asked again on every palette switch, as the page around it changes.
QLabel* captionLabel(const QString& text, QColor (*colour)(), double size, int weight, double spacing) {
    auto* label = new QLabel(text);
    QFont font = TextStyle::font(size, weight);
    // With a spacing of 0 the font keeps its own letter spacing.
    if (spacing > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(font);
    AppTheme::styleWith(label, [colour] { return QStringLiteral("color: %1;").arg(cssColor(colour())); });
    return label;
}

}  // namespace

std::vector<MissionSpan> MissionRichText::parsedSpans(const QString& text, double fontSize) {
    const std::string source = straightQuotes(text).toStdString();
    std::vector<MissionSpan> out;
    for (const StyledSpan& span : TextUtils::parseRichText(source)) {
        MissionSpan run{QString::fromStdString(span.text), span.style, std::nullopt};
        // A size is set only on styled runs, and spansHtml tells the two kinds apart by it. At a
        // text scale of 1.2, a bold run at 13 carries 15.6 and a plain run carries none.
        if (span.style != SpanStyle::plain) run.fontSize = TextStyle::scaledFontSize(fontSize);
        out.push_back(std::move(run));
    }
    return out;
}

QString MissionRichText::spansHtml(const std::vector<MissionSpan>& spans) {
    QString html;
    for (const MissionSpan& span : spans) {
        // Escaping has to come before the line breaks are put in, or the break tags would be
        // escaped too and show as text.
        QString body = span.text.toHtmlEscaped();
        body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (!span.fontSize) {
            html += body;
            continue;
        }
        QString css = QStringLiteral("font-size:%1px;").arg(*span.fontSize);
        if (span.style == SpanStyle::bold) css += QStringLiteral("font-weight:700;");
        if (span.style == SpanStyle::italic) css += QStringLiteral("font-style:italic;");
        // Both values go in with one call, so a "%1" or "%2" within the mission text is not taken
        // for a placeholder.
        html += QStringLiteral("<span style=\"%1\">%2</span>").arg(css, body);
    }
    return html;
}

QLabel* MissionRichText::rich(const QString& text, double baseSize, std::optional<QColor> color, std::optional<int> weight) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("missionRichText"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    const double size = TextStyle::scaledFontSize(baseSize);
    QFont font = label->font();
    // A pixel size must be a whole number above zero, so 14.3 gives a font of 14, while the style
    // below keeps 14.3.
    font.setPixelSize(qMax(1, qRound(size)));
    if (weight) font.setWeight(QFont::Weight(*weight));
    label->setFont(font);
    const QString body = spansHtml(parsedSpans(text, baseSize));
    // The enclosing style carries the exact (fractional) size so plain and marked-up runs match,
    // and the colour, so the markup is made again on a palette switch (made once, a dark
    // palette's light text stayed on a light page).
    const auto show = [label, body, size, color, weight] {
        QString css = QStringLiteral("color:%1;font-size:%2px;").arg(cssColor(color.value_or(AppColors::primaryText()))).arg(size);
        if (weight) css += QStringLiteral("font-weight:%1;").arg(*weight);
        label->setText(QStringLiteral("<div style=\"%1\">%2</div>").arg(css, body));
    };
    // Called once by hand for the first text; the registration below covers later palette
    // switches.
    show();
    // A colour given by the caller is fixed, so writing the markup again would give the same
    // result.
    if (!color) AppTheme::onRestyle(label, show);
    // Keeps the unrounded size, which the label's font cannot hold.
    label->setProperty("fontPixelSize", size);
    return label;
}

QWidget* MissionRichText::labeled(const QString& label, const QString& text) {
    const double size = TextStyle::scaledFontSize(defaultBaseSize);
    auto* line = new QLabel;
    line->setObjectName(QStringLiteral("missionLabeled"));
    line->setTextFormat(Qt::RichText);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::NoTextInteraction);
    line->setContentsMargins(0, 2, 0, 0);
    const QString body = spansHtml(parsedSpans(text, defaultBaseSize));
    const QString name = label.toHtmlEscaped();
    const auto show = [line, body, name, size] {
        // Colour and size are filled in first, then name and body together in one call, so percent
        // signs in either text cannot be mistaken for open placeholders.
        line->setText(QStringLiteral("<div style=\"color:%1;font-size:%2px;\"><span style=\"font-weight:700;\">%3: </span>%4</div>")
                          .arg(cssColor(AppColors::primaryText()))
                          .arg(size)
                          .arg(name, body));
    };
    show();
    AppTheme::onRestyle(line, show);
    return line;
}

QWidget* MissionRichText::orSeparator() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("missionOrSeparator"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(24, 4, 0, 4);
    layout->addWidget(captionLabel(QStringLiteral("OR"), &AppTheme::secondaryTextOnAny, 11, 700, 0.5));
    // Takes up the rest of the width, so the caption stays at the left after its indent of 24.
    layout->addStretch(1);
    return row;
}

// The holder's margins lie outside the badge's coloured background, leaving 8 free at its right
// and 1 above; the margins of the badge itself pad the text within the colour.
QWidget* MissionRichText::vpBadge(const QString& text) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("missionVpBadge"));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 1, 8, 0);
    QLabel* badge = captionLabel(text, &AppColors::darkText, 11, 600, 0);
    badge->setObjectName(QStringLiteral("missionVpBadgeText"));
    badge->setContentsMargins(6, 2, 6, 2);
    // The background needs a rule of its own, which names the text colour again and asks for both
    // colours each time it runs.
    AppTheme::styleWith(badge, [] {
        return QStringLiteral("color:%1;background:%2;border-radius:4px;")
            .arg(cssColor(AppColors::darkText()), cssColor(AppColors::pointsBackgroundAlt()));
    });
    layout->addWidget(badge);
    return holder;
}

QWidget* MissionRichText::modeLabel(const QString& text) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("missionModeLabel"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 4, 0, 2);
    // Capitals are made here, so callers may pass the text in any case.
    QLabel* caption = captionLabel(text.toUpper(), &AppTheme::secondaryTextOnAny, 11, 600, 0.5);
    caption->setObjectName(QStringLiteral("missionModeLabelText"));
    layout->addWidget(caption);
    return holder;
}

}  // namespace tallyhorn
