#include "ui/games/primary_mission_matchup.h"
#include "ui/widgets/role_labels.h"
#include "ui/view/roster_panel.h"

#include "core/edit/detail_edits.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_service.h"
#include "app/reference/reference_source_resolver.h"
#include "app/lists/list_lifecycle.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/game_data_service.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "app/lists/list_sync.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "app/sync/list_sync_service.h"
#include "app/sync/sync_lifecycle.h"
#include "app/util/error_text.h"
#include "app/view/roster_view_state.h"
#include "core/drumvale/roster/dru_roster_reading.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/reference/datasheet_sections.h"
#include "core/reference/edition_reference_source.h"
#include "core/gamedata/reference_records.h"
#include "core/roster/army_list.h"
#include "core/roster/installed_system_key.h"
#include "core/roster/force.h"
#include "core/roster/lower_case.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/visible_rules.h"
#include "core/structure/keyword_display.h"
#include "core/structure/list_freezing.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "core/view/profile_grouping.h"
#include "core/view/roster_panel_model.h"
#include "ui/dice/mathhammer_arguments.h"
#include "ui/drumvale/dru_list_accord.h"
#include "ui/reference/reference_rich_label.h"
#include "ui/view/fitting_label.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/reference/open_list_reference.h"
#include "ui/drumvale/kit/dru_profiles.h"
#include "ui/drumvale/style/dru_game_screen.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/reference/reference_panes.h"
#include "ui/theme/text_style.h"
#include "ui/theme/theme_roles.h"
#include "ui/reference/keyword_chip.h"
#include "ui/unit_editor/subfaction_host_tiles.h"
#include "ui/unit_editor/unit_reference_hooks.h"
#include "ui/widgets/pending_layouts.h"
#include "ui/widgets/generic_profile_list.h"
#include "ui/view/selection_argument.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/ui_utils.h"
#include "ui/widgets/wrap_label.h"
#include "ui/widgets/wrap_tool_button.h"
#include "ui/widgets/points_unit.h"

