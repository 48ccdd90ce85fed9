/*
 * Turns one side's army list and its reference data into the widget tree of the roster view, and
 * later patches parts of that tree in place. A build fills the content widget from top to bottom
 * and records there which card, badge, tile and closed body stands for which list item. The redraw
 * methods work from those records and answer false when a change needs a whole rebuild. A builder
 * lives for one call, so click handlers hold the panel, ids and tile references, and look the
 * selection up again when they run. Kills, usage marks and most expansion flags are read from the
 * host's view state, which is why they survive a rebuild.
 */
#include "ui/view/roster_panel_builder.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <map>

#include "app/shell/edit_pipeline.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_document.h"
#include "app/util/qt_text.h"
#include "app/view/roster_view_state.h"
#include "core/drumvale/roster/dru_roster_reading.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/installed_system_key.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "core/rules/visible_rules.h"
#include "core/structure/keyword_display.h"
#include "core/structure/list_freezing.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "core/view/profile_grouping.h"
#include "core/view/roster_panel_model.h"
#include "ui/base/navigation_service.h"
#include "ui/drumvale/dru_list_accord.h"
#include "ui/drumvale/kit/dru_profiles.h"
#include "ui/drumvale/style/dru_game_screen.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/games/primary_mission_matchup.h"
#include "ui/reference/keyword_chip.h"
#include "ui/reference/reference_panes.h"
#include "ui/reference/reference_rich_label.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/theme/theme_roles.h"
#include "ui/unit_editor/subfaction_host_tiles.h"
#include "ui/view/fitting_label.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/generic_profile_list.h"
#include "ui/widgets/points_unit.h"
#include "ui/widgets/ui_utils.h"
#include "ui/widgets/wrap_label.h"
#include "ui/widgets/wrap_tool_button.h"

