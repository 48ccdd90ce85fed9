#pragma once

#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"
#include "ui/base/page.h"

#include <memory>
#include <optional>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

class ReferenceSearchableBody;
class ReferenceSearchLink;

// The datasheet of one reference unit: stats, invulnerable save and weapons on the left;
// abilities, transport, wargear, damaged profile, composition and points, linked units, the
// attachment rule and keywords on the right. Loads the unit's details from the Reference tab's
// provider once per unit; shown embedded (without its header) in the Reference tab's side pane.
class ReferenceUnitDetailScreen : public Page {
    Q_OBJECT
public:
    // With `gameSystemId`, the datasheet is read in that game's reference, not the Reference tab's.
    ReferenceUnitDetailScreen(Unit unit, const QString& initialQuery = {}, bool embedded = false, QWidget* parent = nullptr,
                              std::string gameSystemId = {});
    ~ReferenceUnitDetailScreen() override;

    // Shows another unit; the same id keeps everything.
    void setUnit(Unit unit);
    const Unit& unit() const { return unit_; }
    bool isLoading() const { return loading_; }
    const std::optional<ReferenceJson>& unitDetails() const { return details_; }
    ReferenceSearchableBody* searchBody() const { return body_; }

    // The sections of a loaded datasheet, as the screen lays them out (benchmarks build it alone).
    static QWidget* buildDatasheet(const ReferenceJson& details, const Unit& unit, const std::vector<ArmyRule>& armyRules,
                                   QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void showDetails();

    Unit unit_;
    bool embedded_;
    std::string gameSystemId_;
    bool loading_ = true;
    std::optional<ReferenceJson> details_;
    std::vector<ArmyRule> armyRules_;
    quint64 loadGeneration_ = 0;
    ReferenceSearchableBody* body_ = nullptr;
};

}  // namespace tallyhorn
