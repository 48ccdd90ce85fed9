/*
 * Builds the widgets that reference pages are made of: section cards, rows, tags, chips, prose
 * panels, profile tables, unit lists and option tiles, with the style sheet that colours them.
 * Several builders first offer the content to a ReferenceLook and draw their own form only if it
 * returns no widget. Cards and tiles wrap a ReferenceExpandTile and fill its header and body
 * hosts. Properties and widget classes set here are what catalogueReferenceStyle selects on, so
 * the two must change together. Data comes in as parsed JSON, where a missing member leaves its
 * part of the widget out.
 */
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/theme/role_widgets.h"
#include "ui/widgets/role_labels.h"

#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/reference/catalogue_reference.h"
#include "core/reference/datasheet_sections.h"
#include "ui/reference/game_term_description.h"
#include "ui/reference/markup_text.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/reference/reference_look.h"
#include "ui/reference/reference_search_scope.h"
#include "ui/reference/reference_profile_table.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/generic_profile_list.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Opens the page without waiting for its result: detach lets the navigation run on by itself, and
// a null return means there is nothing to let go.
void openRoute(const QString& route, const QVariant& args) {
    auto opened = NavigationService::toNamed(route, args);
    if (opened) opened->detach();
}

// Reads the "keywords" array in its own order. A missing or non-array member gives an empty list,
// and an element without text is kept as its JSON rather than dropped.
std::vector<std::string> keywordsOf(const Unit& unit) {
    std::vector<std::string> out;
    const ReferenceJson* list = unit.data ? datasheet::member(unit.data.get(), "keywords") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const ReferenceJson& k : *list)
        if (auto text = datasheet::textOf(&k)) out.push_back(*text);
        else out.push_back(k.dump());
    return out;
}

// Only a JSON integer counts as points: 100 is taken, while the string "100" or 100.5 gives no
// value, and the unit's row then shows no tag.
std::optional<std::int64_t> pointsOf(const Unit& unit) {
    const ReferenceJson* p = unit.data ? datasheet::member(unit.data.get(), "points") : nullptr;
    if (!p || !p->is_number_integer()) return std::nullopt;
    return p->get<std::int64_t>();
}

}  // namespace

// Tries to describe the term first and searches for it only if that fails. The answer comes later,
// when the widget may be gone, hence the QPointer, tested before the search.
void describeOrSearch(QWidget* context, const QString& term, const QString& priorityFaction) {
    QPointer<QWidget> self(context);
    auto shown = describeReferenceTerm(context, term);
    shown.onFinished([shown, self, term, priorityFaction] {
        bool described = false;
        try {
            // result() rethrows what the task threw. A failed description counts as none, so it
            // leads to the search as well.
            described = shown.result();
        } catch (const std::exception&) {
        }
        if (described || !self) return;
        // A widget outside a search scope has nowhere to send the term, and nothing happens.
        if (auto scope = ReferenceSearchScope::maybeOf(self)) scope->onSearch(term, priorityFaction);
    });
}

// Takes children that are already made. The lambda may hold them by reference because build calls
// it before the constructor returns; a maker kept for later would need a copy.
ReferenceSectionCard::ReferenceSectionCard(const QString& title, const std::vector<QWidget*>& children, bool openAtStart,
                                           const std::optional<QString>& emptyText, QWidget* parent, const QString& storageKey)
    : QFrame(parent) {
    build(title, [&children](QWidget*) { return children; }, openAtStart, emptyText, storageKey);
}

// Takes a maker, so that the children can be created in the body that will show them instead of
// being moved there afterwards.
ReferenceSectionCard::ReferenceSectionCard(QWidget* parent, const QString& title, const BodyMaker& body, bool openAtStart,
                                           const QString& storageKey, const std::optional<QString>& emptyText)
    : QFrame(parent) {
    build(title, body, openAtStart, emptyText, storageKey);
}

