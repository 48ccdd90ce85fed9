/*
 * Supplies a cleared image to paint on, then turns the result into a pixmap.
 */
#include "ui/theme/painted_pixmap.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>

namespace tallyhorn {

QImage pixmapCanvas(const QSize& pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised, so unpainted areas would show garbage.
    image.fill(Qt::transparent);
    return image;
}

QPixmap keptPixmap(const QImage& painted) {
    QPixmap pixmap = QPixmap::fromImage(painted.copy());
    pixmap.setDevicePixelRatio(painted.devicePixelRatio());
    return pixmap;
}

}  // namespace tallyhorn
