#pragma once

#include "ui/base/page.h"

#include <QtCore/QPointer>

#include <functional>
#include <vector>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class SettingsRailController;
class SettingsRailLayout;
class SettingsScreenState;
class SettingsSection;

// The Settings tab's screen ("/settings"): the titled sections of the settings, as collapsible
// cards in one scrolling column, or from 900 pixels (wide layouts on) as a rail with one section
// shown at a time. The section contents come from `SettingsContent::shared()`; this screen owns
// their shared state, their order and shown-when rules, and its own start-up steps.
class SettingsScreen : public Page {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);
    ~SettingsScreen() override;

    SettingsScreenState& state() const { return *state_; }
    SettingsRailController* railController() const { return railController_; }
    // The rail layout while the window is wide, else null.
    SettingsRailLayout* railLayout() const;
    // The single column while the window is narrow, else null.
    QScrollArea* column() const;
    // The titles of the sections placed now, in entry order (empty entries left out).
    QStringList sectionTitles() const;
    // The "Help & About" row placed now (in the column or in the rail's footer).
    QWidget* helpAboutRow() const { return helpAbout_; }

    // Assembles the entries again (the account and player information sections are reused)
    // and chooses the layout again.
    void redraw();
    // The first dependency check: runs once, and not while one of the state's text fields has
    // the focus.
    void dependenciesChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::vector<QWidget*> assembleEntries(bool wide);
    QWidget* cachedSection(int slot);
    QWidget* buildHelpAboutRow();
    void firstShownLoad();
    void handleDependencyChanges();
    void registerSyncAfterDraw();
    void scheduleSyncRegistration();

    SettingsScreenState* state_;
    SettingsRailController* railController_;
    QPointer<QWidget> cachedAccount_;
    QPointer<QWidget> cachedPlayerInformation_;
    QPointer<SettingsRailLayout> railLayout_;
    QPointer<QScrollArea> column_;
    QPointer<QWidget> helpAbout_;
    QVBoxLayout* columnLayout_ = nullptr;
    std::vector<QPointer<QWidget>> entries_;
    bool drawn_ = false;
    bool drawnWide_ = false;
    bool firstShown_ = false;
    bool dependencyCheckRunning_ = false;
    bool dependenciesInitialised_ = false;
    bool syncRegistrationScheduled_ = false;
};

// Puts the settings screen on its route.
void registerSettingsScreens();

}  // namespace tallyhorn
