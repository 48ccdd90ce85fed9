#pragma once

#include "app/util/future.h"

#include <QtWidgets/QDialog>

#include <string>
#include <vector>

class QWidget;

namespace tallyhorn {

// Lists, after a force import, what could not be carried over into the new list.
class DruForceImportDialog : public QDialog {
public:
    DruForceImportDialog(const std::vector<std::string>& notes, QWidget* parent = nullptr);
};

// Shows the notes dialog over the parent; completes when it is closed.
Future<void> showDruForceImportNotes(QWidget* parent, std::vector<std::string> notes);

}  // namespace tallyhorn
