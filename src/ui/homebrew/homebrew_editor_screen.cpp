#include "ui/homebrew/homebrew_editor_screen.h"

#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/theme/app_theme.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

HbEditorScreen::HbEditorScreen(HomebrewRouteArgs args, QWidget* parent) : QWidget(parent), args_(std::move(args)) {
    setProperty("tallyhornPage", true);
    setAttribute(Qt::WA_StyledBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Its cards and rows carry colours and sizes of their own: a palette or text-size change makes them again.
    AppTheme::onRestyle(this, [this] { if (form_) redraw(); });
}

void HbEditorScreen::redraw() {
    std::vector<int> positions;
    if (form_) positions = form_->scrollPositions();
    // The widget whose signal asked for the redraw may be inside the old form: delete it later.
    for (QWidget* old : {bar_, static_cast<QWidget*>(form_)}) {
        if (!old) continue;
        layout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    bar_ = hbAppBar(title(), {}, {}, this);
    layout_->addWidget(bar_);
    form_ = hbFormLayout(this, formItems());
    layout_->addWidget(form_, 1);
    if (!positions.empty()) form_->restoreScrollPositions(positions);
    built_ = true;
}

void HbEditorScreen::showEvent(QShowEvent* event) {
    if (!built_) redraw();
    QWidget::showEvent(event);
}

}  // namespace tallyhorn
