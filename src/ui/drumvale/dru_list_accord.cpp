/*
 * Builds the collapsible categories, unit tiles, keyword chips and rule sections of a Drumvale
 * roster, plus the handlers that show what a tapped term means. The category and the tile each
 * keep an open flag and the chevron angle that goes with it; a change sets the flag first, then
 * runs applyOpen, which shows or hides the content and turns the chevron. Their constructors call
 * applyOpen(false) last, because it needs the chevron, its animation and the layout to exist. A
 * tile creates its body only when first opened. Tap handlers can run long after the call that made
 * them, so they hold copies and a guarded pointer to the calling widget.
 */
#include "ui/drumvale/dru_list_accord.h"

#include "app/util/qt_text.h"
#include "core/drumvale/roster/dru_roster_reading.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/roster/selection.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_profiles.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/game_term_description.h"
#include "ui/theme/app_icons.h"
#include "ui/widgets/flow_layout.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

namespace {

constexpr int kTurnMs = 150;

QVBoxLayout* column(QWidget* owner, QMargins margins = {}, int spacing = 0) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// Plain text format keeps names that happen to contain markup characters from being rendered as
// rich text.
QLabel* accordLabel(const QString& text, const DruTextStyle& style, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

// A line of text in the page ink's text colour, read at every paint: the label is built
// before it knows which page it will sit on.
class PageInkLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting, so the label's alignment and word wrap settings have no
    // effect here: the text is always one line, right-aligned and vertically centred. QLabel still
    // works out the size hint from the text and font.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(DruPageInk::of(this).text);
        p.drawText(contentsRect(), int(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine), text());
    }
};

// The header row of a unit tile: a tap anywhere but on its buttons toggles the tile.
class TileHeader : public QWidget {
public:
    explicit TileHeader(std::function<void()> onTap, QWidget* parent = nullptr) : QWidget(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepting the press keeps it from travelling on to the widgets behind the header. Only a
    // left press arms the tap.
    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A tap needs a left press and a left release that both belong to the header, with the
        // release still inside its bounds, so dragging off before letting go cancels it. The flag
        // is cleared before the callback runs, leaving the header ready for the next press.
        const bool tapped = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        if (tapped && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
    bool pressed_ = false;
};

// Return and Enter on a focused button click it, as Space does.
class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // A key press with any modifier is let through untouched, so shortcuts built on Return
        // still reach their own handlers.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() != Qt::NoModifier) return false;
        if (auto* b = qobject_cast<QAbstractButton*>(watched)) b->click();
        // Reporting the key as handled stops it from going on to the button or its parents, where
        // it could trigger something else as well.
        return true;
    }
};

// The animation belongs to the owner and the owner is also the connection's context, so both go
// away with it. The chevron is captured as a plain pointer and must therefore live as long as the
// owner, which holds because callers place it inside their own layout.
QVariantAnimation* chevronTurn(QWidget* owner, DruChevron* chevron) {
    auto* turn = new QVariantAnimation(owner);
    turn->setDuration(kTurnMs);
    QObject::connect(turn, &QVariantAnimation::valueChanged, owner, [chevron](const QVariant& v) { chevron->setTurns(v.toDouble()); });
    return turn;
}

// Turns the chevron to `target`: animated when asked and shown, at once otherwise. The state
// is the end of the turn; the animation only draws it.
void turnTo(QVariantAnimation* turn, DruChevron* chevron, double from, double target, bool animate, bool shown) {
    // Stopping comes first in both cases: a turn still running would go on sending its values and
    // overwrite an angle set directly below.
    turn->stop();
    if (animate && shown) {
        turn->setStartValue(from);
        turn->setEndValue(target);
        turn->start();
    } else {
        chevron->setTurns(target);
    }
}