namespace tallyhorn {

namespace {

QString rosterPanelQ(const std::string& s) { return toQString(s); }

// Data texts never reach Qt's rich-text detection: names and values are plain. Opening a tile
// lays the panel out several times: the label keeps its heights between those passes.
QLabel* plainLabel(const std::string& text, QWidget* parent, double size = 13, int weight = QFont::Normal, bool muted = false) {
    // The cast gives both branches of the conditional the type QLabel*. The muted variant is
    // chosen here, at creation, because it is a class of its own and not a style applied
    // afterwards.
    QLabel* label = muted ? static_cast<QLabel*>(new MutedFittingLabel(rosterPanelQ(text), parent))
                          : new FittingLabel(rosterPanelQ(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TextStyle::apply(label, size, weight);
    return label;
}

// Marked-up data text: every run escaped, then styled. Text without marks is drawn as plain
// text: a rich-text label lays out a document of its own at every measure, and a tile's value
// cells are dozens of them.
QLabel* richLabel(const std::string& text, QWidget* parent, double size = 13) {
    const QString raw = rosterPanelQ(text);
    const QString html = UIUtils::ruleDialogHtml(raw);
    // Text counts as marked when the rule HTML differs from the same text merely escaped; an equal
    // result means nothing was styled, and the raw string goes to the cheaper plain label. Empty
    // text takes the rich branch without that comparison.
    const bool marked = raw.isEmpty() || html != raw.toHtmlEscaped();
    // Marked text lays its document out once per width, shared by every label of the text.
    QLabel* label = marked ? static_cast<QLabel*>(new ReferenceRichLabel(html, parent)) : new FittingLabel(raw, parent);
    // The format has to match the string the label was given above: the HTML for marked text, the
    // raw text otherwise. Mixed up, a plain label would show tags and escapes, and a rich one
    // would read raw data as markup.
    label->setTextFormat(marked ? Qt::RichText : Qt::PlainText);
    label->setWordWrap(true);
    TextStyle::apply(label, size);
    return label;
}

// Painted rather than styled: a style sheet per tile would re-polish hundreds of widgets on
// every rebuild.
class Fill : public QFrame {
public:
    Fill(QColor fill, QColor border, QWidget* parent = nullptr) : QFrame(parent), fill_(fill), border_(border) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A border with zero alpha, such as Qt::transparent, means no outline at all, so callers
        // that want a bare fill pass that colour.
        painter.setPen(border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
        painter.setBrush(fill_);
        // A pen one pixel wide is centred on its path, so the path is moved in by half a pixel to
        // keep the outline inside the widget. For a row 100 wide the path runs from 0.5 to 99.5
        // and the stroke covers 0 to 100; without the inset half of it would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    QColor fill_, border_;
};

// The colours of the panel's own section cards: the user's theme, or the companion game's fixed
// dark look for a Drumvale list.
struct SectionInk {
    // Both looks in of() fill these fields by position, and they share one type. A colour added or
    // moved here must be added or moved at the same place in both lists, because a mismatch still
    // compiles and merely paints the wrong colour.
    QColor cardBackground, cardBorder, itemBackground, itemBorder, boxBackground, primaryText, mutedText, darkText, shadow,
        badgeBackground, badgeText;

    static SectionInk of(bool drumvale) {
        if (!drumvale)
            return {AppColors::cardBackground(),          AppColors::cardBorder(),  AppColors::secondaryCardBackground(),
                    AppColors::secondaryCardBorder(),     AppColors::secondaryBackground(), AppColors::primaryText(),
                    AppColors::mutedText(),               AppColors::darkText(),    AppColors::shadowColor(),
                    QColor(0xE0, 0xE0, 0xE0),             QColor(Qt::black)};
        // One blue-green tone at a given opacity, so the borders are tinted by whatever lies under
        // them. The card border uses 0.24 and the item border 0.14, which makes the inner boxes
        // read fainter than the card around them.
        auto hairline = [](double alpha) {
            QColor c(0x5F, 0xD4, 0xE0);
            c.setAlphaF(alpha);
            return c;
        };
        return {QColor(0x0A, 0x12, 0x1B), hairline(0.24),           QColor(0x11, 0x1B, 0x27), hairline(0.14),
                QColor(0x11, 0x1B, 0x27), QColor(0xE6, 0xF4, 0xF7), QColor(0x6F, 0x8C, 0x96), QColor(0xA9, 0xC8, 0xD1),
                QColor(Qt::transparent), QColor(0x06, 0x0D, 0x14), QColor(0xE6, 0xF4, 0xF7)};
    }
};

// The companion game's full-page background.
const QColor kDruPage(0x06, 0x0D, 0x14);

// A label that paints its own rounded pill and centred text but keeps QLabel's text and size
// handling. A new value therefore needs no more than setText, which is how redrawCategoryPoints
// updates a category's badge without touching the layout around it.
class BadgeLabel : public QLabel {
public:
    BadgeLabel(const QString& text, QColor background, QColor ink, QWidget* parent)
        : QLabel(text, parent), background_(background), ink_(ink) {
        // The ink it draws is its text colour too, for whatever reads the label's colours.
        setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(ink_.name(QColor::HexArgb)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        painter.setPen(ink_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor background_, ink_;
};

QLabel* badge(const QString& text, QWidget* parent, bool drumvale = false) {
    const SectionInk ink = SectionInk::of(drumvale);
    auto* label = new BadgeLabel(text, ink.badgeBackground, ink.badgeText, parent);
    label->setObjectName(QStringLiteral("pointsBadge"));
    label->setTextFormat(Qt::PlainText);
    // The margins widen the size hint so that the pill stands clear of its text. Painting ignores
    // them and centres the text in the full rectangle, so uneven margins would not shift the text.
    label->setContentsMargins(6, 1, 6, 1);
    TextStyle::apply(label, 11, QFont::DemiBold);
    return label;
}

QToolButton* rosterPanelIconButton(const QString& objectName, const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // Tab reaches the button but a click does not move the focus to it, so using a tile's button
    // with the mouse leaves the keyboard focus on the row where it was.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// A small icon of the bundled set; nothing drawn when the set lacks it.
QLabel* iconLabel(const QString& name, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The parent must not be null when the icon exists: its pixel ratio decides the resolution of
    // the pixmap, so the icon stays sharp on a scaled screen. The icon's side is 18 for each
    // caller.
    if (AppIcons::has(name)) label->setPixmap(AppIcons::pixmap(name, colour, 18, parent->devicePixelRatioF()));
    return label;
}

// A rounded box in the card item ("item") or the plain box ("plain") background.
QWidget* box(QWidget* parent, QVBoxLayout*& layout, const char* kind, bool drumvale = false) {
    const SectionInk ink = SectionInk::of(drumvale);
    // The kind is compared as text through a string_view, because comparing the bare pointer would
    // compare addresses. A kind other than "item" gets the plain box. The new layout is handed
    // back through the reference parameter for the caller to fill.
    auto* w = new Fill(std::string_view(kind) == "item" ? ink.itemBackground : ink.boxBackground, Qt::transparent, parent);
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    return w;
}

// A value cell: one line per "■" part, each marked "*" when modifiers changed it.
QWidget* valueCell(const std::string& value, bool modified, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Each line becomes its own rich label, so one marked part does not turn the unmarked parts of
    // the same value into rich text.
    for (const auto& line : ProfileTableModel::valueLines(value, modified)) layout->addWidget(richLabel(line, cell, 12));
    return cell;
}

// The column header and each row of values are separate grids that know nothing of each other.
// They line up because the same column names give the same stretch factors in both, so a table's
// header and its rows have to go through this function.
void setStretches(QGridLayout* grid, const std::vector<std::string>& columns) {
    const std::vector<int> stretches = ProfileTableModel::columnStretches(columns);
    for (std::size_t i = 0; i < stretches.size(); ++i) grid->setColumnStretch(static_cast<int>(i), stretches[i]);
}

// A sheet's content under its title.
QWidget* sheetContent(const QString& objectName, const QString& titleText, QVBoxLayout*& layout) {
    // The content starts without a parent: the caller adds its own rows to the returned layout and
    // passes the widget to BottomSheet::open.
    auto* content = new QWidget();
    content->setObjectName(objectName);
    layout = new QVBoxLayout(content);
    auto* title = new QLabel(titleText, content);
    TextStyle::apply(title, 16, QFont::Bold);
    layout->addWidget(title);
    return content;
}

// Enter and Return on the tile's toggle expand or collapse it, as a click does.
class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
                if (auto* b = qobject_cast<QAbstractButton*>(watched)) b->click();
                // The key press is consumed after the click, so it goes neither to the toggle's
                // own key handling nor on to the row around it. Other keys fall through to the
                // false below and are handled as usual.
                return true;
            }
        }
        return false;
    }
};

}  // namespace

// For a layout whose height depends on its width, QWidget's own hint would also work out the
// height at the hinted width, a further pass over the whole page. This answers with the layout's
// plain hint plus the widget's margins, and leaves other cases to QWidget.
QSize RosterPanelBuilder::Content::sizeHint() const {
    QLayout* l = layout();
    if (!l || !l->hasHeightForWidth()) return QWidget::sizeHint();
    const QMargins m = contentsMargins();
    return l->sizeHint() + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void RosterPanelBuilder::Content::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Wrapped text changes its height with the width, so a mere change of height is not reported.
    // When a tile opens and the page grows from 600 by 900 to 600 by 1200, nothing is called;
    // going from 600 to 640 wide calls back. The callback is optional.
    if (widthChanged && event->oldSize().width() != event->size().width()) widthChanged();
}

RosterPanelBuilder::Content* RosterPanelBuilder::newContent(bool drumvale) {
    auto* content = new Content();
    content->setObjectName(QStringLiteral("rosterPanelContent"));
    if (drumvale) {
        // A Drumvale list sits on the companion game's page, in its light-on-dark text.
        const SectionInk ink = SectionInk::of(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, kDruPage);
        palette.setColor(QPalette::WindowText, ink.primaryText);
        palette.setColor(QPalette::Text, ink.primaryText);
        palette.setColor(QPalette::ButtonText, ink.primaryText);
        content->setPalette(palette);
        // A child widget does not paint its palette's window colour by itself. Without this flag
        // the page would keep the surrounding background behind the light text set above.
        content->setAutoFillBackground(true);
        content->setProperty("drumvalePage", true);
    }
    return content;
}

QWidget* RosterPanelBuilder::scrolled(Content* content, bool drumvale) {
    // Under the companion game's marker its section labels, tips and term dialogs take its look.
    return drumvale ? new DruGameScreen(content) : static_cast<QWidget*>(content);
}

BottomSheet* RosterPanelBuilder::openKillMenu(RosterPanel& panel, const RosterPanelModel::KillDecision& decision) {
    QVBoxLayout* l = nullptr;
    QWidget* content = sheetContent(QStringLiteral("killMenu"), QStringLiteral("Kill which unit?"), l);
    // The sheet is opened before its buttons exist because their handlers capture the sheet to
    // dismiss it. The rows are then added to content that is already in place.
    BottomSheet* sheet = BottomSheet::open(content, panel.window());
    // The sheet hangs on the window and not on the panel, so the panel can go while the sheet is
    // open. The guarded pointer turns a later tap into a plain dismissal in that case.
    QPointer<RosterPanel> self(&panel);
    for (std::size_t i = 0; i < decision.ids.size(); ++i) {
        auto* b = new QPushButton(QStringLiteral("Kill ") + rosterPanelQ(decision.names[i]), content);
        b->setObjectName(QStringLiteral("killMember"));
        b->setFlat(true);
        // The ids and names run in parallel and must be equally long. They are copied for the
        // handler since the decision belongs to the caller and need not outlive this call, while
        // the buttons wait for a tap.
        const std::string id = decision.ids[i], name = decision.names[i];
        QObject::connect(b, &QPushButton::clicked, b, [self, sheet, id, name] {
            sheet->dismiss();
            if (self) self->killUnit(id, name);
        });
        l->addWidget(b);
    }
    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::HLine);
    l->addWidget(line);
    auto* all = new QPushButton(QStringLiteral("Kill all"), content);
    all->setObjectName(QStringLiteral("killAll"));
    all->setFlat(true);
    TextStyle::apply(all, 14, QFont::Bold);
    const auto ids = decision.ids;
    const auto names = decision.names;
    QObject::connect(all, &QPushButton::clicked, all, [self, sheet, ids, names] {
        sheet->dismiss();
        if (self) self->killAll(ids, names);
    });
    l->addWidget(all);
    return sheet;
}

BottomSheet* RosterPanelBuilder::openStratagemUseSheet(RosterPanel& panel, const std::string& name, std::int64_t cost,
                                                       std::int64_t available, bool isOpponent) {
    QVBoxLayout* l = nullptr;
    QWidget* content = sheetContent(QStringLiteral("stratagemUseSheet"), QStringLiteral("Use stratagem"), l);
    l->addWidget(plainLabel(name, content, 14, QFont::DemiBold));
    auto* costLine = plainLabel(StratagemText::useSheetCostLine(cost, available, isOpponent), content);
    costLine->setObjectName(QStringLiteral("stratagemCostLine"));
    l->addWidget(costLine);
    // A shortage adds a warning but does not disable the confirm button; the label made from the
    // same two numbers says what confirming means. The player can go ahead either way.
    if (StratagemText::notEnoughCp(cost, available)) {
        auto* warn = new QLabel(QStringLiteral("Not enough CP"), content);
        warn->setObjectName(QStringLiteral("notEnoughCp"));
        warn->setStyleSheet(QStringLiteral("color: orange;"));
        l->addWidget(warn);
    }
    auto* confirm = new QPushButton(rosterPanelQ(StratagemText::confirmLabel(cost, available)), content);
    confirm->setObjectName(QStringLiteral("stratagemConfirm"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setObjectName(QStringLiteral("stratagemCancel"));
    l->addWidget(confirm);
    l->addWidget(cancel);
    BottomSheet* sheet = BottomSheet::open(content, panel.window());
    // The answer travels as the value the sheet is dismissed with: true for confirm, false for
    // cancel. This function changes nothing on the panel itself and spends no points; whoever
    // opened the sheet acts on the answer.
    QObject::connect(confirm, &QPushButton::clicked, sheet, [sheet] { sheet->dismiss(true); });
    QObject::connect(cancel, &QPushButton::clicked, sheet, [sheet] { sheet->dismiss(false); });
    return sheet;
}

RosterPanelBuilder::RosterPanelBuilder(RosterPanel& panel, Content* content)
    : p_(panel), in_(panel.inputs_), content_(content) {
    // A plain pointer to a list that the panel's inputs or document own. It serves this call only,
    // so handlers connected below must not capture it or the builder; they go through the panel.
    list_ = panel.shownList().get();
    pipeline_ = panel.pipeline();
    state_ = panel.rulesState();
    // Asked once per build, not per tile.
    dru_ = list_ && druStyled(list_->gameSystemId);
    hasReference_ = panel.hasReference();
}

void RosterPanelBuilder::build() {
    // The content must be fresh: a widget takes one layout, so a second build into the same
    // content would not install its own. The order of the lines below is the order of the sections
    // on the page.
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    if (in_.isOpponent && in_.onClearOpponentList) layout->addWidget(clearOpponentButton());
    if (QWidget* mission = primaryMissionSection()) layout->addWidget(mission);
    // Each of these three cards is remembered in the content as it is made. redrawListCards later
    // compares those pointers with the same has... tests to see whether the cards can be swapped
    // one for one.
    if (hasListNotes()) layout->addWidget(content_->notesCard = listNotes());
    if (hasListCounters()) layout->addWidget(content_->countersCard = listCounters());
    if (hasFrozenNotice()) layout->addWidget(content_->frozenCard = frozenNotice());
    if (QWidget* rules = forceOptionsRules()) layout->addWidget(rules);
    const RosterReferenceData& ref = p_.side().reference;
    // Without a detachment name the army rules, detachment rules and stratagems are all left out,
    // even if the reference holds some. The generic stratagems below do not depend on a detachment
    // and are drawn regardless.
    if (ref.detachmentName && !ref.detachmentName->empty()) {
        if (!ref.armyRules.empty()) layout->addWidget(armyRulesSection(ref.armyRules));
        // With no bundle or one, the merged lists are drawn as unlabelled sections. With two or
        // more, every detachment gets a header and its own sections: bundles A and B give header
        // A, its rules and stratagems, then header B and its own. The bundle's name also goes into
        // the section keys, so the sections of A and B fold independently.
        if (ref.detachmentBundles.size() < 2) {
            if (!ref.detachmentRules.empty()) layout->addWidget(detachmentRulesSection(ref.detachmentRules, {}));
            if (!ref.stratagems.empty()) layout->addWidget(stratagemsSection(ref.stratagems, {}, false));
        } else {
            for (const auto& bundle : ref.detachmentBundles) {
                layout->addWidget(detachmentHeader(bundle.name));
                if (!bundle.rules.empty()) layout->addWidget(detachmentRulesSection(bundle.rules, bundle.name));
                if (!bundle.stratagems.empty()) layout->addWidget(stratagemsSection(bundle.stratagems, bundle.name, false));
            }
        }
    }
    if (!ref.genericStratagems.empty()) layout->addWidget(stratagemsSection(ref.genericStratagems, {}, true));
    if (list_) unitArea(layout);
    // The stretch takes up spare height, so a short list stays at the top of the page instead of
    // having its cards spread apart.
    layout->addStretch(1);
}

// An optional that holds an empty map counts as no notes, and the counters are treated alike.
// Build and redrawListCards must ask the same tests, or a redraw would look for cards that the
// build left out.
bool RosterPanelBuilder::hasListNotes() const { return list_ && list_->notes && list_->notes->size() > 0; }
bool RosterPanelBuilder::hasListCounters() const { return list_ && list_->counters && list_->counters->size() > 0; }
bool RosterPanelBuilder::hasFrozenNotice() const { return list_ && list_->isFrozen() && !in_.isProfileView; }
// Decides in profileTable between column tables and the generic profile list. Without a list the
// empty system id is looked up, so the call is valid even when no army is shown.
bool RosterPanelBuilder::isWh40k() const {
    return GameProfiles::forSystemId(list_ ? list_->gameSystemId : std::string()).gameKey == "wh40k";
}

bool RosterPanelBuilder::redrawListCards() {
    // A null card pointer equal to a true test means a card has to appear; a present card with a
    // false test means one has to go. If the last note is deleted, isNull is false and
    // hasListNotes is false, they are equal, and the answer is false. Swapping a row can do
    // neither, so nothing is touched then.
    if (content_->notesCard.isNull() == hasListNotes() || content_->countersCard.isNull() == hasListCounters() ||
        content_->frozenCard.isNull() == hasFrozenNotice())
        return false;
    // The pointer is moved to the new card before the swap, with the old one kept aside. If the
    // swap fails, replaceRow deletes the new card and the guarded pointer falls back to null
    // instead of dangling.
    const auto redraw = [this](QPointer<QWidget>& card, QWidget* fresh) {
        QWidget* old = card;
        card = fresh;
        return replaceRow(old, fresh);
    };
    if (content_->notesCard && !redraw(content_->notesCard, listNotes())) return false;
    if (content_->countersCard && !redraw(content_->countersCard, listCounters())) return false;
    if (content_->frozenCard && !redraw(content_->frozenCard, frozenNotice())) return false;
    return true;
}

bool RosterPanelBuilder::showsSameCategories() {
    // A Drumvale build records no categories, so there is nothing to compare and the answer is
    // false.
    if (!list_ || dru()) return false;
    categories_ = displayCategories();
    const auto now = RosterPanelModel::shownCategories(*list_, categories_, side().killedUnitIds);
    std::vector<std::pair<std::size_t, std::string>> built;
    for (const auto& record : content_->categories) built.emplace_back(record.force, record.category.id);
    // The comparison is of ordered pairs of force index and category id, so a category that is
    // new, gone, moved or in another force makes it fail. With (0, a) and (0, b) built, a list
    // that now shows just (0, a) needs a rebuild.
    return now == built;
}

CombinedSelection RosterPanelBuilder::combinedOf(const Selection& s) const {
    // The match is by address, not by id, because a merged selection made for a tile can resemble
    // one of its members. The result is the owning pointer, and null marks an ordinary unit that
    // the list itself holds.
    for (const auto& c : content_->keepAlive)
        if (c.get() == &s) return c;
    return nullptr;
}

// The reference carries shared ownership of a merged selection. A handler that holds it can
// therefore still resolve its tile after redrawUnits has dropped that selection from keepAlive.
RosterPanel::TileRef RosterPanelBuilder::refTo(const Selection& s) const { return {s.id, combinedOf(s)}; }

std::vector<const Selection*> RosterPanelBuilder::membersOfTile(const Selection& s) const {
    if (state().grouping.isCombined(s)) return state().grouping.membersOf(s);
    // An ordinary unit is its own single member, so callers can treat single and combined tiles
    // alike. The order matters: redrawUnits compares it with the current order of the members.
    return {&s};
}

CostNames RosterPanelBuilder::costNames() const { return RosterPanelModel::costNames(state_, *list_); }

QString RosterPanelBuilder::pointsBadgeText(std::int64_t points) const {
    // The build and redrawCategoryPoints both format through here. The redraw skips a badge whose
    // text is unchanged, which works because an equal number gives an equal string in both places.
    return QString::number(points) + QStringLiteral(" ") + pointsUnitOf(state_ ? state_->gameSystem() : nullptr);
}

CollapsibleCard* RosterPanelBuilder::card(const QString& title, const std::string& storageKey, bool fallback, QWidget* parent) {
    // With a storage key the open state is read from the view state and each change is written
    // back under the same key. Without one the card starts at the fallback and nothing is
    // remembered here: the army rules save their flag themselves, while notes and counters open
    // again on the next build.
    const bool expanded = storageKey.empty() ? fallback : state().isExpanded(storageKey, fallback);
    auto* c = new CollapsibleCard(title, expanded, parent);
    c->setProperty("storageKey", rosterPanelQ(storageKey));
    if (!storageKey.empty()) {
        // The handler keeps the host's state object, not the builder's reference to it, because
        // the state outlives rebuilds and the builder does not.
        RosterViewState* st = in_.state;
        QObject::connect(c, &CollapsibleCard::expandedChanged, c, [st, storageKey](bool e) { st->setExpanded(storageKey, e); });
    }
    return c;
}

QWidget* RosterPanelBuilder::clearOpponentButton() {
    auto* b = new QPushButton(QStringLiteral("Clear Opponent List"), content_);
    b->setObjectName(QStringLiteral("clearOpponentButton"));
    // An opaque red that carries white text at 4.5:1 on any page (a translucent one came out
    // 3.1:1 over a light page).
    const QColor red(0xC6, 0x28, 0x28);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 8px; border-radius: 6px; }")
                         .arg(AppTheme::css(red)));
    b->setEnabled(!in_.isLocked);
    RosterPanel* panel = &p_;
    auto clear = in_.onClearOpponentList;
    // Clearing takes time and the panel may be gone when it ends, so this flag, shared with the
    // panel, is read after the wait and before the panel is touched.
    std::shared_ptr<bool> alive = p_.alive_;
    QObject::connect(b, &QPushButton::clicked, b, [panel, clear, alive] {
        // The coroutine captures nothing and gets what it needs as parameters. Parameters are
        // copied into the coroutine's frame, whereas the lambda object is a temporary that dies at
        // the end of this statement, so captures would be gone when the coroutine resumes after
        // co_await.
        [](RosterPanel* panel, std::function<Future<void>()> clear, std::shared_ptr<bool> alive) -> Future<void> {
            co_await clear();
            if (*alive) panel->rebuild();
        }(panel, clear, alive)
            .detach();
    });
    return b;
}

// Needs hasListNotes to have answered true, as the optional is read without a check. Title and
// text are user data and go through plain labels.
QWidget* RosterPanelBuilder::listNotes() {
    auto* c = card(QStringLiteral("Notes"), {}, true, content_);
    c->setObjectName(QStringLiteral("listNotesCard"));
    for (const auto& [title, text] : *list_->notes) {
        QVBoxLayout* l = nullptr;
        QWidget* b = box(c, l, "item", dru());
        l->addWidget(plainLabel(title, b, 13, QFont::Bold));
        l->addWidget(plainLabel(text, b));
        c->body()->addWidget(b);
    }
    return c;
}

QWidget* RosterPanelBuilder::counterRow(const std::string& name, std::int64_t value, const std::optional<std::string>& from,
                                       std::function<void(int)> change, QWidget* parent) {
    // The row shows the value it was built with and does not update itself. The buttons only pass
    // a step of -1 or +1 to the callback, which owns limits, saving and redrawing; the new number
    // appears when the row is built again.
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("counterRow"));
    row->setProperty("counterName", rosterPanelQ(name));
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(0, 0, 0, 0);
    auto* h = new QHBoxLayout;
    h->addWidget(plainLabel(name, row), 1);
    auto* minus = rosterPanelIconButton(QStringLiteral("counterMinus"), QStringLiteral("-"), QStringLiteral("Decrease"), row);
    auto* valueLabel = new QLabel(QString::number(value), row);
    valueLabel->setObjectName(QStringLiteral("counterValue"));
    auto* plus = rosterPanelIconButton(QStringLiteral("counterPlus"), QStringLiteral("+"), QStringLiteral("Increase"), row);
    h->addWidget(minus);
    h->addWidget(valueLabel);
    h->addWidget(plus);
    v->addLayout(h);
    // The source line is added just when the counter comes from somewhere other than the tile's
    // own name suggests, that is, when the caller supplies one. The list's own counters pass none.
    if (from) {
        auto* f = plainLabel("From: " + *from, row, 11);
        f->setObjectName(QStringLiteral("counterFrom"));
        v->addWidget(f);
    }
    QObject::connect(minus, &QToolButton::clicked, row, [change] { change(-1); });
    QObject::connect(plus, &QToolButton::clicked, row, [change] { change(+1); });
    return row;
}

QWidget* RosterPanelBuilder::listCounters() {
    auto* c = card(QStringLiteral("Counters"), {}, true, content_);
    c->setObjectName(QStringLiteral("listCountersCard"));
    RosterPanel* panel = &p_;
    for (const auto& [name, value] : *list_->counters) {
        // The handler owns a copy of the name, since the loop variable refers into the list's
        // counter map, which may change before a button is pressed. The null tile in the call
        // stands for the list itself.
        const std::string key = name;
        c->body()->addWidget(counterRow(name, value, std::nullopt, [panel, key](int d) { panel->changeCounter(nullptr, key, d); }, c));
    }
    return c;
}

QWidget* RosterPanelBuilder::primaryMissionSection() {
    const auto& mine = in_.playerDisposition;
    const auto& theirs = in_.opponentDisposition;
    // Both dispositions are required, and they are checked before the load is asked for, because
    // asking is what starts it. A list without a matchup therefore triggers no loading.
    if (!mine || mine->empty() || !theirs || theirs->empty()) return nullptr;
    const Future<PrimaryMissionData>& load = p_.primaryMissionLoad();
    // Nothing is shown while the data is on its way or after a failed load. The panel rebuilds
    // when the missions arrive, and this method then gets past this line.
    if (!load.isReady() || load.hasError()) return nullptr;
    const auto shown = RosterPanelModel::shownPrimaryMission(load.result(), mine, theirs, in_.isOpponent);
    if (!shown) return nullptr;
    auto* c = card(QStringLiteral("Primary Mission"), "primary_mission_section_" + in_.sideKey, true, content_);
    c->setObjectName(QStringLiteral("primaryMissionSection"));
    const QString label = QString::fromStdString(shown->label);
    // The matchup widget has one place per side. The player's panel fills the first mission and
    // label, the opponent's the second, and the other side's places stay empty.
    auto* matchup = in_.isOpponent ? new PrimaryMissionMatchup(std::nullopt, shown->mission, std::nullopt, label)
                                   : new PrimaryMissionMatchup(shown->mission, std::nullopt, label, std::nullopt);
    c->body()->addWidget(matchup);
    return c;
}

QWidget* RosterPanelBuilder::frozenNotice() {
    auto* row = new QWidget(content_);
    row->setObjectName(QStringLiteral("frozenNotice"));
    auto* h = new QHBoxLayout(row);
    h->addWidget(iconLabel(QStringLiteral("snowflake"), AppColors::mutedText(), row));
    auto* text = plainLabel(ListFreezeService::label(list_->frozenAt) +
                                ". Units and points stay as they were. Rules and stratagems show the current reference data.",
                            row, 12, QFont::Normal, true);
    text->setProperty("muted", true);
    h->addWidget(text, 1);
    return row;
}

// Three outcomes: no list or nothing to show gives null, a Drumvale list with a host selection
// gets its own widget, and other games get the shared section if it applies to the list. Callers
// have to check for null.
QWidget* RosterPanelBuilder::forceOptionsRules() {
    if (!list_) return nullptr;
    if (dru()) {
        const Selection* host = SubfactionHostRulesSection::hostOf(*list_);
        return host ? new DruForceRules(*list_, *host, content_) : nullptr;
    }
    return SubfactionHostRulesSection::appliesTo(*list_) ? new SubfactionHostRulesSection(*list_, content_) : nullptr;
}

QWidget* RosterPanelBuilder::detachmentHeader(const std::string& name) {
    auto* row = new QWidget(content_);
    row->setObjectName(QStringLiteral("detachmentGroupHeader"));
    auto* h = new QHBoxLayout(row);
    h->addWidget(iconLabel(QStringLiteral("shield-outline"), AppColors::primaryText(), row));
    h->addWidget(plainLabel(name, row, 14, QFont::Bold), 1);
    return row;
}

// Shared by army and detachment rules, which have an id and a name in common. The expansion map
// must be one that lives in the host's state, as its address is kept by the card's handler. The
// key prefix keeps an army rule and a detachment rule with equal ids apart in the storageKey
// property.
template <class RuleT>
QWidget* RosterPanelBuilder::ruleCard(const RuleT& rule, const std::string& text, const char* keyPrefix,
                                     std::map<std::string, bool>& expansion, QWidget* parent) {
    // Looked up with find so that drawing does not add entries: a rule that was never opened has
    // none and starts collapsed.
    auto it = expansion.find(rule.id);
    auto* c = new CollapsibleCard(rosterPanelQ(TextUtils::cleanTextForDisplay(rule.name)), it != expansion.end() && it->second, parent);
    c->setObjectName(QStringLiteral("ruleCard"));
    c->setProperty("storageKey", rosterPanelQ(keyPrefix + rule.id));
    if (!text.empty()) c->body()->addWidget(richLabel(text, c, 14));
    std::map<std::string, bool>* map = &expansion;
    RosterPanel* panel = &p_;
    const std::string id = rule.id;
    QObject::connect(c, &CollapsibleCard::expandedChanged, c, [map, id, panel](bool e) {
        (*map)[id] = e;
        panel->refreshOverlay();
    });
    return c;
}

QWidget* RosterPanelBuilder::armyRulesSection(const std::vector<ArmyRule>& rules) {
    auto* c = card(QStringLiteral("Army Rules"), {}, p_.armyRulesExpanded_, content_);
    c->setObjectName(QStringLiteral("armyRulesSection"));
    RosterPanel* panel = &p_;
    // The flag lives in the panel and not in the view state, so the section stays as the player
    // left it across rebuilds but opens again in a new panel. card() got an empty key and stores
    // nothing of its own.
    QObject::connect(c, &CollapsibleCard::expandedChanged, c, [panel](bool e) { panel->armyRulesExpanded_ = e; });
    for (const auto& r : rules) c->body()->addWidget(ruleCard(r, r.description, "army_rule_", state().expandedArmyRules, c));
    return c;
}

QWidget* RosterPanelBuilder::detachmentRulesSection(const std::vector<DetachmentRule>& rules, const std::string& label) {
    const std::string key = RosterPanelModel::detachmentRulesKey(label, in_.sideKey);
    CollapsibleCard* c;
    // The single unlabelled section is remembered by the panel's flag. Labelled sections go
    // through card() with a key that holds the detachment's name, so that folding one of two
    // detachments leaves the other open.
    if (label.empty()) {
        c = new CollapsibleCard(QStringLiteral("Detachment Rules"), p_.detachmentRulesExpanded_, content_);
        RosterPanel* panel = &p_;
        QObject::connect(c, &CollapsibleCard::expandedChanged, c, [panel](bool e) { panel->detachmentRulesExpanded_ = e; });
        c->setProperty("storageKey", rosterPanelQ(key));
    } else {
        c = card(QStringLiteral("Detachment Rules"), key, true, content_);
    }
    c->setObjectName(QStringLiteral("detachmentRulesSection"));
    for (const auto& r : rules)
        c->body()->addWidget(ruleCard(r, r.description, "detachment_rule_", state().expandedDetachmentRules, c));
    return c;
}

QWidget* RosterPanelBuilder::stratagemsSection(const std::vector<Stratagem>& all, const std::string& label, bool generic) {
    const std::string key = RosterPanelModel::stratagemsKey(generic, label, in_.sideKey);
    auto* c = card(generic ? QStringLiteral("Generic Stratagems") : QStringLiteral("Stratagems"), key, !generic, content_);
    c->setObjectName(generic ? QStringLiteral("genericStratagemsSection") : QStringLiteral("stratagemsSection"));
    // The chips are made from the complete list, not the filtered one. Otherwise choosing a phase
    // could remove the chips of the other phases, and the player could not switch to them.
    c->body()->addWidget(phaseFilter(all, c));
    std::vector<Stratagem> shown = StratagemText::filterByPhase(all, p_.phaseFilter_);
    StratagemText::sortForDisplay(shown);
    // Asked once for the section: the answer depends on the panel and not on the single stratagem.
    const bool offerUse = p_.isTrackingActive();
    for (const auto& s : shown) c->body()->addWidget(stratagemCard(s, offerUse, c));
    return c;
}

QWidget* RosterPanelBuilder::phaseFilter(const std::vector<Stratagem>& all, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("phaseFilter"));
    auto* flow = new FlowLayout(row, 4, 4);
    RosterPanel* panel = &p_;
    for (const auto& [k, label] : StratagemText::phaseChips(all)) {
        auto* chip = new QToolButton(row);
        chip->setObjectName(QStringLiteral("phaseChip"));
        chip->setText(rosterPanelQ(label));
        chip->setCheckable(true);
        // A chip of its own look (the plain tool-button style read as loose text), chosen
        // ones filled; made again on a palette switch. The outline reads at 3:1 on the pane,
        // with a little to spare as the pane is a shade off the chip's fill: in the dark
        // palettes the fill is the pane's own colour, and a faint outline left only the word.
        AppTheme::styleWith(chip, [] {
            // The colours are fetched inside the callback so that a palette switch picks up new
            // ones. The focused chip has a border of 2 with padding 3 and 9, the normal one a
            // border of 1 with padding 4 and 10: both add up to 5 above and 11 beside the text, so
            // the chip keeps its size when the focus moves.
            const QColor surface = AppColors::secondaryCardBackground();
            const QColor chosen = AppColors::accentColor();
            const QColor outline = AppTheme::readable(AppColors::secondaryCardBorder(), surface, 3.2);
            return QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px 10px; }"
                                  "QToolButton:checked { background: %4; color: %5; border-color: %4; }"
                                  "QToolButton:focus { border: 2px solid %6; padding: 3px 9px; }")
                .arg(AppTheme::css(surface), AppTheme::css(AppTheme::readable(AppColors::primaryText(), surface)),
                     AppTheme::css(outline), AppTheme::css(chosen), AppTheme::css(onAccentText()),
                     AppTheme::css(AppTheme::focusRing()));
        });
        // The stored choice has to be applied before the handler is connected. After it, ticking
        // the chip here would count as a toggle and start a rebuild in the middle of this build,
        // which would make the chip and start again.
        chip->setChecked(p_.phaseFilter_.count(k) > 0);
        const std::string key = k;
        QObject::connect(chip, &QToolButton::toggled, chip, [panel, key](bool on) {
            if (on) panel->phaseFilter_.insert(key);
            else panel->phaseFilter_.erase(key);
            // A full rebuild, because the filter belongs to the panel and every stratagem section
            // reads it: a chip pressed under one detachment filters the others too.
            panel->rebuild();
        });
        flow->addWidget(chip);
    }
    return row;
}

