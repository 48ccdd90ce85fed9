/*
 * Lays out up to two mission cards in one column, the player's above the opponent's. The
 * constructor decides which cards appear, missionBlock() builds the frame and heading, and
 * missionBody() fills in the rules from whatever texts the mission has. Empty texts are skipped
 * throughout, and a short notice stands in when the mission, or all of its details, is absent.
 */
#include "ui/games/primary_mission_matchup.h"
#include "app/util/qt_text.h"
#include "ui/theme/app_theme.h"

#include "ui/reference/mission_rich_text.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Shared by captions, names and notices. An empty objectName leaves the label unnamed.
QLabel* plain(const QString& text, double size, int weight, const QColor& colour, const QString& objectName = {}) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    TextStyle::apply(label, size, weight);
    AppTheme::followInk(label, colour, QStringLiteral("background:transparent;"));
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

// Scoring rows follow each other without "OR" lines here, whatever their flags.
QWidget* scoringRow(const MissionScoring& row) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("matchupScoringRow"));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    // Both parts are aligned to the top so the badge stays beside the first line when the criteria
    // wrap. The text has the stretch and takes the remaining width.
    h->addWidget(MissionRichText::vpBadge(QStringLiteral("%1 VP").arg(row.victoryPoints)), 0, Qt::AlignTop);
    h->addWidget(MissionRichText::rich(toQString(row.scoringCriteria)), 1, Qt::AlignTop);
    return box;
}

// The flag any records whether something has been put in the box. It decides both the gap before
// the next section and whether the fallback notice is needed, so a new kind of content must set it
// too.
QWidget* missionBody(const PrimaryMission& mission) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("matchupRules"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector must match the object name set above, and it keeps the background off the child
    // labels. Colours are read inside the function, so each call uses the current ones.
    AppTheme::styleWith(box, [] { return QStringLiteral("#matchupRules{background:%1;border-radius:8px;}").arg(AppColors::secondaryBackground().name()); });
    auto* v = new QVBoxLayout(box);
    v->setSpacing(0);
    bool any = false;
    if (mission.description && !mission.description->empty()) {
        v->addWidget(MissionRichText::rich(toQString(*mission.description)));
        any = true;
    }
    for (const MissionObjective& objective : mission.objectives) {
        // Separates an objective from what precedes it, never from the top edge. With a
        // description and two objectives there are two 10 px gaps; without the description, only
        // the one between the objectives.
        if (any) v->addSpacing(10);
        if (!objective.name.empty()) {
            v->addWidget(MissionRichText::rich(toQString(objective.name), 13, std::nullopt, 700));
            any = true;
        }
        if (!objective.whenText.empty()) {
            v->addSpacing(2);
            v->addWidget(MissionRichText::labeled(QStringLiteral("When"), toQString(objective.whenText)));
            any = true;
        }
        for (const MissionScoring& row : objective.scorings) {
            v->addSpacing(4);
            v->addWidget(scoringRow(row));
            any = true;
        }
    }
    if (!mission.actions.empty()) {
        if (any) v->addSpacing(10);
        QLabel* caption = plain(QStringLiteral("ACTIONS"), 11, 600, AppColors::secondaryText(), QStringLiteral("matchupActionsCaption"));
        // font() gives a read-only reference, so the spacing is set on a copy and handed back.
        QFont f = caption->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        caption->setFont(f);
        v->addWidget(caption);
        // Set for the caption itself, so a mission with actions never gets the fallback notice,
        // even if their texts are all empty.
        any = true;
        for (const MissionAction& action : mission.actions) {
            v->addSpacing(6);
            if (!action.name.empty()) v->addWidget(MissionRichText::rich(toQString(action.name), 13, std::nullopt, 700));
            // Fixes the order of the labelled lines. It holds pointers into the action, which
            // avoids copying the strings and is valid because the table lasts for one loop pass
            // only.
            const std::pair<const char*, const std::string*> lines[] = {{"Starts", &action.startsText},       {"Units", &action.unitsText},
                                                                        {"Use limit", &action.useLimitText},  {"Restrictions", &action.restrictionText},
                                                                        {"Effect", &action.effectText},       {"Completes", &action.completesText}};
            for (const auto& [label, text] : lines)
                if (!text->empty()) v->addWidget(MissionRichText::labeled(QString::fromUtf8(label), toQString(*text)));
        }
    }
    // Reached with any still false when there is no description, no actions, and no objective with
    // a name, a "When" text or a scoring row.
    if (!any)
        v->addWidget(plain(QStringLiteral("See the mission pack for full details."), 13, 400, AppColors::secondaryText(), QStringLiteral("matchupNoDetails")));
    return box;
}

// A missing mission still gives a full card, with a dash for its name and a notice in place of the
// rules.
QWidget* missionBlock(const QString& title, const std::optional<PrimaryMission>& mission) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("matchupCard"));
    // QLabel is itself a QFrame, so without the object name in the selector every label in the
    // card would get the border as well.
    AppTheme::styleWith(card, [] { return QStringLiteral("QFrame#matchupCard{border:1px solid %1;border-radius:6px;background:%2;}")
                            .arg(AppColors::cardBorder().name(), AppColors::cardBackground().name()); });
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 3);
    shadow->setColor(AppColors::shadowColor());
    // The card takes ownership of the effect. The 3 px offset drops the shadow below the card.
    card->setGraphicsEffect(shadow);
    auto* v = new QVBoxLayout(card);
    QLabel* caption = plain(title.toUpper(), 11, 600, AppColors::secondaryText(), QStringLiteral("matchupTitle"));
    QFont f = caption->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    caption->setFont(f);
    v->addWidget(caption);
    v->addSpacing(2);
    v->addWidget(plain(mission ? toQString(mission->name) : QStringLiteral("\u2014"), 18, 700, AppColors::primaryText(), QStringLiteral("matchupMissionName")));
    if (!mission)
        v->addWidget(plain(QStringLiteral("No mission defined for this matchup."), 13, 400, AppColors::secondaryText(), QStringLiteral("matchupNoMission")));
    else
        v->addWidget(missionBody(*mission));
    return card;
}

}  // namespace

// The titles, not the missions, decide what is shown: a title without a mission gives a card with
// the notice, while a mission without a title is left out.
PrimaryMissionMatchup::PrimaryMissionMatchup(std::optional<PrimaryMission> playerMission, std::optional<PrimaryMission> opponentMission,
                                             std::optional<QString> playerTitle, std::optional<QString> opponentTitle, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("primaryMissionMatchup"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    if (playerTitle) {
        QWidget* card = missionBlock(*playerTitle, playerMission);
        v->addWidget(card);
        // The margin is set only once a card exists, leaving room around it for the shadow. With
        // neither title the layout stays empty with zero margins.
        v->setContentsMargins(8, 8, 8, 8);
    }
    if (opponentTitle) {
        v->addWidget(missionBlock(*opponentTitle, opponentMission));
        v->setContentsMargins(8, 8, 8, 8);
    }
}

}  // namespace tallyhorn
