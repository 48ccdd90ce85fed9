/*
 * Draws both sides' points of a game round by round as one table and opens an editor sheet for a
 * tapped number. All cells are built from the held copy of the game state in a single rebuild,
 * which runs at construction, when a new state is set and when a round is folded or unfolded. A
 * tap does not change the held state: the confirmed value goes to a callback or, without one, to
 * the game-tracking controller, and the table shows it once setGame passes in a new state. Taps on
 * the opponent's numbers are stopped first while a live game is locked.
 */
#include "ui/games/scoreboard_grid.h"
#include "app/util/qt_text.h"
#include "ui/theme/app_theme.h"

#include "app/games/game_tracking_controller.h"
#include "app/base/service_registry.h"
#include "core/games/game_tracking_rules.h"
#include "ui/base/app_snackbar.h"
#include "ui/games/game_tracking_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Looked up at each call and not kept, so the edit handlers find whichever controller is
// registered when they run. The result may be null, and each caller tests it.
GameTrackingController* controller() { return ServiceRegistry::shared().find<GameTrackingController>(); }

QString scoreboardGridSideKey(bool isOpponent) { return isOpponent ? QStringLiteral("opponent") : QStringLiteral("player"); }

// The label starts without a parent. The layout it is added to gives it one, so a label made here
// has to be placed or nothing will own it.
QLabel* cellText(const QString& text, double size, int weight, const QColor& colour, Qt::Alignment align = Qt::AlignCenter) {
    auto* label = new QLabel(text);
    TextStyle::apply(label, size, weight);
    label->setAlignment(align);
    AppTheme::followInk(label, colour);
    return label;
}

// A correctable number: the value on a rounded tap target with a dotted accent underline.
QPushButton* tappableNum(const QString& text, std::function<void()> onTap, const QString& objectName, double size = 14) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    TextStyle::apply(button, size);
    // The style is handed over as a function, so the colours are read when it runs and are not
    // fixed at this point.
    AppTheme::styleWith(button, [] { return QStringLiteral("QPushButton{color:%1;border:none;border-bottom:1px dotted %2;border-radius:4px;padding:2px 4px;}")
                              .arg(AppColors::primaryText().name(), AppColors::accentColor().name()); });
    // The handler moves into the connection and lives as long as the button. It must be callable,
    // because invoking an empty std::function throws.
    QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] { onTap(); });
    return button;
}

// The collapsed line of a round row: a click anywhere off its numbers flips it.
class RoundLine : public QWidget {
public:
    explicit RoundLine(std::function<void()> onFlip) : onFlip_(std::move(onFlip)) { setCursor(Qt::PointingHandCursor); }

protected:
    // Plain labels ignore mouse events, so a click on the round label, a secondary value or the
    // arrow travels up to this widget. The number buttons consume their own clicks, which is why
    // editing a primary score does not also flip the row.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) onFlip_();
    }

private:
    // Must be callable, as it is invoked without a test. It leads to a rebuild that discards this
    // very widget, which is why the rebuild deletes late.
    std::function<void()> onFlip_;
};

// Fixed widths in pixels of columns 0, 6 and 3. Together they take 82, and the four number columns
// share the rest equally: a grid 402 wide leaves 320, so 80 for each as long as the contents fit.
constexpr int labelWidth = 40;
constexpr int trailingWidth = 28;
constexpr int gap = 14;

// One row on the shared columns: label, the player's two cells, the gap, the opponent's two
// cells and the trailing cell.
void placeRow(QGridLayout* grid, int row, QWidget* label, QWidget* pPri, QWidget* pSec, QWidget* oPri, QWidget* oSec, QWidget* trailing = nullptr) {
    // A null cell leaves its column empty. Column 3 is skipped on purpose, since it is the gap
    // between the two sides.
    if (label) grid->addWidget(label, row, 0);
    if (pPri) grid->addWidget(pPri, row, 1, Qt::AlignCenter);
    if (pSec) grid->addWidget(pSec, row, 2, Qt::AlignCenter);
    if (oPri) grid->addWidget(oPri, row, 4, Qt::AlignCenter);
    if (oSec) grid->addWidget(oSec, row, 5, Qt::AlignCenter);
    if (trailing) grid->addWidget(trailing, row, 6, Qt::AlignCenter);
}

