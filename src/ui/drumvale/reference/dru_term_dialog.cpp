/*
 * Shows one rule term in a frameless modal dialog over the window it was asked from. The static
 * opener makes the dialog and returns at once. The constructor separates the bold value line from
 * the text, picks an icon by the term's kind and stacks a cyan bar, a scrolling middle and a row
 * with the Close button. Size and place are settled only on showing, when the window's geometry
 * can be read, and the rounded panel behind the transparent children is painted by the dialog
 * itself.
 */
#include "ui/drumvale/reference/dru_term_dialog.h"

#include "core/util/text_utils.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/base/app_root.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

namespace {

QWidget* valueLineBox(const QString& valueLine) {
    auto* text = new QLabel(valueLine);
    text->setObjectName(QStringLiteral("druValueLine"));
    text->setWordWrap(true);
    DruType::micro(QColor::fromRgba(DruPalette::iconCyan), 12).withLetterSpacing(0.4).applyTo(text);
    return new DruBox(text, {QColor::fromRgba(DruPalette::ground), DruColors::hairline(0.18), 6}, QMargins(10, 8, 10, 8));
}

}  // namespace

std::pair<QString, QString> DruTermDialog::splitValue(const QString& text) {
    // Anchored at the start, and the value may hold no asterisk. "**3+**\n\nRoll a die." gives the
    // body "Roll a die." and the value "3+", while "**Note** that" lacks the blank line and stays
    // whole.
    static const QRegularExpression valueLine(QStringLiteral("^\\*\\*([^*]+)\\*\\*\\n\\n"));
    const auto match = valueLine.match(text);
    if (!match.hasMatch()) return {text, QString()};
    // The whole match is cut off, so the four asterisks and both line breaks go along with the
    // value.
    return {text.mid(match.capturedLength(0)), match.captured(1)};
}

// The caller must not keep the returned pointer past the closing of the dialog, because
// WA_DeleteOnClose destroys it then. Without a context the current app root serves as the parent.
DruTermDialog* DruTermDialog::show(QWidget* context, const RuleContainer& term, std::optional<std::string> gameSystemId) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new DruTermDialog(term, std::move(gameSystemId), context ? context->window() : root);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (root) root->addModal(dialog, false);
    dialog->open();
    return dialog;
}

DruTermDialog::DruTermDialog(const RuleContainer& term, std::optional<std::string> gameSystemId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("druTermDialog"));
    // Lets the corners outside the rounded panel of paintEvent show what lies behind the dialog.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setMaximumWidth(460);
    const auto [body, valueLine] = splitValue(QString::fromStdString(term.text));
    const QString kind = QString::fromStdString(term.subtitle);
    const QString lowerKind = kind.toLower();
    // The kind is compared in lower case, so "Stat" and "STAT" both match. Other kinds leave icon_
    // null, and the header then starts with the names.
    if (lowerKind == QLatin1String("stat") || lowerKind == QLatin1String("weapon stat")) {
        icon_ = new DruStatIcon(gameSystemId, QString::fromStdString(term.title), 30, QColor::fromRgba(DruPalette::iconCyan));
    } else if (lowerKind == QLatin1String("standard ability")) {
        DruArtImage::Options o;
        o.gameSystemId = gameSystemId;
        // The id is copied into the resolver because `term` is only a reference and may be gone by
        // the time the art is looked up.
        o.resolver = [id = term.id](const DruArtIndex& index) { return index.art().standardAbilityIcon(id); };
        o.width = o.height = 38;
        o.fit = DruArtImage::Fit::cover;
        // Two empty widgets of the art's own 38 by 38 stand in while it loads and when there is
        // none, so the title beside it does not shift.
        auto* loading = new QWidget;
        loading->setFixedSize(38, 38);
        auto* none = new QWidget;
        none->setFixedSize(38, 38);
        o.placeholder = loading;
        o.fallback = none;
        icon_ = new DruFramed(new DruArtImage(std::move(o)), std::nullopt, 40);
    }
    if (icon_) icon_->setObjectName(QStringLiteral("druTermIcon"));

    auto* layout = new QVBoxLayout(this);
    // One pixel on each side keeps the children off the border that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto* bar = new DruBox(nullptr, {QColor::fromRgba(DruPalette::iconCyan), Qt::transparent, 0});
    bar->setFixedHeight(2);
    layout->addWidget(bar);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(18, 16, 18, 6);
    column->setSpacing(0);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    if (icon_) {
        headerRow->addWidget(icon_, 0, Qt::AlignVCenter);
        headerRow->addSpacing(12);
    }
    auto* names = new QWidget;
    auto* nameColumn = new QVBoxLayout(names);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(0);
    if (!kind.isEmpty()) {
        auto* kindLabel = new QLabel(DruType::caps(kind));
        kindLabel->setObjectName(QStringLiteral("druTermKind"));
        DruType::micro().withSize(10).withLetterSpacing(2.4).applyTo(kindLabel);
        nameColumn->addWidget(kindLabel);
    }
    auto* title = new QLabel(QString::fromStdString(TextUtils::cleanTextForDisplay(term.title)));
    title->setObjectName(QStringLiteral("druTermTitle"));
    // Plain text keeps Qt from reading a title with tag-like characters as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    DruType::name(21, QColor::fromRgba(DruPalette::ink), 700).applyTo(title);
    nameColumn->addWidget(title);
    headerRow->addWidget(names, 1);
    column->addWidget(header);
    // valueBox_ stays null when splitValue found no value line.
    if (!valueLine.isEmpty()) {
        column->addSpacing(12);
        valueBox_ = valueLineBox(valueLine);
        column->addWidget(valueBox_);
    }
    column->addSpacing(12);
    auto* prose = new DruProse(body.isEmpty() ? QStringLiteral("No description available.") : body);
    prose->setObjectName(QStringLiteral("druTermBody"));
    column->addWidget(prose);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, so long text wraps instead of being cut
    // off with the horizontal bar switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the scroll area and its content would cover the painted panel with their own
    // background.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);

    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(18, 8, 18, 16);
    actionRow->addStretch(1);
    auto* close = new DruButton(false, QStringLiteral("Close"), [this] { accept(); });
    close->setObjectName(QStringLiteral("druTermClose"));
    actionRow->addWidget(close);
    layout->addWidget(actions);
}

// Without a parent the size and place are left to Qt.
void DruTermDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Kept 24 from the window's sides and 40 from its top and bottom.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        // A 1000 by 800 window at (0, 0) leaves 952 by 720 from (24, 40). With a height hint of
        // 300 the dialog becomes 460 by 340 and stands at x = 24 + 246 = 270, y = 40 + 190 = 230.
        // When the hint asks for more than the area has, the text scrolls.
        const QRect area = window->geometry().adjusted(24, 40, -24, -40);
        const int w = std::min(460, area.width());
        const int h = std::min(sizeHint().height() + 40, area.height());
        resize(w, h);
        move(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2);
    }
}

void DruTermDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DruColors::hairline(0.35), 1));
    p.setBrush(QColor::fromRgba(DruPalette::panel));
    // Half a pixel inward puts the middle of the one-wide pen on pixel centres, so the border is
    // sharp and lies wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace tallyhorn
