#include "ui/drumvale/style/dru_game_screen.h"

#include "ui/drumvale/reference/dru_term_dialog.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/game_term_description.h"

#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {
// A term tapped on one of these pages opens the game's own dialog. Installed with the first page:
// no term can be tapped on a page before one exists.
void installDruTermDialog() {
    static const bool installed = [] {
        GameTermDescription::setCompanionDialog(
            [](QWidget* caller, const RuleContainer& term, const std::string& gameSystemId) {
                if (!druStyled(gameSystemId) || !DruGameScreen::isIn(caller)) return false;
                DruTermDialog::show(caller, term, gameSystemId);
                return true;
            });
        return true;
    }();
    (void)installed;
}
}  // namespace

DruGameScreen::DruGameScreen(QWidget* child, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("druGameScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) setChild(child);
    installDruTermDialog();
}

void DruGameScreen::setChild(QWidget* child) {
    if (child_ == child) return;
    if (child_) {
        layout()->removeWidget(child_);
        child_->deleteLater();
    }
    child_ = child;
    if (child_) layout()->addWidget(child_);
}

bool DruGameScreen::isIn(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<const DruGameScreen*>(w)) return true;
    return false;
}

}  // namespace tallyhorn
