#pragma once

#include <QtCore/QString>

#include <string>
#include <vector>

#include "app/util/future.h"
#include "ui/homebrew/homebrew_editor_screen.h"

namespace tallyhorn {

// One enhancement of a homebrew detachment: name, points, text, upgrade flags, bearer keywords,
// stat changes, weapon keyword grants and extra leader targets.
class HomebrewEnhancementEditorScreen : public HbEditorScreen {
    Q_OBJECT
public:
    explicit HomebrewEnhancementEditorScreen(HomebrewRouteArgs args, QWidget* parent = nullptr);
    HbEnhancement* enh() const { return args_.enhancement; }

    // The keywords the bearer sections offer; the units the bearer may also lead.
    std::vector<std::string> keywordOptions() const;
    std::vector<std::string> leaderOptions() const;
    // The "Choose" action of a name section over `list`.
    Future<void> chooseNames(std::vector<std::string>* list, std::vector<std::string> options, QString pickerTitle, bool hideLegends);

protected:
    QString title() const override;
    std::vector<QWidget*> formItems() override;

private:
    QWidget* nameSection(const QString& title, const QString& help, std::vector<std::string>* list, const QString& pickerTitle,
                         bool leaders);
};

}  // namespace tallyhorn
