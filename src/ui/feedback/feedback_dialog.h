#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/feedback/feedback_service.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tallyhorn {

// The feedback form: a title, the details and, for a bug report, whether to attach recent
// logs. "Send" posts it through the feedback service, closes the form and tells the answer in a
// message at the bottom of the window.
class FeedbackDialog : public QDialog {
    Q_OBJECT
public:
    FeedbackDialog(FeedbackKind kind, QWidget* parent = nullptr);
    ~FeedbackDialog() override;

    // The title and the details field's hint of a kind.
    static QString titleFor(FeedbackKind kind);
    static QString hintFor(FeedbackKind kind);

    FeedbackKind kind() const { return kind_; }
    bool isSending() const { return sending_; }
    // Completes when the dialog has closed.
    Future<void> closed() const { return closed_.future(); }

    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* detailsField() const { return details_; }
    QCheckBox* attachLogsBox() const { return attachLogs_; }  // null but for bug reports
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }

    // What "Send" does.
    Future<void> submit();

protected:
    void done(int code) override;

private:
    void setSending(bool sending);
    void capDetails();

    FeedbackKind kind_;
    QLineEdit* title_;
    QPlainTextEdit* details_;
    QLabel* detailsCounter_;
    QCheckBox* attachLogs_ = nullptr;
    QPushButton* cancel_;
    QPushButton* send_;
    QWidget* spinner_;
    bool sending_ = false;
    Promise<void> closed_;
    Lifetime lifetime_;
};

// Opens the feedback form for `kind` over the application root; completes when it closes.
Future<void> showFeedbackDialog(FeedbackKind kind);

}  // namespace tallyhorn
