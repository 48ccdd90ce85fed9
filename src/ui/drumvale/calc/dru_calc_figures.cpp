/*
 * Turns targets, weapons and calculated odds into the texts the calculator shows, and converts a
 * target to and from its edit form. The functions share no state and work from their arguments
 * alone; layout is left to the widgets. DruTargetEdit::from and druSavedTarget form a pair: the
 * first fills the form, and the second decides whether the edited result is still the picked unit
 * or has become a custom target.
 */
#include "ui/drumvale/calc/dru_calc_figures.h"

#include "ui/drumvale/calc/dru_calc_widgets.h"
#include "app/util/qt_text.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

// Ignores case and outer blanks, so " Swarm" matches "swarm". lowerWord must already be lower
// case, since only the keyword is converted.
bool isWord(const std::string& keyword, const char* lowerWord) { return toQString(keyword).trimmed().toLower() == QLatin1String(lowerWord); }

bool hasOffensiveWeapon(const DruCalcTarget& target) {
    return std::any_of(target.meleeWeaponKeywords.begin(), target.meleeWeaponKeywords.end(),
                       [](const std::string& k) { return isWord(k, "offensive"); });
}

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

}  // namespace

// A custom target returns first, so its category and faction are not looked at. For the others,
// missing or blank parts are skipped so that no separator is left hanging, and the kind decides
// the text only when both are blank.
QString druTargetOrigin(const DruCalcTarget& target) {
    if (target.kind == DruCalcTargetKind::custom) return QStringLiteral("Typed in");
    QStringList parts;
    for (const auto* part : {&target.category, &target.faction}) {
        const QString text = *part ? toQString(**part).trimmed() : QString();
        if (!text.isEmpty()) parts << text;
    }
    if (!parts.isEmpty()) return parts.join(QStringLiteral(" · "));
    return target.kind == DruCalcTargetKind::picked ? QStringLiteral("From the reference") : QStringLiteral("Example");
}

QString druTargetKeywordText(const DruCalcTarget& target, const QString& separator) {
    QStringList parts;
    if (target.hasKeyword("swarm")) parts << QStringLiteral("Swarm");
    if (target.hasKeyword("flying")) parts << QStringLiteral("Flying");
    if (hasOffensiveWeapon(target)) parts << QStringLiteral("Offensive weapon");
    return parts.join(separator);
}

// Points weighted by the chance, with precision by size: 120 points at 0.0003 make 0.036 and read
// "0", at 0.05 they make 6 and read "6.0", at 0.4 they make 48 and read "48". Unknown points give
// a dash, which keeps them apart from 0.
QString druPointsText(std::optional<int> points, double destroyChance) {
    if (!points) return QStringLiteral("-");
    const double value = *points * destroyChance;
    if (value < 0.05) return QStringLiteral("0");
    if (value < 10) return QString::number(value, 'f', 1);
    return QString::number(std::llround(value));
}

QColor druZebra(int index, QColor base) {
    if (index % 2 == 0) return base;
    return druBlend(QColor::fromRgba(0xFFE6F4F7), 0.035, base);
}

// The first entry depends on the attack: Martial against melee, Dodge otherwise. A given health
// takes precedence over the one in the stat line.
std::vector<std::pair<QString, QString>> druTargetStats(const DruCalcTarget& target, bool melee, std::optional<int> health) {
    const DruStatLine& s = target.stats;
    return {melee ? std::pair{QStringLiteral("Martial"), QString::number(s.martial)}
                  : std::pair{QStringLiteral("Dodge"), QString::number(s.dodge)},
            {QStringLiteral("Durability"), QString::number(s.durability)},
            {QStringLiteral("Armor"), QString::number(s.armor)},
            {QStringLiteral("Health"), QString::number(health.value_or(s.health))}};
}

QString druStatLineText(const std::vector<std::pair<QString, QString>>& stats) {
    QStringList parts;
    for (const auto& [label, value] : stats) parts << label + QStringLiteral(" ") + value;
    return parts.join(QStringLiteral(" · "));
}