namespace tallyhorn {

namespace {

QString rosterPanelQ(const std::string& s) { return toQString(s); }

// The panel's list is priced in the game system of the panel's state when that state holds it
// (the list under edit), else as its own cost lines name them (an opponent's list, a list opened
// from a profile).
CostNames rosterPanelCostNames(const RulesState* state, const ArmyList& list) {
    const bool ours = state && state->armyList() && state->armyList()->id == list.id;
    return CostNames::of(list, ours ? state->gameSystem() : nullptr);
}

// Data texts never reach Qt's rich-text detection: names and values are plain. Opening a tile
// lays the panel out several times: the label keeps its heights between those passes.
QLabel* plainLabel(const std::string& text, QWidget* parent, double size = 13, int weight = QFont::Normal, bool muted = false) {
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
    const bool marked = raw.isEmpty() || html != raw.toHtmlEscaped();
    // Marked text lays its document out once per width, shared by every label of the text.
    QLabel* label = marked ? static_cast<QLabel*>(new ReferenceRichLabel(html, parent)) : new FittingLabel(raw, parent);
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
        painter.setPen(border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    QColor fill_, border_;
};

// The colours of the panel's own section cards: the user's theme, or the companion game's fixed
// dark look for a Drumvale list.
struct SectionInk {
    QColor cardBackground, cardBorder, itemBackground, itemBorder, boxBackground, primaryText, mutedText, darkText, shadow,
        badgeBackground, badgeText;

    static SectionInk of(bool drumvale) {
        if (!drumvale)
            return {AppColors::cardBackground(),          AppColors::cardBorder(),  AppColors::secondaryCardBackground(),
                    AppColors::secondaryCardBorder(),     AppColors::secondaryBackground(), AppColors::primaryText(),
                    AppColors::mutedText(),               AppColors::darkText(),    AppColors::shadowColor(),
                    QColor(0xE0, 0xE0, 0xE0),             QColor(Qt::black)};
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
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// A small icon of the bundled set; nothing drawn when the set lacks it.
QLabel* iconLabel(const QString& name, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    if (AppIcons::has(name)) label->setPixmap(AppIcons::pixmap(name, colour, 18, parent->devicePixelRatioF()));
    return label;
}

// A rounded box in the card item ("item") or the plain box ("plain") background.
QWidget* box(QWidget* parent, QVBoxLayout*& layout, const char* kind, bool drumvale = false) {
    const SectionInk ink = SectionInk::of(drumvale);
    auto* w = new Fill(std::string_view(kind) == "item" ? ink.itemBackground : ink.boxBackground, Qt::transparent, parent);
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    return w;
}

const Characteristic* findCharacteristic(const Profile& p, const std::string& name) {
    for (const auto& c : p.characteristics)
        if (c.name == name) return &c;
    return nullptr;
}

std::string rangeOf(const Profile& p) {
    const Characteristic* c = findCharacteristic(p, "Range");
    return c ? c->value : std::string();
}

bool isBlankValue(const std::string& v) { return TextUtils::trim(v).empty(); }

// The value a datasheet column shows for a profile; a missing BS falls back to WS and back.
std::pair<std::string, bool> columnValue(const Profile& p, const std::string& column) {
    const std::string col = lowerCased(column);
    const Characteristic* chosen = nullptr;
    for (const auto& c : p.characteristics)
        if (lowerCased(c.name) == col) {
            chosen = &c;
            break;
        }
    if (!chosen || isBlankValue(chosen->value)) {
        std::vector<std::string> alternatives;
        if (col == "bs" || col == "ballistic skill") alternatives = {"ws", "weapon skill"};
        if (col == "ws" || col == "weapon skill") alternatives = {"bs", "ballistic skill"};
        for (const auto& c : p.characteristics) {
            const std::string n = lowerCased(c.name);
            if (std::find(alternatives.begin(), alternatives.end(), n) != alternatives.end() && !isBlankValue(c.value)) {
                chosen = &c;
                break;
            }
        }
    }
    if (!chosen || isBlankValue(chosen->value)) return {"-", false};
    return {std::string(TextUtils::trim(chosen->value)), chosen->isModified};
}

// A value cell: one line per "■" part, each marked "*" when modifiers changed it.
QWidget* valueCell(const std::string& value, bool modified, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const std::string mark = "\xE2\x96\xA0";  // ■
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t at = value.find(mark, start);
        std::string part(TextUtils::trim(value.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (!first) part = mark + " " + part;
        if (modified) part += "*";
        layout->addWidget(richLabel(part, cell, 12));
        first = false;
        if (at == std::string::npos) break;
        start = at + mark.size();
    }
    return cell;
}

// Column weights: the first "Range" 1.0, every other 0.8.
void setWeights(QGridLayout* grid, const std::vector<std::string>& names) {
    bool rangeSeen = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool range = !rangeSeen && names[i] == "Range";
        rangeSeen = rangeSeen || range;
        grid->setColumnStretch(static_cast<int>(i), range ? 10 : 8);
    }
}

std::vector<std::string> phaseKeysOf(const Stratagem& s) { return StratagemText::phaseKeys(s); }

}  // namespace

// Builds the sections of one rebuild; the combined selections it makes live with the content.
class RosterPanelBuilder {
public:
    // One unit row of a build: what it shows, so that a change naming its units can redraw it
    // alone when nothing else about it moved.
    struct TileRecord {
        QPointer<QWidget> item;              // the row in the panel
        std::vector<std::string> memberIds;  // the unit, or a combined tile's members in order
        std::string placement;               // what decides where the row stands and its points
        CombinedSelection combined;          // the combined selection it shows; null for a unit
    };
    struct Content : QWidget {
        using QWidget::QWidget;
        // The scroll area asks for this hint on every layout of the list and uses only its width
        // (the content's height follows its width): Qt's own hint measured every tile's wrapped
        // text once more at the width the hint names, a width no tile is shown at.
        QSize sizeHint() const override {
            QLayout* l = layout();
            if (!l || !l->hasHeightForWidth()) return QWidget::sizeHint();
            const QMargins m = contentsMargins();
            return l->sizeHint() + QSize(m.left() + m.right(), m.top() + m.bottom());
        }
        std::vector<CombinedSelection> keepAlive;
        std::vector<TileRecord> tiles;
        // The closed tiles, top down, each with what makes its body (or gives the one made): their
        // bodies are made and laid out while the window is idle, so that opening a tile only
        // shows it. `nextBody` is where the pass under way stands.
        struct ClosedTile {
            QPointer<QWidget> tile;
            std::function<QWidget*()> body;
        };
        std::vector<ClosedTile> closedTiles;
        std::size_t nextBody = 0;
        // Every tile, top down, with the datasheet its click shows: the unit's details are worked
        // out once the bodies are made, one a turn, so that the click reads them ready.
        std::vector<RosterPanel::TileRef> datasheetTiles;
        std::size_t nextDatasheet = 0;
        // Then, while the datasheet tab is in view, each tile's page is built hidden in the pane,
        // one a turn: the click only shows it.
        std::size_t nextPage = 0;
        // Called when the tiles get a new width (the panel's, or a scroll bar come or gone).
        std::function<void()> widthChanged;
        void resizeEvent(QResizeEvent* event) override {
            QWidget::resizeEvent(event);
            if (widthChanged && event->oldSize().width() != event->size().width()) widthChanged();
        }
        // The list's own cards above the units; null when the build had none.
        QPointer<QWidget> notesCard, countersCard, frozenCard;
        // The category cards of the build with their points badges, so that a change of points
        // redraws the badges alone.
        struct CategoryRecord {
            QPointer<QWidget> card;
            QPointer<QLabel> badge;  // null when the category showed no points
            CategoryEntry category;
            std::size_t force = 0;  // the force's place in the list (two forces may share an id)
        };
        std::vector<CategoryRecord> categories;
    };

    RosterPanelBuilder(RosterPanel& panel, Content* content) : p_(panel), in_(panel.inputs_), content_(content) {
        list_ = panel.shownList().get();
        pipeline_ = panel.pipeline();
        state_ = panel.rulesState();
        // Asked once per build, not per tile.
        dru_ = list_ && druStyled(list_->gameSystemId);
        hasReference_ = panel.hasReference();
    }

    void build(QVBoxLayout* layout) {
        if (in_.isOpponent && in_.onClearOpponentList) layout->addWidget(clearOpponentButton());
        if (QWidget* mission = primaryMissionSection()) layout->addWidget(mission);
        if (hasListNotes()) layout->addWidget(content_->notesCard = listNotes());
        if (hasListCounters()) layout->addWidget(content_->countersCard = listCounters());
        if (hasFrozenNotice()) layout->addWidget(content_->frozenCard = frozenNotice());
        if (QWidget* rules = forceOptionsRules()) layout->addWidget(rules);
        const RosterReferenceData& ref = p_.side().reference;
        if (ref.detachmentName && !ref.detachmentName->empty()) {
            if (!ref.armyRules.empty()) layout->addWidget(armyRulesSection(ref.armyRules));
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
    }

    bool hasListNotes() const { return list_ && list_->notes && list_->notes->size() > 0; }
    bool hasListCounters() const { return list_ && list_->counters && list_->counters->size() > 0; }
    bool hasFrozenNotice() const { return list_ && list_->isFrozen() && !in_.isProfileView; }

    // The list's own cards drawn again in place; false (nothing changed) when a card came or went.
    bool redrawListCards() {
        if (content_->notesCard.isNull() == hasListNotes() || content_->countersCard.isNull() == hasListCounters() ||
            content_->frozenCard.isNull() == hasFrozenNotice())
            return false;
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

    // The rows of the named units drawn again in place, each from the list as it is now. False,
    // with nothing changed, when a row would stand elsewhere: a unit not shown, killed, gone,
    // renamed, moved between groups or categories.
    bool redrawUnits(const std::vector<std::string>& unitIds);
    // The categories' points badges set to the points now; false when a badge would come or go.
    bool redrawCategoryPoints();
    // Whether every force would show the categories the build shows, in the same order.
    bool showsSameCategories() {
        if (!list_ || dru()) return false;
        categories_ = displayCategories();
        const KilledUnitIds& killed = side().killedUnitIds;
        std::vector<std::pair<std::size_t, std::string>> now;
        for (std::size_t f = 0; f < list_->forces().size(); ++f)
            for (const auto& category : RosterPanelModel::categoriesFor(*list_->forces()[f], *list_, categories_, killed))
                now.emplace_back(f, category.id);
        std::vector<std::pair<std::size_t, std::string>> built;
        for (const auto& record : content_->categories) built.emplace_back(record.force, record.category.id);
        return now == built;
    }

private:
    RosterViewState& state() const { return *in_.state; }
    RosterViewSide& side() const { return p_.side(); }
    // The tile's combined selection when the build made it (null for a unit of the list).
    CombinedSelection combinedOf(const Selection& s) const {
        for (const auto& c : content_->keepAlive)
            if (c.get() == &s) return c;
        return nullptr;
    }
    // What a tile's buttons hold: a unit of the list by id, resolved when pressed; a combined
    // tile, which is no part of the list, as the build made it.
    RosterPanel::TileRef refTo(const Selection& s) const { return {s.id, combinedOf(s)}; }
    // The members of a tile, from the grouping for a combined one.
    std::vector<const Selection*> membersOfTile(const Selection& s) const {
        if (state().grouping.isCombined(s)) return state().grouping.membersOf(s);
        return {&s};
    }
    std::string placementOf(const Selection& tile, const std::vector<const Selection*>& members) const;
    // The units a tile of the unit would show now: its alive attachment group when that makes a
    // combined tile, else the unit alone; empty when it is gone.
    std::vector<const Selection*> currentMembers(const Force& force, const std::string& unitId) const;
    QString pointsBadgeText(std::int64_t points) const {
        return QString::number(points) + QStringLiteral(" ") + pointsUnitOf(state_ ? state_->gameSystem() : nullptr);
    }
    // Puts `fresh` where `old` stands and lets `old` go; false (and `fresh` dropped) when `old`
    // sits in no layout.
    bool replaceRow(QWidget* old, QWidget* fresh);

    CollapsibleCard* card(const QString& title, const std::string& storageKey, bool fallback, QWidget* parent) {
        const bool expanded = storageKey.empty() ? fallback : state().isExpanded(storageKey, fallback);
        auto* c = new CollapsibleCard(title, expanded, parent);
        c->setProperty("storageKey", rosterPanelQ(storageKey));
        if (!storageKey.empty()) {
            RosterViewState* st = in_.state;
            QObject::connect(c, &CollapsibleCard::expandedChanged, c, [st, storageKey](bool e) { st->setExpanded(storageKey, e); });
        }
        return c;
    }

    QWidget* clearOpponentButton() {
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
        std::shared_ptr<bool> alive = p_.alive_;
        QObject::connect(b, &QPushButton::clicked, b, [panel, clear, alive] {
            [](RosterPanel* panel, std::function<Future<void>()> clear, std::shared_ptr<bool> alive) -> Future<void> {
                co_await clear();
                if (*alive) panel->rebuild();
            }(panel, clear, alive)
                .detach();
        });
        return b;
    }

    QWidget* listNotes() {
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

    QWidget* counterRow(const std::string& name, std::int64_t value, const std::optional<std::string>& from,
                        std::function<void(int)> change, QWidget* parent) {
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
        if (from) {
            auto* f = plainLabel("From: " + *from, row, 11);
            f->setObjectName(QStringLiteral("counterFrom"));
            v->addWidget(f);
        }
        QObject::connect(minus, &QToolButton::clicked, row, [change] { change(-1); });
        QObject::connect(plus, &QToolButton::clicked, row, [change] { change(+1); });
        return row;
    }

    QWidget* listCounters() {
        auto* c = card(QStringLiteral("Counters"), {}, true, content_);
        c->setObjectName(QStringLiteral("listCountersCard"));
        RosterPanel* panel = &p_;
        for (const auto& [name, value] : *list_->counters) {
            const std::string key = name;
            c->body()->addWidget(counterRow(name, value, std::nullopt, [panel, key](int d) { panel->changeCounter(nullptr, key, d); }, c));
        }
        return c;
    }

    // "Primary Mission": each side's own mission for the two force dispositions; empty until
    // the missions have loaded, and when a disposition or the pair has none.
    QWidget* primaryMissionSection() {
        const auto& mine = in_.playerDisposition;
        const auto& theirs = in_.opponentDisposition;
        if (!mine || mine->empty() || !theirs || theirs->empty()) return nullptr;
        const Future<PrimaryMissionData>& load = p_.primaryMissionLoad();
        if (!load.isReady() || load.hasError()) return nullptr;
        const PrimaryMissionData data = load.result();
        if (data.isEmpty()) return nullptr;
        auto idOf = [&data](const std::string& name) -> const std::string* {
            for (const auto& d : data.dispositions)
                if (d.name == name) return &d.id;
            return nullptr;
        };
        const std::string* playerId = idOf(*mine);
        const std::string* opponentId = idOf(*theirs);
        if (!playerId || !opponentId) return nullptr;
        const auto playerMission = data.missionFor(*playerId, *opponentId);
        const auto opponentMission = data.missionFor(*opponentId, *playerId);
        const auto& shown = in_.isOpponent ? opponentMission : playerMission;
        if (!shown) return nullptr;
        auto* c = card(QStringLiteral("Primary Mission"), "primary_mission_section_" + in_.sideKey, true, content_);
        c->setObjectName(QStringLiteral("primaryMissionSection"));
        const std::string label = in_.isOpponent ? "Opponent's Primary Mission (" + *theirs + ")"
                                                 : "Your Primary Mission (" + *mine + ")";
        auto* matchup = in_.isOpponent ? new PrimaryMissionMatchup(std::nullopt, *shown, std::nullopt, QString::fromStdString(label))
                                       : new PrimaryMissionMatchup(*shown, std::nullopt, QString::fromStdString(label), std::nullopt);
        c->body()->addWidget(matchup);
        return c;
    }

    QWidget* frozenNotice() {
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

    // The force-options rules. The Drumvale block stands whenever the list has a host: its
    // banner names the chosen options even when none of them brings rules.
    QWidget* forceOptionsRules() {
        if (!list_) return nullptr;
        if (dru()) {
            const Selection* host = SubfactionHostRulesSection::hostOf(*list_);
            return host ? new DruForceRules(*list_, *host, content_) : nullptr;
        }
        return SubfactionHostRulesSection::appliesTo(*list_) ? new SubfactionHostRulesSection(*list_, content_) : nullptr;
    }

    QWidget* detachmentHeader(const std::string& name) {
        auto* row = new QWidget(content_);
        row->setObjectName(QStringLiteral("detachmentGroupHeader"));
        auto* h = new QHBoxLayout(row);
        h->addWidget(iconLabel(QStringLiteral("shield-outline"), AppColors::primaryText(), row));
        h->addWidget(plainLabel(name, row, 14, QFont::Bold), 1);
        return row;
    }

    template <class RuleT>
    QWidget* ruleCard(const RuleT& rule, const std::string& text, const char* keyPrefix, std::map<std::string, bool>& expansion,
                      QWidget* parent) {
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

    QWidget* armyRulesSection(const std::vector<ArmyRule>& rules) {
        auto* c = card(QStringLiteral("Army Rules"), {}, p_.armyRulesExpanded_, content_);
        c->setObjectName(QStringLiteral("armyRulesSection"));
        RosterPanel* panel = &p_;
        QObject::connect(c, &CollapsibleCard::expandedChanged, c, [panel](bool e) { panel->armyRulesExpanded_ = e; });
        for (const auto& r : rules) c->body()->addWidget(ruleCard(r, r.description, "army_rule_", state().expandedArmyRules, c));
        return c;
    }

    QWidget* detachmentRulesSection(const std::vector<DetachmentRule>& rules, const std::string& label) {
        std::string key = "detachment_rules_section";
        if (!label.empty()) key += "_" + label;
        key += "_" + in_.sideKey;
        CollapsibleCard* c;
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

    QWidget* stratagemsSection(const std::vector<Stratagem>& all, const std::string& label, bool generic) {
        std::string key = generic ? "generic_" : "";
        key += "stratagems_section";
        if (!label.empty()) key += "_" + label;
        key += "_" + in_.sideKey;
        auto* c = card(generic ? QStringLiteral("Generic Stratagems") : QStringLiteral("Stratagems"), key, !generic, content_);
        c->setObjectName(generic ? QStringLiteral("genericStratagemsSection") : QStringLiteral("stratagemsSection"));
        c->body()->addWidget(phaseFilter(all, c));
        std::vector<Stratagem> shown = StratagemText::filterByPhase(all, p_.phaseFilter_);
        StratagemText::sortForDisplay(shown);
        const bool offerUse = p_.isTrackingActive();
        for (const auto& s : shown) c->body()->addWidget(stratagemCard(s, offerUse, c));
        return c;
    }

    QWidget* phaseFilter(const std::vector<Stratagem>& all, QWidget* parent) {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("phaseFilter"));
        auto* flow = new FlowLayout(row, 4, 4);
        std::set<std::string> present;
        for (const auto& s : all)
            for (const auto& k : phaseKeysOf(s)) present.insert(k);
        std::vector<std::pair<std::string, QString>> chips;
        for (const auto& [k, label] : std::vector<std::pair<std::string, QString>>{{"command", "Command"},
                                                                                   {"movement", "Movement"},
                                                                                   {"shooting", "Shooting"},
                                                                                   {"charge", "Charge"},
                                                                                   {"fight", "Fight"}})
            if (present.count(k)) chips.emplace_back(k, label);
        if (chips.size() < 2) return row;
        RosterPanel* panel = &p_;
        for (const auto& [k, label] : chips) {
            auto* chip = new QToolButton(row);
            chip->setObjectName(QStringLiteral("phaseChip"));
            chip->setText(label);
            chip->setCheckable(true);
            // A chip of its own look (the plain tool-button style read as loose text), chosen
            // ones filled; made again on a palette switch. The outline reads at 3:1 on the pane,
            // with a little to spare as the pane is a shade off the chip's fill: in the dark
            // palettes the fill is the pane's own colour, and a faint outline left only the word.
            AppTheme::styleWith(chip, [] {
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
            chip->setChecked(p_.phaseFilter_.count(k) > 0);
            const std::string key = k;
            QObject::connect(chip, &QToolButton::toggled, chip, [panel, key](bool on) {
                if (on) panel->phaseFilter_.insert(key);
                else panel->phaseFilter_.erase(key);
                panel->rebuild();
            });
            flow->addWidget(chip);
        }
        return row;
    }

    QWidget* stratagemCard(const Stratagem& s, bool offerUse, QWidget* parent) {
        auto it = state().expandedStratagems.find(s.id);
        auto* c = new CollapsibleCard(rosterPanelQ(TextUtils::cleanTextForDisplay(s.name)), it != state().expandedStratagems.end() && it->second,
                                      parent);
        c->setObjectName(QStringLiteral("stratagemCard"));
        c->setProperty("storageKey", rosterPanelQ("stratagem_" + s.id));
        const std::string key = lowerCased(s.key);
        c->setAttribute(Qt::WA_StyledBackground);
        // The turn colours are the palette's, asked again on every switch; the card's text is
        // made readable on them.
        AppTheme::styleWith(c, [key] {
            QColor bg = AppColors::listItemBackground();
            QString border = AppTheme::css(AppColors::listItemBorder());
            if (key == "opponentsturn") bg = AppColors::opponentTurnStratagem();
            else if (key == "eitherplayer") bg = AppColors::eitherPlayerStratagem();
            else if (key == "yourturn") bg = AppColors::yourTurnStratagem();
            if (key == "opponentsturn" || key == "eitherplayer" || key == "yourturn") border = QStringLiteral("transparent");
            const QString ink = AppTheme::css(AppTheme::readable(AppColors::primaryText(), bg));
            return QStringLiteral("tallyhorn--CollapsibleCard { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                  "QToolButton#collapsibleCardHeader { color: %3; text-align: left; } QLabel { color: %3; }")
                .arg(AppTheme::css(bg), border, ink);
        });
        RosterPanel* panel = &p_;
        if (offerUse) {
            auto* use = new QPushButton(QStringLiteral("\u25B6 Use"), c);
            use->setObjectName(QStringLiteral("stratagemUse"));
            const Stratagem copy = s;
            QObject::connect(use, &QPushButton::clicked, use, [panel, copy] { panel->useStratagem(copy).detach(); });
            c->addHeaderWidget(use);
        }
        c->addHeaderWidget(badge(QString::number(s.cpCost) + QStringLiteral(" CP"), c));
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

    std::vector<CategoryEntry> displayCategories() {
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
        std::vector<CategoryEntry> out;
        std::set<std::string> seen;
        for (const auto& force : list_->forces())
            for (const auto& s : force->selections)
                if (s->categories)
                    for (const auto& c : *s->categories)
                        if (c.primary && seen.insert(c.entryId).second) out.push_back(CategoryEntry{c.entryId, c.name});
        return out;
    }

    void unitArea(QVBoxLayout* layout) {
        categories_ = displayCategories();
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

    std::vector<QWidget*> categoryTiles(const Force& force, QWidget* parent) {
        std::vector<QWidget*> out;
        const KilledUnitIds& killed = side().killedUnitIds;
        for (const auto& category : RosterPanelModel::categoriesFor(force, *list_, categories_, killed)) {
            const std::int64_t points = RosterPanelModel::categoryPoints(category, force, *list_, killed, state().grouping,
                                                                           rosterPanelCostNames(state_, *list_));
            if (dru()) {
                out.push_back(druCategory(category, force, points, parent));
                continue;
            }
            auto* c = card(rosterPanelQ(category.name), "category_" + category.id, true, parent);
            c->setObjectName(QStringLiteral("categoryTile"));
            QLabel* pointsBadge = points > 0 ? badge(pointsBadgeText(points), c) : nullptr;
            if (pointsBadge) c->addHeaderWidget(pointsBadge);
            std::size_t forceIndex = 0;
            while (forceIndex < list_->forces().size() && list_->forces()[forceIndex].get() != &force) ++forceIndex;
            content_->categories.push_back({c, pointsBadge, category, forceIndex});
            for (const Selection* s :
                 RosterPanelModel::selectionsForCategory(category, force, *list_, killed, state().grouping, content_->keepAlive))
                if (QWidget* tile = selectionTile(*s, c)) c->body()->addWidget(tile);
            out.push_back(c);
        }
        return out;
    }

    // A Drumvale category: open unless the user closed it, remembered by its key across rebuilds.
    QWidget* druCategory(const CategoryEntry& category, const Force& force, std::int64_t points, QWidget* parent) {
        const std::string key = "category_" + category.id;
        std::vector<QWidget*> tiles;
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

    QWidget* killedSection(const Force& force, QWidget* parent) {
        const auto entries = RosterPanelModel::killedEntries(force, side().killedUnitIds, state().grouping, content_->keepAlive);
        if (entries.empty()) return nullptr;
        auto* c = card(QStringLiteral("Killed Units"), "killed_units_section_" + in_.sideKey, false, parent);
        c->setObjectName(QStringLiteral("killedUnitsSection"));
        c->addHeaderWidget(badge(QString::number(RosterPanelModel::killedPoints(entries, rosterPanelCostNames(state_, *list_))) + QStringLiteral(" pts"), c, dru()));
        for (const Selection* s : entries)
            if (QWidget* tile = selectionTile(*s, c)) c->body()->addWidget(tile);
        return c;
    }

    QWidget* detachmentTile(const Selection& s, QWidget* parent) {
        const auto rules = ProfileGrouping::getAllNestedRules(s);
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

public:
    // The row of a tile of the list's units, recorded for later redraws.
    QWidget* selectionTile(const Selection& s, QWidget* parent);
    // The standard unit tile: header, bullet lines and, once expanded, the body.
    QWidget* unitTile(const Selection& s, QWidget* parent);
    QWidget* tileBody(const Selection& s, QWidget* parent);

private:
    QWidget* profileTable(const std::string& title, const std::vector<Profile>& profiles, const Selection& tile,
                          const GroupedProfiles& grouped, std::int64_t modelCount, QWidget* parent);
    QWidget* nameRow(const std::string& label, const Profile& profile, const Selection& tile, const GroupedProfiles& grouped,
                     bool weaponTable, bool otherTable, QWidget* parent);
    QWidget* otherFooter(const Selection& tile, QWidget* parent);
    QWidget* unitCounters(const Selection& tile, QWidget* parent);
    bool isWh40k() const { return GameProfiles::forSystemId(list_ ? list_->gameSystemId : std::string()).gameKey == "wh40k"; }
    // The list belongs to the companion game, drawn in its own look with its own unit tile.
    bool dru() const { return dru_; }
    QWidget* druUnitTile(const Selection& s, QWidget* parent);
    QWidget* druBody(const Selection& s, QWidget* parent);
    QWidget* tileNotes(const Selection& s, QWidget* parent);

    RosterPanel& p_;
    const RosterPanel::Inputs& in_;
    Content* content_;
    ArmyList* list_ = nullptr;
    EditPipeline* pipeline_ = nullptr;
    RulesState* state_ = nullptr;
    std::vector<CategoryEntry> categories_;
    bool dru_ = false;
    bool hasReference_ = false;
};

namespace {

// Lays out now what a click changed in the window, before its frame. Left to the loop, the tiles
// below an opened tile moved, and the datasheet page the tab shows for it took its final width,
// only after a first paint: the window painted them all again. A scroll area whose range changed
// shows or hides its bar on a queued call; made now, what it scrolls is laid out beside the bar
// it keeps. A widget made by the click asks to be polished on a posted request, and one shown
// asks for its paint on one: both waited behind the frame, the polish changed the sizes of the
// chips (a second layout and frame) and the paints drew the new widgets again in a frame of
// their own. Rounds run until one delivers nothing (bounded, as a layout may ask forever).
class FrameWorkCount : public QObject {
public:
    int delivered = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::PolishRequest:
        case QEvent::UpdateLater:
            ++delivered;
            break;
        case QEvent::MetaCall:
            if (qobject_cast<QAbstractScrollArea*>(watched)) ++delivered;
            break;
        default:
            break;
        }
        return false;
    }
};

// The shown scroll areas under the widget, found without entering hidden widgets: the kept
// datasheet pages are hidden, thousands of widgets each.
std::vector<QScrollArea*> shownScrollAreas(QWidget* top) {
    std::vector<QScrollArea*> found;
    std::vector<QWidget*> pending{top};
    while (!pending.empty()) {
        QWidget* w = pending.back();
        pending.pop_back();
        if (auto* area = qobject_cast<QScrollArea*>(w)) found.push_back(area);
        for (QObject* child : w->children())
            if (child->isWidgetType() && !static_cast<QWidget*>(child)->isHidden())
                pending.push_back(static_cast<QWidget*>(child));
    }
    return found;
}

void layOutBeforeFrame(QWidget* window) {
    if (!window) return;
    FrameWorkCount count;
    QCoreApplication::instance()->installEventFilter(&count);
    for (int round = 0; round < 16; ++round) {
        const int before = count.delivered;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
        deliverPendingLayouts(/*alsoDeferredPaints=*/false);
        for (QScrollArea* area : shownScrollAreas(window)) QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
        deliverPendingLayouts(/*alsoDeferredPaints=*/true);
        if (count.delivered == before) break;
    }
    QCoreApplication::instance()->removeEventFilter(&count);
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
                return true;
            }
        }
        return false;
    }
};

}  // namespace

QWidget* RosterPanelBuilder::selectionTile(const Selection& s, QWidget* parent) {
    if (s.name.find("Detachment") != std::string::npos) return detachmentTile(s, parent);
    QWidget* item = dru() ? druUnitTile(s, parent) : unitTile(s, parent);
    const std::vector<const Selection*> members = membersOfTile(s);
    RosterPanelBuilder::TileRecord record{item, {}, placementOf(s, members), combinedOf(s)};
    for (const Selection* m : members) record.memberIds.push_back(m->id);
    content_->tiles.push_back(std::move(record));
    return item;
}

std::string RosterPanelBuilder::placementOf(const Selection& tile, const std::vector<const Selection*>& members) const {
    // The name sorts the row (its cost only sums into the category's badge); deployment,
    // attachment and primary categories decide which category and group it stands in.
    std::string out = tile.name;
    for (const Selection* m : members) {
        out += '\x1e' + m->id + '\x1f' + m->name + (m->isDeployed() ? "\x1f+" : "\x1f-") + '\x1f' + m->attached.value_or("");
        if (m->categories)
            for (const auto& c : *m->categories)
                if (c.primary) out += '\x1f' + c.entryId;
    }
    return out;
}

std::vector<const Selection*> RosterPanelBuilder::currentMembers(const Force& force, const std::string& unitId) const {
    const KilledUnitIds& killed = side().killedUnitIds;
    for (const auto& group : RosterGrouping::attachmentGroups(force)) {
        if (std::none_of(group.members.begin(), group.members.end(), [&](const Selection* m) { return m->id == unitId; })) continue;
        std::vector<const Selection*> alive;
        for (const Selection* m : group.members)
            if (!killed.count(m->id)) alive.push_back(m);
        if (alive.size() >= 2) return alive;
        break;
    }
    for (const auto& unit : force.selections)
        if (unit->id == unitId) return {unit.get()};
    return {};
}

bool RosterPanelBuilder::replaceRow(QWidget* old, QWidget* fresh) {
    QWidget* holder = old ? old->parentWidget() : nullptr;
    QLayout* layout = holder ? holder->layout() : nullptr;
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
    old->deleteLater();
    // Laid out before the event loop turns again: a frame painted first would show the new row
    // at no place of its own.
    for (QWidget* w = holder; w; w = w->parentWidget())
        if (QLayout* l = w->layout()) l->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return true;
}

bool RosterPanelBuilder::redrawCategoryPoints() {
    if (!list_ || dru()) return false;
    const KilledUnitIds& killed = side().killedUnitIds;
    std::vector<std::pair<QLabel*, QString>> texts;
    for (const auto& record : content_->categories) {
        if (!record.card || record.force >= list_->forces().size()) return false;
        const Force& force = *list_->forces()[record.force];
        const std::int64_t points = RosterPanelModel::categoryPoints(record.category, force, *list_, killed, state().grouping,
                                                                       rosterPanelCostNames(state_, *list_));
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
        const Force* force = RosterPanelModel::forceOf(list_, r.memberIds.front());
        const std::vector<const Selection*> members = force ? currentMembers(*force, r.memberIds.front()) : std::vector<const Selection*>{};
        std::vector<std::string> ids;
        for (const Selection* m : members) {
            if (m->id.empty() || killed.count(m->id)) return false;
            ids.push_back(m->id);
        }
        if (ids.empty() || ids != r.memberIds) return false;
        Redraw redraw{i, members.front(), nullptr};
        if (members.size() > 1) {
            redraw.combined = state().grouping.buildCombinedSelection(members);
            redraw.shown = redraw.combined.get();
        }
        if (placementOf(*redraw.shown, members) != r.placement) return false;
        redraws.push_back(std::move(redraw));
    }
    std::vector<TileRecord> replaced;
    for (const Redraw& redraw : redraws) {
        TileRecord old = content_->tiles[redraw.record];
        bool hadFocus = false;
        for (QWidget* w = QApplication::focusWidget(); w && !hadFocus; w = w->parentWidget()) hadFocus = w == old.item;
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
    for (const auto& line : RosterPanelModel::bulletLines(const_cast<Selection&>(s), *list_, side().usage, s,
                                                                   rosterPanelCostNames(state_, *list_)))
        lines << QString(line.indent * 4, QChar(0x00A0)) + rosterPanelQ(line.text);
    QLabel* bullets = nullptr;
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
    auto* tile = new Fill(AppColors::secondaryCardBackground(), AppColors::secondaryCardBorder());
    tile->setObjectName(QStringLiteral("unitTile"));
    tile->setProperty("selectionId", rosterPanelQ(s.id));
    tile->setProperty("unitName", rosterPanelQ(s.name));
    tile->setProperty("storageKey", rosterPanelQ("selection_" + s.id + "_" + std::to_string(state().tileGeneration)));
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
    toggle->installEventFilter(new EnterClicks(toggle));
    TextStyle::apply(toggle, 14, QFont::Bold);

    const std::string costText = CostService::getSelectionCostText(s, *list_, rosterPanelCostNames(state_, *list_));
    QLabel* points = costText.empty() ? nullptr : badge(rosterPanelQ(costText), tile);
    QToolButton* reference = nullptr;
    if (hasReference_) {
        reference = rosterPanelIconButton(QStringLiteral("referenceButton"), {}, QStringLiteral("Reference"), tile);
        AppIcons::attach(reference, QStringLiteral("book-open-variant"), [] { return AppColors::primaryText(); }, QStringLiteral("Ref"));
        RosterPanel* panel = &p_;
        const RosterPanel::TileRef ref = refTo(s);
        QObject::connect(reference, &QToolButton::clicked, reference, [panel, ref] {
            // A tile outside every force (none today) has no datasheet to open.
            const Selection* shown = panel->resolve(ref);
            if (shown && RosterPanelModel::forceOf(panel->inputs().armyList.get(), shown->id)) panel->navigateToReference(*shown).detach();
        });
    }
    QToolButton* calc = nullptr;
    const auto profile = GameProfiles::forSystemId(list_->gameSystemId);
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
    auto* kill = rosterPanelIconButton(QStringLiteral("killButton"), {}, killed ? QStringLiteral("Bring back") : QStringLiteral("Mark destroyed"), tile);
    if (killed) AppIcons::attach(kill, QStringLiteral("heart"), [] { return AppColors::primaryText(); }, QStringLiteral("Revive"));
    else AppIcons::attach(kill, QStringLiteral("cancel"), [] { return AppColors::primaryText(); }, QStringLiteral("Kill"));
    kill->setProperty("killed", killed);
    {
        RosterPanel* panel = &p_;
        const std::string id = s.id;
        QObject::connect(kill, &QToolButton::clicked, kill, [panel, id] { panel->handleKillTap(id); });
    }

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
        if (const Selection* shown = panel->resolve(ref)) layout->addWidget(builder.tileBody(*shown, host));
        return host;
    };
    // Into the tile's layout once it is first shown: one made ahead asks its tile for no layout.
    auto showBody = [ensureBody, v] {
        QWidget* host = ensureBody();
        if (v->indexOf(host) < 0) v->addWidget(host);
        host->setVisible(true);
    };
    content_->datasheetTiles.push_back(ref);
    if (expanded) showBody();
    else content_->closedTiles.push_back({tile, ensureBody});
    p_.prepareBodiesLater(true);
    QObject::connect(toggle, &QToolButton::toggled, tile, [panel, tile, showBody, ref](bool on) {
        if (on) showBody();
        else if (auto* host = tile->findChild<QWidget*>(QStringLiteral("unitTileBody"), Qt::FindDirectChildrenOnly))
            host->setVisible(false);
        if (const Selection* shown = panel->resolve(ref)) panel->onTileToggled(*shown, on);
    });

    auto* item = new ArrowNavItem(tile, 6, 2, parent);
    item->setObjectName(QStringLiteral("unitNavItem"));
    item->setProperty("selectionId", rosterPanelQ(s.id));
    if (DatasheetFollow* follow = in_.datasheetFollow) {
        const QString qid = rosterPanelQ(s.id);
        item->setSelected(follow->shownId.value() == qid);
        QObject::connect(&follow->shownId, &RxValueCellBase::changed, item,
                         [item, follow, qid] { item->setSelected(follow->shownId.value() == qid); });
    }
    return item;
}

QWidget* RosterPanelBuilder::tileBody(const Selection& s, QWidget* parent) {
    auto* body = new QWidget(parent);
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(0, 0, 0, 0);
    const GroupedProfiles& grouped = state().grouping.groupedProfilesFor(s);
    if (!grouped.unit.empty())
        l->addWidget(profileTable("Unit Profiles", grouped.unit, s, grouped, ProfileGrouping::getTotalModelCount(s), body));
    if (!grouped.weapons.empty()) l->addWidget(profileTable("Weapon Profiles", grouped.weapons, s, grouped, 1, body));
    if (!grouped.other.empty()) l->addWidget(profileTable("Other Profiles", grouped.other, s, grouped, 1, body));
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
    inputs.pointsText = rosterPanelQ(CostService::getSelectionCostText(s, *list_, rosterPanelCostNames(state_, *list_)));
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
    const auto remembered = state().expandedUnits.find(s.id);
    inputs.initiallyOpen = remembered != state().expandedUnits.end() && remembered->second;
    inputs.onToggle = [panel, ref](bool open) {
        if (const Selection* shown = panel->resolve(ref)) panel->onTileToggled(*shown, open);
    };
    // The body is built on first opening, by a builder of its own: this one is gone by then.
    auto* content = content_;
    inputs.body = [panel, content, ref](QWidget* context) -> QWidget* {
        RosterPanelBuilder builder(*panel, static_cast<RosterPanelBuilder::Content*>(content));
        const Selection* shown = panel->resolve(ref);
        return shown ? builder.druBody(*shown, context) : new QWidget(context);
    };

    auto* tile = new DruRosterUnitTile(s, std::move(inputs));
    tile->setObjectName(QStringLiteral("unitTile"));
    tile->setProperty("drumvale", true);
    tile->setProperty("storageKey", rosterPanelQ("selection_" + s.id + "_" + std::to_string(state().tileGeneration)));

    auto* item = new ArrowNavItem(tile, 0, 0, parent);
    item->setObjectName(QStringLiteral("unitNavItem"));
    item->setProperty("selectionId", rosterPanelQ(s.id));
    if (DatasheetFollow* follow = in_.datasheetFollow) {
        const QString qid = rosterPanelQ(s.id);
        item->setSelected(follow->shownId.value() == qid);
        QObject::connect(&follow->shownId, &RxValueCellBase::changed, item,
                         [item, follow, qid] { item->setSelected(follow->shownId.value() == qid); });
    }
    return item;
}

QWidget* RosterPanelBuilder::druBody(const Selection& s, QWidget* parent) {
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("druDatasheet"));
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    const GroupedProfiles& grouped = state().grouping.groupedProfilesFor(s);
    // Unit, then weapons, then the rest; one per identity key in first-seen order, the last seen kept.
    std::vector<Profile> profiles;
    std::map<std::string, std::size_t> at;
    for (const auto* group : {&grouped.unit, &grouped.weapons, &grouped.other})
        for (const auto& p : *group) {
            const std::string key = profileKey(p);
            if (auto it = at.find(key); it != at.end()) profiles[it->second] = p;
            else {
                at.emplace(key, profiles.size());
                profiles.push_back(p);
            }
        }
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
        for (const auto& p : profiles)
            if (p.typeName == "Unit" && p.name == s.name) {
                options.headerProfile = p;
                break;
            }
        // Counted now: the block may build its rows later, when the stat icons are known.
        std::map<std::string, std::int64_t> counts;
        for (const auto& p : profiles) counts[profileKey(p)] = grouped.countOf(p);
        options.nameSuffix = [counts = std::move(counts)](const Profile& p) -> std::optional<QString> {
            const auto it = counts.find(profileKey(p));
            if (it != counts.end() && it->second > 1) return QStringLiteral(" (x%1)").arg(it->second);
            return std::nullopt;
        };
        options.onTerm = taps.term(body);
        options.onKeyword = taps.keyword(body);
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
    const bool weapon = counter.kind == UsageKind::oneShotWeapon;
    RosterPanel* panel = &p_;
    const std::string id = counter.id;
    const std::int64_t limit = counter.limit;
    const std::string profileName = profile.name;
    auto mark = [&] {
        auto* b = rosterPanelIconButton(QStringLiteral("usageMark"), QStringLiteral("\u2212"), QStringLiteral("Mark used"), row);
        // Red as text, readable on the boxes a tile's profiles stand in; made again on a switch.
        AppTheme::styleWith(b, [] {
            QColor red(0xF4, 0x43, 0x36);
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
    if (counter.used > 0 && counter.used < counter.limit) {
        mark();
        unmark();
    } else if (counter.used == 0) {
        mark();
    } else {
        unmark();
    }
    return row;
}

QWidget* RosterPanelBuilder::profileTable(const std::string& title, const std::vector<Profile>& input, const Selection& tile,
                                          const GroupedProfiles& grouped, std::int64_t modelCount, QWidget* parent) {
    std::vector<Profile> profiles;
    std::set<std::string> keys;
    for (const auto& p : input)
        if (keys.insert(profileKey(p)).second) profiles.push_back(p);
    if (profiles.empty()) return new QWidget(parent);
    const bool unitTable = title == "Unit Profiles", weaponTable = title == "Weapon Profiles",
               otherTable = title == "Other Profiles";
    auto* table = new QFrame(parent);
    table->setObjectName(QStringLiteral("profileTable"));
    table->setProperty("title", rosterPanelQ(title));
    auto* l = new QVBoxLayout(table);
    l->setContentsMargins(0, 4, 0, 4);
    l->setSpacing(2);
    auto* heading = plainLabel(title, table, 13, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("profileTableTitle"));
    l->addWidget(heading);

    auto labelOf = [&](const Profile& p) {
        const std::int64_t n = grouped.countOf(p);
        if (unitTable && n == 1 && modelCount > 1 && tile.name.find(" + ") == std::string::npos && input.size() == 1)
            return p.name + " (x" + std::to_string(modelCount) + ")";
        return n > 1 ? p.name + " (x" + std::to_string(n) + ")" : p.name;
    };

    if (!isWh40k()) {
        GenericProfileList::Options options;
        options.nameSuffix = [&grouped](const Profile& p) {
            const std::int64_t n = grouped.countOf(p);
            return n > 1 ? " (x" + std::to_string(n) + ")" : std::string();
        };
        RosterPanel* panel = &p_;
        options.onTerm = [panel](const std::string& term) { panel->describeTerm(term); };
        l->addWidget(new GenericProfileList(profiles, options, table));
        if (otherTable) l->addWidget(otherFooter(tile, table));
        return table;
    }

    std::vector<Characteristic> columns;
    for (const auto& c : profiles.front().characteristics)
        if (c.name != "Keywords") columns.push_back(c);
    if (unitTable) {
        bool anyInSv = false;
        for (const auto& p : profiles)
            for (const auto& c : p.characteristics)
                if (lowerCased(c.name) == "insv" && !isBlankValue(c.value)) anyInSv = true;
        auto at = std::find_if(columns.begin(), columns.end(), [](const Characteristic& c) { return lowerCased(c.name) == "insv"; });
        if (anyInSv) {
            Characteristic insv = at != columns.end() ? *at : Characteristic("InSv", "", "");
            if (at != columns.end()) columns.erase(at);
            auto sv = std::find_if(columns.begin(), columns.end(), [](const Characteristic& c) { return lowerCased(c.name) == "sv"; });
            columns.insert(sv == columns.end() ? columns.end() : sv + 1, insv);
        } else if (at != columns.end()) {
            columns.erase(at);
        }
    }
    std::vector<std::string> columnNames;
    for (const auto& c : columns) columnNames.push_back(c.name);
    QColor shade = AppColors::primaryText();
    shade.setAlphaF(0.06);
    const bool header = !otherTable && !columns.empty();
    if (header) {
        auto* row = new QWidget(table);
        row->setObjectName(QStringLiteral("profileHeader"));
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(4, 0, 4, 0);
        for (std::size_t i = 0; i < columns.size(); ++i) grid->addWidget(plainLabel(columns[i].name, row, 12, QFont::Bold), 0, static_cast<int>(i));
        setWeights(grid, columnNames);
        l->addWidget(row);
    }
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = profiles[i];
        if (weaponTable && i > 0 && rangeOf(p) == "Melee" && rangeOf(profiles[i - 1]) != "Melee") {
            auto* rule = new QFrame(table);
            rule->setObjectName(QStringLiteral("meleeDivider"));
            rule->setFrameShape(QFrame::HLine);
            l->addWidget(rule);
        }
        if (otherTable && p.typeName != "Abilities" && (i == 0 || profiles[i - 1].typeName != p.typeName)) {
            auto* typeHeading = plainLabel(p.typeName, table, 13, QFont::Bold);
            typeHeading->setObjectName(QStringLiteral("profileTypeHeading"));
            l->addWidget(typeHeading);
        }
        const bool shaded = (unitTable || weaponTable) && i % 2 == 1;
        auto* block = new Fill(shaded ? shade : QColor(Qt::transparent), Qt::transparent, table);
        block->setObjectName(QStringLiteral("profileBlock"));
        block->setProperty("profileName", rosterPanelQ(p.name));
        auto* bl = new QVBoxLayout(block);
        bl->setContentsMargins(4, 2, 4, 2);
        bl->setSpacing(1);
        bl->addWidget(nameRow(labelOf(p), p, tile, grouped, weaponTable, otherTable, block));
        auto* values = new QWidget(block);
        values->setObjectName(QStringLiteral("profileValues"));
        auto* grid = new QGridLayout(values);
        grid->setContentsMargins(0, 0, 0, 0);
        std::vector<std::string> cellNames;
        if (header) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const auto [value, modified] = columnValue(p, columns[c].name);
                grid->addWidget(valueCell(value, modified, values), 0, static_cast<int>(c));
            }
            cellNames = columnNames;
        } else {
            int c = 0;
            for (const auto& ch : p.characteristics) {
                if (ch.name == "Keywords" || isBlankValue(ch.value)) continue;
                grid->addWidget(valueCell(std::string(TextUtils::trim(ch.value)), ch.isModified, values), 0, c++);
                cellNames.push_back(ch.name);
            }
        }
        setWeights(grid, cellNames);
        if (!cellNames.empty()) bl->addWidget(values);
        else delete values;
        if (const Characteristic* kw = findCharacteristic(p, "Keywords"); kw && !kw->value.empty() && kw->value != "-") {
            // The chips find the tile and the selection holding the profile when tapped, by id:
            // the unit may have changed or gone by then.
            QPointer<RosterPanel> panel(&p_);
            UIUtils::SelectionResolver holder = [panel, ref = refTo(tile), profile = p]() -> const Selection* {
                const Selection* shown = panel ? panel->resolve(ref) : nullptr;
                if (!shown) return nullptr;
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
    if (state_ && state_->gameSystem()) {
        try {
            const SelectionEntry& entry = state_->getSharedEntryForSelection(tile);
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
    if (!tile.counters || tile.counters->size() == 0) return nullptr;
    QVBoxLayout* l = nullptr;
    QWidget* b = box(parent, l, "plain", dru());
    b->setObjectName(QStringLiteral("unitCounters"));
    l->addWidget(plainLabel("Counters", b, 13, QFont::Bold));
    const bool combined = RosterPanelModel::isCombinedName(tile);
    RosterPanel* panel = &p_;
    for (const auto& [key, unused] : *tile.counters) {
        (void)unused;
        const auto parsed = RosterPanelModel::parseCounterKey(key);
        const std::int64_t value = RosterPanelModel::counterValue(*list_, tile, key, &state().grouping);
        const std::optional<std::string> from = combined && parsed.member ? parsed.member : std::nullopt;
        // The row names the selection it changes by id, found now while the combined tile's
        // members are known; a tap finds it again, or nothing when it is gone.
        const auto [target, name] = RosterPanelModel::counterTarget(*list_, tile, key, &state().grouping);
        const std::string targetId = target ? target->id : std::string();
        const std::string counterName = name;
        l->addWidget(counterRow(combined && parsed.member ? parsed.shownName : key, value, from,
                                [panel, targetId, counterName](int d) {
                                    if (!targetId.empty()) panel->changeCounterOf(targetId, counterName, d);
                                },
                                b));
    }
    return b;
}

RosterPanel::RosterPanel(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("rosterPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    nav_ = new ArrowNavList(this);
    auto* navLayout = new QVBoxLayout(nav_);
    navLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(nav_);
    scroll_->setObjectName(QStringLiteral("rosterPanelScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    navLayout->addWidget(scroll_);
    outer->addWidget(nav_);
    // The bodies made ahead and never shown are made again rather than restyled: once the player
    // comes back to the list (a switch is made elsewhere, or looked at where it was made).
    AppTheme::beforeRestyle(this, [this] {
        waitForPlayer();
        if (!content_) return;
        for (QWidget* body : content_->findChildren<QWidget*>(QStringLiteral("unitTileBody")))
            if (body->isHidden()) delete body;
    });
    followChanges();
    followDatasheetTab();
    rebuild();
}

std::shared_ptr<ArmyList> RosterPanel::shownList() const {
    if (inputs_.document && !inputs_.document->isDeleted())
        if (auto open = inputs_.document->list()) return open;
    return inputs_.armyList;
}

void RosterPanel::followChanges() {
    disconnect(changeFollow_);
    session_ = nullptr;
    if (inputs_.document) {
        changeFollow_ = connect(inputs_.document.get(), &ListDocument::changed, this,
                                [this](const EditChange& change) { followChange(change); });
        return;
    }
    if (EditPipeline* p = pipeline()) {
        session_ = &p->documents().editorSession();
        changeFollow_ = connect(session_, &EditSession::changed, this, [this](const EditChange& change) { followChange(change); });
    }
}

const Selection* RosterPanel::resolve(const TileRef& ref) const {
    if (ref.combined) return ref.combined.get();
    ArmyList* list = shownList().get();
    return list && !ref.id.empty() ? RosterPanelModel::findSelectionInArmyList(*list, ref.id) : nullptr;
}

void RosterPanel::followChange(const EditChange& change) {
    // Neither is drawn here.
    constexpr unsigned unseen = EditChange::selectedChanged | EditChange::violationsChanged;
    // A tile shows its units' characteristics, which their list rows do not: a unit named only
    // for a changed value is drawn again too; one named only for its violations is not (no tile
    // shows them).
    std::vector<std::string> units = change.unitIds;
    for (std::size_t i = 0; i < change.viewUnitIds.size() && i < change.viewUnitKinds.size(); ++i)
        if (change.viewUnitKinds[i] & EditChange::unitProfilesChanged) units.push_back(change.viewUnitIds[i]);
    if (((change.kinds & ~(unseen | EditChange::viewUnitsChanged)) == 0 && units.empty()) || !inputs_.state) return;
    // Another list than the one under edit is drawn anew on any change, as it always was; the
    // document's own list is redrawn where the change names it.
    const bool underEdit = content_ && (inputs_.document ? shownList() != nullptr
                                                         : session_ && inputs_.armyList && session_->list() == inputs_.armyList);
    if (!underEdit || change.has(EditChange::listReplaced)) {
        rebuild();
        return;
    }
    // Points move no row: the named rows and the categories' badges are drawn again in place,
    // as long as the forces show the categories they showed.
    RosterPanelBuilder builder(*this, static_cast<RosterPanelBuilder::Content*>(content_));
    if (change.has(EditChange::structureChanged) && !builder.showsSameCategories()) {
        rebuild();
        return;
    }
    const bool redrawn = (!change.has(EditChange::listDetailsChanged) || builder.redrawListCards()) &&
                         (units.empty() || builder.redrawUnits(units)) &&
                         (!change.has(EditChange::pointsChanged) || builder.redrawCategoryPoints());
    if (!redrawn) {
        rebuild();
        return;
    }
    ++redraws_;
}

RosterPanel::~RosterPanel() { *alive_ = false; }

void RosterPanel::setInputs(Inputs inputs) {
    const bool sameDocument = inputs.document == inputs_.document;
    const bool sameFollow = inputs.datasheetFollow == inputs_.datasheetFollow;
    inputs_ = std::move(inputs);
    if (!sameDocument || !changeFollow_) followChanges();
    if (!sameFollow) followDatasheetTab();
    rebuild();
}

RosterViewSide& RosterPanel::side() const { return inputs_.state->side(inputs_.isOpponent); }

void RosterPanel::rebuild() {
    if (!inputs_.state) return;
    ++builds_;
    const int scrollY = scroll_->verticalScrollBar()->value();
    // The focused unit tile comes back focused, so keyboard users keep their place.
    QString focusedId;
    for (QWidget* w = QApplication::focusWidget(); w && content_; w = w->parentWidget())
        if (w->objectName() == QLatin1String("unitNavItem")) {
            focusedId = w->property("selectionId").toString();
            break;
        }
    auto* content = new RosterPanelBuilder::Content();
    content->setObjectName(QStringLiteral("rosterPanelContent"));
    // The bodies made ahead are laid out again at the tiles' new width.
    content->widthChanged = [panel = QPointer<RosterPanel>(this)] {
        if (panel) panel->prepareBodiesLater(true);
    };
    const ArmyList* shown = shownList().get();
    const bool drumvale = shown && druStyled(shown->gameSystemId);
    if (drumvale) {
        // A Drumvale list sits on the companion game's page, in its light-on-dark text.
        const SectionInk ink = SectionInk::of(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, kDruPage);
        palette.setColor(QPalette::WindowText, ink.primaryText);
        palette.setColor(QPalette::Text, ink.primaryText);
        palette.setColor(QPalette::ButtonText, ink.primaryText);
        content->setPalette(palette);
        content->setAutoFillBackground(true);
        content->setProperty("drumvalePage", true);
    }
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    RosterPanelBuilder(*this, content).build(layout);
    layout->addStretch(1);
    if (QWidget* old = scroll_->takeWidget()) {
        // The old content may hold the button whose click led here.
        old->hide();
        old->deleteLater();
    }
    content_ = content;
    // Under the companion game's marker its section labels, tips and term dialogs take its look.
    scroll_->setWidget(drumvale ? new DruGameScreen(content) : static_cast<QWidget*>(content));
    inputs_.state->grouping.sweep();
    content->adjustSize();
    scroll_->verticalScrollBar()->setValue(scrollY);
    QTimer::singleShot(0, this, [this, scrollY, alive = alive_] {
        if (*alive) scroll_->verticalScrollBar()->setValue(scrollY);
    });
    if (!focusedId.isEmpty())
        for (auto* item : content->findChildren<ArrowNavItem*>(QStringLiteral("unitNavItem")))
            if (item->property("selectionId").toString() == focusedId) item->focusRow(true);
    emit rebuilt();
}

bool RosterPanel::isTrackingActive() const {
    GameTrackingHooks* t = inputs_.state ? inputs_.state->tracking : nullptr;
    return t && t->advancedCaptureActiveFor(inputs_.listId, inputs_.opponentKey);
}

namespace {

// Styles a closed tile's hidden body and lays it out at the width the tile gives it, where it
// will stand: its show then lays out only the tile and what holds it. False when it was so already.
bool fitHiddenBody(QWidget* tile, QWidget* body) {
    QLayout* tileLayout = tile->layout();
    if (!tileLayout || !body->isHidden() || !body->layout()) return false;
    const QRect room = tile->contentsRect().marginsRemoved(tileLayout->contentsMargins());
    if (room.width() <= 0 || (body->testAttribute(Qt::WA_WState_Polished) && body->width() == room.width())) return false;
    body->ensurePolished();
    const int height = body->hasHeightForWidth() ? body->heightForWidth(room.width()) : body->sizeHint().height();
    body->setGeometry(room.left(), room.bottom() + 1, room.width(), std::max(0, height));
    body->layout()->activate();
    return true;
}

// What a hidden body's making queued for its widgets (a layout, a polish) is done or waits for its
// show: left queued, each is one more turn of the event loop with nothing to do.
void dropQueuedWork(QWidget* body) {
    QList<QWidget*> widgets = body->findChildren<QWidget*>();
    widgets.prepend(body);
    for (QWidget* w : widgets) {
        QCoreApplication::removePostedEvents(w, QEvent::LayoutRequest);
        QCoreApplication::removePostedEvents(w, QEvent::PolishRequest);
    }
}

}  // namespace

namespace {

// The id of the catalogue entry a tile's unit was made from (a linked entry's id is "link::entry").
std::string referenceEntryId(const Selection& unit) {
    const auto at = unit.entryId.rfind("::");
    return at == std::string::npos ? unit.entryId : unit.entryId.substr(at + 2);
}

// The faction its datasheet page searches first.
std::string unitFactionName(const Unit& unit) {
    return unit.data ? datasheet::textOf(datasheet::member(unit.data.get(), "factionName")).value_or(std::string()) : std::string();
}

}  // namespace

void RosterPanel::prepareBodiesLater(bool fromTheTop) {
    if (auto* content = static_cast<RosterPanelBuilder::Content*>(content_); content && fromTheTop) {
        content->nextBody = 0;
        content->nextPage = 0;
    }
    if (bodiesQueued_ || waitForPlayer_) return;
    bodiesQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        bodiesQueued_ = false;
        prepareNextBody();
    });
}

void RosterPanel::prepareNextBody() {
    auto* content = static_cast<RosterPanelBuilder::Content*>(content_);
    // A panel out of view prepares nothing; its show starts again from the top.
    if (!content || !isVisible() || waitForPlayer_) return;
    // The tiles stand where the panel's last change put them.
    deliverPendingLayouts(/*alsoDeferredPaints=*/false);
    auto& closed = content->closedTiles;
    while (content->nextBody < closed.size()) {
        const RosterPanelBuilder::Content::ClosedTile& next = closed[content->nextBody++];
        if (!next.tile || !next.tile->isVisible()) continue;
        QWidget* tileWidget = next.tile;
        const bool made = tileWidget->findChild<QWidget*>(QStringLiteral("unitTileBody"), Qt::FindDirectChildrenOnly) != nullptr;
        QWidget* body = next.body();
        const bool fitted = fitHiddenBody(tileWidget, body);
        if (fitted || !made) dropQueuedWork(body);
        // One body made or laid out again a turn of the event loop: a click waits for one at most.
        if (fitted || !made) break;
    }
    if (content->nextBody < closed.size()) {
        prepareBodiesLater();
        return;
    }
    // Once per tile of the build: the details stay kept by the reference while its data lives.
    if (content->nextDatasheet < content->datasheetTiles.size()) {
        if (const Selection* tile = resolve(content->datasheetTiles[content->nextDatasheet++])) prepareDatasheetOf(*tile);
        prepareBodiesLater();
        return;
    }
    DatasheetFollow* follow = inputs_.datasheetFollow;
    if (content->nextPage < content->datasheetTiles.size() && follow && follow->inView() && hasReference()) {
        const Selection* tile = resolve(content->datasheetTiles[content->nextPage++]);
        if (tile && RosterPanelModel::forceOf(shownList().get(), tile->id)) navigateToReference(*tile, follow, true).detach();
        prepareBodiesLater();
    }
}

void RosterPanel::followDatasheetTab() {
    disconnect(pagesWanted_);
    if (!inputs_.datasheetFollow) return;
    pagesWanted_ = connect(inputs_.datasheetFollow, &DatasheetFollow::pagesWanted, this, [this] {
        if (auto* content = static_cast<RosterPanelBuilder::Content*>(content_)) content->nextPage = 0;
        prepareBodiesLater();
    });
}

void RosterPanel::prepareDatasheetOf(const Selection& tile) {
    ArmyList* list = shownList().get();
    const Force* force = list ? RosterPanelModel::forceOf(list, tile.id) : nullptr;
    if (!force || !hasReference() || installedSystemKey(*list).empty()) return;
    const Selection* target = RosterPanelModel::referenceTarget(tile, *force, side().killedUnitIds, inputs_.state->grouping);
    const std::string entryId = referenceEntryId(*target);
    if (entryId.empty()) return;
    // What the click reads: the installed catalogues' reference of the list, its catalogue the
    // one in memory. A catalogue not in memory is left to the click, which loads it.
    const std::shared_ptr<CatalogueReferenceProvider> provider = openListReference(gameData(), *list);
    if (const std::optional<Unit> unit = provider->loadedUnit(entryId, list->catalogue))
        provider->prepareUnitDetails(unit->id, unitFactionName(*unit));
}

namespace {

// The player's next pointer move, press, wheel turn or key in the panel's window.
class PlayerBack : public QObject {
public:
    PlayerBack(QWidget* panel, std::function<void()> back) : QObject(panel), panel_(panel), back_(std::move(back)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseMove && t != QEvent::MouseButtonPress && t != QEvent::Wheel && t != QEvent::KeyPress) return false;
        QWidget* window = panel_->window();
        const bool ours = watched->isWidgetType() ? static_cast<QWidget*>(watched)->window() == window
                                                  : watched->isWindowType() && watched == window->windowHandle();
        if (!ours || !back_) return false;
        QCoreApplication::instance()->removeEventFilter(this);
        std::exchange(back_, {})();
        deleteLater();
        return false;
    }

private:
    QWidget* panel_;
    std::function<void()> back_;
};

}  // namespace

void RosterPanel::waitForPlayer() {
    if (std::exchange(waitForPlayer_, true)) return;
    playerBack_ = new PlayerBack(this, [this] {
        waitForPlayer_ = false;
        prepareBodiesLater(true);
    });
}

void RosterPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again (after a switch made on another screen): the player is back.
    delete playerBack_;
    waitForPlayer_ = false;
    prepareBodiesLater(true);
}


void RosterPanel::refreshOverlay() {
    if (inputs_.onOverlayUpdate) inputs_.onOverlayUpdate();
}

void RosterPanel::onTileToggled(const Selection& tile, bool expanded) {
    inputs_.state->expandedUnits[tile.id] = expanded;
    refreshOverlay();
    // With the datasheet pane in view, it follows the tile last opened or closed.
    DatasheetFollow* follow = inputs_.datasheetFollow;
    if (follow && follow->inView() && hasReference() && RosterPanelModel::forceOf(shownList().get(), tile.id))
        navigateToReference(tile, follow).detach();
    layOutBeforeFrame(window());
}

bool RosterPanel::hasReference() const {
    const ArmyList* list = shownList().get();
    return EditionReferenceSource::forSystemId(list ? list->gameSystemId : std::string()).isAvailable();
}

Future<void> RosterPanel::navigateToReference(const Selection& tile, DatasheetFollow* follow, bool ahead) {
    ArmyList* list = shownList().get();
    const Force* force = RosterPanelModel::forceOf(list, tile.id);
    if (!list || !force) co_return;
    const Selection* target = RosterPanelModel::referenceTarget(tile, *force, side().killedUnitIds, inputs_.state->grouping);
    const std::string name = target->name, tileId = tile.id;
    const std::string entryId = referenceEntryId(*target);
    if (!referenceService_) referenceService_ = std::make_shared<ReferenceService>(inputs_.referenceProvider);
    std::shared_ptr<bool> alive = alive_;
    QPointer<DatasheetFollow> followed(follow);
    std::exception_ptr failure;
    try {
        Future<std::optional<QVariant>> finding = listUnitReferenceArgument(gameData(), *list, name, entryId, referenceService_);
        const std::optional<QVariant> found = co_await finding;
        if (!*alive) co_return;
        if (!found) {
            if (!ahead) AppSnackbar::error(QString(), QStringLiteral("No reference found for ") + rosterPanelQ(name));
            co_return;
        }
        const QVariant& argument = *found;
        if (follow || ahead) {
            if (followed && followed->inView()) {
                if (ahead) followed->preparePage(QStringLiteral("/reference-unit"), argument);
                else followed->showPage(QStringLiteral("/reference-unit"), argument, true, rosterPanelQ(tileId));
            }
            co_return;
        }
        if (auto opened = NavigationService::toNamed(QStringLiteral("/reference-unit"), argument)) opened->detach();
        if (*alive && inputs_.datasheetFollow && inputs_.datasheetFollow->inView()) inputs_.datasheetFollow->markShown(rosterPanelQ(tileId));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (ahead) co_return;
    Log::error("[Reference] Error navigating to reference: " + describeError(failure));
    Log::error("[Reference] Stack trace: (not recorded)");
    if (*alive) AppSnackbar::error(QString(), QStringLiteral("Error loading reference"));
}

const Future<PrimaryMissionData>& RosterPanel::primaryMissionLoad() {
    if (!primaryMissionLoad_) {
        if (inputs_.primaryMissions) {
            primaryMissionLoad_ = std::make_unique<Future<PrimaryMissionData>>(inputs_.primaryMissions());
        } else {
            const auto provider = ReferenceSourceResolver::providerOf(EditionReferenceSource::forEdition(Edition::eleventh()));
            primaryMissionLoad_ = std::make_unique<Future<PrimaryMissionData>>(provider->getPrimaryMissionData());
        }
        if (!primaryMissionLoad_->isReady()) {
            QPointer<RosterPanel> self(this);
            primaryMissionLoad_->onFinished([self] {
                if (self) self->rebuild();
            });
        }
    }
    return *primaryMissionLoad_;
}

void RosterPanel::describeTerm(const std::string& term) {
    const ArmyList* list = shownList().get();
    if (!list) return;
    std::function<Future<std::optional<RuleContainer>>(std::string)> lookup = inputs_.termDescriptions;
    if (!lookup) {
        // Only a reference made from the game's own data describes its terms; the game system
        // it reads is the one in memory for the list.
        if (EditionReferenceSource::forSystemId(installedSystemKey(*list)).kind() != ReferenceKind::catalogueDerived) return;
        auto provider = openListReference(gameData(), *list);
        lookup = [provider](std::string t) { return provider->describeTerm(std::move(t)); };
    }
    Future<std::optional<RuleContainer>> found = lookup(term);
    QPointer<RosterPanel> self(this);
    found.onFinished([self, found, term] {
        std::optional<RuleContainer> rule;
        try {
            rule = found.result();
        } catch (const std::exception& e) {
            Log::warning("[Reference] Term description of " + term + " failed: " + e.what());
            return;
        }
        if (!rule || !self || !self->isVisible()) return;
        QDialog* dialog = UIUtils::showRuleDialog(self->window(), rosterPanelQ(rule->text), rosterPanelQ(rule->title.empty() ? term : rule->title));
        if (dialog) dialog->setObjectName(QStringLiteral("termDescriptionDialog"));
    });
}

void RosterPanel::handleKillTap(const std::string& selectionId) {
    const ArmyList* list = shownList().get();
    Selection tapped;
    tapped.id = selectionId;
    if (list)
        if (const Force* f = RosterPanelModel::forceOf(list, selectionId))
            for (const auto& s : f->selections)
                if (s->id == selectionId) tapped.name = s->name;
    const auto decision = RosterPanelModel::decideKillTap(list, side().killedUnitIds, tapped);
    using Kind = RosterPanelModel::KillDecision::Kind;
    switch (decision.kind) {
    case Kind::kill: killUnit(selectionId, tapped.name); return;
    case Kind::revive: reviveUnit(selectionId); return;
    case Kind::reviveGroup: {
        for (const auto& id : decision.ids) side().killedUnitIds.erase(id);
        rebuild();
        if (isTrackingActive()) inputs_.state->tracking->unlogUnitsKilled(inputs_.isOpponent, decision.ids);
        refreshOverlay();
        return;
    }
    case Kind::menu: break;
    }
    // "Kill which unit?"
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("killMenu"));
    auto* l = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("Kill which unit?"), content);
    TextStyle::apply(title, 16, QFont::Bold);
    l->addWidget(title);
    BottomSheet* sheet = BottomSheet::open(content, window());
    sheet_ = sheet;
    QPointer<RosterPanel> self(this);
    for (std::size_t i = 0; i < decision.ids.size(); ++i) {
        auto* b = new QPushButton(QStringLiteral("Kill ") + rosterPanelQ(decision.names[i]), content);
        b->setObjectName(QStringLiteral("killMember"));
        b->setFlat(true);
        const std::string id = decision.ids[i], name = decision.names[i];
        connect(b, &QPushButton::clicked, b, [self, sheet, id, name] {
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
    connect(all, &QPushButton::clicked, all, [self, sheet, ids, names] {
        sheet->dismiss();
        if (self) self->killAll(ids, names);
    });
    l->addWidget(all);
}

void RosterPanel::killUnit(const std::string& id, const std::string& name) {
    side().killedUnitIds.insert(id);
    rebuild();
    if (isTrackingActive()) inputs_.state->tracking->logUnitKilled(inputs_.isOpponent, name, id);
    refreshOverlay();
}

void RosterPanel::reviveUnit(const std::string& id) {
    side().killedUnitIds.erase(id);
    rebuild();
    if (isTrackingActive()) inputs_.state->tracking->unlogUnitKilled(inputs_.isOpponent, id);
    refreshOverlay();
}

void RosterPanel::killAll(const std::vector<std::string>& ids, const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        side().killedUnitIds.insert(ids[i]);
        pairs.emplace_back(ids[i], i < names.size() ? names[i] : std::string());
    }
    rebuild();
    if (isTrackingActive()) inputs_.state->tracking->logUnitsKilled(inputs_.isOpponent, pairs);
    refreshOverlay();
}

void RosterPanel::incrementUsage(bool weapon, const std::string& id, std::int64_t max, const std::string& name) {
    auto& usage = side().usage;
    const bool changed = InGameUsage::increment(weapon ? usage.usedWeaponCounts : usage.usedAbilityCounts, id, max);
    rebuild();
    if (changed && isTrackingActive())
        inputs_.state->tracking->logUsage(inputs_.isOpponent,
                                          weapon ? GameTrackingHooks::UsageEvent::oneShotWeapon
                                                 : GameTrackingHooks::UsageEvent::oncePerBattleAbility,
                                          name, id);
    const std::string listId = shownList() ? inputs_.listId : std::string();
    if (weapon) usage.saveUsedWeapons(inputs_.isOpponent, listId);
    else usage.saveUsedAbilities(inputs_.isOpponent, listId);
    refreshOverlay();
}

void RosterPanel::decrementUsage(bool weapon, const std::string& id) {
    auto& usage = side().usage;
    const bool changed = InGameUsage::decrement(weapon ? usage.usedWeaponCounts : usage.usedAbilityCounts, id);
    rebuild();
    if (changed && isTrackingActive())
        inputs_.state->tracking->removeLatestUsage(inputs_.isOpponent,
                                                   weapon ? GameTrackingHooks::UsageEvent::oneShotWeapon
                                                          : GameTrackingHooks::UsageEvent::oncePerBattleAbility,
                                                   id);
    const std::string listId = shownList() ? inputs_.listId : std::string();
    if (weapon) usage.saveUsedWeapons(inputs_.isOpponent, listId);
    else usage.saveUsedAbilities(inputs_.isOpponent, listId);
    refreshOverlay();
}

void RosterPanel::changeCounter(const Selection* tile, const std::string& key, int delta) {
    ArmyList* list = shownList().get();
    if (!list) return;
    if (!tile) {
        changeCounterOf({}, key, delta);
        return;
    }
    const auto [target, name] = RosterPanelModel::counterTarget(*list, *tile, key, &inputs_.state->grouping);
    if (target) changeCounterOf(target->id, name, delta);
}

void RosterPanel::changeCounterOf(const std::string& selectionId, const std::string& name, int delta) {
    ArmyList* list = shownList().get();
    if (!list) return;
    Selection* target = nullptr;
    if (!selectionId.empty()) {
        target = RosterPanelModel::findSelectionInArmyList(*list, selectionId);
        if (!target) return;
    }
    EditPipeline* p = pipeline();
    const bool ownList = !inputs_.isOpponent && !inputs_.isProfileView;
    CounterEdit edit(target ? target->id : std::string(), delta > 0 ? CounterEdit::Op::increment : CounterEdit::Op::decrement, name);
    if (p && ownList) {
        // The player's list is its open document's (the editor's or the view's): the document's
        // session saves it and tells the views, which redraw this panel.
        p->applyToList(shownList(), edit).detach();
        syncCounterChange();
        return;
    }
    // The opponent's list and another user's list change only in memory.
    if (edit.apply(*list).empty()) return;
    rebuild();
}

void RosterPanel::syncCounterChange() {
    ListLifecycle* lists = inputs_.services.lists ? inputs_.services.lists : ServiceRegistry::shared().find<ListLifecycle>();
    // A burst of taps becomes one upload, five seconds after the last.
    if (auto* sync = lists ? dynamic_cast<ListSyncService*>(lists->syncService()) : nullptr; sync && shownList())
        sync->debouncedSyncSingleList(shownList()->id);
}

EditPipeline* RosterPanel::pipeline() const {
    return inputs_.services.pipeline ? inputs_.services.pipeline : ServiceRegistry::shared().find<EditPipeline>();
}

RulesState* RosterPanel::rulesState() const {
    if (inputs_.priced && !inputs_.priced->isDeleted()) return &inputs_.priced->rulesState();
    if (inputs_.document && !inputs_.document->isDeleted()) return &inputs_.document->rulesState();
    EditPipeline* p = pipeline();
    if (!p) return nullptr;
    // The player's list's open document, also for the opponent's side; else the loaded data's.
    if (const auto open = p->documents().find(inputs_.listId); open && !open->isDeleted()) return &open->rulesState();
    return &p->documents().editorState();
}

GameDataService* RosterPanel::gameData() const {
    return inputs_.services.gameData ? inputs_.services.gameData : ServiceRegistry::shared().find<GameDataService>();
}

QWidget* RosterPanel::openSheet() const { return sheet_.data(); }

Future<void> RosterPanel::useStratagem(Stratagem stratagem) {
    if (!isTrackingActive()) co_return;
    GameTrackingHooks* tracking = inputs_.state->tracking;
    const bool isOpponent = inputs_.isOpponent;
    const std::int64_t available = tracking->cpOf(isOpponent);
    const std::string name = TextUtils::cleanTextForDisplay(stratagem.name);
    const std::int64_t cost = stratagem.cpCost;

    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("stratagemUseSheet"));
    auto* l = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("Use stratagem"), content);
    TextStyle::apply(title, 16, QFont::Bold);
    l->addWidget(title);
    l->addWidget(plainLabel(name, content, 14, QFont::DemiBold));
    auto* costLine = plainLabel(StratagemText::useSheetCostLine(cost, available, isOpponent), content);
    costLine->setObjectName(QStringLiteral("stratagemCostLine"));
    l->addWidget(costLine);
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
    BottomSheet* sheet = BottomSheet::open(content, window());
    sheet_ = sheet;
    connect(confirm, &QPushButton::clicked, sheet, [sheet] { sheet->dismiss(true); });
    connect(cancel, &QPushButton::clicked, sheet, [sheet] { sheet->dismiss(false); });
    std::shared_ptr<bool> alive = alive_;
    const QVariant answer = co_await sheet->result();
    if (!*alive || !answer.isValid() || !answer.toBool()) co_return;
    tracking->recordStratagemUse(cost, isOpponent, name, stratagem.id);
    AppSnackbar::show(QStringLiteral("Stratagem used"), rosterPanelQ(StratagemText::usedSnackbarText(name, cost)), std::chrono::seconds(2));
}

void RosterPanel::openCalculator(const Selection& tile) {
    const ArmyList* list = shownList().get();
    if (list && GameProfiles::forSystemId(list->gameSystemId).damageCalcKind == DamageCalcKind::druCalculator) {
        // The companion game's own calculator takes a copy of the unit and the game system.
        QVariantMap arguments;
        arguments.insert(QStringLiteral("selection"), QVariant::fromValue(std::shared_ptr<const Selection>(tile.clone(true))));
        // The calculator reads the installed game system's folder, not the list's bare id.
        arguments.insert(QStringLiteral("gameSystemId"), rosterPanelQ(installedSystemKey(*list)));
        if (auto opened = NavigationService::toNamed(QStringLiteral("/dru-calculator"), arguments)) opened->detach();
        return;
    }
    const GroupedProfiles& grouped = inputs_.state->grouping.groupedProfilesFor(tile);
    const CostNames names = list ? rosterPanelCostNames(rulesState(), *list) : CostNames{};
    MathhammerSelectionArgument selection{tile.id, tile.name, tile.entryId, static_cast<long long>(tile.number),
                                          static_cast<int>(CostService::calculateSelectionPoints(tile, names))};
    MathhammerCountsArgument counts;
    for (const auto& p : grouped.weapons) {
        const std::string key = profileKey(p);
        if (!counts.contains(key)) counts.set(key, static_cast<int>(grouped.countOf(p)));
    }
    // The candidates are read from the roster when the calculator asks, while this panel lives.
    QPointer<RosterPanel> self(this);
    const std::string id = tile.id;
    MathhammerCandidatesArgument candidates = [self, id]() {
        std::vector<MathhammerAttacker> out;
        if (!self || !self->shownList()) return out;
        ArmyList* list = self->shownList().get();
        RosterViewState& state = *self->inputs_.state;
        Selection probe;
        probe.id = id;
        EditPipeline* p = self->pipeline();
        const auto categories = p ? p->displayCategoriesFor(list) : std::vector<CategoryEntry>{};
        std::vector<CombinedSelection> keep;
        for (const Selection* unit : RosterPanelModel::calculatorCandidates(probe, list, categories, self->side().killedUnitIds,
                                                                            state.grouping, keep)) {
            const GroupedProfiles& g = state.grouping.groupedProfilesFor(*unit);
            InsertionOrderedMap<int> unitCounts;
            for (const auto& p : g.weapons) {
                const std::string key = profileKey(p);
                if (!unitCounts.contains(key)) unitCounts.set(key, static_cast<int>(g.countOf(p)));
            }
            out.push_back(MathhammerAttacker::fromGrouped(*unit, &g.weapons, &unitCounts, rosterPanelCostNames(self->rulesState(), *list)));
        }
        return out;
    };
    if (auto opened = NavigationService::toNamedWithValidation(
            mathhammerArguments(selection, RosterPanelModel::uniqueWeapons(grouped), counts, std::move(candidates))))
        opened->detach();
}

}  // namespace tallyhorn
