#pragma once

class QImage;
class QPixmap;
class QSize;

namespace tallyhorn {

// A transparent image of `pixels` device pixels to paint a kept pixmap on (premultiplied ARGB, as
// a pixmap of the raster platform holds).
QImage pixmapCanvas(const QSize& pixels);

// The pixmap to keep of a painted canvas. An image that a painter has drawn on keeps the paint
// engine and its rasteriser buffers for as long as it lives (tens of kilobytes each); the kept
// pixmap is a copy without them, at the canvas's device pixel ratio.
QPixmap keptPixmap(const QImage& painted);

}  // namespace tallyhorn