// Profiles in a section row, with the row's padding.
QWidget* profilesRow(std::vector<Profile> profiles, const std::string& gameSystemId, const std::string& faction,
                     DruListTaps::Handler onTerm) {
    // The holder is returned without a parent; the section it is handed to takes it into its
    // widget tree.
    DruProfiles::Options options;
    options.gameSystemId = gameSystemId;
    options.faction = faction;
    options.onTerm = std::move(onTerm);
    auto* holder = new QWidget;
    column(holder, QMargins(12, 12, 12, 12))->addWidget(new DruProfiles(std::move(profiles), std::move(options)));
    return holder;
}

}  // namespace

// ---- druUnitHeadShot -------------------------------------------------------------------------

DruFramed* druUnitHeadShot(const std::string& gameSystemId, const Selection& unit) {
    // The placeholder has the same 42 pixel size as the portrait, so the header row keeps its
    // layout whichever of the two is showing.
    auto* placeholder = new QWidget;
    placeholder->setFixedSize(42, 42);
    auto* portrait = DruArtImage::unit(gameSystemId, druEntryLeaf(unit.entryId), {}, druPickIds(unit), placeholder, 42);
    portrait->setObjectName(QStringLiteral("druHeadShot"));
    return new DruFramed(portrait, std::nullopt, 44);
}

// ---- DruRosterCategory -----------------------------------------------------------------------

DruRosterCategory::DruRosterCategory(QString title, std::int64_t points, std::vector<QWidget*> children, bool initiallyOpen,
                                     QWidget* parent)
    : QWidget(parent), open_(initiallyOpen) {
    setObjectName(QStringLiteral("druRosterCategory"));
    auto* layout = column(this, QMargins(0, 6, 0, 2));
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("druCategoryHeader"));
    header_->setCursor(Qt::PointingHandCursor);
    // The header is a plain widget, so its clicks are picked up in this class's eventFilter rather
    // than in a subclass.
    header_->installEventFilter(this);
    // The points and chevron sit beside the label rather than inside it, so a long title is cut
    // before them instead of running under them.
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 6, 0, 6);
    headerRow->setSpacing(8);
    label_ = new DruSectionLabel(title);
    headerRow->addWidget(label_, 1);
    // A total of zero or less gets no label at all, so points_ must be checked before any later
    // use.
    if (points > 0) {
        points_ = new PageInkLabel(DruType::caps(QString::number(points) + QStringLiteral(" pts")));
        points_->setObjectName(QStringLiteral("druCategoryPoints"));
        DruType::micro().withSize(11).withWeight(700).withLetterSpacing(1.2).applyTo(points_);
        headerRow->addWidget(points_);
    }
    chevron_ = new DruChevron(20, [this] { return DruPageInk::of(this).text; });
    headerRow->addWidget(chevron_);
    layout->addWidget(header_);
    gap_ = new QWidget;
    gap_->setFixedHeight(6);
    layout->addWidget(gap_);
    // Without children there is no body_, and applyOpen then keeps the gap hidden too, so an empty
    // category is only its header, open or closed.
    if (!children.empty()) {
        body_ = new DruRowGroup(children);
        layout->addWidget(body_);
    }
    turn_ = chevronTurn(this, chevron_);
    applyOpen(false);
}

void DruRosterCategory::setOpen(bool open) {
    // Asking for the state already held does nothing and emits nothing, so a listener that calls
    // back into setOpen with the same value cannot loop. The signal goes out last, when the widget
    // already shows the new state.
    if (open_ == open) return;
    open_ = open;
    applyOpen(true);
    emit toggled(open_);
}

void DruRosterCategory::applyOpen(bool animate) {
    // Angles are in whole turns: 0.0 when open and a quarter turn back when closed. Closing a
    // visible category runs the chevron from 0.0 to -0.25 over 150 ms; in the constructor, or
    // while hidden, it jumps straight there.
    const double target = open_ ? 0.0 : -0.25;
    gap_->setVisible(open_ && body_);
    if (body_) body_->setVisible(open_);
    turnTo(turn_, chevron_, turns_, target, animate, isVisible());
    turns_ = target;
}

