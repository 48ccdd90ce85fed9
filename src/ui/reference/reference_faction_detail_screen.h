#pragma once

#include "core/reference/edition_reference_source.h"
#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"
#include "ui/reference/reference_screen_frame.h"

#include <QtCore/QVariant>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// One faction of the Reference tab's game: its introduction, army rules, detachments (with their
// " DP" points and force-disposition labels) and units, the Legends units in a closed section of
// their own; a catalogue-derived game shows its units by category and its faction-wide upgrades.
class ReferenceFactionDetailScreen : public ReferenceScreenFrame {
    Q_OBJECT
public:
    ReferenceFactionDetailScreen(const QString& factionName, const std::optional<QString>& highlightUpgradeName = std::nullopt,
                                 bool embedded = false, QWidget* parent = nullptr);

    // The screen of route arguments: the faction name, or {"factionName", "highlightUpgradeName"};
    // none without a non-empty name.
    static ReferenceFactionDetailScreen* fromArguments(const QVariant& arguments, bool embedded = false);

    // Loads (again); also what "Retry" does.
    void load();

    // Everything one load gathers, applied in one step.
    struct Data {
        ReferenceTerms terms;
        bool catalogueDerived = false;
        std::optional<std::string> systemId;
        std::vector<ArmyRule> rules;
        std::vector<std::string> subfactions;
        std::vector<std::pair<std::string, std::int64_t>> points;
        std::vector<std::pair<std::string, std::vector<std::string>>> labels;
        std::vector<Unit> units;
        std::vector<Unit> legends;
        std::vector<std::string> categories;
        std::vector<Enhancement> upgrades;
        std::string introduction;
    };
    const Data& data() const { return data_; }
    const QString& factionName() const { return faction_; }

    // The loaded sections (benchmarks build them alone).
    QWidget* buildSections();

private:
    void apply(Data data);

    QString faction_;
    std::optional<QString> highlight_;
    Data data_;
};

}  // namespace tallyhorn
