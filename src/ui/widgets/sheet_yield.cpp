/*
 * Hides a dialog while a bottom sheet is open over the main window and shows it again afterwards.
 * An event filter on the window spots each sheet's scrim and records it in `sheets_`; the scrim's
 * hiding or destruction leads to `sheetGone`, which queues the dialog's return once the list is
 * empty.
 */
#include "ui/widgets/sheet_yield.h"

#include <QtCore/QChildEvent>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>

#include <algorithm>

#include "ui/base/app_root.h"

namespace tallyhorn {

SheetYield::SheetYield(QDialog* dialog) : QObject(dialog), dialog_(dialog), host_(AppRoot::current()) {
    if (host_) host_->installEventFilter(this);
}

SheetYield::~SheetYield() {
    if (host_) host_->removeEventFilter(this);
}

bool SheetYield::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // A dialog that is already hidden records nothing, so no sheet brings back a dialog it did
        // not hide.
        if (child && child->objectName() == QLatin1String("bottomSheetScrim") && dialog_->isVisible() &&
            std::find(sheets_.begin(), sheets_.end(), child) == sheets_.end()) {
            sheets_.push_back(child);
            child->installEventFilter(this);
            // Covers a sheet deleted without a Hide event; by then the pointer serves only for
            // comparison.
            connect(child, &QObject::destroyed, this, [this, child] { sheetGone(child); });
            dialog_->hide();
        }
    } else if (event->type() == QEvent::Hide && std::find(sheets_.begin(), sheets_.end(), watched) != sheets_.end()) {
        sheetGone(watched);
    }
    return QObject::eventFilter(watched, event);
}

void SheetYield::sheetGone(QObject* sheet) {
    const auto it = std::find(sheets_.begin(), sheets_.end(), sheet);
    // Hiding and destruction may both report one sheet; the second finds nothing.
    if (it == sheets_.end()) return;
    sheets_.erase(it);
    if (sheets_.empty() && !dialog_->isVisible()) {
        // Back after the sheet's own close has run, so the dialog takes the focus again.
        QPointer<QDialog> dialog = dialog_;
        QTimer::singleShot(0, dialog_, [dialog] {
            // A dialog closed during the wait stays hidden.
            if (dialog && !dialog->property("closed").toBool()) {
                dialog->show();
                dialog->raise();
                // Its own editors stay above it.
                for (QDialog* child : dialog->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
                    if (child->isVisible()) child->raise();
                dialog->activateWindow();
            }
        });
    }
}

}  // namespace tallyhorn
