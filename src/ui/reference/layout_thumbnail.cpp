/*
 * Draws layout images from local files, alone or as tappable rounded tiles. LayoutImageFile asks
 * for its file path on each paint and falls back to a map icon when it has no picture.
 * LayoutThumbnail stacks that image, the letter badge, an optional check mark and the border as
 * child widgets that let the mouse through, so presses and releases reach the tile itself. Mouse
 * and keyboard both end in activate, which runs the given action or opens the full-screen view.
 */
#include "ui/reference/layout_thumbnail.h"

#include "app/reference/layout_image_service.h"
#include "app/base/service_registry.h"
#include "ui/reference/layout_fullscreen_view.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/text_style.h"

#include <QtCore/QFileInfo>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QLabel>

namespace tallyhorn {
namespace {

// Without a registered service the path is empty, which picture treats like a missing file.
QString localFile(const LayoutImage& layout) {
    auto* service = ServiceRegistry::shared().find<LayoutImageService>();
    return service ? service->localFileFor(layout) : QString();
}

}  // namespace

LayoutImageFile::LayoutImageFile(LayoutImage layout, QWidget* parent) : QWidget(parent), layout_(std::move(layout)) {
    setObjectName(QStringLiteral("layoutImage"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Fills the mutable members from a const method, so painting and showsPlaceholder share the same
// result. The reference is to picture_, which a later call may change.
const QPixmap& LayoutImageFile::picture() const {
    // Asked on every paint, so an image that arrives later shows without a rebuild; the old
    // picture stays until the new file decodes.
    const QString path = localFile(layout_);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // Forgetting the path as well makes the file load again once it is back.
        picture_ = QPixmap();
        loadedPath_.clear();
        return picture_;
    }
    // Only the path is compared, so a file replaced under the same path does not change a picture
    // already loaded here.
    if (path == loadedPath_ && !picture_.isNull()) return picture_;
    QPixmap loaded;
    // The application-wide cache is keyed by path, so the tile and the full-screen view of one
    // layout can share a decoded picture. A failed load is not stored, and a later paint tries
    // again.
    if (!QPixmapCache::find(path, &loaded)) {
        if (loaded.load(path)) QPixmapCache::insert(path, loaded);
    }
    if (!loaded.isNull()) {
        picture_ = loaded;
        loadedPath_ = path;
    } else if (loadedPath_ != path) {
        picture_ = QPixmap();
    }
    return picture_;
}

bool LayoutImageFile::showsPlaceholder() const { return picture().isNull(); }

void LayoutImageFile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap& image = picture();
    if (image.isNull()) {
        painter.fillRect(rect(), AppColors::secondaryBackground());
        // Made for the screen's pixel ratio so that the icon stays sharp; half its 28 pixels is
        // the 14 that centres it.
        const QPixmap icon = AppIcons::pixmap(QStringLiteral("map-outline"), AppColors::secondaryText(), 28, devicePixelRatioF());
        painter.setOpacity(0.5);
        painter.drawPixmap(QRect(width() / 2 - 14, height() / 2 - 14, 28, 28), icon);
        return;
    }
    // An image of 1535 by 1961 in a box 200 by 92 becomes 72 by 92 and starts at x = 64, leaving
    // equal space on both sides.
    const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
    painter.drawPixmap(target, image);
}

QWidget* makeLayoutLetterBadge(const QString& letter, QWidget* parent) {
    auto* badge = new QLabel(letter, parent);
    badge->setObjectName(QStringLiteral("layoutLetterBadge"));
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(TextStyle::font(13, 700));
    badge->setStyleSheet(QStringLiteral("color:#ffffff;background:rgba(0,0,0,0.6);border-radius:5px;"));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    return badge;
}

// The border is drawn over the image by a child painted last, so the image cannot cover it.
namespace {
// Reads width and colour from the owner at each paint. The owner is also the parent, so the
// pointer stays valid as long as this child lives.
class ThumbnailBorder : public QWidget {
public:
    explicit ThumbnailBorder(LayoutThumbnail* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int w = owner_->borderWidth();
        painter.setPen(QPen(owner_->borderColour(), w));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path is moved in by half the width: a border 2
        // wide runs 1 pixel inside the edge and covers pixels 0 to 2 without being cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0), 8, 8);
    }

private:
    LayoutThumbnail* owner_;
};
}  // namespace

LayoutThumbnail::LayoutThumbnail(LayoutImage layout, int height, std::optional<double> aspectRatio, bool selected,
                                 std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), layout_(std::move(layout)), height_(height), aspectRatio_(aspectRatio), selected_(selected),
      onTap_(std::move(onTap)) {
    // LayoutPickSheet finds the tile to focus by this name.
    setObjectName(QStringLiteral("layoutThumbnail:") + QString::fromStdString(layout_.letter));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Layout ") + QString::fromStdString(layout_.letter));
    setProperty("selected", selected_);
    image_ = new LayoutImageFile(layout_, this);
    badge_ = makeLayoutLetterBadge(QString::fromStdString(layout_.letter), this);
    if (selected_) {
        auto* check = new QLabel(this);
        check->setObjectName(QStringLiteral("layoutSelectedCheck"));
        check->setFixedSize(18, 18);
        check->setPixmap(AppIcons::pixmap(QStringLiteral("check-circle"), AppColors::accentColor(), 18, devicePixelRatioF()));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        check_ = check;
    }
    border_ = new ThumbnailBorder(this);
    // With an aspect ratio the layout may ask heightForWidth for the height; without one the
    // height is fixed and only the width stretches.
    QSizePolicy policy(QSizePolicy::Expanding, aspectRatio_ ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(aspectRatio_.has_value());
    setSizePolicy(policy);
    if (!aspectRatio_) setFixedHeight(height_);
}

QColor LayoutThumbnail::borderColour() const { return selected_ ? AppColors::accentColor() : AppColors::cardBorder(); }

// A width of 200 at a ratio of 1.25 gives 160. A ratio of zero or less falls back to the plain
// height, which avoids the division.
int LayoutThumbnail::heightForWidth(int width) const {
    return aspectRatio_ && *aspectRatio_ > 0 ? qRound(width / *aspectRatio_) : height_;
}

QSize LayoutThumbnail::sizeHint() const {
    if (aspectRatio_) return {qRound(height_ * *aspectRatio_), height_};
    // Without a ratio of its own the tile suggests the shape of the images: a height of 92 gives a
    // width of 72.
    return {qRound(height_ * imageAspectRatio), height_};
}

void LayoutThumbnail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    image_->setGeometry(rect());
    border_->setGeometry(rect());
    border_->raise();
    badge_->move(4, 4);
    // Placed from the right edge, so it has to move with each resize: in a tile 120 wide it starts
    // at 98.
    if (check_) check_->move(width() - 4 - check_->width(), 4);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    // The image is a child with square corners and would paint over the tile's rounded ones, so it
    // is masked to the same shape.
    image_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void LayoutThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, AppColors::secondaryBackground());
}

// Accepting the press also makes Qt send the matching release to this tile, where the tap is
// decided.
void LayoutThumbnail::mousePressEvent(QMouseEvent* event) {
    // Taken here, so that the press does not reach a sheet's backdrop beneath.
    event->accept();
}

void LayoutThumbnail::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the tile cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
    QWidget::mouseReleaseEvent(event);
}

void LayoutThumbnail::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LayoutThumbnail::activate() {
    if (onTap_) {
        onTap_();
        return;
    }
    // The result is dropped: opened as not selectable, the view has no pick button that could
    // answer true.
    LayoutFullscreenView::open(this, layout_, false).detach();
}

}  // namespace tallyhorn
