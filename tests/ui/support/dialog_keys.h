#pragma once

// Enter and Escape in a dialog, pressed as a keyboard would: on the control that has the focus,
// travelling up to the dialog when the control does not use the key.
#include "ui/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QPushButton>

#include <functional>

namespace tallyhorn::test {

// The button Enter presses in the dialog now, or null.
inline QPushButton* defaultButtonOf(QDialog* dialog) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isDefault() && b->isVisible()) return b;
    return nullptr;
}

inline void pressOn(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    processEvents();
}

// Where a key typed into the dialog goes: its focused control, else the dialog itself.
inline QWidget* keyTarget(QDialog* dialog) {
    QWidget* focused = dialog->focusWidget();
    return focused && dialog->isAncestorOf(focused) ? focused : dialog;
}

// Where Enter confirms from: the focused control, unless that is a text box of several lines,
// where Enter starts a new line; then from the dialog, as after the focus left the box.
inline QWidget* enterTarget(QDialog* dialog) {
    QWidget* target = keyTarget(dialog);
    return qobject_cast<QPlainTextEdit*>(target) || qobject_cast<QTextEdit*>(target) ? dialog : target;
}

// Opens the dialog twice: Enter from where the focus starts presses its default button, which
// is the confirming (last) one, and Escape rejects it. `open` returns a new shown dialog.
inline void expectEnterAndEscape(const char* what, const std::function<QDialog*()>& open) {
    SCOPED_TRACE(what);
    QPointer<QDialog> dialog = open();
    ASSERT_TRUE(dialog);
    processEvents();
    dialog->activateWindow();
    QApplication::setActiveWindow(dialog);
    processEvents();
    QPushButton* confirm = defaultButtonOf(dialog);
    ASSERT_NE(confirm, nullptr) << "no default button";
    EXPECT_TRUE(confirm->isEnabled());
    int presses = 0;
    QObject::connect(confirm, &QPushButton::clicked, [&presses] { ++presses; });
    pressOn(enterTarget(dialog), Qt::Key_Return);
    EXPECT_EQ(presses, 1) << "Enter did not press " << confirm->text().toStdString();
    if (dialog) dialog->reject();
    processEvents();

    dialog = open();
    ASSERT_TRUE(dialog);
    processEvents();
    int result = -1;
    QObject::connect(dialog, &QDialog::finished, [&result](int code) { result = code; });
    pressOn(keyTarget(dialog), Qt::Key_Escape);
    EXPECT_EQ(result, QDialog::Rejected) << "Escape did not close the dialog";
    if (dialog && dialog->isVisible()) dialog->reject();
    processEvents();
}

}  // namespace tallyhorn::test
