/*
 * Builds the sign-in fields and buttons, and turns both a click on the login button and Return in
 * the password field into the same callback. That callback receives no values, so its owner reads
 * the two fields itself. A busy flag owned elsewhere drives the button through followBusy, which
 * also keeps a copy in busy_; both login paths check that copy, so neither calls back while it is
 * set. The flag must be alive during construction and whenever it emits.
 */
#include "ui/settings/sign_in_form.h"

#include "app/base/rx_value_cell.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// An outlined field with its label above it.
QLineEdit* labelledField(const QString& label, const QString& name, QWidget* parent, QVBoxLayout* layout) {
    auto* caption = new QLabel(label, parent);
    // The caption's object name follows from the field's: email_field gives email_field_label.
    caption->setObjectName(name + QStringLiteral("_label"));
    TextStyle::apply(caption, 13);
    AppTheme::styleWith(caption, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::cardBackground()))); });
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setAccessibleName(label);
    field->setPlaceholderText(label);
    field->setMinimumHeight(36);
    // The border rules select by object name, so they rely on the setObjectName call above. On
    // focus the border grows from 1 to 2 pixels. The echo character rule is added only when the
    // name contains "password": password_field gets it, email_field does not.
    AppTheme::styleWith(field, [name] {
        return QStringLiteral("QLineEdit#%1 { border: 1px solid %2; border-radius: 6px; padding: 4px 8px; }"
                              "QLineEdit#%1:focus { border: 2px solid %3; }")
                   .arg(name, AppTheme::css(AppColors::cardBorder()), AppTheme::css(AppTheme::focusRing())) +
               (name.contains(QLatin1String("password")) ? QStringLiteral(" QLineEdit { lineedit-password-character: 8226; }") : QString());
    });
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    return field;
}

}  // namespace

SignInForm::SignInForm(RxValueCell<bool>& busy, std::function<void()> onLogin, std::function<void()> onManageAccount,
                       QWidget* parent)
    : QWidget(parent), busyFlag_(busy), onLogin_(std::move(onLogin)) {
    setObjectName(QStringLiteral("login_form"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    email_ = labelledField(QStringLiteral("Email"), QStringLiteral("email_field"), this, layout);
    // Input hints guide on-screen keyboards and check nothing, so the text may be empty or no
    // address at all when onLogin_ runs.
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    layout->addSpacing(6);
    password_ = labelledField(QStringLiteral("Password"), QStringLiteral("password_field"), this, layout);
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // Qt's password echo character differs by style; the bullet is the one asked for.
    connect(email_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(Qt::TabFocusReason); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { submitPassword(); });

    layout->addSpacing(10);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // "Log In" keeps its size while it shows the spinner in place of its label.
    login_ = new QPushButton(QStringLiteral("Log In"), this);
    login_->setObjectName(QStringLiteral("login_button"));
    login_->setMinimumHeight(36);
    login_->setDefault(true);
    loginSpinner_ = new QProgressBar(login_);
    loginSpinner_->setObjectName(QStringLiteral("login_spinner"));
    // Equal minimum and maximum make the bar an indeterminate one that shows activity without a
    // percentage.
    loginSpinner_->setRange(0, 0);
    loginSpinner_->setTextVisible(false);
    loginSpinner_->setFixedSize(40, 4);
    // The bar lies on top of the button, so mouse events must pass through it to reach the button.
    loginSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inside = new QHBoxLayout(login_);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(loginSpinner_, 0, Qt::AlignCenter);
    connect(login_, &QPushButton::clicked, this, [this] {
        if (!busy_ && onLogin_) onLogin_();
    });
    auto* manage = new QPushButton(QStringLiteral("Manage Account"), this);
    manage->setObjectName(QStringLiteral("manage_account_button"));
    manage->setMinimumHeight(36);
    // The lambda owns this callback, so the form needs no member for it. It does not look at
    // busy_: the account can be managed while a login runs.
    connect(manage, &QPushButton::clicked, this, [onManageAccount = std::move(onManageAccount)] {
        if (onManageAccount) onManageAccount();
    });
    buttons->addWidget(login_, 1);
    buttons->addWidget(manage, 1);
    layout->addLayout(buttons);

    layout->addSpacing(8);
    auto* note = new QLabel(QStringLiteral("Please visit our website to create an account"), this);
    note->setObjectName(QStringLiteral("login_note"));
    note->setWordWrap(true);
    TextStyle::apply(note, 13);
    AppTheme::styleWith(note, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOn(AppColors::cardBackground()))); });
    layout->addWidget(note);

    // Only the signal reads the flag again, so a form outliving the screen's state never does.
    connect(&busyFlag_, &RxValueCellBase::changed, this, [this] { followBusy(); });
    // The flag may already be set when the form is made, and no signal would tell of that, so the
    // button and spinner are brought into step once here.
    followBusy();
}

// A busy value of true leaves a disabled button with no text and the spinner showing; false brings
// back the label, enables the button and hides the spinner. The fields are not touched.
void SignInForm::followBusy() {
    const bool busy = busyFlag_.value();
    busy_ = busy;
    login_->setEnabled(!busy);
    login_->setText(busy ? QString() : QStringLiteral("Log In"));
    loginSpinner_->setVisible(busy);
}

// The password field stays enabled while busy, so disabling the button does not stop Return; this
// check does.
void SignInForm::submitPassword() {
    if (busy_) return;
    if (onLogin_) onLogin_();
}

}  // namespace tallyhorn
