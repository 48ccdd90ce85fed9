/*
 * Renders a text to PNG bytes through a future and paints the decoded pixmap scaled to the widget.
 * The constructor and setText both go through startRender, which numbers each request. The
 * callback that runs at the end stores its result, or blanks the widget on failure, only while its
 * number is the latest.
 */
#include "ui/widgets/qr_code_image.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>

#include "app/export/qr_png.h"
#include "core/util/log.h"

namespace tallyhorn {

QrCodeImage::QrCodeImage(const QString& text, int size, QWidget* parent) : QWidget(parent), text_(text), size_(size) {
    setFixedSize(size, size);
    setObjectName(QStringLiteral("qrCodeImage"));
    startRender();
}

void QrCodeImage::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    startRender();
}

void QrCodeImage::startRender() {
    ++renders_;
    // With texts 1 and 2 set quickly, a late result of 1 no longer equals generation_ and is
    // dropped.
    const int generation = ++generation_;
    const Future<QByteArray> pending = renderQrPng(text_);
    QPointer<QrCodeImage> self(this);
    pending.onFinished([self, pending, generation] {
        if (!self || generation != self->generation_) return;  // a newer text took over
        try {
            QByteArray bytes = pending.result();
            QPixmap pixmap;
            // Bytes that do not decode end in the same catch as a failed rendering.
            if (!pixmap.loadFromData(bytes, "PNG")) throw std::runtime_error("Failed to generate QR code image");
            self->png_ = std::move(bytes);
            self->pixmap_ = pixmap;
        } catch (const std::exception& e) {
            Log::warning(std::string("QrCodeImage: ") + e.what());
            self->png_.clear();
            self->pixmap_ = QPixmap();
        }
        self->update();
    });
}

void QrCodeImage::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), pixmap_);
}

}  // namespace tallyhorn