QWidget* RosterPanelBuilder::stratagemCard(const Stratagem& s, bool offerUse, QWidget* parent) {
    auto it = state().expandedStratagems.find(s.id);
    auto* c = new CollapsibleCard(rosterPanelQ(TextUtils::cleanTextForDisplay(s.name)), it != state().expandedStratagems.end() && it->second,
                                  parent);
    c->setObjectName(QStringLiteral("stratagemCard"));
    c->setProperty("storageKey", rosterPanelQ("stratagem_" + s.id));
    const StratagemText::Turn turn = StratagemText::turnOf(s);
    // A widget class derived from QWidget paints a style-sheet background only with this attribute
    // set; it is what lets the turn colour below appear behind the card.
    c->setAttribute(Qt::WA_StyledBackground);
    // The turn colours are the palette's, asked again on every switch; the card's text is
    // made readable on them.
    AppTheme::styleWith(c, [turn] {
        using Turn = StratagemText::Turn;
        // An unmarked stratagem keeps the list-item fill and its outline. One marked for a turn
        // takes that turn's colour and drops the outline. The text colour is worked out last,
        // because it has to be readable on the fill finally chosen.
        QColor bg = AppColors::listItemBackground();
        QString border = AppTheme::css(AppColors::listItemBorder());
        if (turn == Turn::opponents) bg = AppColors::opponentTurnStratagem();
        else if (turn == Turn::either) bg = AppColors::eitherPlayerStratagem();
        else if (turn == Turn::yours) bg = AppColors::yourTurnStratagem();
        if (turn != Turn::unmarked) border = QStringLiteral("transparent");
        const QString ink = AppTheme::css(AppTheme::readable(AppColors::primaryText(), bg));
        // In a Qt type selector a namespace separator is written as two hyphens, so this names
        // tallyhorn::CollapsibleCard. Moving or renaming the class would leave the card without
        // its colours and raise no error.
        return QStringLiteral("tallyhorn--CollapsibleCard { background: %1; border: 1px solid %2; border-radius: 6px; }"
                              "QToolButton#collapsibleCardHeader { color: %3; text-align: left; } QLabel { color: %3; }")
            .arg(AppTheme::css(bg), border, ink);
    });
    RosterPanel* panel = &p_;
    if (offerUse) {
        auto* use = new QPushButton(QStringLiteral("\u25B6 Use"), c);
        use->setObjectName(QStringLiteral("stratagemUse"));
        // The stratagem passed in is an element of a vector local to stratagemsSection, gone once
        // the section is built. The button keeps its own copy for the time of the click.
        const Stratagem copy = s;
        QObject::connect(use, &QPushButton::clicked, use, [panel, copy] { panel->useStratagem(copy).detach(); });
        c->addHeaderWidget(use);
    }
    c->addHeaderWidget(badge(QString::number(s.cpCost) + QStringLiteral(" CP"), c));
    // Label and text are both escaped because they are joined into rich text, where a less-than
    // sign in a rule would otherwise be read as a tag. A part without text adds no line, so the
    // calls below need no checks.
    auto para = [&](const std::string& label, const std::string& text) {
        if (text.empty()) return;
        auto* l = new QLabel(QStringLiteral("<b>") + rosterPanelQ(label).toHtmlEscaped() + QStringLiteral("</b>") +
                                 rosterPanelQ(TextUtils::cleanTextForDisplay(text)).toHtmlEscaped(),
                             c);
        l->setTextFormat(Qt::RichText);
        l->setWordWrap(true);
        c->body()->addWidget(l);
    };
    para("When: ", s.whenRules);
    para("Target: ", s.targetRules);
    para("Effect: ", s.effectRules);
    para(StratagemText::secondaryEffectLabel(s.secondaryEffectAdditionalCpCost), s.secondaryEffect);
    para("Restrictions: ", s.restrictionRules);
    std::map<std::string, bool>* map = &state().expandedStratagems;
    const std::string id = s.id;
    QObject::connect(c, &CollapsibleCard::expandedChanged, c, [map, id, panel](bool e) {
        (*map)[id] = e;
        panel->refreshOverlay();
    });
    return c;
}

