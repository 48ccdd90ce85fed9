#pragma once

#include <QtWidgets/QWidget>

#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tallyhorn {

// The spaces of a side-column layout: above, between header and sections (narrow form only)
// and below.
struct SideColumnGaps {
    int top = 20;
    int header = 8;
    int bottom = 40;
};

// A header column beside the content in wide layouts: the header scrolls in a column of
// `sideWidth` plus the gutter, the sections in their own column of at most `maxContentWidth`,
// both centred together. In narrow layouts one scrolling column: header, then sections.
class SideColumnLayout : public QWidget {
    Q_OBJECT
public:
    using Gaps = SideColumnGaps;

    SideColumnLayout(QWidget* header, std::vector<QWidget*> sections, int sideWidth, int maxContentWidth = 760, Gaps gaps = SideColumnGaps(),
                     Qt::Alignment sectionAlignment = {}, QWidget* narrowList = nullptr, QWidget* parent = nullptr);

    // The gutter on each side for an available width.
    static int gutterFor(double width, int sideWidth, int maxContentWidth);
    bool isWide() const { return wide_; }
    // The header column's and the sections column's widths (wide form only).
    int headerColumnWidth() const;
    int sectionsColumnWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void arrange();

    QWidget* header_;
    std::vector<QWidget*> sections_;
    int sideWidth_;
    int maxContentWidth_;
    Gaps gaps_;
    Qt::Alignment alignment_;
    QWidget* narrowList_;
    QScrollArea* headerScroll_;
    QScrollArea* sectionsScroll_;
    QWidget* headerHost_;
    QWidget* sectionsHost_;
    bool wide_ = false;
    bool arranged_ = false;
};

}  // namespace tallyhorn
