#pragma once

#include "app/base/rx_value_cell.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

namespace tallyhorn {

class Navigator;
class SnackbarQueue;

// The application root: the main window's content with the top-level navigator (its first page
// is the tab shell), the snackbar overlay, the open dialogs and sheets, the theme made from the
// active palette and the text scale taken from the font-size setting.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    explicit AppRoot(QWidget* parent = nullptr);
    ~AppRoot() override;

    // The shown root, or null (before it is shown and during shutdown).
    static AppRoot* current();

    Navigator* rootNavigator() const { return navigator_; }
    SnackbarQueue* snackbars() const { return snackbars_; }

    // Dialogs and sheets that are open over the window, oldest first.
    void addModal(QWidget* modal, bool isSheet);
    bool isDialogOpen() const;
    bool isBottomSheetOpen() const;
    // Closes the newest open dialog or sheet; false when none is open.
    bool closeTopModal();

    // Where the text scale comes from (the application controller's font-size multiplier);
    // without a source the scale is 1.0.
    static void setFontSizeSource(std::function<RxValueCell<double>*()> source);

    // Restyles the interface after a palette switch.
    void rebuildTheme();

protected:
    // Alt+Left is the back action wherever the focus is (buttons would take arrow keys).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFontSize();

    Navigator* navigator_;
    SnackbarQueue* snackbars_;
    struct Modal {
        QPointer<QWidget> widget;
        bool isSheet;
    };
    std::vector<Modal> modals_;
    QMetaObject::Connection fontSizeWorker_;
};

}  // namespace tallyhorn
