/*
 * Lets a user correct the round scores or command points of a game in a dialog that works on its
 * own copy. An opener moves the game in, opens the dialog without blocking and returns its future.
 * Inside, an edit reaches changeSide, which swaps one side of the copy for what a
 * ScoreEditMutations call returns and then has the subclass redraw. Done settles the future with
 * that copy, Cancel or a dismissal with nothing, and the first of these to arrive wins. The dialog
 * deletes itself on closing, so callbacks that can outlive it hold a QPointer.
 */
#include "ui/games/match_round_editors.h"

#include <QtCore/QTimer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/util/qt_text.h"
#include "core/games/score_edit_mutations.h"
#include "ui/games/game_tracking_widgets.h"
#include "ui/games/scoreboard_grid.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/sheet_yield.h"

namespace tallyhorn {
namespace {

constexpr int kRounds = 5;
constexpr int kWindowInset = 12;

// Becomes part of widget object names such as "cpCell:spent:opponent:3", so a changed word here
// renames the cells.
QString sideKey(bool isOpponent) { return isOpponent ? QStringLiteral("opponent") : QStringLiteral("player"); }
QString kindKey(bool spent) { return spent ? QStringLiteral("spent") : QStringLiteral("gained"); }

QLabel* label(const QString& text, double size, int weight, const QColor& colour) {
    auto* l = new QLabel(text);
    TextStyle::apply(l, size, weight);
    AppTheme::followInk(l, colour);
    return l;
}

QFrame* roundDivider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    AppTheme::styleWith(line, [] { return QStringLiteral("color:%1;").arg(AppColors::cardBorder().name()); });
    return line;
}

}  // namespace

// ---- stepping aside for sheets ----

// ---- the shared frame ----

MatchDialogActions matchDialogActions(QWidget* parent, const QString& cancelName, const QString& confirmText,
                                      const QString& confirmName) {
    // The buttons get their parent here, but the row has none until the caller adds it to a
    // layout.
    MatchDialogActions out;
    out.row = new QHBoxLayout;
    out.row->addStretch(1);
    out.cancel = new QPushButton(QStringLiteral("Cancel"), parent);
    out.cancel->setObjectName(cancelName);
    out.confirm = new QPushButton(confirmText, parent);
    out.confirm->setObjectName(confirmName);
    // A filled button: the accent made to read on its fill, again on every switch.
    AppTheme::styleWith(out.confirm, [] {
        return QStringLiteral("color:%1;font-weight:600;").arg(AppTheme::css(AppTheme::readable(AppColors::accentColor(), AppColors::primaryText())));
    });
    out.row->addWidget(out.cancel);
    out.row->addWidget(out.confirm);
    return out;
}