// Like placeRow, but with one cell for each side, spanning both of that side's columns: 1 and 2
// for the player, 4 and 5 for the opponent. Names, bonus points and the large totals use it to sit
// centred over the pair.
void placeGrouped(QGridLayout* grid, int row, QWidget* label, QWidget* player, QWidget* opponent) {
    if (label) grid->addWidget(label, row, 0);
    if (player) grid->addWidget(player, row, 1, 1, 2, Qt::AlignCenter);
    if (opponent) grid->addWidget(opponent, row, 4, 1, 2, Qt::AlignCenter);
}

QWidget* scoreboardDivider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    AppTheme::styleWith(line, [] { return QStringLiteral("color:%1;").arg(AppColors::cardBorder().name()); });
    return line;
}

}  // namespace

ScoreboardGrid::ScoreboardGrid(const GameScoreState& game, ScoreboardCallbacks callbacks, QWidget* parent)
    : QFrame(parent), game_(game), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("scoreboardGrid"));
    AppTheme::styleWith(this, [] { return QStringLiteral("QFrame#scoreboardGrid{border:1px solid %1;border-radius:8px;}").arg(AppColors::cardBorder().name()); });
    // This outer layout stays for the life of the grid and has to exist before the first rebuild,
    // which adds the content widget to it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    rebuild();
}

// The copy is replaced before the rebuild because the cells are read from it. The open rounds are
// held apart from the game, so they stay open.
void ScoreboardGrid::setGame(const GameScoreState& game) {
    game_ = game;
    rebuild();
}

// Rounds count from 1 and the array from 0, so round 3 is stored at index 2. Rounds outside 1 to 5
// are ignored here, while isExpanded does no such check and needs a round in that range.
void ScoreboardGrid::setExpanded(int round, bool expanded) {
    if (round < 1 || round > 5) return;
    expanded_[static_cast<std::size_t>(round - 1)] = expanded;
    rebuild();
}

