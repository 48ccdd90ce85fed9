#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace tallyhorn {

// The search hits (or recent hits) of a reference search body as one painted list: section
// headers and rounded hit cards with the kind's icon, the name, an optional subtitle and a
// chevron. A click, Enter or Space opens the current card; Up, Down, Home and End move across
// the cards. One widget instead of a widget tree per card keeps a full answer cheap to show.
class ReferenceHitList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        bool header = false;
        QString title;
        QString icon;      // a Material icon name; cards only
        QString subtitle;  // empty for none
        QString kind;      // the hit kind's name, for tests and accessibility
    };
    using OnOpen = std::function<void(int card)>;

    explicit ReferenceHitList(std::vector<Row> rows, OnOpen onOpen, QWidget* parent = nullptr);

    const std::vector<Row>& rows() const { return rows_; }
    // The row indices of the cards, in order; `onOpen` receives an index into this list.
    int cardCount() const { return static_cast<int>(cards_.size()); }
    const Row& card(int index) const { return rows_[static_cast<std::size_t>(cards_[static_cast<std::size_t>(index)])]; }
    // The card of that title (first match), -1 when none.
    int cardNamed(const QString& title) const;
    // The headers' titles in order.
    QStringList headers() const;
    // Where a card is drawn, in this widget's coordinates.
    QRect cardRect(int index) const;
    // Where each title and subtitle is drawn, with its text: {"rect": QRect, "text": QString} maps.
    Q_INVOKABLE QVariantList drawnTexts() const;
    int currentCard() const { return current_; }
    void setCurrentCard(int index);
    // Opens a card as a click does.
    void open(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutRows();
    int cardAt(QPoint pos) const;
    void revealCurrent();
    // Where a card's title and subtitle go (the subtitle's empty when it has none).
    std::pair<QRect, QRect> textRects(std::size_t row) const;

    std::vector<Row> rows_;
    std::vector<int> cards_;      // row index of each card
    std::vector<QRect> rects_;    // each row's drawn rectangle
    OnOpen onOpen_;
    int height_ = 0;
    int current_ = -1;
    int pressed_ = -1;
};

}  // namespace tallyhorn
