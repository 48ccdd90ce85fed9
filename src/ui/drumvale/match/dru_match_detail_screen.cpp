/*
 * Builds the page of one saved match from the match history and opens its replay in the browser.
 * The constructor sets up a fixed frame, while rebuild() throws away and remakes everything inside
 * it whenever the held matches change. Each rebuild looks the match up by id and stacks the
 * header, the score table, both forces and the replay button, leaving out blocks without data.
 * Parts coloured by a faction are made inside accent builders, whose callbacks may run again later
 * and so keep their own copies of the data.
 */
#include "ui/drumvale/match/dru_match_detail_screen.h"

#include "app/drumvale/match/dru_match_history_service.h"
#include "app/export/link_opener.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/drumvale/art/dru_art.h"
#include "core/drumvale/match/dru_match_text.h"
#include "core/drumvale/match/dru_match_views.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_small_widgets.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/match/dru_match_page.h"
#include "ui/base/desktop_link_opener.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/layout_utils.h"

#include <QtCore/QUrl>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Shared by every detail screen and not owned here. While it is set, watch() uses it in place of
// the desktop opener, so it must outlive those calls; null restores the desktop opener.
LinkOpener* testOpener = nullptr;

const QColor kInk = QColor::fromRgba(DruPalette::ink);
const QColor kMuted = QColor::fromRgba(DruPalette::mutedInk);
const QColor kCyan = QColor::fromRgba(DruPalette::iconCyan);

}  // namespace

void DruMatchDetailScreen::setOpenerForTests(LinkOpener* opener) { testOpener = opener; }