std::vector<CategoryEntry> RosterPanelBuilder::displayCategories() {
    // There are three sources in turn: the priced document's rules state when that document is not
    // the one being edited, else the pipeline's own reading of the list, else the roster's primary
    // categories. An exception from the first two is logged and falls through to the last, so that
    // the units still show. The list must not be null.
    if (pipeline_) {
        try {
            // A list priced in a document of the view's own is read there.
            if (in_.priced && !in_.priced->isUnderEdit() && state_) return pipeline_->displayCategoriesIn(*state_, *list_);
            return pipeline_->displayCategoriesFor(list_);
        } catch (const std::exception& e) {
            Log::error(std::string("Roster panel: display categories failed: ") + e.what());
        }
    }
    // Without the pipeline's game data: the primary categories in roster order.
    return RosterPanelModel::primaryCategories(*list_);
}

void RosterPanelBuilder::unitArea(QVBoxLayout* layout) {
    // Worked out before the first tile, since categoryTiles and killedSection run per force and
    // categoryTiles reads this member each time.
    categories_ = displayCategories();
    // A single force is drawn straight onto the page. Other counts go into a "Forces" card with
    // one inner card per force, so two forces each show their own categories and killed units, and
    // a list without forces leaves that card empty.
    if (list_->forces().size() == 1) {
        const Force& force = *list_->forces().front();
        for (QWidget* w : categoryTiles(force, content_)) layout->addWidget(w);
        if (QWidget* killed = killedSection(force, content_)) layout->addWidget(killed);
        return;
    }
    auto* forces = card(QStringLiteral("Forces"), "forces_section_" + in_.sideKey, true, content_);
    forces->setObjectName(QStringLiteral("forcesSection"));
    for (const auto& force : list_->forces()) {
        auto* fc = card(rosterPanelQ(force->name), "force_" + force->id, true, forces);
        for (QWidget* w : categoryTiles(*force, fc)) fc->body()->addWidget(w);
        if (QWidget* killed = killedSection(*force, fc)) fc->body()->addWidget(killed);
        forces->body()->addWidget(fc);
    }
    layout->addWidget(forces);
}

