#pragma once

// The program's window as a player meets it: the game-data services and the application
// controller registered, every screen on its route, the application root in a shown, active
// window of 1280 by 720; keys typed and clicks made as a keyboard and a mouse would.
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"

#include "app/gamedata/game_system_service.h"
#include "app/gamedata/installed_systems_state.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_store.h"
#include "app/settings/prefs.h"
#include "ui/screens.h"
#include "ui/theme/app_theme.h"

#include <QtTest/QTest>

#include <memory>

namespace tallyhorn::test {

class ProgramWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetUiState();
        data_ = std::make_unique<TemporaryDataDirectory>();
        GameSystemService::invalidateDownloadedGameSystems();
        InstalledSystemsState::shared().reset();
        PreferenceStore::to().set(Prefs::dataUpdateMode, QStringLiteral("off")).detach();
    }
    void TearDown() override {
        window_.reset();
        processEvents();
        resetUiState();
        GameSystemService::invalidateDownloadedGameSystems();
        InstalledSystemsState::shared().reset();
        data_.reset();
    }

    // Registers the services and screens, then shows the window; false when the data is missing.
    void start(int width = 1280, int height = 720) {
        controller_ = &registerAppController(registerGameDataServices());
        // As the start-up sequence does once the controller is registered.
        controller_->onInit();
        awaitValue(controller_->library().folders().loadFolders());
        awaitValue(controller_->listStore().loadArmyLists());
        registerScreens();
        // The text scale follows the font-size setting, as at start-up.
        AppRoot::setFontSizeSource([]() -> RxValueCell<double>* {
            AppController* controller = ServiceRegistry::shared().find<AppController>();
            return controller ? &controller->preferences().doubleRx(Prefs::fontSizeMultiplier) : nullptr;
        });
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root_ = new AppRoot(window_.get());
        layout->addWidget(root_);
        window_->resize(width, height);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        waitUntil([this] { return controller_->isDataReady.value(); }, std::chrono::seconds(10));
        processEvents(100);
    }

    // Types a key into whatever has the focus (the window when nothing has), shortcuts first.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window_.get(), key, modifiers);
        processEvents(20);
    }
    void typeText(const QString& text) {
        for (const QChar c : text) {
            QWidget* target = QApplication::focusWidget();
            QTest::keyClicks(target ? target : window_.get(), QString(c));
        }
        processEvents(20);
    }

    // A left click where the widget is seen in the window: the click goes to what lies there,
    // which must be the widget or one of its parts.
    bool clickOn(QWidget* widget) {
        if (!widget || !widget->isVisible()) return false;
        const QPoint at = widget->mapTo(window_.get(), widget->rect().center());
        QWidget* hit = window_->childAt(at);
        if (!hit || (hit != widget && !widget->isAncestorOf(hit))) return false;
        QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(window_.get(), at));
        processEvents(20);
        return true;
    }

    // The font-size setting, as the settings screen stores it.
    void setTextScale(double scale) {
        awaitValue(controller_->preferences().set(Prefs::fontSizeMultiplier, scale));
        processEvents(100);
    }

    template <class T = QWidget>
    T* shown(const QString& name) const {
        for (T* w : window_->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    QString focusName() const {
        QWidget* f = QApplication::focusWidget();
        return f ? f->objectName() : QStringLiteral("(none)");
    }
    MainTabShellController* tabs() const { return ServiceRegistry::shared().find<MainTabShellController>(); }

    std::unique_ptr<TemporaryDataDirectory> data_;
    std::unique_ptr<QWidget> window_;
    AppRoot* root_ = nullptr;
    AppController* controller_ = nullptr;
};

}  // namespace tallyhorn::test
