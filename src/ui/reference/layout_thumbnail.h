#pragma once

#include <QtWidgets/QWidget>

#include "core/reference/layout_image.h"

#include <functional>
#include <optional>

namespace tallyhorn {

// A layout's measurement image from the local cache, the whole image fitted into the box; a
// map-icon placeholder while the file is unknown, missing or unreadable. It never downloads.
class LayoutImageFile : public QWidget {
    Q_OBJECT

public:
    explicit LayoutImageFile(LayoutImage layout, QWidget* parent = nullptr);

    const LayoutImage& layout() const { return layout_; }
    // Whether the placeholder is shown instead of the image.
    bool showsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& picture() const;

    LayoutImage layout_;
    mutable QPixmap picture_;
    mutable QString loadedPath_;
};

// One layout as a rounded tile: image, letter badge and, when selected, an accent border and a
// check mark. A tap runs `onTap`, else opens the layout full screen (not selectable).
class LayoutThumbnail : public QWidget {
    Q_OBJECT

public:
    static constexpr int defaultHeight = 92;
    // Width to height of the layout images (1535 by 1961).
    static constexpr double imageAspectRatio = 0.7827638959714431;

    LayoutThumbnail(LayoutImage layout, int height = defaultHeight, std::optional<double> aspectRatio = std::nullopt,
                    bool selected = false, std::function<void()> onTap = {}, QWidget* parent = nullptr);

    const LayoutImage& layout() const { return layout_; }
    bool isSelected() const { return selected_; }
    bool showsPlaceholder() const { return image_->showsPlaceholder(); }
    // The border as drawn: the accent colour 2 wide when selected, the card border 1 wide otherwise.
    QColor borderColour() const;
    int borderWidth() const { return selected_ ? 2 : 1; }

    bool hasHeightForWidth() const override { return aspectRatio_.has_value(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void activate();

    LayoutImage layout_;
    int height_;
    std::optional<double> aspectRatio_;
    bool selected_;
    std::function<void()> onTap_;
    LayoutImageFile* image_;
    QWidget* badge_;
    QWidget* check_ = nullptr;
    QWidget* border_ = nullptr;
};

// The layout letter on a small dark badge.
QWidget* makeLayoutLetterBadge(const QString& letter, QWidget* parent);

}  // namespace tallyhorn