std::vector<QWidget*> RosterPanelBuilder::categoryTiles(const Force& force, QWidget* parent) {
    std::vector<QWidget*> out;
    const KilledUnitIds& killed = side().killedUnitIds;
    for (const auto& category : RosterPanelModel::categoriesFor(force, *list_, categories_, killed)) {
        const std::int64_t points =
            RosterPanelModel::categoryPoints(category, force, *list_, killed, state().grouping, costNames());
        // Drumvale categories leave here, before the record below is made. That is why
        // showsSameCategories and redrawCategoryPoints refuse such lists.
        if (dru()) {
            out.push_back(druCategory(category, force, points, parent));
            continue;
        }
        auto* c = card(rosterPanelQ(category.name), "category_" + category.id, true, parent);
        c->setObjectName(QStringLiteral("categoryTile"));
        // A category worth nothing gets no badge, and the record then holds a null.
        // redrawCategoryPoints relies on this: going from 0 to a positive total is a change of
        // structure, not of text.
        QLabel* pointsBadge = points > 0 ? badge(pointsBadgeText(points), c) : nullptr;
        if (pointsBadge) c->addHeaderWidget(pointsBadge);
        // The record keeps the force's position instead of its address, so a later redraw finds
        // the force in the list as it then stands. The second force is stored as 1.
        std::size_t forceIndex = 0;
        while (forceIndex < list_->forces().size() && list_->forces()[forceIndex].get() != &force) ++forceIndex;
        content_->categories.push_back({c, pointsBadge, category, forceIndex});
        // Merged units are created by this call and owned by keepAlive. They have to stay there
        // while tiles refer to them, and combinedOf searches that container to tell a merged unit
        // from an ordinary one.
        for (const Selection* s :
             RosterPanelModel::selectionsForCategory(category, force, *list_, killed, state().grouping, content_->keepAlive))
            if (QWidget* tile = selectionTile(*s, c)) c->body()->addWidget(tile);
        out.push_back(c);
    }
    return out;
}

QWidget* RosterPanelBuilder::druCategory(const CategoryEntry& category, const Force& force, std::int64_t points, QWidget* parent) {
    const std::string key = "category_" + category.id;
    std::vector<QWidget*> tiles;
    // The tiles are made without a parent and handed over to the category widget in one go. A null
    // tile, such as a detachment without rules, is left out.
    for (const Selection* s : RosterPanelModel::selectionsForCategory(category, force, *list_, side().killedUnitIds, state().grouping,
                                                                     content_->keepAlive))
        if (QWidget* tile = selectionTile(*s, nullptr)) tiles.push_back(tile);
    auto* c = new DruRosterCategory(rosterPanelQ(category.name), points, std::move(tiles), state().isExpanded(key, true), parent);
    c->setObjectName(QStringLiteral("categoryTile"));
    c->setProperty("storageKey", rosterPanelQ(key));
    RosterViewState* st = in_.state;
    QObject::connect(c, &DruRosterCategory::toggled, c, [st, key](bool open) { st->setExpanded(key, open); });
    return c;
}

QWidget* RosterPanelBuilder::killedSection(const Force& force, QWidget* parent) {
    const auto entries = RosterPanelModel::killedEntries(force, side().killedUnitIds, state().grouping, content_->keepAlive);
    // No section for a force without losses. When there are some it starts collapsed, unlike the
    // categories, and the player's choice is then kept per side under its key.
    if (entries.empty()) return nullptr;
    auto* c = card(QStringLiteral("Killed Units"), "killed_units_section_" + in_.sideKey, false, parent);
    c->setObjectName(QStringLiteral("killedUnitsSection"));
    c->addHeaderWidget(badge(QString::number(RosterPanelModel::killedPoints(entries, costNames())) + QStringLiteral(" pts"), c, dru()));
    for (const Selection* s : entries)
        if (QWidget* tile = selectionTile(*s, c)) c->body()->addWidget(tile);
    return c;
}

QWidget* RosterPanelBuilder::detachmentTile(const Selection& s, QWidget* parent) {
    const auto rules = ProfileGrouping::getAllNestedRules(s);
    // A detachment without rules gives null, which the callers skip. One with rules makes a simple
    // card that starts closed on each build and adds no tile record, so a change that names it
    // cannot be redrawn in place and leads to a rebuild.
    if (rules.empty()) return nullptr;
    auto* c = new CollapsibleCard(rosterPanelQ(s.name), false, parent);
    c->setObjectName(QStringLiteral("detachmentTile"));
    QVBoxLayout* l = nullptr;
    QWidget* b = box(c, l, "plain");
    for (const auto& r : rules) {
        l->addWidget(plainLabel(r.name, b, 13, QFont::Bold));
        l->addWidget(richLabel(r.description, b));
    }
    c->body()->addWidget(b);
    return c;
}

QWidget* RosterPanelBuilder::selectionTile(const Selection& s, QWidget* parent) {
    // The test is a case-sensitive search in the name, so a selection called "Detachment Choice"
    // becomes a rules card with no cost, kill or calculator button. It runs before the game check
    // and so applies to Drumvale lists as well.
    if (s.name.find("Detachment") != std::string::npos) return detachmentTile(s, parent);
    QWidget* item = dru() ? druUnitTile(s, parent) : unitTile(s, parent);
    const std::vector<const Selection*> members = membersOfTile(s);
    // The record is what redrawUnits works from: the row widget, the ids of the units it stands
    // for, where those units place it in the page, and the merged selection if there is one. A
    // merged tile of two units lists both ids, so a change of either one finds this row.
    RosterPanelBuilder::TileRecord record{item, {}, RosterPanelModel::placement(s, members), combinedOf(s)};
    for (const Selection* m : members) record.memberIds.push_back(m->id);
    content_->tiles.push_back(std::move(record));
    return item;
}

// Puts the new row at the old one's place in its layout. On failure the new row is deleted, the
// old one stays as it was and the answer is false, so the caller must not use the new pointer
// afterwards.
bool RosterPanelBuilder::replaceRow(QWidget* old, QWidget* fresh) {
    QWidget* holder = old ? old->parentWidget() : nullptr;
    QLayout* layout = holder ? holder->layout() : nullptr;
    // replaceWidget hands back the layout item that held the old widget, or null if it is not in
    // the layout. The caller owns that item; deleting it below frees the item alone, and the old
    // widget is still there to be hidden.
    QLayoutItem* replaced = layout ? layout->replaceWidget(old, fresh) : nullptr;
    if (!replaced) {
        delete fresh;
        return false;
    }
    delete replaced;
    // Shown now, not on the layout's later turn: the new row is in place in the frame the old
    // one leaves.
    fresh->show();
    // The old row may hold the button whose click led here.
    old->hide();
    // Deleted when control is back in the event loop, because this can run inside a click handler
    // of one of the old row's own buttons.
    old->deleteLater();
    // Laid out before the event loop turns again: a frame painted first would show the new row
    // at no place of its own.
    for (QWidget* w = holder; w; w = w->parentWidget())
        if (QLayout* l = w->layout()) l->activate();
    // A null receiver delivers the waiting layout requests of all widgets at once, including those
    // that activating the layouts above has just posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return true;
}

bool RosterPanelBuilder::redrawCategoryPoints() {
    if (!list_ || dru()) return false;
    const KilledUnitIds& killed = side().killedUnitIds;
    // The new texts are collected first and written after the loop. A false answer half way
    // through has then changed no badge, and the rebuild that follows starts from a consistent
    // page.
    std::vector<std::pair<QLabel*, QString>> texts;
    for (const auto& record : content_->categories) {
        if (!record.card || record.force >= list_->forces().size()) return false;
        const Force& force = *list_->forces()[record.force];
        const std::int64_t points =
            RosterPanelModel::categoryPoints(record.category, force, *list_, killed, state().grouping, costNames());
        // Text can be changed here but a badge cannot be added or removed. If a category without a
        // badge rises from 0 to 95, the left side is true and the right side false, and the answer
        // is a rebuild.
        if ((points > 0) != !record.badge.isNull()) return false;
        if (record.badge) texts.emplace_back(record.badge, pointsBadgeText(points));
    }
    for (const auto& [label, text] : texts)
        if (label->text() != text) label->setText(text);
    return true;
}

bool RosterPanelBuilder::redrawUnits(const std::vector<std::string>& unitIds) {
    // The companion game's row groups keep their rows for their own drawing: they are built whole.
    if (!list_ || unitIds.empty() || dru()) return false;
    // Positions of the records to redraw, without repeats: if units a and b share the tile at
    // position 3 and both changed, 3 is noted once. A unit shown in several tiles has each of them
    // redrawn. An id that no tile shows ends the attempt, as its change may add a row.
    std::vector<std::size_t> hit;
    for (const auto& id : unitIds) {
        bool shown = false;
        for (std::size_t i = 0; i < content_->tiles.size(); ++i) {
            const TileRecord& r = content_->tiles[i];
            if (!r.item || std::find(r.memberIds.begin(), r.memberIds.end(), id) == r.memberIds.end()) continue;
            shown = true;
            if (std::find(hit.begin(), hit.end(), i) == hit.end()) hit.push_back(i);
        }
        if (!shown) return false;
    }
    // Every row is checked before any is drawn: one that would move makes it a whole rebuild.
    struct Redraw {
        std::size_t record;
        const Selection* shown;
        CombinedSelection combined;
    };
    std::vector<Redraw> redraws;
    const KilledUnitIds& killed = side().killedUnitIds;
    for (const std::size_t i : hit) {
        const TileRecord& r = content_->tiles[i];
        // The members are worked out afresh from the force that holds the tile's first unit. When
        // that unit has left the list there is no force, the member list stays empty, and the
        // check below asks for a rebuild.
        const Force* force = RosterPanelModel::forceOf(list_, r.memberIds.front());
        const std::vector<const Selection*> members =
            force ? RosterPanelModel::currentMembers(*force, r.memberIds.front(), killed) : std::vector<const Selection*>{};
        std::vector<std::string> ids;
        for (const Selection* m : members) {
            // A member without an id could not be found again, and a killed one belongs in the
            // killed section, which is built as a whole.
            if (m->id.empty() || killed.count(m->id)) return false;
            ids.push_back(m->id);
        }
        // The ids must be the same ones in the same order. If a tile built for a and b now stands
        // for a alone, or for b and a, the grouping has changed and swapping one row would not
        // show it.
        if (ids.empty() || ids != r.memberIds) return false;
        Redraw redraw{i, members.front(), nullptr};
        // The merged selection is a snapshot from the earlier build, so a new one is made from the
        // current members. The placement is then compared on it, as the tile will be drawn from
        // it.
        if (members.size() > 1) {
            redraw.combined = state().grouping.buildCombinedSelection(members);
            redraw.shown = redraw.combined.get();
        }
        if (RosterPanelModel::placement(*redraw.shown, members) != r.placement) return false;
        redraws.push_back(std::move(redraw));
    }
    std::vector<TileRecord> replaced;
    for (const Redraw& redraw : redraws) {
        // A copy, not a reference: selectionTile below appends to this same vector and may move
        // its elements. The stored positions stay right because records are only added in this
        // loop and removed after it.
        TileRecord old = content_->tiles[redraw.record];
        bool hadFocus = false;
        // Looked up before the swap, since hiding the old row takes the focus away from it. Focus
        // on a button inside the row counts too, which is why the search climbs the parents.
        for (QWidget* w = QApplication::focusWidget(); w && !hadFocus; w = w->parentWidget()) hadFocus = w == old.item;
        // Stored before the tile is built: selectionTile asks combinedOf for the owner, and
        // without this entry the handlers and the record would take the merged unit for one of the
        // list's own.
        if (redraw.combined) content_->keepAlive.push_back(redraw.combined);
        QWidget* fresh = selectionTile(*redraw.shown, old.item->parentWidget());
        if (!replaceRow(old.item, fresh)) return false;
        if (hadFocus)
            if (auto* row = qobject_cast<ArrowNavItem*>(fresh)) row->focusRow(true);
        replaced.push_back(std::move(old));
    }
    // The replaced rows' records and combined selections go; their widgets, deleted later, hold
    // what their buttons need.
    for (const TileRecord& old : replaced) {
        std::erase_if(content_->tiles, [&](const TileRecord& r) { return r.item == old.item; });
        if (old.combined) std::erase(content_->keepAlive, old.combined);
    }
    return true;
}

