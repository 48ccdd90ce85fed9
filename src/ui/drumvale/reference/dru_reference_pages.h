#pragma once

#include "core/gamedata/profile.h"
#include "core/reference/edition_reference_source.h"
#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"
#include "ui/reference/reference_look.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tallyhorn {

class DruSection;

// A Drumvale reference page body: the content at a readable width of at most 760 within
// `insets`, scrolling, on the Drumvale ground.
QWidget* druReferencePage(QWidget* content, QMargins insets);

// One faction of a Drumvale game: its banner with the unit count, its introduction, its faction
// abilities (loaded once, when the page is made), its subfactions, the units view the screen
// hands over and its faction-wide upgrades.
class DruFactionPage : public QWidget {
    Q_OBJECT
public:
    // What every look's faction page is given; the units view is taken over by the page.
    using Input = ReferenceLook::FactionPage;
    explicit DruFactionPage(Input input, QWidget* parent = nullptr);

    // The faction abilities once loaded (empty before and when there are none).
    const std::vector<Profile>& abilityProfiles() const { return abilities_; }
    // The loaded abilities' section; null until they arrived and when there are none.
    DruSection* abilitySection() const { return abilitySection_; }

    // An introduction of at most this many characters stands inside the banner.
    static constexpr int bannerIntroductionLimit = 140;

private:
    void showAbilities(std::vector<Profile> profiles);

    Input input_;
    std::vector<Profile> abilities_;
    QVBoxLayout* column_ = nullptr;
    int abilityAt_ = 0;  // where the ability section goes in the column
    DruSection* abilitySection_ = nullptr;
};

// One subfaction of a Drumvale game: its banner under the faction's accent, its introduction,
// its abilities and its upgrades. The profiles (and the faction, when the route named none) are
// loaded once, when the page is made; the page is built again when they arrive.
class DruSubfactionPage : public QWidget {
    Q_OBJECT
public:
    using Input = ReferenceLook::SubfactionPage;
    explicit DruSubfactionPage(Input input, QWidget* parent = nullptr);

    const std::optional<QString>& faction() const { return faction_; }
    const std::vector<Profile>& profiles() const { return profiles_; }
    // Whether the page's load has finished (at once without a catalogue-derived reference).
    bool isLoaded() const { return loaded_; }

private:
    void build();

    Input input_;
    std::optional<QString> faction_;
    std::vector<Profile> profiles_;
    bool loaded_ = false;
    QVBoxLayout* holder_ = nullptr;
    QPointer<QWidget> content_;
};

// A faction's units grouped by type in the Drumvale look: one collapsible section per type,
// each unit a row with its portrait, keywords and points that opens its datasheet.
QWidget* druUnitsByType(const std::vector<std::string>& typeNames, const std::vector<Unit>& units, const ReferenceTerms& terms,
                        const std::optional<std::string>& systemId);

}  // namespace tallyhorn