// Replaces the whole content widget instead of updating cells. That keeps one path for every
// change, at the price that no pointer to a cell survives a rebuild.
void ScoreboardGrid::rebuild() {
    if (content_) {
        // A flip arrives from inside the mouse handler of a row in this content, so deleting it
        // directly would destroy the row while its handler still runs. Hiding it first takes it
        // out of view and out of the layout's sizing until the event loop deletes it.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    // A child made after its parent is already visible starts hidden, so it is shown explicitly.
    content_->show();
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    QLabel* hint = cellText(QStringLiteral("\u270E Tap a primary score or a secondary record to correct it"), 11, QFont::Normal,
                            AppColors::secondaryText());
    hint->setObjectName(QStringLiteral("scoreboardHint"));
    // Wrapped: at large text on one line it set the pane's width, and the grid scrolled sideways.
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* gridHost = new QWidget;
    auto* grid = new QGridLayout(gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(2);
    // These minimum widths, the zero spacing and the stretches are repeated in the grid of each
    // round line below. Both sets must stay equal, or the round numbers drift away from their
    // headers and totals.
    grid->setColumnMinimumWidth(0, labelWidth);
    grid->setColumnMinimumWidth(3, gap);
    grid->setColumnMinimumWidth(6, trailingWidth);
    for (int c : {1, 2, 4, 5}) grid->setColumnStretch(c, 1);
    column->addWidget(gridHost);
    // Counts the rows as they are placed. Open rounds, the cap note and the bonus line take a row
    // only when they are shown, so later rows must take the counter and not a fixed number.
    int row = 0;
    // References into the held state, valid for this rebuild only. The tap handlers below capture
    // the round and side instead and read the state again when they run.
    const PlayerScore& p = game_.player;
    const PlayerScore& o = game_.opponent;

    // A mirror match has one name on both sides: the headers say whose column is whose.
    const auto [playerName, opponentName] = gameSideNames(p.label, o.label);
    auto name = [](const std::string& text, const QString& objectName) {
        QLabel* l = cellText(toQString(text), 13, QFont::Bold, AppColors::primaryText());
        l->setObjectName(objectName);
        return l;
    };
    placeGrouped(grid, row++, nullptr, name(playerName, QStringLiteral("scoreboardPlayerName")),
                 name(opponentName, QStringLiteral("scoreboardOpponentName")));
    auto head = [](const char* t, Qt::Alignment a = Qt::AlignCenter) {
        QLabel* l = cellText(QString::fromLatin1(t).toUpper(), 10, QFont::Bold, AppColors::secondaryText(), a);
        // The spacing is set on the font the label already has, so the size and weight applied by
        // cellText are kept.
        QFont f = l->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        l->setFont(f);
        return l;
    };
    placeRow(grid, row++, head("Rd", Qt::AlignLeft | Qt::AlignVCenter), head("Pri"), head("Sec"), head("Pri"), head("Sec"));
    // The divider spans all seven columns, 0 to 6, as do the round lines and the cap note.
    grid->addWidget(scoreboardDivider(), row++, 0, 1, 7);

    // The five rounds match the size of the array that holds the open state.
    for (int r = 1; r <= 5; ++r) {
        const bool open = expanded_[static_cast<std::size_t>(r - 1)];
        // The flip reads the current state at the click, so the line needs no state of its own.
        auto* line = new RoundLine([this, r] { setExpanded(r, !isExpanded(r)); });
        line->setObjectName(QStringLiteral("scoreboardRound:%1").arg(r));
        line->setProperty("tinted", r % 2 == 0);
        // Rounds 2 and 4 get a faint tint to guide the eye along the row.
        if (r % 2 == 0) {
            QColor tint = AppColors::primaryText();
            tint.setAlphaF(0.04);
            // A plain QWidget subclass does not paint a style sheet background unless this
            // attribute is set.
            line->setAttribute(Qt::WA_StyledBackground);
            // The colon in the object name has to be escaped in the selector, or it would be read
            // as the start of a pseudo-state. Naming the object keeps the tint off the cells
            // inside the line.
            line->setStyleSheet(QStringLiteral("QWidget#scoreboardRound\\:%1{background:rgba(%2,%3,%4,0.04);border-radius:6px;}")
                                    .arg(r).arg(tint.red()).arg(tint.green()).arg(tint.blue()));
        }
        // Each line has a grid of its own, so that the row is one click target with one
        // background. Its columns line up with the outer grid only through the equal settings.
        auto* lineGrid = new QGridLayout(line);
        lineGrid->setContentsMargins(0, 2, 0, 2);
        lineGrid->setHorizontalSpacing(0);
        lineGrid->setColumnMinimumWidth(0, labelWidth);
        lineGrid->setColumnMinimumWidth(3, gap);
        lineGrid->setColumnMinimumWidth(6, trailingWidth);
        for (int c : {1, 2, 4, 5}) lineGrid->setColumnStretch(c, 1);
        const BattleRoundRow pr = p.roundFor(r);
        const BattleRoundRow orow = o.roundFor(r);
        placeRow(lineGrid, 0, cellText(QStringLiteral("R%1").arg(r), 13, QFont::Bold, AppColors::secondaryText(), Qt::AlignLeft | Qt::AlignVCenter),
                 tappableNum(QString::number(pr.primary), [this, r] { editPrimary(false, r); }, QStringLiteral("primaryCell:player:%1").arg(r)),
                 cellText(QString::number(pr.secondary), 14, QFont::Normal, AppColors::primaryText()),
                 tappableNum(QString::number(orow.primary), [this, r] { editPrimary(true, r); }, QStringLiteral("primaryCell:opponent:%1").arg(r)),
                 cellText(QString::number(orow.secondary), 14, QFont::Normal, AppColors::primaryText()),
                 cellText(open ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"), 14, QFont::Normal, AppColors::secondaryText()));
        grid->addWidget(line, row++, 0, 1, 7);
        // The records of an open round go into an extra row below its line, outside the click
        // target, so a tap between them does not fold the round.
        if (open) {
            auto records = [this, r](bool isOpponent) {
                const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
                auto* box = new QWidget;
                box->setObjectName(QStringLiteral("scoredColumn:%1:%2").arg(scoreboardGridSideKey(isOpponent)).arg(r));
                auto* v = new QVBoxLayout(box);
                v->setContentsMargins(0, 0, 0, 0);
                for (const SecondaryCardEntry& card : side.secondaries) {
                    // A card without a record in this round is left out, while a record of 0 is
                    // still listed and can be corrected.
                    const std::optional<std::int64_t> value = recordInRound(card, r);
                    if (!value) continue;
                    // The loop variable refers into the held state, which setGame replaces. The
                    // handler therefore keeps its own copy of the card.
                    SecondaryCardEntry copy = card;
                    // The arg call binds to the literal before the two texts are joined, so a
                    // percent sign in a card name is never taken for a placeholder.
                    QPushButton* rec = tappableNum(toQString(card.name) + QStringLiteral(": %1").arg(*value),
                                                   [this, isOpponent, copy, r] { editSecondary(isOpponent, copy, r); },
                                                   QStringLiteral("secondaryRecord:%1:%2:%3").arg(scoreboardGridSideKey(isOpponent)).arg(r).arg(toQString(card.missionId)), 11);
                    v->addWidget(rec, 0, isOpponent ? Qt::AlignRight : Qt::AlignLeft);
                }
                return box;
            };
            auto* pair = new QWidget;
            auto* h = new QHBoxLayout(pair);
            // The side margins equal the label and trailing columns, so the two lists start and
            // end where the number columns do.
            h->setContentsMargins(labelWidth, 0, trailingWidth, 4);
            h->addWidget(records(false), 1);
            h->addWidget(records(true), 1);
            grid->addWidget(pair, row++, 0, 1, 7);
        }
    }

    // The End row has only primary cells; the secondary columns are left empty by the null
    // arguments.
    placeRow(grid, row++, cellText(QStringLiteral("End"), 13, QFont::Bold, AppColors::secondaryText(), Qt::AlignLeft | Qt::AlignVCenter),
             tappableNum(QString::number(p.endOfBattlePrimary), [this] { editEndOfBattle(false); }, QStringLiteral("endCell:player")), nullptr,
             tappableNum(QString::number(o.endOfBattlePrimary), [this] { editEndOfBattle(true); }, QStringLiteral("endCell:opponent")), nullptr);
    grid->addWidget(scoreboardDivider(), row++, 0, 1, 7);
    auto total = [](const PlayerScore& side, std::int64_t value, const QString& objectName) {
        QLabel* l = cellText(toQString(totalLabel(side, value)), 14, QFont::Bold, AppColors::primaryText());
        l->setObjectName(objectName);
        return l;
    };
    placeRow(grid, row++, cellText(QStringLiteral("Total"), 13, QFont::Bold, AppColors::primaryText(), Qt::AlignLeft | Qt::AlignVCenter),
             total(p, p.primaryTotal(), QStringLiteral("totalPrimary:player")), total(p, p.secondaryTotal(), QStringLiteral("totalSecondary:player")),
             total(o, o.primaryTotal(), QStringLiteral("totalPrimary:opponent")), total(o, o.secondaryTotal(), QStringLiteral("totalSecondary:opponent")));
    // One note serves both sides, shown when at least one of them needs it. The 45 is plain text
    // here and does not follow a change of the limit in the scoring rules.
    if (showsCapNote(p) || showsCapNote(o)) {
        QLabel* note = cellText(QStringLiteral("*Capped at 45"), 10, QFont::Normal, AppColors::secondaryText());
        note->setObjectName(QStringLiteral("scoreboardCapNote"));
        grid->addWidget(note, row++, 0, 1, 7);
    }
    // The row appears when either side has bonus points. A side with less than 1 shows a dash, so
    // 0 against 10 reads as a dash and "+10".
    if (p.bonusPoints != 0 || o.bonusPoints != 0) {
        auto bonus = [](const PlayerScore& side, const QString& objectName) {
            QLabel* l = cellText(side.bonusPoints >= 1 ? QStringLiteral("+%1").arg(side.bonusPoints) : QStringLiteral("\u2014"), 14,
                                 QFont::Normal, AppColors::primaryText());
            l->setObjectName(objectName);
            return l;
        };
        placeGrouped(grid, row++, cellText(QStringLiteral("Bonus"), 13, QFont::Normal, AppColors::primaryText(), Qt::AlignLeft | Qt::AlignVCenter),
                     bonus(p, QStringLiteral("bonus:player")), bonus(o, QStringLiteral("bonus:opponent")));
    }
    auto hero = [](const PlayerScore& side, const QString& objectName) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 4, 0, 0);
        v->setSpacing(0);
        QLabel* big = cellText(QString::number(side.totalScore()), 22, QFont::Bold, AppColors::primaryText());
        big->setObjectName(objectName);
        v->addWidget(big);
        v->addWidget(cellText(QStringLiteral("Total VP"), 10, QFont::Normal, AppColors::secondaryText()));
        return box;
    };
    placeGrouped(grid, row++, nullptr, hero(p, QStringLiteral("totalVp:player")), hero(o, QStringLiteral("totalVp:opponent")));
}

namespace {

// In a live game each side keeps its own score: the opponent's cells say so at the tap, before
// an editor is opened whose change would only be refused at Confirm.
bool refusedForLive(bool isOpponent) {
    // Without a controller nothing is refused, and the player's own side is let through before the
    // lock is read. A true result means the message has been shown and the caller must just
    // return.
    GameTrackingController* c = controller();
    if (!isOpponent || !c || !c->liveLocked().value()) return false;
    AppSnackbar::plain(QStringLiteral("Live game"), QStringLiteral("Your opponent keeps their own score in a live game."));
    return true;
}

}  // namespace

// Resolves where the value goes, limits the stepper to what this side can still take in the round
// and opens the sheet with the current score. The sheet runs detached, so its callback holds the
// setter, side and round by value and does not touch this grid, which may be gone by the time of
// the confirmation.
void ScoreboardGrid::editPrimary(bool isOpponent, std::int64_t round) {
    if (refusedForLive(isOpponent)) return;
    const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
    auto set = callbacks_.onSetPrimary;
    if (!set)
        set = [](bool opp, std::int64_t r, std::int64_t v) {
            // The fallback looks the controller up when the value is confirmed. If none is
            // registered then, the edit is dropped silently.
            if (auto* c = controller()) c->setRoundPrimary(opp, r, v);
        };
    StepperSheetOptions options;
    options.cap = side.maxPrimaryFor(round);
    showScoreStepperSheet(this, QStringLiteral("Primary \u00B7 Round %1").arg(round), toQString(side.label), side.roundFor(round).primary,
                          [set, isOpponent, round](std::int64_t v) { set(isOpponent, round, v); }, options)
        .detach();
}

// Works like editPrimary, without a round and with the limit for the points scored at the end of
// the battle.
void ScoreboardGrid::editEndOfBattle(bool isOpponent) {
    if (refusedForLive(isOpponent)) return;
    const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
    auto set = callbacks_.onSetEndOfBattle;
    if (!set)
        set = [](bool opp, std::int64_t v) {
            if (auto* c = controller()) c->setEndOfBattlePrimary(opp, v);
        };
    StepperSheetOptions options;
    options.cap = side.maxEndOfBattlePrimary();
    showScoreStepperSheet(this, QStringLiteral("Primary \u00B7 End of battle"), toQString(side.label), side.endOfBattlePrimary,
                          [set, isOpponent](std::int64_t v) { set(isOpponent, v); }, options)
        .detach();
}

// Opens the sheet with three possible outcomes: a new value, the return of the card or a move of
// the score to another round. The card refers to the copy held by the tapped button's handler,
// which dies with the button on a rebuild, so each sheet callback takes a copy of its own.
void ScoreboardGrid::editSecondary(bool isOpponent, const SecondaryCardEntry& card, std::int64_t round) {
    if (refusedForLive(isOpponent)) return;
    // A full copy, unlike in the other two editors, because the budget function below is called
    // while the sheet is open and must not refer to a state that setGame may have replaced.
    const PlayerScore side = isOpponent ? game_.opponent : game_.player;
    auto edit = callbacks_.onEditSecondary;
    if (!edit)
        edit = [](bool opp, const SecondaryCardEntry& c, std::int64_t r, std::int64_t v) {
            if (auto* t = controller()) t->editScoredSecondary(opp, c, r, v);
        };
    auto back = callbacks_.onReturnSecondary;
    if (!back)
        back = [](bool opp, const SecondaryCardEntry& c, std::int64_t r) {
            if (auto* t = controller()) t->returnScoredSecondary(opp, c, r);
        };
    auto move = callbacks_.onMoveSecondary;
    if (!move)
        move = [](bool opp, const SecondaryCardEntry& c, std::int64_t from, std::int64_t to) {
            if (auto* t = controller()) t->moveSecondaryScoreRound(opp, c, from, to);
        };
    StepperSheetOptions options;
    options.cap = side.maxSecondarySetFor(card, round);
    options.onReturn = [back, isOpponent, card, round] { back(isOpponent, card, round); };
    // The round the record belongs to now. The move callback sends it as the origin, together with
    // the round picked in the sheet.
    options.moveRound = round;
    // The budgets of the side as it was when the record was tapped.
    options.moveBudgetFor = [side](std::int64_t r) { return secondaryMoveBudget(side, r); };
    options.onMoveRound = [move, isOpponent, card, round](std::int64_t to) { move(isOpponent, card, round, to); };
    showScoreStepperSheet(this, QStringLiteral("Edit secondary \u00B7 Round %1").arg(round), toQString(card.name), card.scoreForRound(round).value_or(0),
                          [edit, isOpponent, card, round](std::int64_t v) { edit(isOpponent, card, round, v); }, options)
        .detach();
}

}  // namespace tallyhorn
