#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "core/gamedata/profile.h"

namespace tallyhorn {

// The grid of a profile's short values on a reference page, drawn as one widget: each cell its
// name (muted) over its value (bold), every cell width / columns wide, flowing in rows, as the
// cells of label widgets drew it. A datasheet holds hundreds of such cells; three widgets each
// were most of what a page styled, laid out and painted when it opened.
class ReferenceValueGrid : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        QString name;
        QString value;
    };
    // `onTerm`: a cell tapped, with its characteristic's name.
    ReferenceValueGrid(std::vector<Cell> cells, std::function<void(const std::string& term)> onTerm, QWidget* parent = nullptr);

    // What the cells show, in order, and where each stands in the grid's own coordinates.
    const std::vector<Cell>& cells() const { return cells_; }
    QRect cellRect(std::size_t index) const;
    // Where a cell's name and its value are drawn (for the contrast audit, which reads texts
    // that are painted rather than held by labels).
    QRect nameRect(std::size_t index) const;
    QRect valueRect(std::size_t index) const;
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The sizes the cells' texts take in the fonts of the moment (measured once per font).
    struct Measures {
        int nameHeight = 0;
        int valueHeight = 0;
        int widest = 0;  // the widest cell: its name or value, and the 2 pixels right of it
    };
    const Measures& measures() const;
    QFont valueFont() const;
    std::optional<std::size_t> cellAt(const QPoint& at) const;

    std::vector<Cell> cells_;
    std::function<void(const std::string& term)> onTerm_;
    mutable std::optional<Measures> measures_;
    std::optional<std::size_t> pressed_;
};

// A reference page's profile table of parsed profiles: per profile a heading (none for the one
// named `primaryProfileId`), its value grid, its keywords as chips and its long texts. The widgets
// and names are those of the generic profile list, the grid drawn as one widget.
QWidget* referenceProfileList(std::vector<Profile> profiles, const std::optional<std::string>& primaryProfileId,
                              std::function<void(const std::string& keyword)> onKeyword,
                              std::function<void(const std::string& term)> onTerm, QWidget* parent = nullptr);

}  // namespace tallyhorn