MatchDialogScroll matchDialogScroll(QWidget* parent, const QString& objectName) {
    MatchDialogScroll out;
    out.scroll = new QScrollArea(parent);
    out.scroll->setObjectName(objectName);
    out.scroll->setWidgetResizable(true);
    out.scroll->setFrameShape(QFrame::NoFrame);
    out.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    out.scroll->setStyleSheet(QStringLiteral("QScrollArea{border:none;background:transparent;}"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("scrollBody"));
    // Selected by id, so that the transparent background stays on the body and does not spread to
    // the fields placed in it.
    body->setStyleSheet(QStringLiteral("QWidget#scrollBody{background:transparent;}"));
    out.column = new QVBoxLayout(body);
    out.scroll->setWidget(body);
    return out;
}

// Builds the frame around an empty content column, which the subclass constructor fills. redraw()
// is pure virtual and must not be called from here, as the subclass does not exist yet.
MatchRoundDialog::MatchRoundDialog(const QString& title, GameScoreState game, QWidget* parent)
    : QDialog(parent), game_(std::move(game)) {
    setWindowTitle(title);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    AppTheme::styleWith(this, [] { return QStringLiteral("MatchRoundDialog { background: %1; } QLabel { color: %2; }")
                      .arg(AppTheme::css(AppColors::modalBackground()), AppTheme::css(AppColors::primaryText())); });
    auto* layout = new QVBoxLayout(this);
    auto* heading = label(title, 18, QFont::DemiBold, AppColors::primaryText());
    heading->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(heading);
    const MatchDialogScroll scroll = matchDialogScroll(this, QStringLiteral("roundEditorScroll"));
    content_ = scroll.column;
    content_->setContentsMargins(0, 0, 0, 0);
    // The stretch gives spare height to the scroll area, so the heading and the buttons stay in
    // view while a long content scrolls.
    layout->addWidget(scroll.scroll, 1);
    const MatchDialogActions actions =
        matchDialogActions(this, QStringLiteral("roundEditorCancel"), QStringLiteral("Done"), QStringLiteral("roundEditorDone"));
    connect(actions.cancel, &QPushButton::clicked, this, &MatchRoundDialog::pressCancel);
    connect(actions.confirm, &QPushButton::clicked, this, &MatchRoundDialog::pressDone);
    layout->addLayout(actions.row);
    new SheetYield(this);
}

// Measures against the app root first, since the parent may be a smaller dialog that this one was
// opened over. With neither a root nor a parent the size is left alone.
void MatchRoundDialog::showEvent(QShowEvent* event) {
    // As wide as the window allows, 12 from each side.
    if (QWidget* host = AppRoot::current() ? static_cast<QWidget*>(AppRoot::current()) : parentWidget()) {
        // A host 400 wide gives 376. One 300 wide gives 276, raised to the floor of 320, so the
        // dialog is then wider than its host.
        const int width = std::max(320, host->width() - 2 * kWindowInset);
        // The floor of 360 wins over the host's limit: a hint of 900 becomes 652 in a host 700
        // high, but 360 in one 380 high, where 332 would be left.
        resize(width, std::min(std::max(sizeHint().height(), 360), std::max(360, host->height() - 48)));
    }
    QDialog::showEvent(event);
}

// The change must return a complete side, because its result overwrites the old one. It runs
// before this call returns, so callers may capture their locals by reference.
void MatchRoundDialog::changeSide(bool isOpponent, const std::function<PlayerScore(const PlayerScore&)>& change) {
    PlayerScore& side = isOpponent ? game_.opponent : game_.player;
    side = change(side);
    redraw();
}

void MatchRoundDialog::pressDone() { finish(game_); }
void MatchRoundDialog::pressCancel() { finish(std::nullopt); }
// QDialog comes here for Escape and for the window's close button. Without the override those
// would close the dialog and leave the caller's future unsettled.
void MatchRoundDialog::reject() { finish(std::nullopt); }

void MatchRoundDialog::finish(std::optional<GameScoreState> game) {
    if (finished_) return;
    // Raised before the result is handed out, so a second press or a dismissal during delivery
    // finds the work done.
    finished_ = true;
    setProperty("closed", true);
    result_.setValue(std::move(game));
    // Calls done() directly, because reject() would lead back here. The code is Rejected even
    // after Done: the outcome is in the future, not in the dialog's result code.
    QDialog::done(QDialog::Rejected);
}

// ---- round scores ----

RoundScoresDialog::RoundScoresDialog(GameScoreState game, QWidget* parent)
    : MatchRoundDialog(QStringLiteral("Edit round scores"), std::move(game), parent) {
    setObjectName(QStringLiteral("roundScoresDialog"));
    QPointer<RoundScoresDialog> self(this);
    // Every edit of the grid lands on this dialog's copy of the game, never on the tracked game.
    ScoreboardCallbacks callbacks;
    callbacks.onSetPrimary = [self](bool opp, std::int64_t round, std::int64_t value) {
        if (self) self->changeSide(opp, [&](const PlayerScore& s) { return ScoreEditMutations::setRoundPrimary(s, round, value); });
    };
    callbacks.onSetEndOfBattle = [self](bool opp, std::int64_t value) {
        if (self) self->changeSide(opp, [&](const PlayerScore& s) { return ScoreEditMutations::setEndOfBattlePrimary(s, value); });
    };
    // The card is read while the mutation runs, which is before the redraw gives the grid its new
    // state.
    callbacks.onEditSecondary = [self](bool opp, const SecondaryCardEntry& card, std::int64_t round, std::int64_t value) {
        if (self)
            self->changeSide(opp, [&](const PlayerScore& s) { return ScoreEditMutations::editScoredSecondary(s, card, round, value); });
    };
    callbacks.onReturnSecondary = [self](bool opp, const SecondaryCardEntry& card, std::int64_t round) {
        if (self) self->changeSide(opp, [&](const PlayerScore& s) { return ScoreEditMutations::returnScoredSecondary(s, card, round); });
    };
    callbacks.onMoveSecondary = [self](bool opp, const SecondaryCardEntry& card, std::int64_t from, std::int64_t to) {
        if (self)
            self->changeSide(opp, [&](const PlayerScore& s) { return ScoreEditMutations::moveSecondaryScoreRound(s, card, from, to); });
    };
    // The parameter hides the accessor and has already been moved from, hence this->game(), which
    // reads the copy the base holds.
    grid_ = new ScoreboardGrid(this->game(), std::move(callbacks));
    content()->addWidget(grid_);
    content()->addStretch(1);
}

// Keeps the grid widget and feeds it the new state, unlike the command points dialog, which builds
// a new grid for each redraw.
void RoundScoresDialog::redraw() { grid_->setGame(game()); }

// ---- command points ----

CommandPointsDialog::CommandPointsDialog(GameScoreState game, QWidget* parent)
    : MatchRoundDialog(QStringLiteral("Edit command points"), std::move(game), parent) {
    setObjectName(QStringLiteral("commandPointsDialog"));
    // The base is complete by now, so the call reaches this class's redraw(). The stretch comes
    // after it, so the grid stands above the spare room.
    redraw();
    content()->addStretch(1);
}

void CommandPointsDialog::redraw() {
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("commandPointsGrid"));
    auto* layout = new QGridLayout(grid);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(6);
    // The round column keeps a minimum of 44 and no stretch; the four number columns share the
    // remaining width equally.
    layout->setColumnMinimumWidth(0, 44);
    for (int c = 1; c <= 4; ++c) layout->setColumnStretch(c, 1);
    const GameScoreState& g = game();

    auto sideName = [](const PlayerScore& side, bool isOpponent) {
        QLabel* l = label(toQString(side.label), 13, QFont::DemiBold, AppColors::primaryText());
        l->setObjectName(QStringLiteral("cpSideLabel:") + sideKey(isOpponent));
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(0);
        // The width hint is ignored, so a long name cannot widen its two columns and push the
        // other side's out of line.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // One line, cut with an ellipsis.
        l->setText(l->fontMetrics().elidedText(toQString(side.label), Qt::ElideRight, 220));
        l->setToolTip(toQString(side.label));
        return l;
    };
    // Row 0 holds the names, 1 the headings, 2 a divider, 3 to 7 the rounds, 8 a divider and 9 the
    // totals.
    int row = 0;
    layout->addWidget(sideName(g.player, false), row, 1, 1, 2);
    layout->addWidget(sideName(g.opponent, true), row, 3, 1, 2);
    ++row;
    const QStringList heads{QStringLiteral("Rd"), QStringLiteral("Gain"), QStringLiteral("Spent"), QStringLiteral("Gain"), QStringLiteral("Spent")};
    for (int c = 0; c < heads.size(); ++c) {
        QLabel* h = label(heads[c], 11, QFont::DemiBold, AppColors::secondaryText());
        h->setAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        layout->addWidget(h, row, c);
    }
    ++row;
    layout->addWidget(roundDivider(), row++, 0, 1, 5);

    QPointer<CommandPointsDialog> self(this);
    // The value is for display alone. A click passes on side, kind and round, and editCell reads
    // the current figure from the working game.
    auto cell = [self](bool isOpponent, bool spent, std::int64_t round, std::int64_t value) {
        auto* button = new QPushButton(QString::number(value));
        button->setObjectName(QStringLiteral("cpCell:%1:%2:%3").arg(kindKey(spent), sideKey(isOpponent)).arg(round));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        TextStyle::apply(button, 14);
        AppTheme::styleWith(button, [] { return QStringLiteral("QPushButton{color:%1;border:none;border-bottom:1px dotted %2;padding:2px 6px;}")
                                  .arg(AppColors::primaryText().name(), AppColors::accentColor().name()); });
        QObject::connect(button, &QPushButton::clicked, button, [self, isOpponent, spent, round] {
            if (self) self->editCell(isOpponent, spent, round).detach();
        });
        return button;
    };
    for (std::int64_t r = 1; r <= kRounds; ++r, ++row) {
        layout->addWidget(label(QStringLiteral("R%1").arg(r), 13, QFont::DemiBold, AppColors::secondaryText()), row, 0);
        // Gained is the automatic and the extra points together: 1 automatic and 2 extra show as
        // 3.
        const BattleRoundRow p = g.player.roundFor(r);
        const BattleRoundRow o = g.opponent.roundFor(r);
        layout->addWidget(cell(false, false, r, p.cpAuto + p.cpExtra), row, 1, Qt::AlignCenter);
        layout->addWidget(cell(false, true, r, p.cpSpent), row, 2, Qt::AlignCenter);
        layout->addWidget(cell(true, false, r, o.cpAuto + o.cpExtra), row, 3, Qt::AlignCenter);
        layout->addWidget(cell(true, true, r, o.cpSpent), row, 4, Qt::AlignCenter);
    }
    layout->addWidget(roundDivider(), row++, 0, 1, 5);
    layout->addWidget(label(QStringLiteral("Total"), 13, QFont::Bold, AppColors::primaryText()), row, 0);
    auto total = [](std::int64_t value, const QString& name) {
        QLabel* l = label(QString::number(value), 14, QFont::Bold, AppColors::primaryText());
        l->setObjectName(name);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    layout->addWidget(total(g.player.cpGainedTotal(), QStringLiteral("cpTotal:gained:player")), row, 1);
    layout->addWidget(total(g.player.cpSpentTotal(), QStringLiteral("cpTotal:spent:player")), row, 2);
    layout->addWidget(total(g.opponent.cpGainedTotal(), QStringLiteral("cpTotal:gained:opponent")), row, 3);
    layout->addWidget(total(g.opponent.cpSpentTotal(), QStringLiteral("cpTotal:spent:opponent")), row, 4);

    if (grid_) {
        // Swapping in place keeps the grid above the stretch, where adding it again would put it
        // below.
        content()->replaceWidget(grid_, grid);
        grid_->hide();
        // Deleted from the event loop, so a button of the old grid whose click is still being
        // handled is not destroyed under it.
        grid_->deleteLater();
    } else {
        content()->addWidget(grid);
    }
    grid_ = grid;
}

// Opens the stepper on the cell's current value. For gained points this is the whole figure,
// automatic plus extra, and the chosen number goes back as a whole in the same way.
Future<void> CommandPointsDialog::editCell(bool isOpponent, bool spent, std::int64_t round) {
    const PlayerScore& side = isOpponent ? game().opponent : game().player;
    const BattleRoundRow row = side.roundFor(round);
    const std::int64_t value = spent ? row.cpSpent : row.cpAuto + row.cpExtra;
    const QString title = (spent ? QStringLiteral("CP spent") : QStringLiteral("CP gained")) + QStringLiteral(" · Round %1").arg(round);
    QPointer<CommandPointsDialog> self(this);
    // Captures copies, since the sheet confirms after this function has returned and its local row
    // is gone.
    auto onConfirm = [self, isOpponent, spent, round](std::int64_t chosen) {
        if (!self) return;
        self->changeSide(isOpponent, [&](const PlayerScore& s) {
            return spent ? ScoreEditMutations::setRoundCpSpent(s, round, chosen) : ScoreEditMutations::setRoundCpGained(s, round, chosen);
        });
    };
    return showScoreStepperSheet(title, toQString(side.label), value, std::move(onConfirm));
}

// ---- opening ----

namespace {

template <class Dialog>
Future<std::optional<GameScoreState>> openEditor(GameScoreState game, QWidget* over) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new Dialog(std::move(game), over ? over : root);
    if (root) root->addModal(dialog, false);
    dialog->open();
    // open() returns at once, so the dialog is still alive here and its future can be taken before
    // it closes.
    return dialog->result();
}

}  // namespace

Future<std::optional<GameScoreState>> editRoundScores(GameScoreState game, QWidget* over) {
    return openEditor<RoundScoresDialog>(std::move(game), over);
}
Future<std::optional<GameScoreState>> editCommandPoints(GameScoreState game, QWidget* over) {
    return openEditor<CommandPointsDialog>(std::move(game), over);
}

}  // namespace tallyhorn
