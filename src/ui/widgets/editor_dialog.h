#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace tallyhorn {

// The list editor's small modal dialogs: a title, a content column and a row of buttons at the
// bottom ("Cancel" first, then the confirming one). Dialogs open without blocking the event
// loop, are registered with the application root (so Escape and back close them) and delete
// themselves when closed.
class EditorDialog : public QDialog {
    Q_OBJECT
public:
    EditorDialog(const QString& objectName, const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return content_; }
    // Adds a button to the bottom row; `onClick` runs on a click.
    QPushButton* addButton(const QString& label, std::function<void()> onClick, const QString& objectName = {});
    // Shows the dialog over the application.
    void present();

    // Opens the shared removal confirmation ("Remove Unit", "Remove Note", "Remove Counter").
    // `answer` is called once: true for "Remove", false for "Cancel" or any other close.
    static EditorDialog* confirmRemoval(const QString& title, const QString& name, std::function<void(bool)> answer);
    // A yes/no question with a confirming button of the given label.
    static EditorDialog* ask(const QString& objectName, const QString& title, const QString& text, const QString& yesLabel,
                             std::function<void(bool)> answer, bool destructive = false);

    // The parent new dialogs get: the shown application root, else the active window.
    static QWidget* host();

private:
    QVBoxLayout* content_;
    QWidget* buttons_;
};

// The list editor's snackbars: confirmations for 2 seconds, failures in white on red.
class EditorSnackbar {
public:
    static void confirm(const QString& title, const QString& message);
    static void failure(const QString& title, const QString& message);
    // An error notice on the error background (refused input), 2 seconds.
    static void error(const QString& title, const QString& message);
    // The text of the shown snackbar ("title\nmessage"), empty when none (tests).
    static QString currentText();
};

}  // namespace tallyhorn
