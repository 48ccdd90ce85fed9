/*
 * Shows one layout image over the whole host on black, with zooming and panning, and hands the
 * outcome back through a future. open creates the view and returns the future of its promise; the
 * close button, a tap, Escape, the pick button and a close event end in close, which fulfils that
 * promise once. Wheel and keys change zoom_, drags change pan_, and both go through placeImage,
 * which limits the pan and positions the image. A filter on the host keeps the view at the host's
 * size.
 */
#include "ui/reference/layout_fullscreen_view.h"
#include "ui/theme/app_theme.h"

#include "ui/reference/layout_thumbnail.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/text_style.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

constexpr int margin = 8;

// The current AppRoot comes first, so the view covers the whole application and not just the
// window of the context; without either the result is null.
QWidget* hostFor(QWidget* context) {
    if (AppRoot* root = AppRoot::current()) return root;
    return context ? context->window() : nullptr;
}

}  // namespace

Future<std::optional<bool>> LayoutFullscreenView::open(QWidget* context, const LayoutImage& layout, bool selectable) {
    QWidget* host = hostFor(context);
    auto* view = new LayoutFullscreenView(host, layout, selectable);
    if (auto* root = qobject_cast<AppRoot*>(host)) root->addModal(view, false);
    view->show();
    view->raise();
    // With the pick button focused, Space picks at once. Keys the button does not use go on to its
    // parent, so Escape and the zoom keys still reach keyPressEvent.
    if (view->useButton_) view->useButton_->setFocus();
    else view->setFocus();
    return view->result_.future();
}

LayoutFullscreenView::LayoutFullscreenView(QWidget* host, const LayoutImage& layout, bool selectable)
    : QWidget(host), layout_(layout) {
    setObjectName(QStringLiteral("layoutFullscreenView"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (!host) setWindowFlag(Qt::Window);
    const QString letter = QString::fromStdString(layout_.letter);

    viewport_ = new QWidget(this);
    viewport_->setObjectName(QStringLiteral("layoutViewport"));
    // LayoutImageFile lets mouse events through, so presses on the image arrive at the viewport
    // and are handled in eventFilter. As a child of the viewport, the enlarged image is also
    // clipped to it.
    viewport_->installEventFilter(this);
    image_ = new LayoutImageFile(layout_, viewport_);

    caption_ = new QLabel(QStringLiteral("Layout ") + letter, this);
    caption_->setObjectName(QStringLiteral("layoutCaption"));
    caption_->setFont(TextStyle::font(16, 600));
    caption_->setStyleSheet(QStringLiteral("color:#ffffff;background:transparent;"));

    closeButton_ = new QPushButton(this);
    closeButton_->setObjectName(QStringLiteral("layoutClose"));
    closeButton_->setToolTip(QStringLiteral("Close"));
    closeButton_->setAccessibleName(QStringLiteral("Close"));
    closeButton_->setFlat(true);
    closeButton_->setStyleSheet(QStringLiteral("color:#ffffff;background:transparent;border:none;"));
    AppIcons::attach(closeButton_, QStringLiteral("close"), [] { return QColor(Qt::white); }, QStringLiteral("Close"));
    connect(closeButton_, &QPushButton::clicked, this, [this] { close(std::nullopt); });

    if (selectable) {
        useButton_ = new QPushButton(QStringLiteral("Use Layout ") + letter, this);
        useButton_->setObjectName(QStringLiteral("layoutUse"));
        useButton_->setIcon(AppIcons::icon(QStringLiteral("check"), Qt::white));
        AppTheme::styleWith(useButton_, [] { return QStringLiteral("QPushButton{color:#ffffff;background:%1;border:none;border-radius:18px;padding:8px 18px;}")
                                      .arg(AppColors::accentColor().name()); });
        connect(useButton_, &QPushButton::clicked, this, [this] { close(true); });
    }
    if (host) host->installEventFilter(this);
    // Comes last because place uses the viewport, the caption and the buttons; useButton_ may
    // still be null, which place checks.
    place();
}

// Takes the host's size, then sets the children from the new size. A resize event sent by
// setGeometry leads back here, but the nested call sets the same rectangle and so ends there.
void LayoutFullscreenView::place() {
    if (QWidget* host = parentWidget()) setGeometry(host->rect());
    viewport_->setGeometry(rect().adjusted(margin, margin, -margin, -margin));
    caption_->adjustSize();
    caption_->move(16, 16);
    closeButton_->adjustSize();
    closeButton_->move(width() - 16 - closeButton_->width(), 12);
    if (useButton_) {
        useButton_->adjustSize();
        useButton_->move((width() - useButton_->width()) / 2, height() - 24 - useButton_->height());
    }
    placeImage();
}

// The pan is an offset in pixels from the centred position. With a viewport 800 by 600 and zoom 2
// the image box is 1600 by 1200, so x may go from -400 to 400; at 400 the left edge lies exactly
// on the viewport's left edge. At zoom 1 both limits are 0.
void LayoutFullscreenView::placeImage() {
    const QSize box = viewport_->size();
    const QSize scaled(qRound(box.width() * zoom_), qRound(box.height() * zoom_));
    // Keep the image covering the viewport when zoomed in: the pan cannot move an edge inwards.
    const double maxX = (scaled.width() - box.width()) / 2.0;
    const double maxY = (scaled.height() - box.height()) / 2.0;
    pan_.setX(std::clamp(pan_.x(), -maxX, maxX));
    pan_.setY(std::clamp(pan_.y(), -maxY, maxY));
    const QPoint topLeft(qRound((box.width() - scaled.width()) / 2.0 + pan_.x()), qRound((box.height() - scaled.height()) / 2.0 + pan_.y()));
    image_->setGeometry(QRect(topLeft, scaled));
}

void LayoutFullscreenView::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, minZoom, maxZoom);
    // clamp returns minZoom itself for smaller values, so the exact comparison holds.
    if (zoom_ == minZoom) pan_ = {};
    placeImage();
}

