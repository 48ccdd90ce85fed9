#pragma once

#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/reference/layout_image.h"

#include <optional>

class QLabel;
class QPushButton;

namespace tallyhorn {

class LayoutImageFile;

// One layout image over the whole window on black, zoomable between 1 and 6, with its caption,
// a close button and, when selectable, "Use Layout <letter>". It lies above the tabs and above
// any open sheet (a picker sheet stays open beneath it).
class LayoutFullscreenView : public QWidget {
    Q_OBJECT

public:
    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 6;

    // True only when the pick button was pressed; none when closed otherwise.
    static Future<std::optional<bool>> open(QWidget* context, const LayoutImage& layout, bool selectable = false);

    double zoom() const { return zoom_; }
    // Clamped to 1..6; at 1 the image is centred again.
    void setZoom(double zoom);
    void close(std::optional<bool> result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    LayoutFullscreenView(QWidget* host, const LayoutImage& layout, bool selectable);
    void place();
    void placeImage();

    LayoutImage layout_;
    QWidget* viewport_;
    LayoutImageFile* image_;
    QLabel* caption_;
    QPushButton* closeButton_;
    QPushButton* useButton_ = nullptr;
    double zoom_ = 1;
    QPointF pan_;
    QPointF pressAt_;
    QPointF panAtPress_;
    bool dragged_ = false;
    Promise<std::optional<bool>> result_;
};

}  // namespace tallyhorn
