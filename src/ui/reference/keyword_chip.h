#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QToolButton>

#include <functional>
#include <utility>
#include <vector>

class QScrollArea;

namespace tallyhorn {

// A small tappable keyword. A tap runs the tap action when one is set; otherwise it opens the
// rules reference searching for the keyword (preferring the faction when one is given).
class KeywordChip : public QToolButton {
    Q_OBJECT
public:
    explicit KeywordChip(const QString& keyword, const QString& faction = {}, std::function<void()> onTap = {},
                         QWidget* parent = nullptr);
    const QString& keyword() const { return keyword_; }
    // What a tap does (the reference route and its arguments when no action is set).
    void activate();

    // Drawn and measured by itself in the palette of the moment: a sheet of its own per chip
    // cost every chip a style of its own, and a list view shows hundreds.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The palette carries the ink and fill it is drawn in (what reads it, reads those).
    void takeInk();
    QString keyword_;
    QString faction_;
    std::function<void()> onTap_;
};

// Keywords held by all, then one bold heading and chip row per group, in the given order.
class GroupedKeywordChips {
public:
    using ChipBuilder = std::function<QWidget*(const QString& keyword)>;
    static QWidget* build(const QStringList& ungrouped, const std::vector<std::pair<QString, QStringList>>& groups,
                          const ChipBuilder& chip, int groupGap, QWidget* parent = nullptr);
};

// A card of a long page made only once the view comes near it, until then an empty block of about
// its height: a unit's page holds hundreds of option tiles, most of them far below the view.
class DeferredCard : public QWidget {
    Q_OBJECT
public:
    DeferredCard(std::function<QWidget*()> make, int estimatedHeight, QWidget* parent = nullptr);
    // The card made under this block (styled once, where it is shown; one made apart is styled
    // again as it moves in).
    DeferredCard(std::function<QWidget*(QWidget* into)> makeInto, int estimatedHeight, QWidget* parent = nullptr);
    bool isBuilt() const { return !make_; }
    // Makes the card (once).
    void build();
    // The made card (null before).
    QWidget* card() const { return card_; }

private:
    std::function<QWidget*(QWidget* into)> make_;
    QWidget* card_ = nullptr;
};

// Two columns side by side (5 : 4) on a wide layout of at least 880 pixels with right items
// present, else one column of the left then the right items; decided again on every resize.
// Deferred cards among the items are made as the view comes near them, each column top down.
class DatasheetColumns : public QWidget {
    Q_OBJECT
public:
    DatasheetColumns(std::vector<QWidget*> left, std::vector<QWidget*> right, int baseInset, int gap,
                     QWidget* parent = nullptr);
    bool isTwoColumns() const { return twoColumns_; }
    // Lays out for the width (what a resize does).
    void layoutFor(int width);
    // Makes the deferred cards of each column from its top down to a little below the view.
    void fillVisible();
    // The area that scrolls the columns, and its offset to show once its content reaches it.
    QScrollArea* scrollArea() const;
    void scrollOnceReached(int offset);
    static bool wantsTwoColumns(bool hasRight, bool wideLayouts, int width) { return hasRight && wideLayouts && width >= 880; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QWidget*> left_;
    std::vector<QWidget*> right_;
    int baseInset_;
    int gap_;
    bool twoColumns_ = false;
    bool laidOut_ = false;
    QWidget* content_ = nullptr;
    bool filling_ = false;
    bool deferred_ = false;  // some cards are made only once the view nears them
    int pendingOffset_ = -1;
};

}  // namespace tallyhorn