std::vector<std::pair<QString, QString>> druWeaponNumbers(const DruCalcWeapon& weapon) {
    std::vector<std::pair<QString, QString>> numbers;
    // The list has five entries with a range and four without, so a caller cannot rely on fixed
    // positions.
    if (!weapon.isMelee) numbers.emplace_back(QStringLiteral("Range"), QString::fromStdString(weapon.range));
    numbers.emplace_back(QStringLiteral("Attacks"), QString::number(weapon.attacks));
    numbers.emplace_back(QStringLiteral("Strength"), QString::number(weapon.strength));
    numbers.emplace_back(QStringLiteral("Piercing"), QString::number(weapon.piercing));
    numbers.emplace_back(QStringLiteral("Damage"), QString::number(weapon.damage));
    return numbers;
}

namespace {

// Fixes the names and order of the six figures for events and totals alike. The first four come as
// text so that a caller can pass a dash.
DruFigures figures(const QString& attacks, const QString& hits, const QString& wounds, const QString& pierced,
                   double damage, double destroy) {
    return {{{QStringLiteral("Attacks"), attacks},
             {QStringLiteral("Hits"), hits},
             {QStringLiteral("Wounds"), wounds},
             {QStringLiteral("Pierced"), pierced},
             {QStringLiteral("Damage"), twoDecimals(damage)},
             {QStringLiteral("Destroy"), druPercent(destroy)}}};
}

}  // namespace

// Destroy is worked out from this event's own distribution, so it is the chance that the event
// alone reaches health.
DruFigures druEventFigures(const DruEventBreakdown& event, int health) {
    const double destroy = druChanceAtLeast(event.distribution.pmf, health);
    if (event.fixed) {
        const QString dash = QStringLiteral("-");
        return figures(dash, dash, dash, dash, event.distribution.mean, destroy);
    }
    // Each chance is multiplied by the number of attacks and not by the result of the step before:
    // 6 attacks with chances 0.5 and 0.25 give 3.00 hits and 1.50 wounds.
    const double n = event.attacks;
    return figures(QString::number(event.attacks), twoDecimals(n * event.chances.hit), twoDecimals(n * event.chances.wound),
                   twoDecimals(n * event.chances.pierce), event.distribution.mean, destroy);
}

DruFigures druTotalFigures(const DruCalcBreakdown& breakdown) {
    const double mean = breakdown.distribution.mean;
    const double destroy = breakdown.distribution.destroy;
    // Without rolls the four counts are dashes, while damage and destroy still come from the
    // overall distribution.
    if (!breakdown.hasRolls()) {
        const QString dash = QStringLiteral("-");
        return figures(dash, dash, dash, dash, mean, destroy);
    }
    return figures(QString::number(breakdown.attacks()), twoDecimals(breakdown.expected(DruCalcStep::hits)),
                   twoDecimals(breakdown.expected(DruCalcStep::wounds)), twoDecimals(breakdown.expected(DruCalcStep::pierced)),
                   mean, destroy);
}

// 2 gives "+2", 0 gives a plain "0", and -1 brings its own sign.
QString druSignedText(int value) { return (value >= 1 ? QStringLiteral("+") : QString()) + QString::number(value); }

// A median of 0 is raised to 1, because "at least 0" is certain and would tell the reader nothing.
int druAtLeastCount(const std::vector<double>& stepPmf) { return std::max(1, druPmfStats(stepPmf).median); }

// A skipped stage reads "auto" and leaves both critical cells blank, but it still shows its
// modifier and pass chance.
std::array<QString, 6> druStageCells(const DruStageOdds& stage) {
    const bool automatic = stage.skipped;
    return {toQString(stage.name),
            druSignedText(stage.mod),
            automatic ? QStringLiteral("auto") : QString::number(stage.needs) + QStringLiteral("+"),
            druPercent(stage.pass),
            automatic ? QString() : QString::number(stage.critOn) + QStringLiteral("+"),
            automatic ? QString() : druPercent(stage.crit)};
}

