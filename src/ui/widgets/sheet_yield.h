#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <vector>

class QDialog;
class QEvent;
class QWidget;

namespace tallyhorn {

// Keeps a modal dialog out of the way of the window's bottom sheets: the sheets live in the main
// window, which the dialog blocks, so while one opened from the dialog is shown the dialog steps
// aside, and it comes back when the sheet closes.
class SheetYield : public QObject {
public:
    explicit SheetYield(QDialog* dialog);
    ~SheetYield() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sheetGone(QObject* sheet);

    QDialog* dialog_;
    QPointer<QWidget> host_;
    std::vector<QObject*> sheets_;
};

}  // namespace tallyhorn