// Shared by both constructors. When the companion look supplies the card, tile_ stays null, so
// code that uses tile_ must allow for that.
void ReferenceSectionCard::build(const QString& title, const BodyMaker& body, bool openAtStart, const std::optional<QString>& emptyText,
                                 const QString& storageKey) {
    setObjectName(QStringLiteral("referenceSectionCard:") + title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The companion look takes its children made, as it was given them before.
    std::optional<std::vector<QWidget*>> made;
    // Asks only when the companion is the look in use, not merely present.
    if (const ReferenceLook* companion = ReferenceLook::companion(); companion && &ReferenceLook::current() == companion) {
        made = body(nullptr);
        if (QWidget* own = companion->sectionCard(title, *made, openAtStart, emptyText)) {
            layout->addWidget(own);
            tile_ = nullptr;
            return;
        }
    }
    // Set only past the companion's return, so the sheet's card frame is not drawn around the
    // companion's own card.
    setProperty("referenceCardFrame", true);
    tile_ = new ReferenceExpandTile(title, openAtStart, storageKey, this);
    auto* heading = referenceui::plainLabel(title, 16, QFont::Normal, AppColors::primaryText(), tile_->header());
    heading->setObjectName(QStringLiteral("referenceSectionTitle"));
    heading->setWordWrap(true);
    tile_->titleRow()->addWidget(heading, 1);
    // If the companion was given the children but made no card, those same widgets are used here.
    // Calling `body` again would make a second set and leave the first without a parent.
    const std::vector<QWidget*> children = made ? *made : body(tile_->bodyHost());
    // The message needs both no children and a text; without a text an empty section shows just
    // its heading and the small space below.
    if (children.empty() && emptyText) {
        auto* empty = referenceui::plainLabel(*emptyText, 14, QFont::Normal, AppColors::secondaryText(), tile_->bodyHost());
        empty->setObjectName(QStringLiteral("referenceSectionEmpty"));
        empty->setContentsMargins(16, 16, 16, 16);
        tile_->body()->addWidget(empty);
    } else {
        for (QWidget* child : children) tile_->body()->addWidget(child);
        tile_->body()->addSpacing(4);
    }
    layout->addWidget(tile_);
}

// Wraps a widget that already exists. It is given the frame as parent, so the row owns it from
// then on.
QFrame* referenceRow(QWidget* child) {
    return referenceRowIn(nullptr, [child](QWidget* into) {
        child->setParent(into);
        return child;
    });
}

// Makes the row's frame first and has `child` create its widget inside it. `child` runs once,
// before this returns, so it may hold its captures by reference.
QFrame* referenceRowIn(QWidget* parent, const std::function<QWidget*(QWidget* into)>& child) {
    auto* outer = new QFrame(parent);
    outer->setObjectName(QStringLiteral("referenceRow"));
    auto* margin = new QVBoxLayout(outer);
    margin->setContentsMargins(8, 4, 8, 4);
    // Two frames, because the outer one gives the distance to its neighbours (8 at the sides, 4
    // above and below) while the inner one takes the sheet's background and border. With a single
    // frame the gaps would be coloured too.
    auto* frame = new ReferenceRowFrame(outer);
    frame->setProperty("referenceRow", true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child(frame));
    margin->addWidget(frame);
    return outer;
}

QLabel* referenceTag(const QString& text, QWidget* parent) {
    auto* tag = referenceui::plainLabel(text, 11, QFont::DemiBold, AppColors::primaryText(), parent);
    // The label's own sheet (dark text on a transparent background) would hide the page's tag
    // rule, leaving dark text on the dark card: the tag carries its whole look itself, ink and
    // fill from the same palette, made again on a switch.
    AppTheme::styleWith(tag, [] {
        const QColor fill = AppColors::pointsBackgroundAlt();
        return QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 6px;")
            .arg(AppTheme::css(AppTheme::readable(AppColors::darkText(), fill)), AppTheme::css(fill));
    });
    tag->setObjectName(QStringLiteral("referenceTag"));
    tag->setProperty("referenceTag", true);
    // Maximum keeps the tag from growing past its text when the row has width to spare.
    tag->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return tag;
}

// A chip without an action is a mere label: it gets no hand cursor, no click handler and no
// keyboard focus, so tabbing passes over it.
ReferenceChip::ReferenceChip(const QString& label, std::function<void()> onTap, QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("referenceChip:") + label);
    setProperty("referenceChip", true);
    setText(label);
    TextStyle::apply(this, 12);
    if (onTap) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QToolButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
    setProperty("tappable", static_cast<bool>(onTap));
}