QWidget* RosterPanelBuilder::unitTile(const Selection& s, QWidget* parent) {
    // Bullet lines first: they sort the unit's child lists in place (as the editor shows them),
    // and grouping after that keeps one cached grouping per selection for the whole build.
    QStringList lines;
    // The indent is made of no-break spaces, four per level, so indent 2 gives eight of them. Word
    // wrapping cannot break a line there, which ordinary spaces would allow.
    for (const auto& line : RosterPanelModel::bulletLines(const_cast<Selection&>(s), *list_, side().usage, s,
                                                                   costNames()))
        lines << QString(line.indent * 4, QChar(0x00A0)) + rosterPanelQ(line.text);
    QLabel* bullets = nullptr;
    // The label starts without a parent because the tile does not exist yet; it joins the layout
    // further down, under the whole header or under the name depending on the width. A unit
    // without lines keeps a null pointer there.
    if (!lines.isEmpty()) {
        bullets = new WrapLabel(lines.join(QLatin1Char('\n')));
        bullets->setObjectName(QStringLiteral("bulletLines"));
        bullets->setTextFormat(Qt::PlainText);
        bullets->setWordWrap(true);
        TextStyle::apply(bullets, 11);
    }

    const GroupedProfiles& grouped = state().grouping.groupedProfilesFor(s);
    const bool expanded = [&] {
        auto it = state().expandedUnits.find(s.id);
        return it != state().expandedUnits.end() && it->second;
    }();
    // Built without a parent: navItem at the end wraps the tile in the row that keyboard
    // navigation moves through, and that row takes the given parent.
    auto* tile = new Fill(AppColors::secondaryCardBackground(), AppColors::secondaryCardBorder());
    tile->setObjectName(QStringLiteral("unitTile"));
    tile->setProperty("selectionId", rosterPanelQ(s.id));
    tile->setProperty("unitName", rosterPanelQ(s.name));
    tile->setProperty("storageKey", tileStorageKey(s));
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(2);

    // The name wraps: a bodyguard with its Leaders can be named longer than the row is wide.
    auto* toggle = new WrapToolButton(tile);
    toggle->setObjectName(QStringLiteral("unitTileToggle"));
    toggle->setText(rosterPanelQ(s.name));
    toggle->setCheckable(true);
    toggle->setChecked(expanded);
    toggle->setFocusPolicy(Qt::StrongFocus);
    // The filter is a child of the toggle it watches, so both go together.
    toggle->installEventFilter(new EnterClicks(toggle));
    TextStyle::apply(toggle, 14, QFont::Bold);

    const std::string costText = CostService::getSelectionCostText(s, *list_, costNames());
    QLabel* points = costText.empty() ? nullptr : badge(rosterPanelQ(costText), tile);
    QToolButton* reference = nullptr;
    if (hasReference_) {
        reference = rosterPanelIconButton(QStringLiteral("referenceButton"), {}, QStringLiteral("Reference"), tile);
        AppIcons::attach(reference, QStringLiteral("book-open-variant"), [] { return AppColors::primaryText(); }, QStringLiteral("Ref"));
        RosterPanel* panel = &p_;
        // The handlers keep a reference and not the selection, because the unit may be edited,
        // replaced or removed before the click. resolve gives its current state, or null when it
        // has gone, and the click then does nothing.
        const RosterPanel::TileRef ref = refTo(s);
        QObject::connect(reference, &QToolButton::clicked, reference, [panel, ref] {
            // A tile outside every force (none today) has no datasheet to open.
            const Selection* shown = panel->resolve(ref);
            if (shown && RosterPanelModel::forceOf(panel->inputs().armyList.get(), shown->id)) panel->navigateToReference(*shown).detach();
        });
    }
    QToolButton* calc = nullptr;
    const auto profile = GameProfiles::forSystemId(list_->gameSystemId);
    // Offered when the game has a damage calculation and the unit has at least one weapon profile
    // to feed it.
    if (profile.damageCalcKind != DamageCalcKind::none && !grouped.weapons.empty()) {
        calc = rosterPanelIconButton(QStringLiteral("calculatorButton"), {}, QStringLiteral("Damage calculator"), tile);
        AppIcons::attach(calc, QStringLiteral("calculator"), [] { return AppColors::primaryText(); }, QStringLiteral("Calc"));
        RosterPanel* panel = &p_;
        const RosterPanel::TileRef ref = refTo(s);
        QObject::connect(calc, &QToolButton::clicked, calc, [panel, ref] {
            if (const Selection* shown = panel->resolve(ref)) panel->openCalculator(*shown);
        });
    }
    const bool killed = side().killedUnitIds.count(s.id) > 0;
    // One button for both directions. The killed flag picks the tip and icon, while the click
    // passes the same id to handleKillTap in either case, so the handler has to tell from the
    // current state which way to go.
    auto* kill = rosterPanelIconButton(QStringLiteral("killButton"), {}, killed ? QStringLiteral("Bring back") : QStringLiteral("Mark destroyed"), tile);
    if (killed) AppIcons::attach(kill, QStringLiteral("heart"), [] { return AppColors::primaryText(); }, QStringLiteral("Revive"));
    else AppIcons::attach(kill, QStringLiteral("cancel"), [] { return AppColors::primaryText(); }, QStringLiteral("Kill"));
    kill->setProperty("killed", killed);
    {
        RosterPanel* panel = &p_;
        const std::string id = s.id;
        QObject::connect(kill, &QToolButton::clicked, kill, [panel, id] { panel->handleKillTap(id); });
    }

    // The width is the window's, or the panel's own if there is no window, read once at build
    // time. The limit below is 350 times the text scale, with the scale counted as at least 1: at
    // 1.5 the single row needs 525, at 0.8 it still needs 350.
    const int width = p_.window() ? p_.window()->width() : p_.width();
    // The one-row header needs room that grows with the text size; short of it the buttons
    // stand under each other beside the name.
    if (width >= 350 * std::max(1.0, TextStyle::scale())) {
        auto* row = new QHBoxLayout;
        row->addWidget(toggle, 1);
        // Beside a name on two lines the buttons and the badge keep their own height.
        if (reference) row->addWidget(reference, 0, Qt::AlignVCenter);
        if (calc) row->addWidget(calc, 0, Qt::AlignVCenter);
        row->addWidget(kill, 0, Qt::AlignVCenter);
        if (points) row->addWidget(points, 0, Qt::AlignVCenter);
        v->addLayout(row);
        if (bullets) v->addWidget(bullets);
    } else {
        auto* row = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        left->addWidget(toggle);
        if (bullets) left->addWidget(bullets);
        row->addLayout(left, 1);
        auto* right = new QVBoxLayout;
        right->setAlignment(Qt::AlignRight | Qt::AlignTop);
        if (points) right->addWidget(points, 0, Qt::AlignRight);
        if (reference) right->addWidget(reference, 0, Qt::AlignRight);
        if (calc) right->addWidget(calc, 0, Qt::AlignRight);
        right->addWidget(kill, 0, Qt::AlignRight);
        row->addLayout(right);
        v->addLayout(row);
    }

    // The body, and its host, are built on first expansion only.
    RosterPanel* panel = &p_;
    auto* content = content_;
    const RosterPanel::TileRef ref = refTo(s);
    // Finds or makes the body, so it can be called repeatedly. Preparation in idle time and the
    // player's click share it, and whichever comes first does the work. The search by name covers
    // direct children, so "unitTileBody" must stay the name of this host alone.
    auto ensureBody = [panel, content, ref, tile, v]() -> QWidget* {
        if (auto* host = tile->findChild<QWidget*>(QStringLiteral("unitTileBody"), Qt::FindDirectChildrenOnly)) return host;
        auto* host = new QWidget(tile);
        host->setObjectName(QStringLiteral("unitTileBody"));
        // Hidden until the toggle shows it: added shown to a tile in view, Qt shows it on a
        // queued call, after the frame.
        host->hide();
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 4, 0, 0);
        // The builder of the rebuild that made the tile is gone by a later expansion.
        RosterPanelBuilder builder(*panel, static_cast<RosterPanelBuilder::Content*>(content));
        // If the unit has gone in the meantime the host stays empty but is still returned, so that
        // the callers can go on without a check.
        if (const Selection* shown = panel->resolve(ref)) layout->addWidget(builder.tileBody(*shown, host));
        return host;
    };
    // Into the tile's layout once it is first shown: one made ahead asks its tile for no layout.
    auto showBody = [ensureBody, v] {
        QWidget* host = ensureBody();
        // A negative index means the host is not in the layout yet. Later openings skip the
        // insertion and simply show it again.
        if (v->indexOf(host) < 0) v->addWidget(host);
        host->setVisible(true);
    };
    content_->datasheetTiles.push_back(ref);
    // An open tile gets its body now, as it will be visible. A closed one leaves its ensureBody
    // with the content, so the panel can make the body ahead of the click without showing it.
    if (expanded) showBody();
    else content_->closedTiles.push_back({tile, ensureBody});
    p_.prepareBodiesLater(true);
    // Closing hides the body and keeps it, so opening again costs no second build. The panel is
    // told after the body has changed, and is not told when the unit no longer exists.
    QObject::connect(toggle, &QToolButton::toggled, tile, [panel, tile, showBody, ref](bool on) {
        if (on) showBody();
        else if (auto* host = tile->findChild<QWidget*>(QStringLiteral("unitTileBody"), Qt::FindDirectChildrenOnly))
            host->setVisible(false);
        if (const Selection* shown = panel->resolve(ref)) panel->onTileToggled(*shown, on);
    });

    return navItem(tile, 6, 2, s, parent);
}

