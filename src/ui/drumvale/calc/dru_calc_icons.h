#pragma once

#include "core/drumvale/art/dru_art.h"
#include "core/drumvale/combat/dru_ability_damage.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <string>

namespace tallyhorn {

// The icons the calculator shows, drawn from one game system's art index: stat icons, the melee
// and ranged attack icons, ability icons and the ability mode's icon. Each has an art-free form,
// so a lookup without an index still gives every view something to show. A plain value: the
// screen makes one afresh on every rebuild.
class DruCalcIcons {
public:
    DruCalcIcons() = default;
    // `art` null: no art loaded (every icon falls back).
    DruCalcIcons(std::string gameSystemId, std::shared_ptr<const DruArtIndex> art, std::optional<std::string> factionKey = std::nullopt);

    // A lookup from what the art service has already loaded for the system, without waiting:
    // no index for a game that is not Drumvale's, before the service is registered, or while
    // the index still loads. No faction key.
    static DruCalcIcons peek(const std::string& gameSystemId);

    const std::string& gameSystemId() const { return gameSystemId_; }
    const DruArtIndex* art() const { return art_.get(); }
    bool hasArt() const { return art_ != nullptr; }
    const std::optional<std::string>& factionKey() const { return factionKey_; }

    // Whether the art holds at least one usable stat icon.
    bool hasStats() const;
    // The stat icons at the default size as a facts lookup; empty without stat icons.
    DruCalcFacts::IconLookup stats() const;
    // The stat's icon, or null when the art has none for it (the caller shows the name).
    QWidget* stat(const QString& statName, double size = 18) const;
    // The melee or ranged icon; a built-in figure or crosshair without a picture.
    QWidget* attack(bool melee, double size = 28) const;
    // The ability's icon at 38 pixels; an empty square without a picture.
    QWidget* ability(const DruAttackerAbility& ability) const;
    // The ability mode's icon at 22 pixels; a built-in sparkle without a picture.
    QWidget* abilityMode() const;

    // Where the ability's picture is found: a standard ability only by its own key; any other
    // in its faction (the lookup's, else the key's part before "/"), then in any faction, then
    // as the upgrade that grants it, then the fallback ability icon.
    static std::optional<std::string> abilityAddress(const DruArtIndex& index, const DruAttackerAbility& ability,
                                                     const std::optional<std::string>& factionKey);

private:
    std::optional<std::string> imageSystem() const;

    std::string gameSystemId_;
    std::shared_ptr<const DruArtIndex> art_;
    std::optional<std::string> factionKey_;
};

}  // namespace tallyhorn