// The first call wins: later ones, such as a close event after the button, return at the check.
// Deletion is deferred because close runs inside the view's own event handlers and button signals.
void LayoutFullscreenView::close(std::optional<bool> result) {
    if (result_.isDone()) return;
    hide();
    deleteLater();
    result_.setValue(result);
}

bool LayoutFullscreenView::eventFilter(QObject* watched, QEvent* event) {
    // Only observes the host: the event goes on to the base filter, so the host still handles its
    // resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched != viewport_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        pressAt_ = mouse->position();
        panAtPress_ = pan_;
        dragged_ = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton)) return false;
        const QPointF moved = mouse->position() - pressAt_;
        // The distance is the sum of both axes: a move by 3 and 3 is still a tap, one by 4 and 3
        // is a drag. Once set, the flag stays until the next press, so dragging back to the start
        // does not close the view.
        if (std::abs(moved.x()) + std::abs(moved.y()) > 6) dragged_ = true;
        if (dragged_) {
            // Reckoned from the pan at the press, so the limits applied by placeImage on earlier
            // moves do not add up to an error.
            pan_ = panAtPress_ + moved;
            placeImage();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        // A tap on the image closes the view; a drag only pans.
        if (!dragged_) close(std::nullopt);
        return true;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A usual wheel notch is 120 units, so one notch from zoom 2 gives 2.5 and one back gives
        // 2 again; finer wheels give fractions of a step.
        const double steps = wheel->angleDelta().y() / 120.0;
        setZoom(zoom_ * std::pow(1.25, steps));
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void LayoutFullscreenView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        close(std::nullopt);
        return;
    case Qt::Key_Plus:
    // Plus often shares its key with the equals sign, so zooming in works without Shift.
    case Qt::Key_Equal:
        setZoom(zoom_ * 1.25);
        return;
    case Qt::Key_Minus:
        setZoom(zoom_ / 1.25);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void LayoutFullscreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void LayoutFullscreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void LayoutFullscreenView::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Fulfils the promise when the widget is closed from outside, so that code awaiting the result
    // is not left waiting.
    close(std::nullopt);
}

}  // namespace tallyhorn