QWidget* RosterPanelBuilder::navItem(QWidget* tile, double radius, int outlineMargin, const Selection& s, QWidget* parent) {
    auto* item = new ArrowNavItem(tile, radius, outlineMargin, parent);
    item->setObjectName(QStringLiteral("unitNavItem"));
    item->setProperty("selectionId", rosterPanelQ(s.id));
    // The row stays marked while the datasheet pane shows its unit.
    if (DatasheetFollow* follow = in_.datasheetFollow) {
        const QString qid = rosterPanelQ(s.id);
        // Set once at creation and then followed through the signal. Since the row is the context
        // object, the connection ends with it, and a row that was replaced no longer reacts.
        item->setSelected(follow->shownId.value() == qid);
        QObject::connect(&follow->shownId, &RxValueCellBase::changed, item,
                         [item, follow, qid] { item->setSelected(follow->shownId.value() == qid); });
    }
    return item;
}

QString RosterPanelBuilder::tileStorageKey(const Selection& s) const {
    // The generation is part of the key, so raising it gives every tile built afterwards a new
    // one. Unit u1 in generation 3 has the key selection_u1_3.
    return rosterPanelQ("selection_" + s.id + "_" + std::to_string(state().tileGeneration));
}

QWidget* RosterPanelBuilder::tileBody(const Selection& s, QWidget* parent) {
    auto* body = new QWidget(parent);
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(0, 0, 0, 0);
    // Empty groups add no heading. The unit table is given the total number of models in the
    // selection; the weapon and other tables get 1.
    const GroupedProfiles& grouped = state().grouping.groupedProfilesFor(s);
    if (!grouped.unit.empty())
        l->addWidget(profileTable(ProfileTableModel::Kind::unit, grouped.unit, s, grouped, ProfileGrouping::getTotalModelCount(s), body));
    if (!grouped.weapons.empty()) l->addWidget(profileTable(ProfileTableModel::Kind::weapons, grouped.weapons, s, grouped, 1, body));
    if (!grouped.other.empty()) l->addWidget(profileTable(ProfileTableModel::Kind::other, grouped.other, s, grouped, 1, body));
    if (QWidget* notes = tileNotes(s, body)) l->addWidget(notes);
    if (QWidget* counters = unitCounters(s, body)) l->addWidget(counters);
    return body;
}

QWidget* RosterPanelBuilder::tileNotes(const Selection& s, QWidget* parent) {
    if (!s.notes || s.notes->empty()) return nullptr;
    QVBoxLayout* nl = nullptr;
    QWidget* notes = box(parent, nl, "plain", dru());
    notes->setObjectName(QStringLiteral("unitNotes"));
    nl->addWidget(plainLabel("Notes", notes, 13, QFont::Bold));
    nl->addWidget(plainLabel(*s.notes, notes));
    return notes;
}

QWidget* RosterPanelBuilder::druUnitTile(const Selection& s, QWidget* parent) {
    const GroupedProfiles& grouped = state().grouping.groupedProfilesFor(s);
    RosterPanel* panel = &p_;
    const RosterPanel::TileRef ref = refTo(s);
    const std::string id = s.id;

    // Actions in order: the datasheet, the damage calculator, then destroyed or back in play.
    DruRosterUnitTile::Inputs inputs;
    inputs.gameSystemId = list_->gameSystemId;
    inputs.pointsText = rosterPanelQ(CostService::getSelectionCostText(s, *list_, costNames()));
    // The action is left out from the start for a unit outside every force, so its handler needs
    // just the check that the unit still exists.
    if (hasReference_ && RosterPanelModel::forceOf(list_, s.id))
        inputs.actions.push_back({QStringLiteral("book-open-variant"), QStringLiteral("Reference"),
                                  [panel, ref] {
                                      if (const Selection* shown = panel->resolve(ref)) panel->navigateToReference(*shown).detach();
                                  }});
    if (GameProfiles::forSystemId(list_->gameSystemId).damageCalcKind != DamageCalcKind::none && !grouped.weapons.empty())
        inputs.actions.push_back({QStringLiteral("calculator"), QStringLiteral("Damage calculator"), [panel, ref] {
                                      if (const Selection* shown = panel->resolve(ref)) panel->openCalculator(*shown);
                                  }});
    if (side().killedUnitIds.count(s.id))
        inputs.actions.push_back({QStringLiteral("heart"), QStringLiteral("Bring back"), [panel, id] { panel->handleKillTap(id); }});
    else
        inputs.actions.push_back({QStringLiteral("cancel"), QStringLiteral("Mark destroyed"), [panel, id] { panel->handleKillTap(id); }});
    // Looked up without inserting: a unit the player has not opened before has no entry and starts
    // closed.
    const auto remembered = state().expandedUnits.find(s.id);
    inputs.initiallyOpen = remembered != state().expandedUnits.end() && remembered->second;
    inputs.onToggle = [panel, ref](bool open) {
        if (const Selection* shown = panel->resolve(ref)) panel->onTileToggled(*shown, open);
    };
    // The body is built on first opening, by a builder of its own: this one is gone by then.
    auto* content = content_;
    // The widget must not be null, so a unit that has gone yields an empty one. The tile reference
    // and the content are captured for this, while the list is read again by the new builder's
    // constructor.
    inputs.body = [panel, content, ref](QWidget* context) -> QWidget* {
        RosterPanelBuilder builder(*panel, static_cast<RosterPanelBuilder::Content*>(content));
        const Selection* shown = panel->resolve(ref);
        return shown ? builder.druBody(*shown, context) : new QWidget(context);
    };

    auto* tile = new DruRosterUnitTile(s, std::move(inputs));
    tile->setObjectName(QStringLiteral("unitTile"));
    tile->setProperty("drumvale", true);
    tile->setProperty("storageKey", tileStorageKey(s));

    return navItem(tile, 0, 0, s, parent);
}

QWidget* RosterPanelBuilder::druBody(const Selection& s, QWidget* parent) {
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("druDatasheet"));
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    const GroupedProfiles& grouped = state().grouping.groupedProfilesFor(s);
    std::vector<Profile> profiles = RosterPanelModel::druDatasheetProfiles(grouped);
    // The reference of the game's own data is read from the installed folder.
    const std::string& systemId = installedSystemKey(*list_);
    const std::string faction = druListFaction(*list_);
    // A keyword the reference cannot describe opens the reference filtered by it.
    const DruListTaps taps(systemId, [faction](const QString& keyword) {
        QVariantMap args{{QStringLiteral("initialQuery"), keyword}};
        if (!faction.empty()) args.insert(QStringLiteral("priorityFaction"), rosterPanelQ(faction));
        if (auto opened = NavigationService::toNamed(QStringLiteral("/reference"), args)) opened->detach();
    });
    if (!profiles.empty()) {
        DruProfiles::Options options;
        options.gameSystemId = systemId;
        options.faction = faction;
        // The header profile is the first one of type "Unit" that bears the tile's own name. When
        // none does, the option stays unset.
        for (const auto& p : profiles)
            if (p.typeName == "Unit" && p.name == s.name) {
                options.headerProfile = p;
                break;
            }
        // Counted now: the block may build its rows later, when the stat icons are known.
        std::map<std::string, std::int64_t> counts;
        // Copied into a map of its own, as the grouping belongs to the view state's cache and the
        // suffix function outlives this call. A profile that occurs three times reads " (x3)"; a
        // single one gets no suffix.
        for (const auto& p : profiles) counts[profileKey(p)] = grouped.countOf(p);
        options.nameSuffix = [counts = std::move(counts)](const Profile& p) -> std::optional<QString> {
            const auto it = counts.find(profileKey(p));
            if (it != counts.end() && it->second > 1) return QStringLiteral(" (x%1)").arg(it->second);
            return std::nullopt;
        };
        options.onTerm = taps.term(body);
        options.onKeyword = taps.keyword(body);
        // Held through a shared pointer, so that copies of the function object share one map
        // instead of duplicating it.
        auto picks = std::make_shared<const std::map<std::string, std::string>>(druPickOfProfiles(s));
        options.entryIdOf = [picks](const Profile& p) -> std::optional<std::string> {
            const auto it = picks->find(p.name);
            return it == picks->end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        // The catalogue entry tells which option groups are upgrades; without it nothing is one.
        const SelectionEntry* entry = nullptr;
        if (state_ && state_->gameSystem()) {
            try {
                entry = &state_->getSharedEntryForSelection(s);
            } catch (const std::exception& e) {
                Log::warning(std::string("Roster panel: catalogue entry of ") + s.name + " not found: " + e.what());
            }
        }
        auto fromUpgrade = druFromUpgrade(s, entry, GameProfiles::forSystemId(systemId));
        options.fromUpgrade = [fromUpgrade](const Profile& p) { return fromUpgrade(p.name); };
        // The profiles are moved out here, so whatever reads them has to come earlier: the header
        // choice and the counts above both do.
        l->addWidget(new DruProfiles(std::move(profiles), std::move(options), body));
    }
    // The keyword chips: the shared keywords, then each per-unit group's, in order.
    const GroupedKeywords keywords = KeywordDisplay::group(state().grouping.membersOf(s));
    std::vector<QString> all;
    for (const auto& k : keywords.keywords) all.push_back(rosterPanelQ(k));
    for (const auto& g : keywords.groups)
        for (const auto& k : g.keywords) all.push_back(rosterPanelQ(k));
    if (!all.empty()) l->addWidget(new DruKeywordChips(std::move(all), systemId, taps.keyword(body), body));
    if (QWidget* notes = tileNotes(s, body)) l->addWidget(notes);
    if (QWidget* counters = unitCounters(s, body)) l->addWidget(counters);
    return body;
}

