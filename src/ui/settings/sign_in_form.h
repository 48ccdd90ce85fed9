#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tallyhorn {

template <class T>
class RxValueCell;

// The sign-in form of the account section: e-mail, password, "Log In" and "Manage Account",
// and the note that accounts are made on the website. The form is made once and never remade,
// so typing is never interrupted; only the buttons follow the busy flag.
class SignInForm : public QWidget {
public:
    SignInForm(RxValueCell<bool>& busy, std::function<void()> onLogin, std::function<void()> onManageAccount,
               QWidget* parent = nullptr);

    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* loginButton() const { return login_; }

private:
    void followBusy();
    void submitPassword();

    RxValueCell<bool>& busyFlag_;
    std::function<void()> onLogin_;
    QLineEdit* email_;
    QLineEdit* password_;
    QPushButton* login_;
    QProgressBar* loginSpinner_;
    bool busy_ = false;
};

}  // namespace tallyhorn