// The frame and `host_` are made once and stay; only `content_` inside them changes. `history_`
// may be null when no service is registered, and the page then shows the note about a missing
// match.
DruMatchDetailScreen::DruMatchDetailScreen(QString matchId, bool embedded, QWidget* parent)
    : QWidget(parent), matchId_(std::move(matchId)), embedded_(embedded),
      history_(ServiceRegistry::shared().find<DruMatchHistoryService>()) {
    setObjectName(QStringLiteral("druMatchDetailScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    host_ = new QVBoxLayout(body);
    host_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DruMatchPage::frame(body, embedded_, QStringLiteral("Match"), this));
    // The subscription comes before the refresh so that its answer cannot be missed. The request
    // is made here and not in rebuild(), since a match that stays without an address would
    // otherwise be asked for again on every change.
    if (history_) {
        connect(&history_->matches, &RxValueCellBase::changed, this, [this] { rebuild(); });
        // A held match without a replay address is read again once; the page follows the answer.
        if (const DruMatch* match = DruMatchViews::find(history_->matches.value(), matchId_.toStdString());
            match && !match->replayUrl())
            history_->refreshMatch(matchId_.toStdString()).detach();
    }
    rebuild();
}

// Replaces `content_` from the current history. Both paths below assign `content_` again, so it
// does not keep pointing at the widget given up here.
void DruMatchDetailScreen::rebuild() {
    if (content_) {
        host_->removeWidget(content_);
        // Deletion waits for the event loop, because a handler of the old content may still be
        // running when the change arrives. Taking it out of the layout first keeps old and new
        // content from sharing the space.
        content_->deleteLater();
    }
    // The local copy keeps the matches alive and unchanged while `match` is used, even if the
    // history changes during the build.
    const std::vector<DruMatch> held = history_ ? history_->matches.value() : std::vector<DruMatch>{};
    const DruMatch* match = DruMatchViews::find(held, matchId_.toStdString());
    if (!match) {
        auto* gone = DruMatchPage::text(QStringLiteral("This match is no longer saved on this device."), DruType::body(kMuted, 14),
                                        nullptr, QStringLiteral("druMatchGone"));
        gone->setAlignment(Qt::AlignCenter);
        gone->setWordWrap(true);
        content_ = gone;
        host_->addWidget(content_, 1);
        return;
    }
    QVBoxLayout* column = nullptr;
    // scrollColumn() hands back the inner layout through `column`, which has to be set before the
    // blocks are added.
    content_ = DruMatchPage::scrollColumn(1080, &column);
    column->addWidget(header(*match));
    // scoreByRound() returns null for a match without score rows, whereas header() and forces()
    // always return a widget.
    if (QWidget* rounds = scoreByRound(*match)) column->addWidget(rounds);
    column->addWidget(forces(*match));
    if (const std::optional<std::string> replay = match->replayUrl()) {
        // The button's action captures this string by value, because `held` and `match` are gone
        // by the time it is pressed.
        const QString address = toQString(*replay);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(12, 16, 12, 4);
        auto* button = new DruButton(true, QStringLiteral("Watch replay"), [this, address] { watch(address); }, QStringLiteral("play"));
        button->setObjectName(QStringLiteral("druWatchReplay"));
        row->addStretch(1);
        row->addWidget(button);
        row->addStretch(1);
        column->addLayout(row);
        auto* note = DruMatchPage::text(QStringLiteral("Opens Drumvale in your browser."), DruType::micro(kMuted), nullptr,
                                        QStringLiteral("druReplayNote"));
        note->setAlignment(Qt::AlignCenter);
        column->addWidget(note);
    }
    // Takes up the spare height, so a short page stays at the top instead of spreading its blocks
    // apart.
    column->addStretch(1);
    host_->addWidget(content_, 1);
}

// Wraps the header card in its glow, panel and outer margins. The builder captures the whole match
// by value, since it can run again after the list that rebuild() copied has been destroyed. Each
// run makes a new card, because widgets from the previous run cannot be counted on to survive.
QWidget* DruMatchDetailScreen::header(const DruMatch& match) {
    const std::string ownFaction = match.player(match.yourNumber()).faction;
    // The glow takes the own faction's accent (built again when the art arrives); a stripe in
    // the result colour runs across the top.
    auto* accent = new DruAccentBuilder(DruMatchPage::artSystem(), ownFaction, [this, match](QWidget*, QColor glow) -> QWidget* {
        auto* ground = new DruGround(headerCard(match), glow);
        DruPanel::Options options;
        // Without padding the ground fills the whole panel, so the glow reaches its edges;
        // headerCard() brings the inner margins for the text.
        options.padding = QMargins(0, 0, 0, 0);
        options.topColor = DruMatchPage::resultColour(match.result());
        return new DruPanel(ground, options);
    });
    auto* wrap = new QWidget;
    auto* outer = new QVBoxLayout(wrap);
    outer->setContentsMargins(12, 12, 12, 4);
    outer->addWidget(accent);
    return wrap;
}

// Lays out the result, mode, time, players, factions, ending and rating. An empty string from a
// text helper means there is nothing to say, and that line is left out together with its spacing.
// Own and opposing data are picked by yourNumber() and opponentNumber(), so the own side comes
// first whichever player number it has.
QWidget* DruMatchDetailScreen::headerCard(const DruMatch& match) {
    const QColor colour = DruMatchPage::resultColour(match.result());
    const QString score = toQString(DruMatchText::score(match));
    const QString ending = toQString(DruMatchText::ending(match));
    const QString change = toQString(DruMatchText::ratingChange(match));

    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("druMatchHeader"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 16);
    v->setSpacing(6);
    auto* top = new QHBoxLayout();
    top->addWidget(DruMatchPage::text(toQString(DruMatchText::result(match)), DruType::name(26, colour, 800).withLetterSpacing(2), card,
                                      QStringLiteral("druMatchResult")));
    top->addStretch(1);
    if (!score.isEmpty()) top->addWidget(DruMatchPage::text(score, DruType::value(26, colour), card, QStringLiteral("druMatchScore")));
    v->addLayout(top);
    v->addWidget(DruMatchPage::text(DruType::caps(toQString(DruMatchViews::modeLine(match))), DruType::micro(kMuted), card,
                                    QStringLiteral("druMatchMode")));
    if (const QString when = toQString(DruMatchText::dateTime(match.completedAt())); !when.isEmpty())
        v->addWidget(DruMatchPage::text(DruType::caps(when), DruType::micro(kMuted), card, QStringLiteral("druMatchTime")));
    auto* players = DruMatchPage::text(
        toQString(match.player(match.yourNumber()).username) + QStringLiteral(" vs ") + toQString(match.player(match.opponentNumber()).username),
        DruType::name(16, kInk), card, QStringLiteral("druMatchPlayers"));
    players->setWordWrap(true);
    v->addWidget(players);
    auto* sides = new QHBoxLayout();
    // Both sides get the same stretch and \"VS\" gets none, so the spare width is split evenly
    // between the two factions.
    sides->addWidget(side(match.player(match.yourNumber()).faction, false), 1);
    sides->addWidget(DruMatchPage::text(QStringLiteral("VS"), DruType::micro(kMuted), card));
    sides->addWidget(side(match.player(match.opponentNumber()).faction, true), 1);
    v->addLayout(sides);
    if (!ending.isEmpty()) {
        auto* end = DruMatchPage::text(ending, DruType::body(kMuted, 13), card, QStringLiteral("druMatchEnding"));
        end->setWordWrap(true);
        v->addWidget(end);
    }
    // The rating line decides whether this row exists; the change in `change` is shown only beside
    // it, never alone.
    if (const QString rating = toQString(DruMatchViews::ratingLine(match)); !rating.isEmpty()) {
        auto* row = new QHBoxLayout();
        row->addWidget(DruMatchPage::text(rating, DruType::body(kInk, 13), card, QStringLiteral("druMatchRating")));
        row->addWidget(DruMatchPage::ratingTag(change, card));
        row->addStretch(1);
        v->addLayout(row);
    }
    if (const QString note = toQString(DruMatchViews::revertedNote(match)); !note.isEmpty())
        v->addWidget(DruMatchPage::text(note, DruType::body(kMuted, 13), card, QStringLiteral("druMatchReverted")));
    return card;
}

// One faction's emblem and name. With `end` set the order is mirrored, which puts the emblems at
// the outer edges and the names towards the \"VS\" between them.
QWidget* DruMatchDetailScreen::side(const std::string& faction, bool end) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* frame = new DruFramed(DruMatchPage::emblem(faction, 24, nullptr), std::nullopt, 34);
    QFont font = DruType::name(14, kMuted).font();
    auto* name = new DruFactionName(toQString(faction), DruMatchPage::artSystem(), QColor::fromRgba(DruPalette::panel), font, kMuted);
    name->setObjectName(QStringLiteral("druSideFaction"));
    if (end) {
        row->addStretch(1);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(name, 1);
        row->addWidget(frame);
    } else {
        row->addWidget(frame);
        row->addWidget(name, 1);
    }
    return box;
}