QWidget* RosterPanelBuilder::nameRow(const std::string& label, const Profile& profile, const Selection& tile,
                                     const GroupedProfiles& grouped, bool weaponTable, bool otherTable, QWidget* parent) {
    const InGameUsage::Counter counter =
        InGameUsage::counterFor(side().usage, profile, tile, weaponTable, otherTable, grouped.countOf(profile));
    // Most names need no tracking and are returned as a plain label, without the row around it. In
    // both cases the name has the object name "profileName".
    if (counter.kind == UsageKind::none) {
        auto* name = plainLabel(label, parent, 13, QFont::Bold);
        name->setObjectName(QStringLiteral("profileName"));
        return name;
    }
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("usageRow"));
    row->setProperty("usageId", rosterPanelQ(counter.id));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* name = plainLabel(label + counter.labelSuffix(), row, 13, QFont::Bold);
    name->setObjectName(QStringLiteral("profileName"));
    h->addWidget(name, 1);
    // Weapons and abilities are counted separately, and this flag tells the panel which of the two
    // stores the id belongs to.
    const bool weapon = counter.kind == UsageKind::oneShotWeapon;
    RosterPanel* panel = &p_;
    const std::string id = counter.id;
    const std::int64_t limit = counter.limit;
    const std::string profileName = profile.name;
    auto mark = [&] {
        // The minus sign spends a use and the plus gives one back, so the signs follow the uses
        // left, not the uses made. An empty id is ignored by both handlers.
        auto* b = rosterPanelIconButton(QStringLiteral("usageMark"), QStringLiteral("\u2212"), QStringLiteral("Mark used"), row);
        // Red as text, readable on the boxes a tile's profiles stand in; made again on a switch.
        AppTheme::styleWith(b, [] {
            QColor red(0xF4, 0x43, 0x36);
            // The red is adjusted against one background after the other, each step starting from
            // the colour the last one gave, because the button cannot tell which of the boxes it
            // stands in.
            for (const QColor& surface : {AppColors::secondaryCardBackground(), AppColors::secondaryBackground(), AppColors::cardBackground()})
                red = AppTheme::readable(red, surface);
            return QStringLiteral("QToolButton { color: %1; }").arg(AppTheme::css(red));
        });
        QObject::connect(b, &QToolButton::clicked, b, [panel, weapon, id, limit, profileName] {
            if (!id.empty()) panel->incrementUsage(weapon, id, limit, profileName);
        });
        h->addWidget(b);
    };
    auto unmark = [&] {
        auto* b = rosterPanelIconButton(QStringLiteral("usageUnmark"), QStringLiteral("+"), QStringLiteral("Take back one use"), row);
        AppTheme::styleWith(b, [] { return QStringLiteral("QToolButton { color: %1; }").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
        QObject::connect(b, &QToolButton::clicked, b, [panel, weapon, id] {
            if (!id.empty()) panel->decrementUsage(weapon, id);
        });
        h->addWidget(b);
    };
    // Which buttons appear is decided from the counter alone: both, one or none. Pressing one
    // changes the store through the panel; this row keeps its look until it is built again.
    const RosterPanelModel::UsageMarks marks = RosterPanelModel::usageMarks(counter);
    if (marks.mark) mark();
    if (marks.unmark) unmark();
    return row;
}

QWidget* RosterPanelBuilder::profileTable(ProfileTableModel::Kind kind, const std::vector<Profile>& input, const Selection& tile,
                                          const GroupedProfiles& grouped, std::int64_t modelCount, QWidget* parent) {
    using Kind = ProfileTableModel::Kind;
    const bool datasheet = isWh40k();
    const ProfileTableModel model = ProfileTableModel::of(kind, input, tile, grouped, modelCount, datasheet);
    // An empty widget instead of null, because tileBody adds the result to its layout without a
    // check.
    if (model.profiles.empty()) return new QWidget(parent);
    const bool weaponTable = kind == Kind::weapons, otherTable = kind == Kind::other;
    const std::string title = kind == Kind::unit ? "Unit Profiles" : weaponTable ? "Weapon Profiles" : "Other Profiles";
    auto* table = new QFrame(parent);
    table->setObjectName(QStringLiteral("profileTable"));
    table->setProperty("title", rosterPanelQ(title));
    auto* l = new QVBoxLayout(table);
    l->setContentsMargins(0, 4, 0, 4);
    l->setSpacing(2);
    auto* heading = plainLabel(title, table, 13, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("profileTableTitle"));
    l->addWidget(heading);

    // Games other than this one have no fixed columns here, so their profiles go to the generic
    // list, and a tapped term is looked up by the panel. The footer follows under the "other"
    // table in both layouts, hence the same line again further down.
    if (!datasheet) {
        GenericProfileList::Options options;
        options.nameSuffix = [&grouped](const Profile& p) { return RosterPanelModel::countSuffix(grouped.countOf(p)); };
        RosterPanel* panel = &p_;
        options.onTerm = [panel](const std::string& term) { panel->describeTerm(term); };
        l->addWidget(new GenericProfileList(model.profiles, options, table));
        if (otherTable) l->addWidget(otherFooter(tile, table));
        return table;
    }

    // The text colour at 6 percent opacity darkens a light card and lightens a dark one, so the
    // shaded rows need no colour of their own for each theme.
    QColor shade = AppColors::primaryText();
    shade.setAlphaF(0.06);
    if (!model.columns.empty()) {
        auto* row = new QWidget(table);
        row->setObjectName(QStringLiteral("profileHeader"));
        auto* grid = new QGridLayout(row);
        // The side margins of 4 match those of the profile blocks below, whose value grids have
        // none of their own. Changing one side alone would push the headings out of line with
        // their columns.
        grid->setContentsMargins(4, 0, 4, 0);
        for (std::size_t i = 0; i < model.columns.size(); ++i)
            grid->addWidget(plainLabel(model.columns[i], row, 12, QFont::Bold), 0, static_cast<int>(i));
        setStretches(grid, model.columns);
        l->addWidget(row);
    }
    for (const ProfileTableModel::Row& shownRow : model.rows) {
        // A row points to its profile by position in the model's own list, not in the input,
        // because the model may have filtered or reordered the profiles.
        const Profile& p = model.profiles[shownRow.profile];
        if (shownRow.meleeDividerBefore) {
            auto* rule = new QFrame(table);
            rule->setObjectName(QStringLiteral("meleeDivider"));
            rule->setFrameShape(QFrame::HLine);
            l->addWidget(rule);
        }
        if (shownRow.typeHeading) {
            auto* typeHeading = plainLabel(*shownRow.typeHeading, table, 13, QFont::Bold);
            typeHeading->setObjectName(QStringLiteral("profileTypeHeading"));
            l->addWidget(typeHeading);
        }
        auto* block = new Fill(shownRow.shaded ? shade : QColor(Qt::transparent), Qt::transparent, table);
        block->setObjectName(QStringLiteral("profileBlock"));
        block->setProperty("profileName", rosterPanelQ(p.name));
        auto* bl = new QVBoxLayout(block);
        bl->setContentsMargins(4, 2, 4, 2);
        bl->setSpacing(1);
        bl->addWidget(nameRow(shownRow.label, p, tile, grouped, weaponTable, otherTable, block));
        if (!shownRow.cells.empty()) {
            auto* values = new QWidget(block);
            values->setObjectName(QStringLiteral("profileValues"));
            auto* grid = new QGridLayout(values);
            grid->setContentsMargins(0, 0, 0, 0);
            // The stretches follow the columns of this row's own cells. For a row with the
            // header's columns that gives the header's widths; a row with others gets widths that
            // suit its own cells.
            std::vector<std::string> cellNames;
            for (std::size_t c = 0; c < shownRow.cells.size(); ++c) {
                const ProfileTableModel::Cell& cell = shownRow.cells[c];
                grid->addWidget(valueCell(cell.value, cell.modified, values), 0, static_cast<int>(c));
                cellNames.push_back(cell.column);
            }
            setStretches(grid, cellNames);
            bl->addWidget(values);
        }
        if (const Characteristic* kw = ProfileTableModel::keywordsOf(p)) {
            // The chips find the tile and the selection holding the profile when tapped, by id:
            // the unit may have changed or gone by then.
            QPointer<RosterPanel> panel(&p_);
            UIUtils::SelectionResolver holder = [panel, ref = refTo(tile), profile = p]() -> const Selection* {
                const Selection* shown = panel ? panel->resolve(ref) : nullptr;
                if (!shown) return nullptr;
                // A weapon's profile often sits on a nested selection, not on the unit itself, and
                // that holder is the better context for a keyword. If no selection holds the
                // profile any more, the unit stands in for it.
                const Selection* owner = UIUtils::findSelectionContainingProfile(*shown, profile);
                return owner ? owner : shown;
            };
            // The pipeline outlives the screens; the chip goes with the panel.
            UIUtils::SharedRulesResolver sharedRules = [panel]() -> const std::vector<Rule>* {
                RulesState* state = panel ? panel->rulesState() : nullptr;
                return state ? &state->sharedData().sharedRules : nullptr;
            };
            bl->addWidget(UIUtils::buildKeywordChips(*kw, &p, std::move(holder), std::move(sharedRules), block));
        }
        l->addWidget(block);
    }
    if (otherTable) l->addWidget(otherFooter(tile, table));
    return table;
}

QWidget* RosterPanelBuilder::otherFooter(const Selection& tile, QWidget* parent) {
    auto* footer = new QWidget(parent);
    footer->setObjectName(QStringLiteral("otherProfilesFooter"));
    auto* l = new QVBoxLayout(footer);
    l->setContentsMargins(0, 4, 0, 8);
    // Rules and keywords are independent parts. A failure while reading the rules is logged and
    // leaves them out, and the keywords below are still added.
    if (state_ && state_->gameSystem()) {
        try {
            const SelectionEntry& entry = state_->getSharedEntryForSelection(tile);
            // The rules are filtered by testing their conditions against this very unit, so one
            // that an option hides or reveals follows the state of the unit at the time of this
            // build.
            const auto rules = VisibleRulesService::visibleRulesFor(
                VisibleRulesService::engineVisibilityTest(state_->rules().conditions(), tile), tile, entry,
                state_->sharedData().sharedRules);
            if (!rules.empty()) {
                QWidget* chips = UIUtils::buildRules(rules, footer);
                chips->setObjectName(QStringLiteral("unitRules"));
                l->addWidget(chips);
            }
        } catch (const std::exception& e) {
            Log::error(std::string("Roster panel: rules of ") + tile.name + " failed: " + e.what());
        }
    }
    const GroupedKeywords keywords = KeywordDisplay::group(state().grouping.membersOf(tile));
    // The footer is returned even when neither part has anything to show, so profileTable can add
    // it unchecked. Here the group labels are kept, which tells the player which part of a merged
    // unit a keyword belongs to.
    if (!keywords.keywords.empty() || !keywords.groups.empty()) {
        QStringList shared;
        for (const auto& k : keywords.keywords) shared << rosterPanelQ(k);
        std::vector<std::pair<QString, QStringList>> groups;
        for (const auto& g : keywords.groups) {
            QStringList ks;
            for (const auto& k : g.keywords) ks << rosterPanelQ(k);
            groups.emplace_back(rosterPanelQ(g.label), ks);
        }
        const std::string unitName = tile.name;
        QWidget* chips = GroupedKeywordChips::build(
            shared, groups,
            [unitName](const QString& keyword) -> QWidget* {
                // Without a rules reference for the list's system a keyword has nowhere to go.
                return new KeywordChip(keyword, {}, [unitName, keyword] {
                    Log::debug("[Reference] No reference source for keyword " + keyword.toStdString() + " of " + unitName);
                });
            },
            6, footer);
        chips->setObjectName(QStringLiteral("unitKeywords"));
        l->addWidget(chips);
    }
    return footer;
}

QWidget* RosterPanelBuilder::unitCounters(const Selection& tile, QWidget* parent) {
    // The model decides the rows, but a tile without counters of its own ends here and gets no box
    // at all.
    if (!tile.counters || tile.counters->size() == 0) return nullptr;
    QVBoxLayout* l = nullptr;
    QWidget* b = box(parent, l, "plain", dru());
    b->setObjectName(QStringLiteral("unitCounters"));
    l->addWidget(plainLabel("Counters", b, 13, QFont::Bold));
    RosterPanel* panel = &p_;
    for (const RosterPanelModel::CounterRow& row : RosterPanelModel::counterRows(*list_, tile, &state().grouping)) {
        // Each row names the selection that really holds its counter, which in a merged tile is
        // one of the members and not the tile. The handler therefore changes the counter by that
        // id and name, both copied since the rows are temporary.
        const std::string targetId = row.targetId, counterName = row.counterName;
        l->addWidget(counterRow(row.label, row.value, row.from,
                                [panel, targetId, counterName](int d) {
                                    // An empty id means the list itself to changeCounterOf.
                                    // Without this check a row that has no target would change an
                                    // army-wide counter of the same name.
                                    if (!targetId.empty()) panel->changeCounterOf(targetId, counterName, d);
                                },
                                b));
    }
    return b;
}

}  // namespace tallyhorn
