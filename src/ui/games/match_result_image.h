#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "core/games/match_record.h"

namespace tallyhorn {

// One match drawn as a self-contained score card: name, sides, result chip and score, the
// rounds with their secondary lines, the end-of-battle primary and the totals. Shown in the
// match detail and captured as a PNG for sharing.
class MatchResultImage : public QWidget {
    Q_OBJECT
public:
    explicit MatchResultImage(MatchRecord record, QWidget* parent = nullptr);

    // The share-card width: the window width less 24, at most 400.
    static int cardWidth(int windowWidth);
    // "WTC 11–9   ·   72–65 VP" for a WTC-scored game, else "72–65 VP".
    static QString scoreText(const MatchRecord& record);
    // "<side> conceded", or empty when nobody conceded.
    static QString concededText(const MatchRecord& record);
    // The primary and secondary totals of a side as the totals row shows them ("45*" when capped).
    static std::pair<QString, QString> totalsOf(const PlayerScore& side);
    // Whether the "*Capped at 45" note shows.
    static bool showsCapNote(const MatchRecord& record);
    // The scored secondary lines of a side for a round ("Name: 3").
    static QStringList secondaryLines(const PlayerScore& side, int round);

    // The card rendered at `scale` device pixels per logical pixel.
    QImage capture(double scale = 2.0) const;
    const MatchRecord& record() const { return record_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Draws the card into `painter` at the given width; returns the height used.
    int draw(QPainter* painter, int width) const;

    MatchRecord record_;
};

}  // namespace tallyhorn