// Builds a grid of nine columns: the row label, four for the own side and four for the opponent.
// The own total is in column 4 and the opponent's in column 5, so the two totals stand next to
// each other. Returns null when there are no rows, and the caller then adds no section.
QWidget* DruMatchDetailScreen::scoreByRound(const DruMatch& match) {
    const std::vector<DruMatchViews::ScoreRow> rows = DruMatchViews::scoreRows(match);
    if (rows.empty()) return nullptr;
    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("druScoreTable"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(6);
    // The label column is 1.6 times as wide as each other column.
    grid->setColumnStretch(0, 16);
    // The stretches add up to 16 + 8 * 10 = 96. Leaving spacing and minimum widths aside, 960
    // pixels would give the label 160 and each other column 100.
    for (int c = 1; c <= 8; ++c) grid->setColumnStretch(c, 10);
    const QStringList heads = {QStringLiteral("T"), QStringLiteral("R"), QStringLiteral("A"), QStringLiteral("You"),
                               QStringLiteral("Opp"), QStringLiteral("T"), QStringLiteral("R"), QStringLiteral("A")};
    for (int c = 0; c < heads.size(); ++c) {
        // Heads are counted from 0 but sit one column further right, after the label column.
        // Indexes 3 and 4 are therefore the totals in columns 4 and 5.
        const bool totals = c == 3 || c == 4;
        auto* head = DruMatchPage::text(DruType::caps(heads[c]), DruType::micro(totals ? kCyan : kMuted), table);
        head->setAlignment(Qt::AlignCenter);
        grid->addWidget(head, 0, c + 1);
    }
    // The next free grid row; row 0 holds the heads. A final row uses two, one for its rule and
    // one for its cells. Five rounds and a final row take rows 1 to 5, then 6 for the rule and 7
    // for the cells, leaving 8 for the legend.
    int r = 1;
    for (const DruMatchViews::ScoreRow& row : rows) {
        if (row.final) {
            auto* rule = new QFrame(table);
            rule->setFixedHeight(1);
            // HexArgb keeps the 0.18 alpha in the style sheet; the default name() format drops it
            // and would give a solid line.
            rule->setStyleSheet(QStringLiteral("background: %1;").arg(DruColors::hairline(0.18).name(QColor::HexArgb)));
            grid->addWidget(rule, r++, 0, 1, 9);
        }
        const QColor cellInk = row.final ? kInk : kMuted;
        auto* label = DruMatchPage::text(QString::fromStdString(row.label),
                                         row.final ? DruType::name(14, kInk, 700) : DruType::body(kMuted, 13), table);
        label->setObjectName(QStringLiteral("druScoreRowLabel"));
        grid->addWidget(label, r, 0);
        // Captures by reference, including `r`, `row` and `cellInk`, so it may only be called
        // within this pass of the loop and before `r` moves on.
        const auto cell = [&](int column, const QString& value, bool total) {
            const DruTextStyle style = total ? DruType::value(row.final ? 16 : 14.5, kInk) : DruType::body(cellInk, 13);
            auto* l = DruMatchPage::text(value, row.final ? style.withWeight(700) : style, table);
            l->setObjectName(QStringLiteral("druScoreCell_%1").arg(column));
            l->setAlignment(Qt::AlignCenter);
            grid->addWidget(l, r, column);
        };
        const auto n = [](std::int64_t v) { return QString::number(v); };
        const auto& own = row.own;
        const auto& opp = row.opponent;
        // A side without a score in this row gets blank cells, which keeps it apart from a real
        // score of zero, printed as 0. The opponent's columns start with the total, matching the
        // heads.
        cell(1, own ? n(own->territorial) : QString(), false);
        cell(2, own ? n(own->secondCategory) : QString(), false);
        cell(3, own ? n(own->achievements) : QString(), false);
        cell(4, own ? n(own->points()) : QString(), true);
        cell(5, opp ? n(opp->points()) : QString(), true);
        cell(6, opp ? n(opp->territorial) : QString(), false);
        cell(7, opp ? n(opp->secondCategory) : QString(), false);
        cell(8, opp ? n(opp->achievements) : QString(), false);
        ++r;
    }
    auto* legend = DruMatchPage::text(DruType::caps(toQString(DruMatchViews::scoreLegend())), DruType::micro(kMuted), table,
                                      QStringLiteral("druScoreLegend"));
    legend->setWordWrap(true);
    grid->addWidget(legend, r, 0, 1, 9);
    return new DruSection(QStringLiteral("Score by round"), {table});
}

// Puts the two forces side by side when both are known. With one it is added alone, and with none
// the result is an empty box rather than null, so rebuild() can add it unchecked.
QWidget* DruMatchDetailScreen::forces(const DruMatch& match) {
    QWidget* own = force(QStringLiteral("Your force"), match.force(match.yourNumber()));
    QWidget* opp = force(toQString(DruMatchViews::opponentForceTitle(match)), match.opponentForce());
    if (own && opp) return new DruMatchPage::PairRow(own, opp, 0);
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    if (own) v->addWidget(own);
    if (opp) v->addWidget(opp);
    return box;
}

// Returns null without a snapshot, which forces() relies on. Otherwise the section's first row is
// a heading in the faction's accent, followed by one row for each unit in snapshot order.
QWidget* DruMatchDetailScreen::force(const QString& title, const std::optional<DruForceSnapshot>& snapshot) {
    if (!snapshot) return nullptr;
    const std::optional<std::string> system = DruMatchPage::artSystem();
    std::vector<QWidget*> rows;
    // Copied so that the heading's builder can hold it by value and run again after the match has
    // gone.
    const DruForceSnapshot s = *snapshot;
    rows.push_back(new DruAccentBuilder(system, s.faction, [s](QWidget*, QColor accent) -> QWidget* {
        auto* heading = new QWidget;
        auto* row = new QHBoxLayout(heading);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        row->addWidget(new DruFramed(DruMatchPage::emblem(s.faction, 24, nullptr), std::nullopt, 34));
        auto* v = new QVBoxLayout();
        v->setSpacing(2);
        if (!s.name.empty()) v->addWidget(DruMatchPage::text(toQString(s.name), DruType::name(15, accent), heading, QStringLiteral("druForceName")));
        QString faction = toQString(s.faction);
        if (s.subfaction) faction += QStringLiteral(" \u00B7 ") + toQString(*s.subfaction);
        v->addWidget(DruMatchPage::text(DruType::caps(faction), DruType::micro(), heading, QStringLiteral("druForceFaction")));
        row->addLayout(v, 1);
        return heading;
    }));
    for (const DruSnapshotUnit& unit : s.units) {
        DruArtImage::Options options;
        options.gameSystemId = system;
        const std::optional<std::string> unitKey = unit.unitKey;
        const std::optional<std::string> loadout = unit.wargearSetId;
        // The closure owns both strings, and the views are made only when it is called. Views made
        // outside would point into locals that end with this pass of the loop, while the resolver
        // may run later. A missing key is passed on as nullopt, not as an empty string.
        options.resolver = [unitKey, loadout](const DruArtIndex& index) {
            return index.art().portrait(unitKey ? std::optional<std::string_view>(*unitKey) : std::nullopt,
                                        loadout ? std::optional<std::string_view>(*loadout) : std::nullopt);
        };
        options.width = 34;
        options.height = 34;
        options.fit = DruArtImage::Fit::cover;
        options.fallback = new DruDiamond(7, kMuted);
        DruRow::Options rowOptions;
        // The picture is 34 wide in a frame of 36, which leaves 1 pixel on each side.
        rowOptions.leading = new DruFramed(new DruArtImage(options), std::nullopt, 36);
        rowOptions.chevron = false;
        auto* r = new DruRow(toQString(DruMatchText::unit(unit)), rowOptions);
        r->setObjectName(QStringLiteral("druForceUnit"));
        rows.push_back(r);
    }
    return new DruSection(title, rows);
}

// Opens the replay address, and reports every failure with the same message: an unusable address,
// a refusal by the opener, a failed launch or an exception.
void DruMatchDetailScreen::watch(const QString& address) {
    bool opened = false;
    try {
        const QUrl url(address, QUrl::StrictMode);
        // Strict parsing refuses malformed text instead of repairing it. A relative address such
        // as \"replay/7\" can be valid but has no scheme, so it is turned down here.
        if (url.isValid() && !url.scheme().isEmpty()) {
            // Lives on the stack for this block only, so `opener` must not be kept beyond it.
            DesktopLinkOpener desktop;
            LinkOpener& opener = testOpener ? *testOpener : static_cast<LinkOpener&>(desktop);
            // Only what the browser may open: an address of the server cannot start anything else.
            opened = opener.canLaunch(url) && opener.openExternal(url);
        }
    } catch (...) {
        // Nothing may be thrown out of here, because watch() runs from a button's event handler
        // and Qt does not support exceptions passing through its event dispatch.
        opened = false;
    }
    if (!opened) AppSnackbar::error(QStringLiteral("Replay"), QStringLiteral("The replay could not be opened."));
}

}  // namespace tallyhorn