bool DruRosterCategory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A release outside the header, after dragging away, is swallowed without toggling. The
        // position is relative to the header, so it is tested against the header's own rectangle.
        if (mouse->button() == Qt::LeftButton && header_->rect().contains(mouse->position().toPoint())) toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- DruRosterUnitTile -----------------------------------------------------------------------

DruRosterUnitTile::DruRosterUnitTile(const Selection& selection, Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), open_(inputs_.initiallyOpen) {
    setObjectName(QStringLiteral("druRosterUnitTile"));
    setProperty("selectionId", toQString(selection.id));
    setProperty("unitName", toQString(selection.name));
    auto* layout = column(this);

    header_ = new TileHeader([this] { toggle(); });
    header_->setObjectName(QStringLiteral("druTileHeader"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(10, 8, 6, 8);
    row->setSpacing(8);
    row->addWidget(druUnitHeadShot(inputs_.gameSystemId, selection), 0, Qt::AlignVCenter);
    auto* titles = new QWidget;
    auto* titleColumn = column(titles, {}, 2);
    auto* name = accordLabel(toQString(selection.name), DruType::name(15));
    name->setObjectName(QStringLiteral("druUnitName"));
    name->setWordWrap(true);
    titleColumn->addWidget(name);
    // A unit with no picks gets no second line, rather than an empty label that would still take
    // up spacing under the name.
    if (const std::string picks = druPicksLine(selection); !picks.empty()) {
        auto* line = accordLabel(DruType::caps(toQString(picks)), DruType::micro().withSize(10).withLetterSpacing(1.2));
        line->setObjectName(QStringLiteral("druPicks"));
        line->setWordWrap(true);
        titleColumn->addWidget(line);
    }
    row->addWidget(titles, 1);
    if (!inputs_.pointsText.isEmpty()) {
        auto* points = accordLabel(DruType::caps(inputs_.pointsText),
                                   DruType::micro(QColor::fromRgba(DruPalette::ink), 11.5, 700).withLetterSpacing(1.2));
        points->setObjectName(QStringLiteral("druCost"));
        row->addWidget(points);
    }
    for (const DruTileAction& action : inputs_.actions) {
        auto* b = new QToolButton(header_);
        b->setObjectName(QStringLiteral("druAction"));
        b->setAutoRaise(true);
        b->setToolTip(action.label);
        b->setMinimumSize(34, 34);
        // Action buttons can be reached with Tab but do not take focus when clicked, unlike the
        // toggle below, which takes it both ways.
        b->setFocusPolicy(Qt::TabFocus);
        b->setCursor(Qt::PointingHandCursor);
        AppIcons::attach(b, action.icon, [] { return QColor::fromRgba(DruPalette::mutedInk); }, action.label);
        // The filter is a child of the button it watches, so it is deleted along with it.
        b->installEventFilter(new EnterClicks(b));
        if (action.onTap) connect(b, &QToolButton::clicked, b, action.onTap);
        row->addWidget(b);
    }
    toggle_ = new QToolButton(header_);
    toggle_->setObjectName(QStringLiteral("unitTileToggle"));
    toggle_->setAutoRaise(true);
    toggle_->setCheckable(true);
    // Set before the toggled connection is made, so the starting state does not run the handler or
    // report a change through onToggle.
    toggle_->setChecked(open_);
    toggle_->setToolTip(QStringLiteral("Show or hide the datasheet"));
    toggle_->setFocusPolicy(Qt::StrongFocus);
    toggle_->setMinimumSize(30, 30);
    toggle_->installEventFilter(new EnterClicks(toggle_));
    chevron_ = new DruChevron(20, [] { return QColor::fromRgba(DruPalette::mutedInk); });
    // The chevron covers part of the button, so mouse events must pass through it for a click on
    // the arrow to reach the button.
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* chevronBox = new QVBoxLayout(toggle_);
    chevronBox->setContentsMargins(0, 0, 0, 0);
    chevronBox->addWidget(chevron_, 0, Qt::AlignCenter);
    row->addWidget(toggle_);
    layout->addWidget(header_);

    turn_ = chevronTurn(this, chevron_);
    // The button carries the flag, so a click, Space, Enter and a header tap all go one way.
    connect(toggle_, &QToolButton::toggled, this, [this](bool on) {
        // open_ follows the button's checked state. onToggle is called last, once the body and
        // chevron have been updated, so the callback sees a tile that is already in its new state.
        if (on == open_) return;
        open_ = on;
        applyOpen(true);
        if (inputs_.onToggle) inputs_.onToggle(open_);
    });
    applyOpen(false);
}

// Goes through the button instead of touching open_ directly: setChecked emits toggled, and the
// handler connected in the constructor does the rest.
void DruRosterUnitTile::toggle() { toggle_->setChecked(!open_); }

// The opened part is built the first time the tile is open, which is during construction when it
// starts open. After that it is kept, so closing only hides it, and inputs_.body is called at most
// once per tile. A long roster of closed tiles thus pays nothing for its datasheets.
void DruRosterUnitTile::applyOpen(bool animate) {
    if (open_ && !opened_) {
        opened_ = new QWidget(this);
        opened_->setObjectName(QStringLiteral("druTileOpened"));
        auto* layout = column(opened_);
        auto* divider = new DruBox(nullptr, {DruColors::hairline(0.24), Qt::transparent, 0});
        divider->setObjectName(QStringLiteral("druTileDivider"));
        divider->setFixedHeight(1);
        layout->addWidget(divider);
        bodyHost_ = new QWidget(opened_);
        bodyHost_->setObjectName(QStringLiteral("unitTileBody"));
        auto* bodyLayout = column(bodyHost_, QMargins(10, 8, 10, 10), 8);
        // Both the builder and its result are optional; with either missing, opening shows just
        // the divider and the empty padded host.
        if (inputs_.body)
            if (QWidget* body = inputs_.body(bodyHost_)) bodyLayout->addWidget(body);
        layout->addWidget(bodyHost_);
        // The cast relies on the constructor having installed a QVBoxLayout through column(). The
        // opened part is appended, which puts it below the header.
        static_cast<QVBoxLayout*>(this->layout())->addWidget(opened_);
    }
    if (opened_) opened_->setVisible(open_);
    // Unlike the category, the tile's chevron rests at 0.0 when closed and makes a half turn to
    // 0.5 when open.
    const double target = open_ ? 0.5 : 0.0;
    turnTo(turn_, chevron_, turns_, target, animate, isVisible());
    turns_ = target;
}

// ---- DruListTaps -----------------------------------------------------------------------------

DruListTaps::DruListTaps(std::string gameSystemId, Handler onKeyword)
    : gameSystemId_(std::move(gameSystemId)), onKeyword_(std::move(onKeyword)) {}

EditionReferenceSource DruListTaps::source() const { return EditionReferenceSource::forSystemId(gameSystemId_); }

// Returns an empty handler when the system has no reference source, and the fallback is not used
// in that case either, so callers must test the handler before calling it. Otherwise a tap first
// tries the term description and turns to the fallback only if none was shown. The handler
// captures copies, so it stays usable after this object is gone.
DruListTaps::Handler DruListTaps::keyword(QWidget* context) const {
    const EditionReferenceSource source = this->source();
    if (!source.isAvailable()) return {};
    QPointer<QWidget> caller(context);
    Handler fallback = onKeyword_;
    return [caller, source, fallback](const QString& keyword) {
        if (!caller) return;
        Future<bool> shown = GameTermDescription::show(caller, keyword, source);
        shown.onFinished([shown, caller, fallback, keyword] {
            // An error counts the same as no description, and hasError is tested first so that
            // result is read only from a successful future. The caller may have been closed or
            // hidden while the lookup ran, in which case the fallback must not open anything on
            // its behalf.
            const bool described = !shown.hasError() && shown.result();
            if (described || !caller || !caller->isVisible()) return;
            if (fallback) fallback(keyword);
        });
    };
}

// Differs from keyword in that the handler is never empty and has no fallback: the outcome of the
// lookup is dropped by detaching the future. A tap after the context widget is destroyed does
// nothing.
DruListTaps::Handler DruListTaps::term(QWidget* context) const {
    const EditionReferenceSource source = this->source();
    QPointer<QWidget> caller(context);
    return [caller, source](const QString& term) {
        if (caller) GameTermDescription::show(caller, term, source).detach();
    };
}

// ---- DruKeywordChips -------------------------------------------------------------------------

DruKeywordChips::DruKeywordChips(std::vector<QString> keywords, std::string gameSystemId, std::function<void(const QString&)> onTap,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("druUnitKeywords"));
    // With no keywords the widget stays without a layout and chips_ stays empty.
    if (keywords.empty()) return;
    auto* flow = new FlowLayout(this, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& keyword : keywords) {
        std::function<void()> tap;
        // Each chip captures its own keyword, and without onTap it receives an empty callback
        // rather than one that would call an empty function.
        if (onTap) tap = [onTap, keyword] { onTap(keyword); };
        auto* chip = new DruChip(keyword, QColor::fromRgba(DruPalette::ink), std::move(tap), keyword, gameSystemId);
        chips_.push_back(chip);
        flow->addWidget(chip);
    }
}

// ---- DruForceRules ---------------------------------------------------------------------------

QString DruForceRules::subtitleFor(const ArmyList& list, const Selection& host) {
    // Joins the game's word for a subfaction and the chosen names with middle dots. With children
    // A and B the result is the term, then A, then B; with no children the names are replaced by
    // "None chosen".
    const GameProfile profile = GameProfiles::forSystemId(list.gameSystemId);
    QStringList chosen;
    for (const std::string& name : druChildNames(host)) chosen << toQString(name);
    return toQString(std::string(profile.subfactionTerm)) + QStringLiteral(" \u00B7 ") +
           (chosen.isEmpty() ? QStringLiteral("None chosen") : chosen.join(QStringLiteral(" \u00B7 ")));
}

DruForceRules::DruForceRules(const ArmyList& list, const Selection& host, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("druForceRules"));
    const std::string& systemId = list.gameSystemId;
    const GameProfile profile = GameProfiles::forSystemId(systemId);
    const ReferenceTerms terms{profile};
    const std::string faction = druListFaction(list);
    // This local ends with the constructor, while the handlers taken from it live on in the
    // sections; that works because they copy the source and guard this widget.
    const DruListTaps taps(systemId);
    auto* layout = column(this);

    DruFactionBanner::Options banner;
    banner.subtitle = subtitleFor(list, host);
    banner.margin = QMargins(0, 4, 0, 4);
    layout->addWidget(new DruFactionBanner(systemId, toQString(faction), banner));

    DruSection::Options open;
    open.initiallyOpen = true;
    open.margin = QMargins(0, 10, 0, 2);
    // The host's own rules come first, under the game's name for faction rules, followed by one
    // section for each child that has profiles. Missing and empty profiles are treated alike: no
    // section is made.
    if (host.profiles && !host.profiles->empty()) {
        auto* section = new DruSection(toQString(terms.factionRules()), {profilesRow(*host.profiles, systemId, faction, taps.term(this))},
                                       open);
        section->setProperty("rulesOf", toQString(host.name));
        layout->addWidget(section);
    }
    const auto& children = host.children();
    for (const auto& child : children) {
        if (!child->profiles || child->profiles->empty()) continue;
        // One chosen option is "the" subfaction; with several each goes by its own name.
        const QString title = children.size() < 2 ? toQString(std::string(profile.subfactionTerm)) : toQString(child->name);
        auto* section = new DruSection(title, {profilesRow(*child->profiles, systemId, faction, taps.term(this))}, open);
        // The property holds the child's name even when the title is the general term, so a
        // section can be matched to its source either way.
        section->setProperty("rulesOf", toQString(child->name));
        layout->addWidget(section);
    }
}

}  // namespace tallyhorn
