#include "ui/base/app_root.h"

#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/base/main_tab_shell.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/base/navigator.h"
#include "ui/base/snackbar_queue.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

QPointer<AppRoot>& currentRoot() {
    static QPointer<AppRoot> root;
    return root;
}

std::function<RxValueCell<double>*()>& fontSizeSource() {
    static std::function<RxValueCell<double>*()> source;
    return source;
}

}  // namespace

AppRoot::AppRoot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appRoot"));
    setAttribute(Qt::WA_StyledBackground);
    setWindowTitle(QStringLiteral("Tallyhorn"));
    currentRoot() = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new Navigator(0, &RouteTables::buildRoot, QString(), this);
    navigator_->setObjectName(QStringLiteral("rootNavigator"));
    layout->addWidget(navigator_);
    snackbars_ = new SnackbarQueue(this);

    // A palette switch restyles the whole interface; a font-size change re-scales every page.
    AppColors::setOnThemeChanged([root = QPointer<AppRoot>(this)] {
        if (root) root->rebuildTheme();
    });
    AppTheme::apply();
    if (auto& source = fontSizeSource(); source) {
        if (RxValueCell<double>* cell = source()) {
            fontSizeWorker_ = connect(cell, &RxValueCellBase::changed, this, [this] { applyFontSize(); });
        }
    }
    applyFontSize();
    navigator_->pushNamed(QStringLiteral("/")).detach();
    qApp->installEventFilter(this);
}

AppRoot::~AppRoot() {
    disconnect(fontSizeWorker_);
    if (currentRoot() == this) currentRoot() = nullptr;
}

AppRoot* AppRoot::current() { return currentRoot().data(); }

void AppRoot::setFontSizeSource(std::function<RxValueCell<double>*()> source) { fontSizeSource() = std::move(source); }

void AppRoot::applyFontSize() {
    double factor = 1.0;
    try {
        if (auto& source = fontSizeSource(); source)
            if (RxValueCell<double>* cell = source()) factor = cell->value();
    } catch (...) {
        factor = 1.0;
    }
    const bool changed = factor != TextStyle::scale();
    if (changed) AppTheme::notifyBeforeRestyle();
    TextStyle::setScale(factor);
    // Sizes measured from the old scale are measured again.
    if (changed) AppTheme::notifyRestyle();
}

void AppRoot::rebuildTheme() {
    AppTheme::apply();
    // The new sheet may have handed some widgets a font of an earlier text scale.
    TextStyle::restoreSizes();
    // Open screens made their own colours from the old palette: they make them again now.
    AppTheme::notifyRestyle();
    for (QWidget* w : findChildren<QWidget*>()) w->update();
}

bool AppRoot::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
        // Enter (and the keypad's Enter) on a focused button presses it, as Space does. A dialog
        // keeps its own rule: there Enter is its default button's.
        if (mods == Qt::NoModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            // A plain tool button too (the "+" of an Add units row took Space only); not one that
            // opens a menu, nor one in a row of a list, where Enter opens the row (the row's class
            // asked by name: the widgets kit sits above this layer).
            QAbstractButton* button = qobject_cast<QPushButton*>(watched);
            if (auto* tool = qobject_cast<QToolButton*>(watched); tool && !tool->menu() && tool->popupMode() != QToolButton::InstantPopup) {
                bool inRow = false;
                for (QWidget* up = tool->parentWidget(); up && !inRow; up = up->parentWidget()) inRow = up->inherits("tallyhorn::ArrowNavItem");
                if (!inRow) button = tool;
            }
            if (button && button == QApplication::focusWidget() && button->window() == window() && button->isEnabled() &&
                button->isVisible() && !qobject_cast<QDialog*>(button->window())) {
                button->click();
                return true;
            }
        }
        if (mods == Qt::AltModifier && key->key() == Qt::Key_Left && static_cast<QWidget*>(watched)->window() == window()) {
            if (auto* shell = findChild<MainTabShell*>()) {
                shell->handleSystemBack();
                key->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppRoot::addModal(QWidget* modal, bool isSheet) {
    modals_.push_back({modal, isSheet});
}

bool AppRoot::isDialogOpen() const {
    return std::any_of(modals_.begin(), modals_.end(), [](const Modal& m) { return m.widget && !m.isSheet && m.widget->isVisible(); });
}

bool AppRoot::isBottomSheetOpen() const {
    return std::any_of(modals_.begin(), modals_.end(), [](const Modal& m) { return m.widget && m.isSheet && m.widget->isVisible(); });
}

bool AppRoot::closeTopModal() {
    while (!modals_.empty()) {
        Modal m = modals_.back();
        modals_.pop_back();
        if (!m.widget || !m.widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(m.widget.data())) dialog->reject();
        else m.widget->close();
        return true;
    }
    return false;
}

}  // namespace tallyhorn