QString druStageSentence(const DruStageBreakdown& stages) {
    // reach brings in the stages before this one, so a single product covers all three: a reach of
    // 0.5 and a pass of 0.6 give 0.3.
    const DruStageOdds& armor = stages[2];
    return QStringLiteral("An attack gets through all three ") + druPercent(armor.reach * armor.pass) +
           QStringLiteral(" of the time, before the bonus a critical adds to the next test.");
}

std::vector<DruPickableUnit> druFilterUnits(const std::vector<DruPickableUnit>& units, const QString& search) {
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty()) return units;
    std::vector<DruPickableUnit> shown;
    for (const DruPickableUnit& u : units)
        if (u.name.toLower().contains(needle) || u.faction.toLower().contains(needle)) shown.push_back(u);
    return shown;
}

DruTargetEdit DruTargetEdit::from(const std::optional<DruCalcTarget>& editing) {
    DruTargetEdit edit;
    if (!editing) {
        edit.stats = DruStatLine{6, 0, 6, 6, 4, 6};
        return edit;
    }
    edit.name = toQString(editing->name);
    edit.stats = editing->stats;
    // The form has no state for missing points, so they become 0; druSavedTarget stores points
    // only from 1 up, which turns 0 back into missing.
    edit.points = editing->points.value_or(0);
    edit.swarm = editing->hasKeyword("swarm");
    edit.flying = editing->hasKeyword("flying");
    edit.offensive = hasOffensiveWeapon(*editing);
    return edit;
}

DruCalcTarget druSavedTarget(const std::optional<DruCalcTarget>& editing, const DruTargetEdit& edit, long long nowMicros) {
    const QString name = edit.name.trimmed();
    bool unchanged = false;
    // Name and points are not compared, so a picked unit can be renamed or given other points and
    // still count as unchanged. A custom target skips the comparison because it stays custom in
    // any case.
    if (editing && editing->kind != DruCalcTargetKind::custom) {
        const DruTargetEdit before = DruTargetEdit::from(editing);
        const DruStatLine& a = editing->stats;
        const DruStatLine& b = edit.stats;
        unchanged = a.martial == b.martial && a.dodge == b.dodge && a.durability == b.durability && a.armor == b.armor &&
                    a.health == b.health && before.swarm == edit.swarm && before.flying == edit.flying &&
                    before.offensive == edit.offensive;
    }
    const bool staysPicked = editing && editing->kind == DruCalcTargetKind::picked && unchanged;

    DruCalcTarget saved;
    // An edited custom target keeps its id, and so does an unchanged pick. A new target, a changed
    // pick and an edited example get an id made from nowMicros, so they no longer share the id
    // they started from.
    if (staysPicked || (editing && editing->kind == DruCalcTargetKind::custom))
        saved.id = editing->id;
    else
        saved.id = "custom:" + std::to_string(nowMicros);
    if (editing) {
        // The words that the form controls are taken out here and added back from its switches
        // below. A switch turned off thus removes its word, and one left on does not double it;
        // other keywords keep their order.
        for (const std::string& k : editing->keywords)
            if (!isWord(k, "swarm") && !isWord(k, "flying")) saved.keywords.push_back(k);
        for (const std::string& k : editing->meleeWeaponKeywords)
            if (!isWord(k, "offensive")) saved.meleeWeaponKeywords.push_back(k);
    }
    if (edit.swarm) saved.keywords.emplace_back("Swarm");
    if (edit.flying) saved.keywords.emplace_back("Flying");
    if (edit.offensive) saved.meleeWeaponKeywords.emplace_back("Offensive");
    if (edit.points >= 1) saved.points = edit.points;
    if (staysPicked) saved.entryId = editing->entryId;
    saved.name = name.isEmpty() ? std::string("Custom target") : name.toStdString();
    saved.kind = staysPicked ? DruCalcTargetKind::picked : DruCalcTargetKind::custom;
    saved.stats = edit.stats;
    return saved;
}

}  // namespace tallyhorn
