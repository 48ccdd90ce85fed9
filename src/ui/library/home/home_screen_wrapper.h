#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QStackedLayout;

namespace tallyhorn {

class AppController;
class HomeScreen;

// The first tab's root page: a loading page until the controller's start preferences are loaded
// (`isDataReady`), then the home screen.
class HomeScreenWrapper : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreenWrapper(QWidget* parent = nullptr);
    explicit HomeScreenWrapper(AppController& controller, QWidget* parent = nullptr);

    // The home screen once the data is ready, else null.
    HomeScreen* homeScreen() const { return home_; }

private:
    void refresh();

    AppController* controller_;
    QStackedLayout* stack_;
    QWidget* loading_;
    HomeScreen* home_ = nullptr;  // a child of the wrapper
};

}  // namespace tallyhorn
