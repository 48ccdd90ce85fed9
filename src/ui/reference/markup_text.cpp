/*
 * Turns one text into a vertical stack of labels inside a widget. The constructor does all the
 * work: a text without bullets becomes a single label and returns early, any other is split into
 * blocks that become either a prose label or a row with a dot. Both ways pass through htmlOf for
 * the markup and run for the label, so size, colour and italics stay alike.
 */
#include "ui/reference/markup_text.h"

#include "app/util/qt_text.h"
#include "core/reference/reference_elements.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/ui_utils.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// The html is already markup, so it is set after the label is made with an empty text. Italics go
// on the label's font and so slant the whole text, whatever the inline markup does.
QLabel* run(const QString& html, int size, const QColor& colour, bool italic, QWidget* parent) {
    auto* label = referenceui::richLabel(QString(), size, colour, parent);
    label->setText(html);
    if (italic) {
        QFont f = label->font();
        f.setItalic(true);
        label->setFont(f);
    }
    return label;
}

// An empty text stays empty (the rule dialog's helper would say "No description available.").
QString htmlOf(const QString& text) { return text.isEmpty() ? QString() : UIUtils::ruleDialogHtml(text); }

}  // namespace

MarkupText::MarkupText(const QString& text, int size, const QColor& colour, bool italic, const QString& leadingHtml, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("markupText"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const std::string source = text.toStdString();
    if (!referenceelements::hasBullets(source)) {
        auto* label = run(leadingHtml + htmlOf(text), size, colour, italic, this);
        label->setObjectName(QStringLiteral("markupProse"));
        layout->addWidget(label);
        return;
    }
    const auto blocks = referenceelements::markupBlocksOf(source);
    QString leading = leadingHtml;
    if (!leading.isEmpty() && !blocks.empty() && blocks.front().bullet) {
        auto* label = run(leading, size, colour, italic, this);
        label->setObjectName(QStringLiteral("markupLeading"));
        layout->addWidget(label);
        layout->addSpacing(4);
        // Cleared once shown, or the first pass of the loop would put it before the first bullet
        // again.
        leading.clear();
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // The gap depends on both neighbours, so prose followed by two bullets gets 6 and then 3.
        if (i) layout->addSpacing(referenceelements::markupGap(blocks[i - 1], blocks[i]));
        const QString html = (i == 0 ? leading : QString()) + htmlOf(toQString(blocks[i].text));
        if (!blocks[i].bullet) {
            auto* label = run(html, size, colour, italic, this);
            label->setObjectName(QStringLiteral("markupProse"));
            layout->addWidget(label);
            continue;
        }
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("markupBullet"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 0, 0);
        line->setSpacing(0);
        auto* dot = referenceui::plainLabel(QStringLiteral("\u2022"), size, QFont::Normal, colour, row);
        // With the row's left margin of 4, the text starts at 4 + 14 = 18, and wrapped lines stay
        // clear of the dot.
        dot->setFixedWidth(14);
        dot->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(dot, 0, Qt::AlignTop);
        line->addWidget(run(html, size, colour, italic, row), 1);
        layout->addWidget(row);
    }
}

}  // namespace tallyhorn
