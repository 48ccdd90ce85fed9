/*
 * Builds the labels and rows of a mission page and stacks them in a column. Mission texts go
 * through htmlOf into markupLabel, which richText and labeled share. addActions and addFallback
 * write through Column, whose flag records whether a widget went in; the fallback reads that flag,
 * so it has to come after all other content.
 */
#include "ui/reference/mission_blocks.h"

#include "app/util/qt_text.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/mission_rich_text.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/ui_utils.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn::missionblocks {
namespace {

// A negative weight, the default of richText, means normal. The label has no parent, so the caller
// must place it in a layout or delete it.
QLabel* markupLabel(const QString& html, const QString& plain, int weight) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(html);
    // text() on this label returns the HTML, so the unformatted wording is kept beside it.
    label->setProperty("plainText", plain);
    TextStyle::apply(label, 13, weight < 0 ? QFont::Normal : weight);
    return label;
}

// The markup of a mission text; ruleDialogHtml straightens the quotes first.
QString htmlOf(const QString& text) { return text.isEmpty() ? QString() : UIUtils::ruleDialogHtml(text); }

}  // namespace

QLabel* richText(const QString& text, int weight) {
    auto* l = markupLabel(htmlOf(text), text, weight);
    l->setObjectName(QStringLiteral("missionText"));
    return l;
}

QLabel* labeled(const QString& label, const QString& text) {
    // The label is plain text and is escaped, while the text may hold markup and goes through
    // htmlOf.
    auto* l = markupLabel(QStringLiteral("<b>") + label.toHtmlEscaped() + QStringLiteral(": </b>") + htmlOf(text),
                          label + QStringLiteral(": ") + text, -1);
    l->setObjectName(QStringLiteral("missionLabeled"));
    l->setContentsMargins(0, 2, 0, 0);
    return l;
}

QLabel* caption(const QString& text) {
    auto* l = referenceui::plainLabel(text.toUpper(), 11, QFont::DemiBold, AppColors::secondaryText());
    l->setObjectName(QStringLiteral("missionCaption"));
    QFont f = l->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    l->setFont(f);
    return l;
}

QWidget* orSeparator() { return MissionRichText::orSeparator(); }

QWidget* scoringRow(const QString& badge, const QString& criteria) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("missionScoringRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* tag = referenceTag(badge, row);
    tag->setObjectName(QStringLiteral("missionVpBadge"));
    layout->addWidget(tag, 0, Qt::AlignTop);
    // The stretch of 1 gives the criteria the width the badge leaves, and the badge stays level
    // with their first line.
    layout->addWidget(richText(criteria), 1);
    return row;
}

// Only a widget sets the flag; spacing alone leaves the column empty for gap and addFallback.
void Column::add(QWidget* w) {
    layout_->addWidget(w);
    any_ = true;
}

void Column::addSpacing(int height) { layout_->addSpacing(height); }

// Without actions the column stays untouched, so the fallback can still appear. For one named
// action with a start and an effect, a column already in use gets 10 of space, the caption, 6 of
// space, the bold name, "Starts" and "Effect".
void addActions(Column& column, const std::vector<MissionAction>& actions) {
    if (actions.empty()) return;
    column.gap(10);
    column.add(caption(QStringLiteral("Actions")));
    for (const MissionAction& a : actions) {
        column.space(6);
        if (!a.name.empty()) column.add(richText(toQString(a.name), QFont::Bold));
        // The table fixes the order of the lines and holds pointers into the current action, so no
        // text is copied for a line that is empty and left out.
        const std::pair<const char*, const std::string*> lines[] = {{"Starts", &a.startsText},      {"Units", &a.unitsText},
                                                                   {"Use limit", &a.useLimitText}, {"Restrictions", &a.restrictionText},
                                                                   {"Effect", &a.effectText},      {"Completes", &a.completesText}};
        for (const auto& [label, text] : lines)
            if (!text->empty()) column.add(labeled(QString::fromLatin1(label), toQString(*text)));
    }
}

void addFallback(Column& column) {
    if (column.any()) return;
    auto* l = referenceui::plainLabel(QStringLiteral("See the mission pack for full details."), 13, QFont::Normal, AppColors::secondaryText());
    l->setObjectName(QStringLiteral("missionFallback"));
    column.add(l);
}

}  // namespace tallyhorn::missionblocks
