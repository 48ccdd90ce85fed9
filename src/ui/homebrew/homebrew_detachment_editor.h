#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/util/future.h"
#include "ui/homebrew/homebrew_editor_screen.h"
#include "ui/homebrew/homebrew_form_dialogs.h"

namespace tallyhorn {

// The keywords every detachment and enhancement form offers, in their fixed order.
const std::vector<std::string>& hbCommonKeywords();
// The common keywords the game data knows as categories (all without game data), the faction
// keywords and the extra names; sorted, each once.
std::vector<std::string> hbKeywordChoices(const HomebrewCompileContext* context, const std::vector<std::string>& extra);
// The pack's named units and the official unit names; sorted, each once.
std::vector<std::string> hbUnitChoices(const HomebrewPack& pack, const HomebrewCompileContext* context);

// The weapon keyword grants of a detachment, enhancement or unit, edited in place. With unit or
// keyword choices each grant gets a target line with its pickers.
class HbWeaponBuffSection : public QWidget {
    Q_OBJECT
public:
    HbWeaponBuffSection(std::vector<HbWeaponBuff>* buffs, const QString& help, std::function<void()> onChanged,
                        std::optional<std::vector<std::string>> unitChoices = std::nullopt,
                        std::optional<std::vector<std::string>> keywordChoices = std::nullopt, QWidget* parent = nullptr);
    // The target line of a grant ("Applies to ...").
    static QString targetText(const HbWeaponBuff& buff);

private:
    QWidget* grantRow(std::size_t index);
    Future<void> pickTargets(std::size_t index, bool units);

    std::vector<HbWeaponBuff>* buffs_;
    std::function<void()> onChanged_;
    std::optional<std::vector<std::string>> unitChoices_;
    std::optional<std::vector<std::string>> keywordChoices_;
};

// One detachment of a pack: rule, replaced detachment, dispositions, keywords, cost, grants,
// stratagems and enhancements.
class HomebrewDetachmentEditorScreen : public HbEditorScreen {
    Q_OBJECT
public:
    explicit HomebrewDetachmentEditorScreen(HomebrewRouteArgs args, QWidget* parent = nullptr);
    HbDetachment* det() const { return args_.detachment; }

    std::vector<std::string> unitOptions() const;
    std::vector<std::string> keywordOptions() const;
    // The stratagem dialog for the stratagem at `index` (-1: a new one).
    Future<void> editStratagem(int index);
    // Opens the enhancement editor for the enhancement at `index` (-1: a new one).
    Future<void> openEnhancement(int index);
    Future<void> addKeywordGrant();

protected:
    QString title() const override;
    std::vector<QWidget*> formItems() override;
};

// The stratagem dialog; it edits its own copy of the stratagem.
class HbStratagemDialog : public HbDialog {
    Q_OBJECT
public:
    HbStratagemDialog(const HbStratagem& stratagem, bool isNew, QWidget* parent = nullptr);
    const HbStratagem& copy() const { return copy_; }
    Future<bool> result() const { return saved(); }

private:
    void redraw();

    HbStratagem copy_;
};

}  // namespace tallyhorn
