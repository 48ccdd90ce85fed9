#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <utility>

namespace tallyhorn {

// A row that can be dragged sideways: past a third of its width a drag to the right or the left
// runs that side's action (which may ask first); a shorter drag springs back. Without an
// action for a side the row does not move that way; `setLocked` stops both.
class SwipeRow : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString label;
        QColor colour;
        std::function<void()> run;
    };

    // A null content is set later (`setContent`), once it is built inside the row: made in place,
    // its style is resolved once, where a content made apart is restyled when it moves in.
    explicit SwipeRow(QWidget* content, QWidget* parent = nullptr);
    // The content, once it has all its children (they are watched for drags from then on).
    void setContent(QWidget* content);

    void setRightAction(Action action) { right_ = std::move(action); }
    void setLeftAction(Action action) { left_ = std::move(action); }
    void setLocked(bool locked) { locked_ = locked; }
    // The content's current offset (positive to the right).
    int offset() const { return offset_; }
    static constexpr double threshold = 1.0 / 3.0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void moveTo(int offset);

    QWidget* content_ = nullptr;
    // The content's height for the last widths asked (width 0: free), until its layout changes:
    // a list's layout asks every row again on each pass.
    mutable std::array<std::pair<int, int>, 4> heights_{};
    mutable std::size_t nextHeight_ = 0;
    Action right_;
    Action left_;
    bool locked_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    double startX_ = 0;
    int offset_ = 0;
};

}  // namespace tallyhorn
