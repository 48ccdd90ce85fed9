/*
 * Builds the modal feedback form, limits what can be typed, sends it and tells the user the
 * outcome. The constructor wires the fields, and the send button starts submit(), a coroutine that
 * checks the details, locks the form through setSending(), waits for the feedback service and then
 * closes the dialog. The answer goes to the snackbar queue of the application root, so it can be
 * shown after the form has closed. Closing runs through done(), which completes the future that
 * showFeedbackDialog() gave its caller. The dialog deletes itself on close, so code that waits
 * must not count on it still being there.
 */
#include "ui/feedback/feedback_dialog.h"

#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/base/snackbar_queue.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// The small turning arc a busy button shows in place of its label.
class Spinner : public QWidget {
public:
    // Each tick of 40 ms turns the arc by 24 degrees, so 15 ticks, or 600 ms, make a full turn.
    // Mouse events pass through to the button underneath.
    explicit Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
        setObjectName(QStringLiteral("feedbackSpinner"));
        setFixedSize(18, 18);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        timer_->setInterval(40);
        connect(timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 24) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the arc is visible, so a hidden spinner costs no repaints.
    void showEvent(QShowEvent* event) override {
        timer_->start();
        QWidget::showEvent(event);
    }
    void hideEvent(QHideEvent* event) override {
        timer_->stop();
        QWidget::hideEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(AppColors::primaryText(), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree and counterclockwise, hence the factor 16
        // and the minus sign for a clockwise turn. The arc covers 270 degrees. The rectangle is
        // inset by 1 because half of the 2 pixel pen falls outside the line.
        painter.drawArc(QRectF(1, 1, 16, 16), -angle_ * 16, 270 * 16);
    }

private:
    QTimer* timer_;
    int angle_ = 0;
};

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOn(AppColors::modalBackground()))); });
    TextStyle::apply(label, 12);
    return label;
}

QLabel* counterLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignRight);
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOn(AppColors::modalBackground()))); });
    TextStyle::apply(label, 11);
    return label;
}

void showSnackbar(const QString& title, const QString& text, const QColor& background, const QColor& foreground,
                  const QColor& border) {
    // Without an application root or its snackbar queue the message is dropped silently.
    AppRoot* root = AppRoot::current();
    if (!root || !root->snackbars()) return;
    root->snackbars()->show({title, text, background, foreground, border, std::chrono::seconds(4)});
}

}  // namespace

QString FeedbackDialog::titleFor(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::bug: return QStringLiteral("Report Bug");
        case FeedbackKind::feature: return QStringLiteral("Request Feature");
        case FeedbackKind::freeform: return QStringLiteral("Send Feedback");
    }
    // Reached only by a value outside the enumeration; the switch names each known kind without a
    // default.
    return QStringLiteral("Send Feedback");
}

QString FeedbackDialog::hintFor(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::bug: return QStringLiteral("Describe the problem and what you were doing when it happened.");
        case FeedbackKind::feature: return QStringLiteral("Describe the feature or improvement you would like to see.");
        case FeedbackKind::freeform: return QStringLiteral("Share your thoughts, questions, or anything else.");
    }
    return {};
}

