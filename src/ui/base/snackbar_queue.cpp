#include "ui/base/snackbar_queue.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <vector>

namespace tallyhorn {
namespace {

constexpr char kKeepClear[] = "tallyhornSnackbarKeepsClear";
constexpr auto kFollowInterval = std::chrono::milliseconds(100);
constexpr int kMargin = 8;  // on every side, across the width of the window

// The palette colour a message was given, asked again on every switch; a colour of its own stays.
std::function<QColor()> paletteRole(const QColor& colour) {
    for (int f = 0; f < AppColors::fieldCount; ++f) {
        const auto field = static_cast<AppColors::Field>(f);
        if (colour.isValid() && AppColors::argb(field) == colour.rgba()) return [field] { return AppColors::get(field); };
    }
    return [colour] { return colour; };
}

}  // namespace

void SnackbarQueue::keepClear(QWidget* floating) {
    if (floating) floating->setProperty(kKeepClear, true);
}

SnackbarQueue::SnackbarQueue(QWidget* host) : QObject(host), host_(host), timer_(new QTimer(this)), follow_(new QTimer(this)) {
    timer_->setSingleShot(true);
    // A screen with a floating button may come while a message shows (a copy, then back home).
    follow_->setInterval(kFollowInterval);
    connect(follow_, &QTimer::timeout, this, [this] { lift(); });
    connect(timer_, &QTimer::timeout, this, [this] {
        hideCurrent();
        showNext();
    });
    host->installEventFilter(this);
}

SnackbarQueue::~SnackbarQueue() = default;

void SnackbarQueue::show(Message message) {
    waiting_.push_back(std::move(message));
    if (!current_) showNext();
}

void SnackbarQueue::dismissAll() {
    waiting_.clear();
    timer_->stop();
    hideCurrent();
}

void SnackbarQueue::hideCurrent() {
    follow_->stop();
    if (!current_) return;
    current_->hide();
    current_->deleteLater();
    current_ = nullptr;
}

void SnackbarQueue::showNext() {
    if (current_ || waiting_.empty() || !host_) return;
    Message m = std::move(waiting_.front());
    waiting_.pop_front();
    auto* bar = new QWidget(host_);
    bar->setObjectName(QStringLiteral("snackbar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The fill and the border follow a switch while the message shows, and its text is kept
    // readable on the fill (a light text on a palette's light card did not read).
    AppTheme::styleWith(bar, [fill = paletteRole(m.background), ink = paletteRole(m.foreground),
                              edge = m.border.isValid() ? paletteRole(m.border) : std::function<QColor()>()] {
        const QColor background = fill();
        const QString border = edge ? QStringLiteral("border: 1px solid %1;").arg(AppTheme::css(edge())) : QStringLiteral("border: none;");
        return QStringLiteral("#snackbar { background: %1; %2 border-radius: 4px; } #snackbar QLabel { color: %3; background: transparent; border: none; }")
            .arg(AppTheme::css(background), border, AppTheme::css(AppTheme::readable(ink(), background)));
    });
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(2);
    if (!m.title.isEmpty()) {
        auto* title = new QLabel(m.title, bar);
        title->setObjectName(QStringLiteral("snackbarTitle"));
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        layout->addWidget(title);
    }
    auto* text = new QLabel(m.text, bar);
    text->setObjectName(QStringLiteral("snackbarText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    current_ = bar;
    place();
    bar->show();
    bar->raise();
    timer_->start(m.duration);
    follow_->start();
}

void SnackbarQueue::place() {
    if (!current_ || !host_) return;
    const int width = std::max(0, host_->width() - 2 * kMargin);
    current_->setFixedWidth(width);
    current_->adjustSize();
    lift();
}

void SnackbarQueue::lift() {
    if (!current_ || !host_) return;
    // Lifted above every shown floating button it would cover, the margin apart.
    QRect bar(kMargin, host_->height() - current_->height() - kMargin, current_->width(), current_->height());
    std::vector<QRect> floating;
    for (QWidget* w : host_->findChildren<QWidget*>())
        if (w != current_ && w->isVisible() && w->property(kKeepClear).toBool()) floating.emplace_back(w->mapTo(host_.data(), QPoint(0, 0)), w->size());
    for (bool lifted = true; lifted;) {
        lifted = false;
        for (const QRect& button : floating)
            if (bar.intersects(button)) {
                bar.moveBottom(button.top() - kMargin - 1);
                lifted = true;
            }
    }
    if (current_->pos() != bar.topLeft()) current_->move(bar.topLeft());
}

bool SnackbarQueue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) place();
    return QObject::eventFilter(watched, event);
}

}  // namespace tallyhorn
