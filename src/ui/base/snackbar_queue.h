#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <chrono>
#include <deque>

class QLabel;
class QTimer;

namespace tallyhorn {

// Messages shown one at a time at the bottom of a host widget, each for its duration, in the
// order they were asked for. A message sits above the floating buttons it would cover (those
// marked with `keepClear`), so they take clicks while it shows.
class SnackbarQueue : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString title;
        QString text;
        QColor background;
        QColor foreground;
        QColor border;  // invalid: no border
        std::chrono::milliseconds duration{4000};
    };

    explicit SnackbarQueue(QWidget* host);
    // Marks a floating button that messages never cover.
    static void keepClear(QWidget* floating);
    ~SnackbarQueue() override;

    void show(Message message);
    // A message is on screen or waiting.
    bool isActive() const { return current_ != nullptr || !waiting_.empty(); }
    // Removes the shown and every waiting message.
    void dismissAll();
    // The shown message's bar, or null.
    QWidget* currentBar() const { return current_; }
    int waitingCount() const { return static_cast<int>(waiting_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNext();
    void place();
    // Moves the shown message above the floating buttons it would cover.
    void lift();
    void hideCurrent();

    QPointer<QWidget> host_;
    std::deque<Message> waiting_;
    QWidget* current_ = nullptr;
    QTimer* timer_;
    QTimer* follow_;  // places the shown message again as floating buttons come and go
};

}  // namespace tallyhorn
