#pragma once

#include "core/drumvale/combat/dru_breakdown.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace tallyhorn {

// The texts the result views, the detail sheet and the target editor show for a target and
// its outcome.

// "Typed in" for a typed target; else its category and faction joined with " · "; else "From the
// reference" for a picked target and "Example" for an example.
QString druTargetOrigin(const DruCalcTarget& target);
// "Swarm", "Flying" and "Offensive weapon", those the target has, joined with `separator`.
QString druTargetKeywordText(const DruCalcTarget& target, const QString& separator = QStringLiteral(", "));
// The points the chance to destroy is worth: "-" without points, "0" below 0.05, one decimal
// below 10, none from 10.
QString druPointsText(std::optional<int> points, double destroyChance);
// The fill of a row: a light veil over `base` on odd rows, `base` itself on even ones.
QColor druZebra(int index, QColor base = QColor::fromRgba(0xFF0A121B));

// The stat pairs shown for a target: Martial (melee) or Dodge, Durability, Armor, Health.
std::vector<std::pair<QString, QString>> druTargetStats(const DruCalcTarget& target, bool melee,
                                                        std::optional<int> health = std::nullopt);
// "Martial 4 · Durability 3 · Armor 2 · Health 5".
QString druStatLineText(const std::vector<std::pair<QString, QString>>& stats);

// The numbers of a weapon row: Range (ranged weapons only), Attacks, Strength, Piercing, Damage.
std::vector<std::pair<QString, QString>> druWeaponNumbers(const DruCalcWeapon& weapon);

// Six label and text pairs: Attacks, Hits, Wounds, Pierced, Damage, Destroy.
using DruFigures = std::array<std::pair<QString, QString>, 6>;
// One event's figures against the Health used.
DruFigures druEventFigures(const DruEventBreakdown& event, int health);
// The whole breakdown's figures.
DruFigures druTotalFigures(const DruCalcBreakdown& breakdown);

// "+2" for 1 and more, the plain number otherwise.
QString druSignedText(int value);
// The result card's "At least N <step>" line: N is the step's median, at least 1.
int druAtLeastCount(const std::vector<double>& stepPmf);

// The cells of one row of the stage table: label, Mod, Needs, Passes, Crit on, Crits. An
// automatic test needs "auto" and has empty crit cells.
std::array<QString, 6> druStageCells(const DruStageOdds& stage);
// "An attack gets through all three ..." with the chance that an attack passes every test.
QString druStageSentence(const DruStageBreakdown& stages);

// The reference units whose name or faction holds the search text (trimmed, any case).
struct DruPickableUnit {
    QString id;
    QString name;
    QString faction;
    QString category;
};
std::vector<DruPickableUnit> druFilterUnits(const std::vector<DruPickableUnit>& units, const QString& search);

// What the target editor holds when it saves.
struct DruTargetEdit {
    QString name;
    DruStatLine stats;
    int points = 0;
    bool swarm = false;
    bool flying = false;
    bool offensive = false;

    // The editor's start: the edited target's values, or a plain new target.
    static DruTargetEdit from(const std::optional<DruCalcTarget>& editing);
};
// The target the editor saves. A picked target stays picked (id and entry id kept) only while
// its stats and flags are unchanged; a typed target keeps its id; anything else gets
// "custom:" and `nowMicros`.
DruCalcTarget druSavedTarget(const std::optional<DruCalcTarget>& editing, const DruTargetEdit& edit, long long nowMicros);

}  // namespace tallyhorn
