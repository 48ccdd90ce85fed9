/*
 * Builds the shared modal dialog frame, the yes/no questions based on it, and the snackbar
 * helpers. A caller creates an EditorDialog, fills content(), adds buttons in display order and
 * then calls present(), which opens it and returns at once. Results therefore arrive through
 * callbacks, not return values. Both the dialogs and the snackbars find their place through
 * AppRoot::current(); without a root, dialogs fall back to the active window and snackbars are
 * dropped.
 */
#include "ui/widgets/editor_dialog.h"

#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/warning_ink.h"
#include "ui/theme/text_style.h"
#include "ui/base/snackbar_queue.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace tallyhorn {

EditorDialog::EditorDialog(const QString& objectName, const QString& title, QWidget* parent)
    : QDialog(parent ? parent : host()) {
    setObjectName(objectName);
    // Closing destroys the dialog, so it must be created on the heap, and pointers to it end with
    // the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 14);
    outer->setSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    TextStyle::apply(heading, 16, QFont::DemiBold);
    outer->addWidget(heading);
    content_ = new QVBoxLayout();
    content_->setSpacing(8);
    // The content takes the extra height, which keeps the button row at the bottom.
    outer->addLayout(content_, 1);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    // The leading stretch pushes the buttons to the right edge; later ones are appended after it.
    row->addStretch(1);
    outer->addWidget(buttons_);
}

QPushButton* EditorDialog::addButton(const QString& label, std::function<void()> onClick, const QString& objectName) {
    auto* button = new QPushButton(label, buttons_);
    // Without an explicit name the label is used, so "Close" becomes "button:Close"; changing a
    // label then changes the object name as well.
    button->setObjectName(objectName.isEmpty() ? QStringLiteral("button:") + label : objectName);
    // "Cancel" comes first and the confirming button last: the last one answers Enter (from a
    // field too), a focused button answers Enter itself, and Escape rejects the dialog.
    button->setAutoDefault(true);
    button->setDefault(true);
    buttons_->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick) onClick();
    });
    return button;
}

QWidget* EditorDialog::host() {
    if (AppRoot* root = AppRoot::current()) return root;
    return QApplication::activeWindow();
}

void EditorDialog::present() {
    if (AppRoot* root = AppRoot::current()) root->addModal(this, false);
    open();
    // The first field takes the keyboard focus.
    if (QWidget* first = nextInFocusChain(); first && first != this) {
        // The focus chain is a ring, so the walk ends when it comes back to the dialog. It skips
        // buttons and stops at the first line or plain text edit that accepts Tab focus; with no
        // such field the focus is left alone.
        for (QWidget* w = first; w && w != this; w = w->nextInFocusChain()) {
            if (w->focusPolicy() & Qt::TabFocus && (w->inherits("QLineEdit") || w->inherits("QPlainTextEdit"))) {
                w->setFocus();
                break;
            }
        }
    }
}

EditorDialog* EditorDialog::ask(const QString& objectName, const QString& title, const QString& text,
                                const QString& yesLabel, std::function<void(bool)> answer, bool destructive) {
    auto* dialog = new EditorDialog(objectName, title);
    auto* label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    dialog->content()->addWidget(label);
    // Shared on the heap because reply is copied into two callbacks, and both copies must see the
    // same flag.
    auto answered = std::make_shared<bool>(false);
    auto reply = [answer, answered](bool yes) {
        if (*answered) return;
        *answered = true;
        if (answer) answer(yes);
    };
    dialog->addButton(QStringLiteral("Cancel"), [dialog] { dialog->reject(); });
    QPushButton* yes = dialog->addButton(yesLabel, [dialog, reply] {
        // Must run before accept(): accept() emits finished, whose handler replies false. With the
        // flag already set that second reply is ignored; in the reverse order a confirmation would
        // be reported as a refusal.
        reply(true);
        dialog->accept();
    });
    if (destructive) followWarning(yes, QColor(0xE5, 0x39, 0x35));
    // Covers Cancel, Escape and other ways of finishing, so the Cancel button needs no reply of
    // its own.
    QObject::connect(dialog, &QDialog::finished, dialog, [reply](int) { reply(false); });
    dialog->present();
    return dialog;
}

EditorDialog* EditorDialog::confirmRemoval(const QString& title, const QString& name, std::function<void(bool)> answer) {
    return ask(QStringLiteral("confirmRemoval"), title, QStringLiteral("Are you sure you want to remove \"%1\"?").arg(name),
               QStringLiteral("Remove"), std::move(answer));
}

namespace {

void post(const QString& title, const QString& message, QColor background, QColor foreground, int ms) {
    AppRoot* root = AppRoot::current();
    if (!root || !root->snackbars()) return;
    root->snackbars()->show({title, message, background, foreground, QColor(), std::chrono::milliseconds(ms)});
}

}  // namespace

void EditorSnackbar::confirm(const QString& title, const QString& message) {
    const QColor background = AppColors::secondaryCardBackground();
    post(title, message, background, AppTheme::readable(AppColors::primaryText(), background), 2000);
}

void EditorSnackbar::failure(const QString& title, const QString& message) {
    post(title, message, QColor(0xFFD32F2F), QColor(Qt::white), 4000);
}

void EditorSnackbar::error(const QString& title, const QString& message) {
    post(title, message, AppColors::errorBackground(), AppColors::primaryText(), 2000);
}

QString EditorSnackbar::currentText() {
    AppRoot* root = AppRoot::current();
    if (!root || !root->snackbars() || !root->snackbars()->currentBar()) return {};
    QStringList parts;
    // Empty labels are skipped, so a bar with a message and no title gives no blank first line.
    for (QLabel* label : root->snackbars()->currentBar()->findChildren<QLabel*>())
        if (!label->text().isEmpty()) parts << label->text();
    return parts.join('\n');
}

}  // namespace tallyhorn