FeedbackDialog::FeedbackDialog(FeedbackKind kind, QWidget* parent) : QDialog(parent), kind_(kind) {
    setObjectName(QStringLiteral("feedbackDialog"));
    setWindowTitle(titleFor(kind));
    setModal(true);
    // The dialog is created with new and owned by nobody else once it is open, so closing it must
    // also delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(460);
    const QString text = AppTheme::css(AppColors::primaryText());
    const QString muted = AppTheme::css(AppTheme::mutedTextOn(AppColors::modalBackground()));
    setStyleSheet(QStringLiteral("QDialog#feedbackDialog { background: %1; }"
                                 " QDialog#feedbackDialog QLineEdit, QDialog#feedbackDialog QPlainTextEdit {"
                                 " color: %2; background: transparent; border: 1px solid %3; border-radius: 4px; padding: 6px; }"
                                 " QDialog#feedbackDialog QLineEdit:focus, QDialog#feedbackDialog QPlainTextEdit:focus { border-color: %2; }"
                                 " QDialog#feedbackDialog QLineEdit:disabled, QDialog#feedbackDialog QPlainTextEdit:disabled { color: %3; }")
                      .arg(AppTheme::css(AppColors::modalBackground()), text, muted));

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(titleFor(kind), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(text));
    TextStyle::apply(heading, 18, QFont::DemiBold);
    layout->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(fieldLabel(QStringLiteral("Title"), content));
    column->addSpacing(2);
    title_ = new QLineEdit(content);
    title_->setObjectName(QStringLiteral("feedbackTitle"));
    title_->setPlaceholderText(QStringLiteral("Short summary"));
    title_->setMaxLength(FeedbackService::maxTitleLength);
    TextStyle::apply(title_, 14);
    column->addWidget(title_);
    auto* titleCounter = counterLabel(content);
    titleCounter->setObjectName(QStringLiteral("feedbackTitleCounter"));
    column->addWidget(titleCounter);
    // Run once by hand below as well, because textChanged does not fire for the text the field
    // starts with.
    const auto countTitle = [this, titleCounter] {
        titleCounter->setText(QStringLiteral("%1/%2").arg(title_->text().size()).arg(FeedbackService::maxTitleLength));
    };
    connect(title_, &QLineEdit::textChanged, this, countTitle);
    countTitle();

    column->addSpacing(8);
    column->addWidget(fieldLabel(QStringLiteral("Details"), content));
    column->addSpacing(2);
    details_ = new QPlainTextEdit(content);
    details_->setObjectName(QStringLiteral("feedbackDetails"));
    details_->setPlaceholderText(hintFor(kind));
    // Tab leaves the field instead of typing a tab character, so the form can be walked through
    // with the keyboard.
    details_->setTabChangesFocus(true);
    TextStyle::apply(details_, 14);
    // Up to six lines tall, then it scrolls.
    const int lineHeight = details_->fontMetrics().lineSpacing();
    // Three to six lines by the current font, plus 16 pixels for padding and frame. The font is
    // applied before the line height is read, since a later change would not reach these limits.
    details_->setMinimumHeight(lineHeight * 3 + 16);
    details_->setMaximumHeight(lineHeight * 6 + 16);
    column->addWidget(details_);
    // Has to exist before capDetails() is connected or called, as that writes to it.
    detailsCounter_ = counterLabel(content);
    detailsCounter_->setObjectName(QStringLiteral("feedbackDetailsCounter"));
    column->addWidget(detailsCounter_);
    connect(details_, &QPlainTextEdit::textChanged, this, [this] { capDetails(); });
    capDetails();
    // "Next" on the title moves on to the details.
    connect(title_, &QLineEdit::returnPressed, details_, [this] { details_->setFocus(Qt::TabFocusReason); });

    // attachLogs_ stays null for the other kinds, so each use elsewhere checks it first.
    if (kind == FeedbackKind::bug) {
        column->addSpacing(4);
        attachLogs_ = new QCheckBox(QStringLiteral("Attach recent logs to help us debug"), content);
        attachLogs_->setObjectName(QStringLiteral("feedbackAttachLogs"));
        attachLogs_->setChecked(true);
        AppTheme::styleWith(attachLogs_, [] { return QStringLiteral("QCheckBox { color: %1; spacing: 6px; }").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::modalBackground()))); });
        TextStyle::apply(attachLogs_, 13);
        column->addWidget(attachLogs_);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    const QString flat = QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 12px; }"
                                        " QPushButton:disabled { color: %2; }")
                             .arg(text, muted);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("feedbackCancel"));
    cancel_->setStyleSheet(flat);
    // QDialog presses an auto-default button on Enter. With this off for both buttons, Enter in
    // the title just moves on to the details and neither cancels nor sends.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel_);
    send_ = new QPushButton(QStringLiteral("Send"), this);
    send_->setObjectName(QStringLiteral("feedbackSend"));
    send_->setStyleSheet(flat);
    send_->setAutoDefault(false);
    // setSending() blanks the label, and without this minimum the button would be free to shrink
    // around the spinner.
    send_->setMinimumWidth(send_->sizeHint().width());
    auto* sendLayout = new QHBoxLayout(send_);
    sendLayout->setContentsMargins(0, 0, 0, 0);
    spinner_ = new Spinner(send_);
    sendLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    spinner_->hide();
    // Nothing waits for the coroutine here, so it is detached and runs on by itself.
    connect(send_, &QPushButton::clicked, this, [this] { submit().detach(); });
    actions->addWidget(send_);
    layout->addLayout(actions);
    TextStyle::apply(cancel_, 14, QFont::DemiBold);
    TextStyle::apply(send_, 14, QFont::DemiBold);
    title_->setFocus();
}

