#pragma once

#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

#include "app/util/future.h"
#include "ui/homebrew/homebrew_editor_screen.h"
#include "ui/homebrew/homebrew_form_dialogs.h"

namespace tallyhorn {

// The weapons a loadout may carry, label to reference, in the order they are offered.
using HbWeaponChoices = std::vector<std::pair<QString, HbWeaponRef>>;

// One model type of a homebrew unit: counts, points, keywords, profile and wargear slots.
class HomebrewModelEditorScreen : public HbEditorScreen {
    Q_OBJECT
public:
    explicit HomebrewModelEditorScreen(HomebrewRouteArgs args, QWidget* parent = nullptr);
    HbModelType* model() const { return args_.modelType; }

    // The line texts of a wargear option.
    QString refName(const HbWeaponRef& ref) const;
    std::optional<QString> optionSubtitle(const HbWeaponOption& option) const;
    // This unit's weapons, the other pack units' weapons, then the official ones (sorted).
    HbWeaponChoices weaponChoices() const;
    static QString choiceLabelFor(const HbWeaponRef& ref, const HbWeaponChoices& choices);
    static QString hint(const QString& characteristic);

    // The loadout editor and the upgrade dialog for a slot's option (-1: a new one).
    Future<void> editOption(std::size_t slotIndex, int optionIndex);
    Future<void> editUpgrade(std::size_t slotIndex, int optionIndex);

protected:
    QString title() const override;
    std::vector<QWidget*> formItems() override;

private:
    QWidget* slotCard(std::size_t slotIndex);
    HbWargearSlot* slotById(const std::string& id) const;
};

// The dialog of a non-weapon upgrade option; it edits the option itself.
class HbUpgradeDialog : public HbDialog {
    Q_OBJECT
public:
    HbUpgradeDialog(HbWeaponOption* option, bool isNew, QWidget* parent = nullptr);
    Future<bool> result() const { return saved(); }

private:
    void redraw();

    HbWeaponOption* option_;
};

}  // namespace tallyhorn