QFrame* referenceProse(const QString& text, bool italic, QMargins margin, QWidget* parent) {
    auto* outer = new QFrame(parent);
    outer->setObjectName(QStringLiteral("referenceProse"));
    auto* layout = new QVBoxLayout(outer);
    // A widget from the current look brings its own spacing, so `margin` is used only for the
    // panel drawn below.
    if (QWidget* companion = ReferenceLook::current().prose(text, italic)) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(companion);
        return outer;
    }
    layout->setContentsMargins(margin);
    auto* panel = new ReferencePanelFrame(outer);
    panel->setProperty("referencePanel", true);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(12, 12, 12, 12);
    inner->addWidget(new MarkupText(text, 14, AppColors::primaryText(), italic, {}, panel));
    layout->addWidget(panel);
    return outer;
}

// Returns a widget in every case, so callers can add the result to a layout untested.
// `factionName` matters only to the current look; the table built here does not use it.
QWidget* referenceProfiles(const ReferenceJson& profiles, const QString& knownName, const QString& factionName, QWidget* parent) {
    if (QWidget* companion = ReferenceLook::current().profiles(profiles, knownName, factionName)) {
        // The look is not told the parent, so the widget is handed over afterwards; with no parent
        // given, the caller has to place it.
        if (parent) companion->setParent(parent);
        return companion;
    }
    std::vector<Profile> parsed = catalogueProfilesFrom(profiles);
    if (parsed.empty()) {
        // A widget of height 0 stands for profiles that hold nothing, so it takes no height of its
        // own in the layout.
        auto* empty = new QWidget(parent);
        empty->setObjectName(QStringLiteral("referenceProfilesEmpty"));
        empty->setFixedHeight(0);
        return empty;
    }
    std::optional<std::string> primaryProfileId;
    // The card around the table already names a first profile of its own name.
    if (!knownName.isEmpty() && toQString(parsed.front().name) == knownName) {
        // The id is replaced by a fixed one and passed on as the primary id, which is how the list
        // recognises this profile. Only the first profile is tested: a later one of the same name
        // keeps its id.
        parsed.front().id = "knownProfile";
        primaryProfileId = "knownProfile";
    }
    auto* outer = new QFrame(parent);
    outer->setObjectName(QStringLiteral("referenceProfiles"));
    auto* layout = new QVBoxLayout(outer);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* panel = new ReferencePanelFrame(outer);
    panel->setProperty("referencePanel", true);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(12, 12, 12, 12);
    // The handlers run on later taps, so they watch the frame through a QPointer instead of
    // holding a bare pointer.
    QPointer<QFrame> self(outer);
    // A keyword with no description falls back to a search; a term, below, is only described.
    const auto onKeyword = [self](const std::string& keyword) {
        if (self) describeOrSearch(self, toQString(keyword));
    };
    const auto onTerm = [self](const std::string& term) {
        if (self) describeReferenceTerm(self, toQString(term)).detach();
    };
    inner->addWidget(referenceProfileList(std::move(parsed), primaryProfileId, onKeyword, onTerm, panel));
    layout->addWidget(panel);
    return outer;
}

