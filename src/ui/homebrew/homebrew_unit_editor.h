#pragma once

#include <QtCore/QString>

#include <string>
#include <vector>

#include "app/util/future.h"
#include "ui/homebrew/homebrew_editor_screen.h"
#include "ui/homebrew/homebrew_form_dialogs.h"

namespace tallyhorn {

// One datasheet of a homebrew pack: names and roles, size and points, weapons, model types,
// size options, abilities, rules and what it leads or carries. It changes the unit in place and
// never saves; the pack screen saves the pack when this page is left.
class HomebrewUnitEditorScreen : public HbEditorScreen {
    Q_OBJECT
public:
    explicit HomebrewUnitEditorScreen(HomebrewRouteArgs args, QWidget* parent = nullptr);
    HbUnit* unit() const { return args_.unit; }

    // The role chips offered: the fixed roles the game data knows as categories (all of them
    // without game data).
    static std::vector<std::string> roleOptions(const HomebrewCompileContext* context);
    // The game data's rule names, sorted; the official root unit names. Empty without game data.
    std::vector<std::string> ruleNames() const;
    std::vector<std::string> officialUnitNames() const;

    // Row texts.
    static QString statLine(const HbModelType& model);
    static QString modelSummary(const HbModelType& model);
    static QString sizeOptionTitle(const HbSizeOption& option);
    static QString sizeOptionSubtitle(const HbSizeOption& option);

    // A faction rule entry (a pack army rule id or a rule name) and its picker label.
    QString ruleLabel(const std::string& entry) const;
    std::string ruleFromLabel(const QString& label) const;
    // The rule a core ability text starts with ("Deadly Demise D3" -> "Deadly Demise").
    std::string coreBaseName(const std::string& text) const;

    // Who this unit can lead, and who can lead it for a conditional rule.
    std::vector<std::string> leaderCandidates() const;
    std::vector<std::string> ledByCandidates() const;

    // The operations behind the rows and add buttons; index -1 makes a new item.
    Future<void> editWeapon(int index);
    Future<void> editAbility(int index);
    Future<void> editSizeOption(int index);
    Future<void> openModel(int index);
    Future<void> addConditionalRule();
    Future<void> pickCoreAbilities();
    Future<void> editCoreAbility(int index);
    Future<void> pickFactionRules();
    Future<void> pickLeaderTargets();

protected:
    QString title() const override;
    std::vector<QWidget*> formItems() override;

private:
    QWidget* tierRow(std::size_t index);
};

// The dialog of one size option; it edits the option itself.
class HbSizeOptionDialog : public HbDialog {
    Q_OBJECT
public:
    HbSizeOptionDialog(HbSizeOption* option, bool isNew, QWidget* parent = nullptr);
    Future<bool> result() const { return saved(); }

private:
    HbSizeOption* option_;
};

}  // namespace tallyhorn