// Covers a dialog destroyed without passing through done(), for example along with its parent, so
// that a caller waiting on closed() is still released. After a normal close this is the second
// call on the promise.
FeedbackDialog::~FeedbackDialog() { closed_.setValue(); }

void FeedbackDialog::capDetails() {
    const QString text = details_->toPlainText();
    // QPlainTextEdit has no maximum length of its own, so the limit is applied after each change.
    // Signals are blocked during the correction because setPlainText() would otherwise emit
    // textChanged and call this method again. The cursor jumps to the end.
    if (text.size() > FeedbackService::maxDetailsLength) {
        // Typing or pasting past the limit keeps the first 4000 characters.
        QSignalBlocker block(details_);
        details_->setPlainText(text.left(FeedbackService::maxDetailsLength));
        details_->moveCursor(QTextCursor::End);
    }
    // `text` still holds the uncut input, hence the minimum: with a limit of 4000, pasting 4010
    // characters shows 4000/4000.
    detailsCounter_->setText(
        QStringLiteral("%1/%2").arg(std::min<qsizetype>(text.size(), FeedbackService::maxDetailsLength)).arg(FeedbackService::maxDetailsLength));
}

// Keeps the flag, the fields, both buttons and the spinner in step. Cancel is disabled during
// sending, but Escape still closes the dialog, which submit() has to allow for.
void FeedbackDialog::setSending(bool sending) {
    sending_ = sending;
    title_->setEnabled(!sending);
    details_->setEnabled(!sending);
    if (attachLogs_) attachLogs_->setEnabled(!sending);
    cancel_->setEnabled(!sending);
    send_->setEnabled(!sending);
    send_->setText(sending ? QString() : QStringLiteral("Send"));
    spinner_->setVisible(sending);
}

Future<void> FeedbackDialog::submit() {
    // submit() is public, so the disabled button alone would not stop a second call during
    // sending.
    if (sending_) co_return;
    const QString details = details_->toPlainText();
    // Details of nothing but white space count as empty and leave the form open. The title may be
    // empty, and the details are sent untrimmed.
    if (details.trimmed().isEmpty()) {
        showSnackbar(QStringLiteral("Empty"), QStringLiteral("Please enter your feedback first."), AppColors::errorBackground(),
                     AppColors::errorText(), QColor());
        co_return;
    }
    setSending(true);
    const bool attach = attachLogs_ && attachLogs_->isChecked();
    Future<FeedbackSubmitResult> pending = FeedbackService::submitFeedback(attach, details, kind_, title_->text());
    // A dialog closed meanwhile (Escape, a click outside) is gone: the answer is only logged.
    const FeedbackSubmitResult result = co_await lifetime_.guard(pending);
    // The dialog may be closed but not yet deleted when the answer arrives. It must then neither
    // be closed again nor show a message.
    if (!isVisible()) co_return;
    setSending(false);
    // The form closes on failure too. What follows needs only `result`, which lives in the
    // coroutine, not in the dialog.
    accept();
    if (result.ok)
        showSnackbar(QStringLiteral("Thank you"), result.message, AppColors::cardBackground(), AppColors::primaryText(), AppColors::cardBorder());
    else
        showSnackbar(QStringLiteral("Feedback"), result.message, AppColors::errorBackground(), AppColors::errorText(),
                     AppColors::cardBorder());
}

// Accepting, rejecting and Escape all end here. The base class hides the dialog first, so whoever
// waits on closed() resumes with the form already gone from the screen.
void FeedbackDialog::done(int code) {
    QDialog::done(code);
    closed_.setValue();
}

// open() returns at once, so the caller gets a future rather than a result. Without a root the
// dialog opens as a window without a parent.
Future<void> showFeedbackDialog(FeedbackKind kind) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new FeedbackDialog(kind, root);
    if (root) root->addModal(dialog, false);
    dialog->open();
    return dialog->closed();
}

}  // namespace tallyhorn
