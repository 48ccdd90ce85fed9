#include "ui/drumvale/style/dru_game_screen.h"

#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

DruGameScreen::DruGameScreen(QWidget* child, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("druGameScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) setChild(child);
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
