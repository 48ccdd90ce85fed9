#pragma once

#include <QtWidgets/QWidget>

#include <vector>

namespace tallyhorn {

// Cards in up to `maxColumns` columns of at least `minItemWidth`: child i goes to column
// i modulo columns, so the first row reads left to right. One column when wide layouts are off.
class ResponsiveGrid : public QWidget {
    Q_OBJECT
public:
    ResponsiveGrid(std::vector<QWidget*> children, double minItemWidth, int maxColumns = 3, int spacing = 0,
                   int runSpacing = 0, QWidget* parent = nullptr);
    int columns() const { return columns_; }
    // The column of each child, in order.
    std::vector<int> columnOfChildren() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    std::vector<QWidget*> children_;
    double minItemWidth_;
    int maxColumns_;
    int spacing_;
    int runSpacing_;
    int columns_ = 0;
};

// A child at most `maxWidth` wide, placed at the top centre (unchanged with wide layouts off).
class ReadableWidth : public QWidget {
    Q_OBJECT
public:
    ReadableWidth(QWidget* child, int maxWidth, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_;
    int maxWidth_;
};

}  // namespace tallyhorn
