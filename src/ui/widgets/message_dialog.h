#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

class QLabel;
class QVBoxLayout;

namespace tallyhorn {

// A modal dialog on the palette's modal background with a title, a message and a row of
// buttons. Its future gives the text of the button that closed it, or "" when it was closed
// another way (Escape, the back action).
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    MessageDialog(const QString& title, const QString& message, const QStringList& buttons, QWidget* parent = nullptr);

    // Opens a dialog over the application root and returns at once.
    static MessageDialog* open(const QString& title, const QString& message, const QStringList& buttons,
                               bool dismissible = true);
    // The same, as a future of the button's text.
    static Future<QString> ask(const QString& title, const QString& message, const QStringList& buttons,
                               bool dismissible = true);

    Future<QString> result() const { return result_.future(); }
    QLabel* messageLabel() const { return message_; }
    QVBoxLayout* content() const { return content_; }
    // Clicks the button with that text (tests and keyboard users alike).
    bool press(const QString& button);
    void setDismissible(bool dismissible) { dismissible_ = dismissible; }

protected:
    void reject() override;
    void done(int code) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* message_;
    QVBoxLayout* content_;
    Promise<QString> result_;
    QString pressed_;
    bool dismissible_ = true;
};

// Runs `step` on the next turn of the event loop (after a dialog has closed).
void runOnNextTurn(std::function<void()> step);

}  // namespace tallyhorn