// A button whose content is a layout of labels: title and optional tag on top, optional subtitle
// below, chevron at the right. As the button has no text of its own, the accessible name is set
// from the title for screen readers.
ReferenceListRow::ReferenceListRow(const QString& title, const QString& tag, const QString& subtitle, QWidget* parent)
    : QPushButton(parent), title_(title) {
    setObjectName(QStringLiteral("referenceListRow:") + title);
    setProperty("referenceListRow", true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* name = referenceui::listItemLabel(title, 13, QFont::Bold, this);
    name->setObjectName(QStringLiteral("referenceListRowTitle"));
    name->setProperty("onListItem", true);
    name->setWordWrap(true);
    // The name takes the row's width before it wraps (a wrapped label alone asks for little).
    top->addWidget(name, 1);
    if (!tag.isEmpty()) top->addWidget(referenceTag(tag, this), 0, Qt::AlignVCenter);
    texts->addLayout(top);
    if (!subtitle.isEmpty()) {
        auto* sub = referenceui::listItemLabel(subtitle, 12, QFont::Normal, this, true);
        sub->setObjectName(QStringLiteral("referenceListRowSubtitle"));
        // On the row's own colour, not the page's.
        sub->setProperty("onListItemSecondary", true);
        sub->setWordWrap(true);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    auto* chevron = new ListItemSecondaryLabel(this);
    chevron->setObjectName(QStringLiteral("referenceListRowChevron"));
    chevron->setProperty("onListItemSecondary", true);
    // Shown until the callback below sets a pixmap, which takes the place of a label's text.
    chevron->setText(QStringLiteral("\u203A"));
    // Drawn again in the new palette on every switch.
    AppIcons::follow(chevron, QStringLiteral("chevron_right"), [] { return AppTheme::listItemSecondaryText(); },
                     [chevron](const QIcon& icon) { chevron->setPixmap(icon.pixmap(QSize(20, 20), chevron->devicePixelRatioF())); });
    row->addWidget(chevron);
    // Labels would otherwise take the mouse events meant for the button. This has to come last, as
    // it reaches only the labels that exist by now, the tag's included.
    for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A button measures its own text, of which it has none: the row is as large as its content.
QSize ReferenceListRow::sizeHint() const { return layout()->totalSizeHint(); }
QSize ReferenceListRow::minimumSizeHint() const { return layout()->totalMinimumSize(); }

// A QPushButton clicks on Space by itself, but on Return only as a dialog's default button, so
// Return is handled here. Keys not handled go on to the base class.
void ReferenceListRow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// One card per type in the order of `typeNames`, each with its units in the order of `units`. A
// unit whose category is missing, or not among the types, appears in no card.
QWidget* catalogueUnitsByType(const std::vector<std::string>& typeNames, const std::vector<Unit>& units, const ReferenceTerms& terms,
                              const std::optional<std::string>& systemId, QWidget* parent) {
    // The companion look tests the given system, not the tab's.
    if (const ReferenceLook* companion = ReferenceLook::companion())
        if (QWidget* own = companion->unitsByType(typeNames, units, terms, systemId)) {
            if (parent) own->setParent(parent);
            return own;
        }
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("catalogueUnitsByType"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without this the page would show the types' cards with no units in them; one card with the
    // message replaces them all.
    if (units.empty()) {
        layout->addWidget(new ReferenceSectionCard(QStringLiteral("Units"), {}, true, QStringLiteral("No units found"), column));
        return column;
    }
    for (const std::string& type : typeNames) {
        // Safe to hold by reference, the loop variable `type` included, because the card runs the
        // maker inside its constructor.
        auto rows = [&units, &terms, &type](QWidget* into) {
            std::vector<QWidget*> made;
            for (const Unit& unit : units) {
                // A missing category and an empty one differ: an empty text matches the type "",
                // whose card is titled "Units", while a missing one matches no type.
                const auto category = unit.data ? datasheet::textOf(datasheet::member(unit.data.get(), "category")) : std::nullopt;
                if (!category || *category != type) continue;
                made.push_back(referenceRowIn(into, [&unit, &terms](QWidget* frame) {
                    QStringList keywords;
                    for (const auto& k : keywordsOf(unit)) keywords << toQString(k);
                    const auto points = pointsOf(unit);
                    auto* row = new ReferenceListRow(toQString(unit.name), points ? toQString(terms.points(*points)) : QString(),
                                                     keywords.join(QStringLiteral(", ")), frame);
                    // The unit is copied into the handler, since a click can come long after the
                    // caller's `units` is gone.
                    QObject::connect(row, &QPushButton::clicked, row,
                                     [unit] { openRoute(QStringLiteral("/reference-unit"), QVariant::fromValue(unit)); });
                    return row;
                }));
            }
            return made;
        };
        layout->addWidget(new ReferenceSectionCard(column, type.empty() ? QStringLiteral("Units") : toQString(type), rows, true));
    }
    return column;
}

// Shows one option: name, tag and restriction in the header, profiles in the body. With no
// profiles to show, the tile stays a plain row that cannot be opened.
CatalogueOptionTile::CatalogueOptionTile(const QString& name, const std::optional<QString>& tag, const QString& restriction,
                                         const ReferenceJson& profiles, bool openAtStart, const std::optional<std::string>& entryId,
                                         QWidget* parent, const QString& storageKey)
    : QFrame(parent) {
    setObjectName(QStringLiteral("catalogueOptionTile:") + name);
    if (entryId) setProperty("entryId", toQString(*entryId));
    auto* layout = new QVBoxLayout(this);
    // Worked out before the look is asked, so that it holds the right answer whichever look draws
    // the tile.
    expandable_ = !catalogueProfilesFrom(profiles).empty();
    if (QWidget* companion = ReferenceLook::current().optionTile(name, tag, restriction, profiles, openAtStart, entryId)) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(companion);
        return;
    }
    layout->setContentsMargins(8, 4, 8, 4);
    // A tile with nothing to show must not start open, whatever `openAtStart` says, and it gets an
    // empty storage key.
    tile_ = new ReferenceExpandTile(name, expandable_ && openAtStart, expandable_ ? storageKey : QString(), this);
    tile_->setProperty("referenceRowTile", true);
    // On the row's colour, like the restriction (the page's sheet draws it so).
    tile_->arrow()->setProperty("onListItemSecondary", true);
    // The header's labels are made in the header, the profiles in the body: each widget is
    // styled once, where it is shown.
    auto* title = referenceui::listItemLabel(name, 13, QFont::Bold, tile_->header());
    title->setObjectName(QStringLiteral("optionTileName"));
    title->setProperty("onListItem", true);
    title->setWordWrap(true);
    // The name has no stretch and the space is added after the tag, so the tag sits right behind
    // the name rather than at the far edge.
    tile_->titleRow()->addWidget(title, 0);
    if (tag) tile_->titleRow()->addWidget(referenceTag(*tag, tile_->header()), 0, Qt::AlignVCenter);
    tile_->titleRow()->addStretch(1);
    if (!restriction.isEmpty()) {
        auto* sub = referenceui::listItemLabel(restriction, 12, QFont::Normal, tile_->header(), true);
        sub->setObjectName(QStringLiteral("optionTileRestriction"));
        sub->setProperty("onListItemSecondary", true);
        sub->setWordWrap(true);
        tile_->headerColumn()->addWidget(sub);
    }
    // Lets clicks on the labels reach the header beneath. It runs once the name, tag and
    // restriction are in place; a label added to the header later would need the same attribute.
    for (QLabel* l : tile_->header()->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The tile's name is passed as the known name, so a first profile with the same name is marked
    // as the primary one.
    if (expandable_)
        tile_->body()->addWidget(referenceProfiles(profiles, name, {}, tile_->bodyHost()));
    else
        tile_->setExpandable(false);
    layout->addWidget(tile_);
}

// Makes the tile from an Enhancement: name, cost and id come from its fields, restriction and
// profiles from its raw JSON.
CatalogueOptionTile* CatalogueOptionTile::upgrade(const Enhancement& upgrade, const ReferenceTerms& terms, bool openAtStart,
                                                  bool onSubfactionPage, QWidget* parent) {
    // Stands in when there is no raw JSON, so the lookups below find no members and the tile shows
    // just name and cost.
    const ReferenceJson empty = ReferenceJson::object();
    const ReferenceJson& row = upgrade.raw ? *upgrade.raw : empty;
    // The restriction sits under a different key depending on the page, and the other key is not
    // tried if the chosen one is missing.
    const auto restriction = datasheet::textOf(datasheet::member(&row, onSubfactionPage ? "unitRestriction" : "restriction"));
    const ReferenceJson* profiles = datasheet::member(&row, "profiles");
    std::optional<QString> tag;
    // Tests whether a cost is present, not its size, so a cost of 0 also gets a tag.
    if (upgrade.basePointsCost) tag = toQString(terms.points(*upgrade.basePointsCost));
    return new CatalogueOptionTile(toQString(upgrade.name), tag, toQString(restriction.value_or(std::string())), profiles ? *profiles : ReferenceJson(),
                                   openAtStart, upgrade.id, parent);
}

// The colours are read when this is called, so a palette switch needs a fresh string. A "::" in a
// class name is written "--" in Qt sheets. A call of arg with several strings fills the lowest
// numbers left in the text, in order. As %6 does not occur, the sixth string, darkText, goes to
// %7, chipBackground to %8 and primaryText to %9; the second call then fills %10 to %17. Adding or
// dropping a number moves those that follow, so keep markers and arguments in step.
QString catalogueReferenceStyle() {
    // Each rule names the class of the widgets it is for (role_widgets.h): a property condition on
    // a Qt class was read on every frame and label of the page. A tile's turn and kind stay
    // properties, read on the tiles alone. A tag's own sheet carries its whole look.
    return QStringLiteral(
               "tallyhorn--ReferenceCardFrame, tallyhorn--ReferenceSectionCard[referenceCardFrame=\"true\"], tallyhorn--StratagemsWidget, "
               "tallyhorn--ArmyRulesWidget, tallyhorn--DetachmentRulesWidget { background: %1; border: 1px solid %2; border-radius: 6px; margin: 8px; }"
               "tallyhorn--ReferenceRowFrame, tallyhorn--ReferenceExpandTile[referenceRowTile=\"true\"] { background: %3; border: 1px solid %4; border-radius: 6px; }"
               "tallyhorn--ReferencePanelFrame { background: %5; border-radius: 8px; }"
               "tallyhorn--ReferenceChip { background: %8; color: %7; border: none; border-radius: 4px; padding: 3px 8px; }"
               "tallyhorn--ReferenceExpandTile[turn=\"yourturn\"] { background: %10; border: 1px solid transparent; border-radius: 6px; }"
               "tallyhorn--ReferenceExpandTile[turn=\"opponentsturn\"] { background: %11; border: 1px solid transparent; border-radius: 6px; }"
               "tallyhorn--ReferenceExpandTile[turn=\"eitherplayer\"] { background: %12; border: 1px solid transparent; border-radius: 6px; }"
               "tallyhorn--ReferenceExpandTile[turn=\"other\"], tallyhorn--ReferenceExpandTile[ruleTile=\"true\"] { background: %3; border: 1px solid %4; border-radius: 6px; }"
               // Titles on the list-item colour (a light card) take its readable text colour. A
               // class of the label, not a descendant rule: those cost every label a walk up.
               "tallyhorn--ListItemWrapLabel, tallyhorn--ListItemMeasuredLabel { color: %13; }"
               "tallyhorn--ListItemSecondaryLabel, tallyhorn--ListItemSecondaryWrapLabel, "
               "tallyhorn--ReferenceExpandTile[referenceRowTile=\"true\"] > tallyhorn--ReferenceTileHeader > tallyhorn--ReferenceTileArrow { color: %17; }"
               "tallyhorn--PhaseChip { background: %14; color: %9; border: 1px solid %15; border-radius: 8px; padding: 4px 10px; }"
               "tallyhorn--PhaseChip:checked { background: %16; }"
               "tallyhorn--PhaseChip:focus { border: 2px solid %9; }"
               "tallyhorn--ReferenceTileHeader, tallyhorn--ReferenceListRow { background: transparent; border: none; text-align: left; }"
               "tallyhorn--ReferenceTileHeader:focus, tallyhorn--ReferenceListRow:focus { border: 2px solid %9; border-radius: 6px; }")
        .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()),
             AppTheme::css(AppColors::listItemBackground()), AppTheme::css(AppColors::listItemBorder()),
             AppTheme::css(AppColors::secondaryBackground()), AppTheme::css(AppColors::darkText()), AppTheme::css(AppColors::chipBackground()), AppTheme::css(AppColors::primaryText()))
        .arg(AppTheme::css(AppColors::yourTurnStratagem()), AppTheme::css(AppColors::opponentTurnStratagem()),
             AppTheme::css(AppColors::eitherPlayerStratagem()), AppTheme::css(AppTheme::unitCardText()),
             AppTheme::css(AppColors::secondaryCardBackground()), AppTheme::css(AppColors::secondaryTextWithOpacity30()),
             AppTheme::css(AppColors::accentColor()), AppTheme::css(AppTheme::listItemSecondaryText()));
}

}  // namespace tallyhorn
