#pragma once

#include <QtWidgets/QDialog>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

class QWidget;

namespace tallyhorn {

// Asks whether to delete here the lists whose forces Drumvale says were deleted; a tap beside
// it does not close it.
class DruForceDeleteDialog : public QDialog {
    Q_OBJECT
public:
    explicit DruForceDeleteDialog(int count, QWidget* parent = nullptr);
};

// Shows the question; true for "Delete", false for "Keep them" (or when it is closed otherwise).
Future<bool> askDruForceDeletes(int count, QWidget* parent = nullptr);

}  // namespace tallyhorn
