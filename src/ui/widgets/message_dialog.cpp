/*
 * Shows a modal dialog with a title, a message and a row of buttons, and hands back the text of
 * the pressed button through a future. A button stores its text in pressed_ and calls done, while
 * reject clears it first, so dismissal yields an empty string. Both ways meet in done, which
 * completes the future.
 */
#include "ui/widgets/message_dialog.h"

#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/dialog_fit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

MessageDialog::MessageDialog(const QString& title, const QString& message, const QStringList& buttons, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("messageDialog"));
    setWindowTitle(title);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(320);
    // Qt style sheets write the namespace separator "::" as "--", hence tallyhorn--MessageDialog.
    AppTheme::styleWith(this, [] {
        // Keyed to the class, not the object name: a caller that names its dialog otherwise keeps
        // the dialog's surface (a renamed one fell back to the card colour).
        return QStringLiteral("tallyhorn--MessageDialog { background: %1; } tallyhorn--MessageDialog QLabel { color: %2; }")
            .arg(AppTheme::css(AppColors::modalBackground()), AppTheme::css(AppColors::primaryText()));
    });
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    TextStyle::apply(heading, 18, QFont::DemiBold);
    layout->addWidget(heading);
    content_ = new QVBoxLayout();
    message_ = new QLabel(message, this);
    message_->setObjectName(QStringLiteral("dialogMessage"));
    message_->setWordWrap(true);
    // Keeps markup in a message literal: "<b>" is shown as typed.
    message_->setTextFormat(Qt::PlainText);
    message_->setVisible(!message.isEmpty());
    content_->addWidget(message_);
    layout->addLayout(content_, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    for (const QString& text : buttons) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("dialogButton:") + text);
        connect(button, &QPushButton::clicked, this, [this, text] {
            // Must precede done, which publishes whatever pressed_ holds.
            pressed_ = text;
            done(QDialog::Accepted);
        });
        row->addWidget(button);
        // The last button is the answer the dialog offers first: Enter presses it.
        button->setAutoDefault(true);
        button->setDefault(true);
    }
    layout->addLayout(row);
    keepDialogFitted(this);
}

// Returns at once without a nested event loop. The dialog deletes itself on closing, so the caller
// must not keep the pointer beyond that.
MessageDialog* MessageDialog::open(const QString& title, const QString& message, const QStringList& buttons, bool dismissible) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new MessageDialog(title, message, buttons, root);
    dialog->setDismissible(dismissible);
    if (root) root->addModal(dialog, false);
    // Qualified because the static open above hides the base class's method of the same name.
    dialog->QDialog::open();
    return dialog;
}

Future<QString> MessageDialog::ask(const QString& title, const QString& message, const QStringList& buttons, bool dismissible) {
    return open(title, message, buttons, dismissible)->result();
}

// Finds the button by the object name the constructor gave it and clicks it, so the path is the
// same as for a user. An unknown or disabled button gives false.
bool MessageDialog::press(const QString& button) {
    auto* b = findChild<QPushButton*>(QStringLiteral("dialogButton:") + button);
    if (!b || !b->isEnabled()) return false;
    b->click();
    return true;
}

void MessageDialog::reject() {
    pressed_.clear();
    done(QDialog::Rejected);
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
    // Escape closes only dialogs the user may dismiss; the program can still close any.
    if (!dismissible_ && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The base call emits finished first, so its handlers run before the future has its value. The
// deletion on close is deferred, which keeps the members usable here.
void MessageDialog::done(int code) {
    QDialog::done(code);
    result_.setValue(pressed_);
}

// A zero timer runs the step from the event loop, after the current handler has returned. With the
// application as context, the step is dropped if that object is gone.
void runOnNextTurn(std::function<void()> step) { QTimer::singleShot(0, QCoreApplication::instance(), std::move(step)); }

}  // namespace tallyhorn
