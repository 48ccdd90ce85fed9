#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <array>
#include <optional>

class QButtonGroup;
class QStackedLayout;
class QToolButton;

namespace tallyhorn {

class MainTabShellController;
class Navigator;

// The root screen: five tabs with their own navigators, a bottom bar in narrow windows and a
// navigation rail (with Settings as fifth tab) in wide ones, the back action and the shell-wide
// keyboard shortcuts.
class MainTabShell : public QWidget {
    Q_OBJECT
public:
    explicit MainTabShell(QWidget* parent = nullptr);
    ~MainTabShell() override;

    MainTabShellController* controller() const { return controller_; }
    // Runs the back action (the platform's back, Alt+Left).
    void handleSystemBack();
    // Runs the shortcut table for a key event that no control handled; true when handled.
    bool onShellKey(QKeyEvent* event);
    bool isWide() const { return wide_; }
    // Takes up a live-game join code staged by a link (none: nothing happens).
    void consumeLiveJoin(const std::optional<QString>& code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void selectTab(int index, QToolButton* button);
    QWidget* makeBar();
    // Sizes the rail and the bar to their labels at the current text scale.
    void sizeNavigation();
    QWidget* makeRail();

    MainTabShellController* controller_;
    std::array<Navigator*, 4> navigators_{};
    QPointer<Navigator> settingsNavigator_;
    QWidget* settingsPlaceholder_;
    QStackedLayout* stack_;
    QWidget* rail_;
    QWidget* railDivider_;
    QWidget* bar_;
    std::array<QToolButton*, 5> railButtons_{};
    std::array<QToolButton*, 4> barButtons_{};
    bool wide_ = false;
    bool settingsFlag_ = false;
    bool backGuard_ = false;
    QMetaObject::Connection joinWorker_;
};

}  // namespace tallyhorn
