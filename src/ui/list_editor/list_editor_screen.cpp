#include "ui/list_editor/list_editor_screen.h"
#include "ui/list_editor/list_editor_parts.h"
#include "app/reference/reference_service.h"
#include "ui/reference/open_list_reference.h"

#include "ui/base/list_export_entry.h"
#include "ui/base/page_parent.h"

#include "ui/account/sync_status_icon.h"

#include "app/homebrew/homebrew_list_opening.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/unit_defaults.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/game_data_service.h"
#include "app/base/snackbar_requests.h"
#include "app/lists/list_store.h"
#include "app/lists/unit_defaults.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "app/gamedata/data_version_reconcile.h"
#include "core/rules/constraint_violation.h"
#include "core/roster/army_list.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "core/edit/detail_edits.h"
#include "core/edit/list_edit.h"
#include "core/edit/unit_edits.h"
#include "app/base/service_registry.h"
#include "app/lists/list_sync.h"
#include "app/sync/list_sync_editing.h"
#include "app/sync/sync_lifecycle.h"
#include "app/util/error_text.h"
#include "app/util/later_turn.h"
#include "core/reference/edition_reference_source.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/snackbar_queue.h"
#include "ui/unit_editor/edit_selection_screen.h"
#include "ui/unit_editor/subfaction_host_tiles.h"
#include "ui/unit_editor/unit_reference_hooks.h"
#include "core/gamedata/game_profiles.h"
#include "core/building/unit_builder.h"
#include "core/roster/points_limit.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/util/log.h"
#include "core/util/memory_return.h"
#include "ui/list_editor/add_unit_candidates.h"
#include "ui/list_editor/add_unit_sheet.h"
#include "ui/widgets/pending_layouts.h"
#include "ui/widgets/wrap_label.h"
#include "ui/widgets/constraint_violations_dialog.h"
#include "ui/list_editor/edit_roster_dialogs.h"
#include "ui/list_editor/editor_categories.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/list_editor/unit_summary.h"
#include "ui/hobby/hobby_unit_controls.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_roles.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/reference/reference_panes.h"
#include "ui/base/route_tables.h"
#include "ui/base/split_pane_controller.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/base/page.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/split_pane.h"
#include "ui/widgets/swipe_row.h"
#include "ui/widgets/points_unit.h"

#include <QtCore/QPointer>
#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>
#include <cstdint>

#include <fmt/format.h>

namespace tallyhorn {

// ---- Shared with the editor's other files (list_editor_parts.h) ---------------------------------

namespace list_editor_parts {

RulesState* documentState(const std::shared_ptr<ListDocument>& document) {
    return document && !document->isDeleted() ? &document->rulesState() : nullptr;
}

std::string entryNameOr(RulesState* state, const Selection& unit) {
    if (!state) return unit.name;
    const SelectionEntry& entry = state->getSharedEntryForSelection(unit);
    return entry.id.empty() ? unit.name : entry.name;
}

std::shared_ptr<ArmyList> listIn(const QVariant& value) {
    if (value.canConvert<std::shared_ptr<ArmyList>>() && value.metaType() == QMetaType::fromType<std::shared_ptr<ArmyList>>())
        return value.value<std::shared_ptr<ArmyList>>();
    return nullptr;
}

QString unitEditorReuseKey(const QVariant& args) {
    const auto list = listIn(args);
    return list ? QStringLiteral("unit-editor:") + QString::fromStdString(list->id) : QString();
}

QString menuLabel(const std::string& key) {
    if (key == "save_default") return QStringLiteral("Save as default config");
    if (key == "reset_default") return QStringLiteral("Reset default config");
    if (key == "hobby") return QStringLiteral("Hobby status");
    const QString text = QString::fromStdString(key);
    return text.left(1).toUpper() + text.mid(1).toLower();
}

bool hobbyTrackable(const ArmyList& list, const Selection& unit) {
    const auto named = [&unit](std::string_view name) {
        return unit.categories && std::any_of(unit.categories->begin(), unit.categories->end(), [&](const Category& c) { return c.name == name; });
    };
    return GameProfiles::forSystemId(list.gameSystemId).hasHobbyTracking && !named("Configuration") && !named("Order of Battle");
}

CostNames costNames(const std::shared_ptr<ListDocument>& document, const ArmyList& list) {
    const RulesState* state = documentState(document);
    return CostNames::of(list, state ? state->gameSystem() : nullptr);
}

}  // namespace list_editor_parts

namespace {

QString listEditorScreenQ(const std::string& text) { return QString::fromStdString(text); }

// The registered sign-in and sync lifecycle; null without one.
SyncLifecycle* registeredSync() { return ServiceRegistry::shared().find<SyncLifecycle>(); }

// The list sync service while one is signed in.
ListSync* currentSync() {
    SyncLifecycle* lifecycle = registeredSync();
    return lifecycle ? lifecycle->syncService() : nullptr;
}

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash; }

// A card that reports clicks and right-clicks; drags are the swipe row's.
class RowCard : public QFrame {
public:
    explicit RowCard(QWidget* parent) : QFrame(parent) { setAttribute(Qt::WA_StyledBackground); }
    std::function<void()> onClick;
    std::function<void()> onSecondary;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
        QFrame::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (onSecondary) onSecondary();
        event->accept();
    }
};

// The menu's items, in order, each running `onChoice` with its key.
void fillMenu(QToolButton* button, QMenu* menu, const std::vector<std::pair<std::string, QString>>& items,
              std::function<void(const QString&)> onChoice) {
    for (const auto& [key, label] : items) {
        QAction* action = menu->addAction(label);
        action->setObjectName(QStringLiteral("menu:") + listEditorScreenQ(key));
        QObject::connect(action, &QAction::triggered, button, [button, onChoice, key = listEditorScreenQ(key)] {
            // The menu's rows may be rebuilt by the action: run it after the menu has closed.
            QTimer::singleShot(0, button, [onChoice, key] { onChoice(key); });
        });
    }
}

QToolButton* listEditorScreenMenuButton(QWidget* parent, const std::vector<std::pair<std::string, QString>>& items,
                        std::function<void(const QString&)> onChoice, const QString& objectName) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(QStringLiteral("More"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    // The menus sit on unit, note and counter cards: the icon takes the cards' text colour.
    AppIcons::attach(button, QStringLiteral("dots-vertical"), [] { return AppTheme::unitCardText(); }, QStringLiteral("\u22EE"));
    auto* menu = new QMenu(button);
    fillMenu(button, menu, items, std::move(onChoice));
    button->setMenu(menu);
    return button;
}

// Chips are styled by the editor's one style sheet, through their kind.
QLabel* chip(const QString& text, QWidget* parent, const QString& kind, const QString& name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setProperty("chipKind", kind);
    TextStyle::apply(label, 11);
    return label;
}

// The unit menu's items as one text, kept on its button: a row patched in place keeps its menu
// only while the unit still offers the same items.
QString menuKeysText(const std::vector<std::string>& keys) {
    QStringList out;
    for (const auto& key : keys) out << QString::fromStdString(key);
    return out.join(QLatin1Char('|'));
}

// The indent of a summary line under the row's name, nested lines deeper.
int summaryIndent(bool nested) { return nested ? 28 - 10 : 16 - 10; }

// One summary line of a unit row, made in the row's card at the end of its column.
QHBoxLayout* addSummaryLine(QVBoxLayout* column, QWidget* card, const UnitSummary::Line& line) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(summaryIndent(line.nested), 0, 0, 0);
    auto* label = new WrapLabel(QString::fromStdString(line.text), card);
    label->setObjectName(QStringLiteral("unitSummaryLine"));
    label->setProperty("nested", line.nested);
    TextStyle::apply(label, 11);
    row->addWidget(label, 1);
    column->addLayout(row);
    return row;
}

// The unit card's warning mark is a glyph of its text: the warning's red at the text's ratio on
// the card (the page's red, 2:1 on the light cards).
QColor violationMarkInk() {
    const QColor row = AppColors::listItemBackground();
    return AppTheme::readable(AppTheme::statusBad(row), row);
}

// The look of everything in the body, set once: a style sheet per row would be parsed and
// polished per widget on every redraw.
QString bodyStyleSheet() {
    const QString card = QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px;")
                             .arg(AppColors::listItemBackground().name(), AppColors::listItemBorder().name());
    // Everything on the light list-item cards is drawn in the cards' own text colour, never in
    // the page's (light) primary text.
    const QString onCard = AppTheme::unitCardText().name();
    return QStringLiteral(
               "#unitCard, #noteCard, #counterCard { %1 }\n"
               "#unitCard QLabel, #noteCard QLabel, #counterCard QLabel { color: %8; }\n"
               "#unitCard QToolButton, #noteCard QToolButton, #counterCard QToolButton { color: %8; }\n"
               "#unitCard QToolButton:focus, #noteCard QToolButton:focus, #counterCard QToolButton:focus { border-color: %8; }\n"
               "QLabel[chipKind] { border-radius: 4px; padding: 2px 6px; }\n"
               "QLabel[chipKind=\"category\"] { background: %2; color: %9; }\n"
               "#unitCard QLabel[chipKind=\"points\"], QLabel[chipKind=\"points\"] { background: %3; color: %8; }\n"
               "#unitCard QLabel[chipKind=\"deployed\"] { background: %5; color: %4; }\n"
               "#unitCard QLabel[chipKind=\"undeployed\"] { background: %3; color: %6; }\n"
               "#unitCard QLabel#unitSummaryLine { color: %8; }\n"
               "QLabel#entrySubtitle { color: %7; }\n"
               "#unitCard QLabel#unitViolationMark { color: %10; }\n")
        .arg(card, AppColors::pointsBackground().name(), AppColors::pointsBackgroundAlt().name(), onAccentText().name(),
             AppColors::accentColor().name(), AppColors::darkText().name(),
             AppTheme::mutedTextOn(AppColors::rosterEditorBackground()).name(), onCard)
        .arg(pointsBadgeText().name(), violationMarkInk().name());
}


// The list's scroll area shows nothing of its focus (its rows and their buttons show theirs): a
// widget repaints itself on every focus change, and for the scroll area that is the whole list,
// painted again when the first click in the unit editor beside it takes the focus away.
class ListBodyScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
};

// Whether a widget may be where the current input is being handled: a menu's or dialog's own
// loop runs, a button is held, or the focus or a mouse grab is inside it.
bool holdsInput(const QWidget* widget) {
    if (QThread::currentThread()->loopLevel() > 1 || QApplication::activePopupWidget() || QApplication::mouseButtons() != Qt::NoButton)
        return true;
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* grabber = QWidget::mouseGrabber();
    if ((focus && (focus == widget || widget->isAncestorOf(focus))) || (grabber && (grabber == widget || widget->isAncestorOf(grabber))))
        return true;
    for (const QAbstractButton* button : widget->findChildren<QAbstractButton*>())
        if (button->isDown()) return true;
    return false;
}

// Runs the layouts between the scroll area's page and the widget now, once each and from the top
// down: the page first takes its new height, then each layout places its children at their final
// sizes. Laid out from the widget up, an ancestor would place its other children at its old size
// first and again after (every card below a changed row moved twice, the empty ones resized).
void layOutNow(QWidget* widget, QScrollArea* scroll) {
    std::vector<QLayout*> chain;
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (QLayout* layout = w->layout()) {
            layout->invalidate();
            chain.push_back(layout);
        }
        if (w == scroll->widget()) break;
        // The sizes its parent's layout keeps for it are measured again.
        w->updateGeometry();
    }
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll, &request);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->activate();
    // What else waits to be laid out (the side pane's sheet re-priced by the same edit) is laid
    // out before the frame too: left to the loop, it would come after a first paint.
    deliverPendingLayouts(/*alsoDeferredPaints=*/true);
}

// The common end of a note or counter row: its menu (edit, duplicate, remove), click and
// secondary click, and the swipes (copy only where allowed); actions run on the next turn so a
// rebuild never deletes the row inside its own event.
struct EntryRowActions {
    std::function<void()> edit, duplicate, remove;
};

// The frame of a note or counter row, made from the row down inside the parent it stays in (as a
// unit row is): a row made apart is restyled as a whole when it moves in.
struct EntryRow {
    ArrowNavItem* item;
    SwipeRow* swipe;
    RowCard* card;
};

EntryRow startEntryRow(QWidget* parent) {
    auto* item = new ArrowNavItem(nullptr, 6, 0, parent);
    auto* swipe = new SwipeRow(nullptr, item);
    return {item, swipe, new RowCard(swipe)};
}

ArrowNavItem* finishEntryRow(QObject* context, const EntryRow& row, QHBoxLayout* layout, const EntryRowActions& actions,
                             bool swipeCopies, const QString& menuName, const QString& itemName) {
    RowCard* card = row.card;
    QToolButton* menu = listEditorScreenMenuButton(card, {{"edit", "Edit"}, {"duplicate", "Duplicate"}, {"remove", "Remove"}},
                                   [actions](const QString& key) {
                                       if (key == "edit") actions.edit();
                                       else if (key == "duplicate") actions.duplicate();
                                       else if (key == "remove") actions.remove();
                                   },
                                   menuName);
    layout->addWidget(menu);
    card->onClick = actions.edit;
    card->onSecondary = [menu] { menu->showMenu(); };
    SwipeRow* swipe = row.swipe;
    swipe->setContent(card);
    auto later = [context](std::function<void()> action) {
        return [context, action] { QTimer::singleShot(0, context, action); };
    };
    if (swipeCopies) swipe->setRightAction({QStringLiteral("Copy"), AppColors::accentColor(), later(actions.duplicate)});
    swipe->setLeftAction({QStringLiteral("Delete"), QColor(0xFFD32F2F), later(actions.remove)});
    ArrowNavItem* item = row.item;
    item->setChild(swipe);
    item->setActivation(actions.edit);
    item->setObjectName(itemName);
    item->setContentsMargins(8, 2, 8, 2);
    return item;
}

}  // namespace

// Forces made from one force entry share its id, so the key adds the force's place among those;
// it names the same force again after the list is read anew, and never a force that is gone.
std::string ListEditorScreen::forceKeyIn(const ArmyList* list, const Force& force) {
    int ordinal = 0;
    if (list)
        for (const auto& other : list->forces()) {
            if (other.get() == &force) break;
            if (other->id == force.id) ++ordinal;
        }
    return force.id + "#" + std::to_string(ordinal);
}

// ---- Arguments ---------------------------------------------------------------------------------

QVariant ListEditorScreen::argumentsFor(const std::shared_ptr<ArmyList>& list) { return QVariant::fromValue(list); }

std::shared_ptr<ArmyList> ListEditorScreen::validateAndGetArmyList(const QVariant& arguments) {
    try {
        const QVariant args = arguments.isValid() ? arguments : RouteTables::currentArguments();
        std::shared_ptr<ArmyList> list;
        if (auto direct = list_editor_parts::listIn(args)) {
            Log::debug("EditRosterScreen: Using direct ArmyList from arguments");
            list = direct;
        } else if (isMap(args)) {
            const QVariant value = args.toMap().value(QStringLiteral("armyList"));
            if (value.isValid() && !value.isNull()) {
                list = list_editor_parts::listIn(value);
                if (!list) throw std::runtime_error("the \"armyList\" argument is not an army list");
                Log::debug("EditRosterScreen: Using ArmyList from map arguments");
            }
        }
        if (!list) {
            if (auto* pipeline = ServiceRegistry::shared().find<EditPipeline>()) {
                if (const auto open = pipeline->documents().editorDocument(); open && open->list()) {
                    list = open->list();
                    Log::debug("EditRosterScreen: Using ArmyList from controller as fallback: " + list->name);
                }
            }
        }
        if (!list) {
            Log::error("EditRosterScreen: No army list available from controller or arguments");
            throw std::runtime_error("No army list available from controller or arguments");
        }
        return list;
    } catch (const std::exception& e) {
        Log::error(std::string("EditRosterScreen: Error validating arguments: ") + e.what());
        return std::make_shared<ArmyList>("", "Error", "");
    }
}

// ---- Start -------------------------------------------------------------------------------------

void ListEditorScreen::adoptDocument() {
    document_ = pipeline_->documents().find(list_->id);
    if (!document_) return;
    // The body follows the document: another copy of the list rebuilds it whole, an edit the
    // cards of the units it names.
    connect(document_.get(), &ListDocument::changed, this, [this](const EditChange& change) {
        ++listRevision_;
        heard_.merge(change);
        if (change.has(EditChange::listReplaced)) {
            updateTitle();
            rebuildAllCards();
            return;
        }
        // The categories a force shows also follow the counts of what its units hold: whether a
        // unit's edit reached them the candidates' memo tells.
        if (change.has(EditChange::structureChanged) || change.has(EditChange::unitsChanged)) {
            pendingStructure_ = true;
            scheduleRebuild();
        }
        // The list's own name, notes, counters or limits: the header and the configuration
        // card that lists the notes and counters; no unit's card shows them.
        if (change.has(EditChange::listDetailsChanged)) {
            pendingDetails_ = true;
            scheduleRebuild();
        }
        updateTitle();
        if (!change.has(EditChange::unitsChanged)) return;
        for (const auto& id : change.unitIds) pendingUnits_.insert(listEditorScreenQ(id));
        scheduleRebuild();
    });
    // The status and the units' marks show this list's violations, whatever else is put under edit.
    connect(&document_->violations(), &RxValueCellBase::changed, this, [this] {
        updateStatusIcon();
        updateUnitViolationMarks();
    });
    // A deleted list is shown no more: its editor goes back empty.
    connect(document_.get(), &ListDocument::deleted, this, [this] {
        ++listRevision_;
        updateTitle();
        rebuildAllCards();
    });
    // Put under edit just now: drawn as a list replaced.
    ++listRevision_;
    rebuildAllCards();
}


ListEditorScreen::Services ListEditorScreen::Services::registered() {
    const ServiceRegistry& registry = ServiceRegistry::shared();
    return {registry.find<EditPipeline>(), registry.find<GameDataService>(), registry.find<ListLifecycle>(),
            registry.find<UnitDefaults>(), registry.find<SnackbarRequests>()};
}

ListEditorScreen::ListEditorScreen(const QVariant& arguments, QWidget* parent)
    : ListEditorScreen(arguments, Services::registered(), parent) {}

ListEditorScreen::ListEditorScreen(const QVariant& arguments, Services services, QWidget* parent)
    : QWidget(parent), services_(services), pipeline_(services.complete() ? services.pipeline : nullptr),
      list_(validateAndGetArmyList(arguments)) {
    setObjectName(QStringLiteral("editRosterScreen"));
    setProperty("tallyhornPage", true);
    setAttribute(Qt::WA_StyledBackground);
    stack_ = new QStackedLayout(this);
    stack_->addWidget(new LoadingPage(QStringLiteral("editRosterLoading"), this));

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("editRosterContent"));
    AppTheme::styleWith(content, [] { return QStringLiteral("#editRosterContent { background: %1; }").arg(AppColors::rosterEditorBackground().name()); });
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHash<QString, PaneClaim> claims;
    claims.insert(QStringLiteral("/edit-selection"),
                  PaneClaim{QStringLiteral("unit"),
                            [this](const QVariant& args) {
                                auto entry = std::make_shared<PaneEntry>(
                                    [args]() -> QWidget* {
                                        return RouteTables::buildHorn(RouteSettings{QStringLiteral("/edit-selection"), args});
                                    },
                                    [this]() -> QString {
                                        Selection* s = document_ && !document_->isDeleted() ? document_->session().selected() : nullptr;
                                        return s ? listEditorScreenQ(s->name) : QString();
                                    },
                                    nullptr, QStringLiteral("/edit-selection"), args);
                                entry->reuseKey = list_editor_parts::unitEditorReuseKey(args);
                                return entry;
                            },
                            true});
    // Reference pages open in a "datasheet" tab where the list's edition has a reference.
    const bool datasheetTab = EditionReferenceSource::forSystemId(list_->gameSystemId).isAvailable();
    if (datasheetTab) {
        const QHash<QString, PaneClaim> pages = ReferencePanes::datasheetPaneClaims();
        for (auto it = pages.begin(); it != pages.end(); ++it) claims.insert(it.key(), it.value());
    }
    split_ = new SplitPaneController(QStringLiteral("unit"), QStringLiteral("edit_roster"), claims, 0.5, true, this);
    datasheet_ = new DatasheetFollow(split_, QStringList{QStringLiteral("unit")}, this);
    connect(datasheet_, &DatasheetFollow::pagesWanted, this, [this] { prepareDatasheetsLater(true); });
    // The pane shown or its Unit tab chosen: the editor's page is made where none stands.
    connect(split_, &SplitPaneController::changed, this, [this] { prepareUnitEditorLater(); });

    column->addWidget(buildHeader());
    scroll_ = new ListBodyScroll(content);
    scroll_->setObjectName(QStringLiteral("editRosterBody"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    AppTheme::styleWith(scroll_, &bodyStyleSheet);
    std::vector<PaneTab> tabs;
    tabs.push_back(PaneTab{QStringLiteral("unit"), QStringLiteral("Unit"),
                           [] { return new PanePrompt(QStringLiteral("Tap a unit to edit it here.")); }, true});
    tabs.push_back(PaneTab{QStringLiteral("add"), QStringLiteral("Add units"), [this] { return buildDockPane(); }, true});
    if (datasheetTab) tabs.push_back(ReferencePanes::datasheetPaneTab(true));
    splitPane_ = new SplitPane(split_, scroll_, std::move(tabs), true, 320, content);
    column->addWidget(splitPane_, 1);
    stack_->addWidget(content);

    fab_ = new QToolButton(content);
    fab_->setObjectName(QStringLiteral("addUnitFab"));
    fab_->setToolTip(QStringLiteral("Add unit"));
    TextStyle::apply(fab_, 24, QFont::Bold);
    fab_->setFixedSize(56, 56);
    SnackbarQueue::keepClear(fab_);
    fab_->setIconSize(QSize(28, 28));
    AppTheme::styleWith(fab_, [] {
        return QStringLiteral("QToolButton { background: %1; color: %2; border: 2px solid %1; border-radius: 28px; }"
                              "QToolButton:focus { border-color: %3; }")
            .arg(AppColors::accentColor().name(), AppTheme::floatingButtonText().name(), AppTheme::focusRing().name());
    });
    // The cards are made from the palette and the text scale: all of them are made again.
    AppTheme::onRestyle(this, [this] {
        pendingAllCards_ = true;
        scheduleRebuild();
        if (status_) updateStatusIcon();
    });
    AppIcons::attach(fab_, QStringLiteral("plus"), [] { return AppTheme::floatingButtonText(); }, QStringLiteral("+"));
    connect(fab_, &QToolButton::clicked, this, [this] { openAddUnitBrowser(); });
    connect(split_, &SplitPaneController::changed, this, [this] { updateFab(); });
    stack_->setCurrentIndex(0);

    if (!pipeline_) {
        Log::error("EditRosterScreen: the edit pipeline and its services are not registered");
        finishLoading();
        return;
    }
    connect(&services_.gameData->catalogueCell, &RxValueCellBase::changed, this, [this] {
        updateFab();
        rebuildAllCards();
    });
    connect(&services_.gameData->gameSystemCell, &RxValueCellBase::changed, this, [this] { rebuildAllCards(); });
    // The rows' swipe directions follow the swipe-to-copy setting.
    connect(&PreferenceStore::to().boolRx(Prefs::swipeToCopyEnabled), &RxValueCellBase::changed, this, [this] { rebuildAllCards(); });

    if (list_->id.empty()) {
        Log::error("EditRosterScreen: Invalid army list - missing ID");
        QTimer::singleShot(0, this, [this] {
            if (Navigator::of(this)) NavigationService::back();
        });
        return;
    }
    pipeline_->loadArmyList(list_);
    adoptDocument();
    setupSyncListener();
    // A sign-in after the editor opened brings a sync service of its own, a sign-out takes it away.
    if (SyncLifecycle* sync = registeredSync())
        connect(&sync->isSyncInitialized, &RxValueCellBase::changed, this, [this] { setupSyncListener(); });
    Log::info("Initializing EditRosterScreen for: " + list_->name);
    Log::debug("  Catalogue: " + list_->catalogue);
    Log::debug("  Game System: " + list_->gameSystemName);
    updateTitle();
    updateStatusIcon();
    QPointer<ListEditorScreen> self(this);
    QTimer::singleShot(15000, this, [this] {
        if (!loading_) return;
        Log::error("Loading sequence timed out after 15 seconds");
        Log::debug("Loading sequence terminated due to error: Loading sequence timed out");
        finishLoading();
    });
    Future<void> load = runLoad(self, services_, list_);
    load.onFinished([self, load] {
        if (!self) return;
        if (load.hasError()) {
            try {
                std::rethrow_exception(load.error());
            } catch (const std::exception& e) {
                Log::debug(std::string("Loading sequence terminated due to error: ") + e.what());
            } catch (...) {
            }
        }
        self->finishLoading();
    });
}

ListEditorScreen::~ListEditorScreen() {
    if (document_) disconnect(document_.get(), nullptr, this, nullptr);
    // Let go first: a document nobody else holds closes with the editor.
    document_.reset();
    if (pipeline_ && list_ && !list_->id.empty())
        if (ListSync* sync = currentSync()) {
            sync->unmarkListBeingEdited(list_->id);
            Log::info("Unmarked list as being edited: " + list_->id);
        }
    if (split_) split_->dispose();
    // Closing the editor lets go of the list it opened (the next open reads it again), unless
    // another editor has put its own list under edit meanwhile.
    if (pipeline_) services_.gameData->releaseEditedList(list_);
    list_.reset();
    // The freed pages go back to the system once the page's widgets are gone too.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { returnFreedMemory(); });
    loaded_.setValue();
}

Future<void> ListEditorScreen::runLoad(QPointer<ListEditorScreen> self, Services services, std::shared_ptr<ArmyList> list) {
    const QString systemName = QString::fromStdString(list->gameSystemName);
    Log::info("Loading game system: " + list->gameSystemName);
    Future<void> system = services.gameData->loadGameSystem(systemName);
    bool systemFailed = false;
    try {
        co_await system;
        Log::info("Game system loaded successfully.");
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading game system: ") + e.what());
        systemFailed = true;
    }
    if (systemFailed) {
        if (!self) co_return;
        Promise<void> closed;
        self->showGameSystemNotFound(systemName, [closed]() mutable { closed.setValue(); });
        Future<void> dialogClosed = closed.future();
        co_await dialogClosed;
        throw std::runtime_error("Game system not found");
    }
    // The open's steps take a turn of the event loop each, so the window answers in between.
    co_await laterTurn();
    if (!self) co_return;
    Log::info("Loading catalogue and library...");
    const QString catalogueName = QString::fromStdString(list->catalogue);
    // Another catalogue's entries go before this one is read; the same catalogue's stay indexed.
    if (!services.gameData->holdsCatalogue(systemName, catalogueName))
        services.pipeline->documents().stateOf(*list).sharedData().selectionEntriesFromLinks = SharedList<SelectionEntry>::empty_list();
    Future<void> catalogue = services.gameData->loadCatalogue(systemName, catalogueName);
    co_await catalogue;
    // The data in memory is another catalogue's when this one failed to load: nothing is
    // recalculated or saved against it.
    if (const auto refusal = services.pipeline->editRefusalFor(*list)) {
        Log::warning("EditRosterScreen: not opening " + list->name + ": " + refusal->toStdString());
        if (!self) co_return;
        Promise<void> closed;
        self->showCatalogueNotLoaded(*refusal, [closed]() mutable { closed.setValue(); });
        Future<void> dialogClosed = closed.future();
        co_await dialogClosed;
        throw std::runtime_error("Catalogue not loaded");
    }
    co_await laterTurn();
    if (!self) co_return;
    RulesState& state = services.pipeline->documents().stateOf(*list);
    if (const auto* libraries = state.libraries())
        for (const auto& library : *libraries) Log::debug("Library: " + library.name);
    // Every load that replaced the data dropped the index, so an index still standing is this data's.
    state.rules().index().populateSharedSelectionEntries();
    Log::info("Catalogue and library loaded successfully.");
    if (!self) co_return;
    const std::string id = list->id;
    Future<std::shared_ptr<ArmyList>> reading = services.lists->listStore().loadFullArmyList(id);
    std::shared_ptr<ArmyList> loaded = co_await reading;
    if (!self) co_return;
    Log::debug(fmt::format("Loaded army list from disk in initState: id={}, name={}, forces={}", loaded->id, loaded->name,
                           loaded->forces().size()));
    self->list_ = loaded;
    EditPipeline::UpdateOptions options;
    options.recalculate = true;
    options.reassessHidden = true;
    options.isReload = true;
    Future<void> saved = services.pipeline->openForEdit(loaded, options);
    EditRosterDialogs::setLastSave(saved);
    // A list saved under older mirror data is re-fitted before the editor shows it.
    // A list built on a homebrew pack follows the pack's changes since it was last opened.
    Future<HomebrewListRepairReport> repaired = repairHomebrewListOnOpen(*services.pipeline, services.pipeline->documents().stateOf(*loaded), *services.snackbars, loaded);
    co_await repaired;
    Future<DataReconcileReport> reconciled = services.pipeline->reconcileDataVersion(loaded);
    co_await reconciled;
    // The editor's rows are built on a turn of their own once this ends.
    co_await laterTurn();
    if (!self) co_return;
    // The server's copy may be newer than the file: one single-list sync, then the check below.
    if (ListSyncEditing* sync = ListSyncEditing::of(currentSync())) {
        Future<SyncResult> syncing = sync->syncSingleListOnly(id);
        syncing.onFinished([self, syncing] {
            if (!self || syncing.hasError()) return;
            self->checkAfterFirstSync(syncing.result()).detach();
        });
    }
}

Future<void> ListEditorScreen::checkAfterFirstSync(SyncResult result) {
    QPointer<ListEditorScreen> self(this);
    Log::info("syncSingleList completed in initState with result: " + syncResultText(result));
    if (result != SyncResult::remoteDownloaded && result != SyncResult::noChange) co_return;
    auto current = currentList();
    if (!current) co_return;
    const std::string id = current->id;
    std::shared_ptr<ArmyList> reloaded;
    try {
        Future<std::shared_ptr<ArmyList>> reading = services_.lists->listStore().loadFullArmyList(id);
        reloaded = co_await reading;
    } catch (const std::exception& e) {
        Log::warning(std::string("Reloading the list after sync failed: ") + e.what());
    }
    if (!self || !reloaded) co_return;
    current = currentList();
    if (!current || current->id != id) co_return;
    if (reloaded->forces().size() == current->forces().size() && reloaded->name == current->name &&
        reloaded->points == current->points)
        co_return;
    Log::info("Reloaded army list from disk after sync: id=" + reloaded->id + ", name=" + reloaded->name);
    split_->closeAll(QStringLiteral("unit"));
    list_ = reloaded;
    EditPipeline::UpdateOptions options;
    options.reassessHidden = true;
    options.isReload = true;
    pipeline_->openForEdit(reloaded, options).detach();
    rebuildAllCards();
}

Future<void> ListEditorScreen::syncAfterSelectionEdit(std::string listId) {
    QPointer<ListEditorScreen> self(this);
    ListSyncEditing* sync = pipeline_ ? ListSyncEditing::of(currentSync()) : nullptr;
    if (!sync) co_return;
    Future<SyncResult> syncing = sync->syncSingleListOnly(listId);
    const SyncResult result = co_await syncing;
    auto isCurrent = [&] {
        auto list = self ? self->currentList() : nullptr;
        return list && list->id == listId;
    };
    if (result != SyncResult::remoteDownloaded || !isCurrent()) co_return;
    self->split_->closeAll(QStringLiteral("unit"));
    std::shared_ptr<ArmyList> reloaded;
    try {
        Future<std::shared_ptr<ArmyList>> reading = self->services_.lists->listStore().loadFullArmyList(listId);
        reloaded = co_await reading;
    } catch (const std::exception& e) {
        Log::warning(std::string("Reloading the list after sync failed: ") + e.what());
    }
    if (!reloaded || !isCurrent()) co_return;
    self->split_->closeAll(QStringLiteral("unit"));
    self->list_ = reloaded;
    EditPipeline::UpdateOptions options;
    options.reassessHidden = true;
    options.isReload = true;
    self->pipeline_->openForEdit(reloaded, options).detach();
    self->rebuildAllCards();
}

void ListEditorScreen::setupSyncListener() {
    disconnect(syncFlashConnection_);
    ListSync* current = pipeline_ ? currentSync() : nullptr;
    if (!current) return;
    // The list is the editor's, whichever sync service came first (marking it again is harmless).
    if (list_ && !list_->id.empty()) {
        current->markListBeingEdited(list_->id);
        Log::info("Marked list as being edited: " + list_->id);
    }
    ListSyncEditing* sync = ListSyncEditing::of(current);
    if (RxValueCell<bool>* completed = sync ? sync->syncCompletedFlag() : nullptr)
        syncFlashConnection_ = flashWhenRaised(*completed, this, syncFlash);
}

void ListEditorScreen::finishLoading() {
    if (!loading_) return;
    loading_ = false;
    stack_->setCurrentIndex(1);
    updateTitle();
    updateStatusIcon();
    updateFab();
    rebuildNow();
    // Points estimates the collection lacks come from this list; its changes redraw the chips.
    if (auto list = currentList()) HobbyUnitControls::follow(this, *list, [this] { rebuildAllCards(); });
    loaded_.setValue();
    prepareDatasheetsLater(true);
    prepareUnitEditorLater();
}

void ListEditorScreen::openHobbyStatus(const std::string& unitId) {
    QPointer<ListEditorScreen> self(this);
    const Selection* unit = resolveUnit(unitId);
    if (!unit) return;
    HobbyUnitControls::openStatus(currentList(), *unit, [self] {
        if (self) self->rebuildAllCards();
    });
}

void ListEditorScreen::showGameSystemNotFound(const QString& name, std::function<void()> closed) {
    auto* dialog = new EditorDialog(QStringLiteral("gameSystemNotFound"), QStringLiteral("Game System Not Found"));
    auto* text = new QLabel(QStringLiteral("The game system \"%1\" could not be found. Please download it first.").arg(name), dialog);
    text->setWordWrap(true);
    TextStyle::apply(text, 14);
    dialog->content()->addWidget(text);
    dialog->addButton(QStringLiteral("OK"), [dialog] { dialog->accept(); });
    connect(dialog, &QDialog::finished, dialog, [closed](int) {
        NavigationService::goToAppHome();
        closed();
    });
    dialog->present();
}

void ListEditorScreen::showCatalogueNotLoaded(const QString& text, std::function<void()> closed) {
    auto* dialog = new EditorDialog(QStringLiteral("catalogueNotLoaded"), QStringLiteral("Catalogue Not Loaded"));
    auto* label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("catalogueNotLoadedText"));
    label->setWordWrap(true);
    TextStyle::apply(label, 14);
    dialog->content()->addWidget(label);
    dialog->addButton(QStringLiteral("OK"), [dialog] { dialog->accept(); });
    connect(dialog, &QDialog::finished, dialog, [closed](int) {
        NavigationService::goToAppHome();
        closed();
    });
    dialog->present();
}

// ---- App bar -----------------------------------------------------------------------------------

QWidget* ListEditorScreen::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("editRosterHeader"));
    // At least the bar's usual height, taller when large text needs it (a fixed one cut its lines).
    header->setMinimumHeight(56);
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    auto* back = new QToolButton(header);
    back->setObjectName(QStringLiteral("editRosterBack"));
    back->setToolTip(QStringLiteral("Back"));
    back->setAutoRaise(true);
    TextStyle::apply(back, 20);
    back->setIconSize(QSize(24, 24));
    AppIcons::attach(back, QStringLiteral("arrow-left"), [] { return AppColors::primaryText(); }, QStringLiteral("\u2190"));
    connect(back, &QToolButton::clicked, this, [this] { goBack(); });
    row->addWidget(back);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    title_ = new QLabel(header);
    title_->setObjectName(QStringLiteral("editRosterTitle"));
    title_->setAlignment(Qt::AlignCenter);
    TextStyle::apply(title_, 17, QFont::DemiBold);
    points_ = new QLabel(header);
    points_->setObjectName(QStringLiteral("editRosterPoints"));
    AppTheme::onRestyle(points_, [this] { showPointsColour(); });
    points_->setAlignment(Qt::AlignCenter);
    TextStyle::apply(points_, 16);
    titles->addWidget(title_);
    titles->addWidget(points_);
    unsaved_ = new QLabel(QStringLiteral("\u26A0 Not saved"), header);
    unsaved_->setObjectName(QStringLiteral("unsavedMark"));
    unsaved_->setAlignment(Qt::AlignCenter);
    unsaved_->setToolTip(QStringLiteral("The last save of this list failed. Your changes are kept and saving is tried again."));
    TextStyle::apply(unsaved_, 13, QFont::DemiBold);
    AppTheme::onRestyle(unsaved_, [this] {
        const QColor surface = AppColors::rosterEditorBackground();
        unsaved_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(AppTheme::readable(AppTheme::statusBad(surface), surface, 4.5).name()));
    });
    unsaved_->hide();
    titles->addWidget(unsaved_);
    if (services_.lists)
        connect(&services_.lists->listStore().unsavedLists(), &RxValueCellBase::changed, unsaved_, [this] { showSaveState(); });
    row->addLayout(titles, 1);
    row->addWidget(new SplitPaneToggleButton(split_, header));
    auto* view = new QToolButton(header);
    view->setObjectName(QStringLiteral("viewRosterButton"));
    view->setToolTip(QStringLiteral("View list"));
    view->setAutoRaise(true);
    view->setIconSize(QSize(24, 24));
    AppIcons::attach(view, QStringLiteral("eye-outline"), [] { return AppColors::primaryText(); }, QStringLiteral("View"));
    connect(view, &QToolButton::clicked, this, [this] {
        if (auto list = currentList()) NavigationService::toNamed(QStringLiteral("/view-roster"), argumentsFor(list));
    });
    row->addWidget(view);
    status_ = new QToolButton(header);
    status_->setObjectName(QStringLiteral("constraintStatus"));
    status_->setAutoRaise(true);
    TextStyle::apply(status_, 18);
    connect(status_, &QToolButton::clicked, this, [this] { showConstraintViolations(); });
    row->addWidget(status_);
    auto* share = new QToolButton(header);
    share->setObjectName(QStringLiteral("shareButton"));
    share->setToolTip(QStringLiteral("Export"));
    share->setAutoRaise(true);
    share->setIconSize(QSize(24, 24));
    AppIcons::attach(share, QStringLiteral("share-variant"), [] { return AppColors::primaryText(); }, QStringLiteral("Export"));
    connect(share, &QToolButton::clicked, this, [this] {
        if (auto* entry = ServiceRegistry::shared().find<ListExportEntry>()) entry->open(this, currentList());
    });
    row->addWidget(share);
    if (SyncLifecycle* sync = pipeline_ ? registeredSync() : nullptr) row->addWidget(SyncStatusIcon::following(*sync, &syncFlash, header));
    return header;
}

QString ListEditorScreen::titleText() const { return title_ ? title_->text() : QString(); }
QString ListEditorScreen::pointsText() const { return points_ ? points_->text() : QString(); }

void ListEditorScreen::updateTitle() {
    auto list = currentList();
    if (!list) return;
    QString name = listEditorScreenQ(list->name);
    if (QString::fromStdString(list->catalogue).endsWith(QStringLiteral(" [Homebrew]"))) name += QStringLiteral(" [HB]");
    title_->setText(name);
    const CostNames names = list_editor_parts::costNames(document_, *list);
    points_->setText(listEditorScreenQ(CostService::getTotalCostText(*list, names, true)));
    // Over the limit the total itself warns, in the colour of the violation icon.
    const auto limit = PointsLimit::forList(*list);
    const std::int64_t total =
        CostService::isCrusadeForce(*list) ? CostService::calculateDeployedPoints(*list, names) : CostService::calculateTotalPoints(*list, names);
    const bool over = limit && total > *limit;
    points_->setProperty("overLimit", over);
    showPointsColour();
    showSaveState();
}

void ListEditorScreen::showSaveState() {
    if (!unsaved_) return;
    const auto list = currentList();
    unsaved_->setVisible(list && services_.lists && services_.lists->listStore().unsavedLists().value().count(list->id) > 0);
}

void ListEditorScreen::showPointsColour() {
    // Every refresh of the list comes here; setting even the same sheet again re-polishes the label.
    // A text on the editor's surface: at the text ratio, in the palette of the moment.
    const bool over = points_->property("overLimit").toBool();
    const QString pointsSheet =
        over ? QStringLiteral("QLabel { color: %1; }").arg(AppTheme::overLimitText(AppColors::rosterEditorBackground()).name()) : QString();
    if (points_->styleSheet() != pointsSheet) points_->setStyleSheet(pointsSheet);
}

void ListEditorScreen::updateStatusIcon() {
    // Red exactly when the violations dialog would have something to list.
    const bool red = document_ && !ConstraintViolationsDialog::shownMessages(document_->violationMessages()).empty();
    status_->setProperty("hasViolations", red);
    status_->setToolTip(red ? QStringLiteral("Constraint violations") : QStringLiteral("No constraint violations"));
    const QColor surface = AppColors::rosterEditorBackground();
    QColor colour = red ? AppTheme::statusBad(surface) : AppTheme::statusGood(surface);
    // Without its icon the stand-in glyph is a text, and reads at the text ratio.
    if (!AppIcons::has(red ? QStringLiteral("alert-circle-outline") : QStringLiteral("check-circle-outline")))
        colour = AppTheme::readable(colour, surface, 4.5);
    const QString statusSheet = QStringLiteral("QToolButton { color: %1; }").arg(colour.name());
    if (status_->styleSheet() != statusSheet) status_->setStyleSheet(statusSheet);
    status_->setIconSize(QSize(24, 24));
    AppIcons::attach(status_, red ? QStringLiteral("alert-circle-outline") : QStringLiteral("check-circle-outline"),
                     [red] {
                         const QColor surface = AppColors::rosterEditorBackground();
                         return red ? AppTheme::statusBad(surface) : AppTheme::statusGood(surface);
                     },
                     red ? QStringLiteral("\u26A0") : QStringLiteral("\u2714"));
}

void ListEditorScreen::showUnitViolationMark(QLabel* mark) const {
    QStringList own;
    if (document_) {
        const std::string unitId = mark->property("unitId").toString().toStdString();
        // A maximum over the force is reported once, naming the unit that went over it: every unit
        // of that entry counts towards it and carries the mark (of six Captains over the limit
        // only the last was marked).
        const auto list = currentList();
        const auto entryOf = [&list](const std::string& id) -> const std::string* {
            const Selection* unit = list ? list_edit_lookup::topLevelUnit(std::as_const(*list), id) : nullptr;
            return unit ? &unit->entryId : nullptr;
        };
        const std::string* entry = nullptr;
        bool entryLooked = false;
        for (const auto& violation : document_->violations().value()) {
            bool mine = violation.selectionId == unitId;
            if (!mine && !violation.selectionId.empty() && violation.constraint.type == "max" &&
                (violation.constraint.scope == "force" || violation.constraint.scope == "roster")) {
                if (!entryLooked) entry = entryOf(unitId), entryLooked = true;
                const std::string* named = entry ? entryOf(violation.selectionId) : nullptr;
                mine = named && *named == *entry;
            }
            if (mine && !own.contains(listEditorScreenQ(violation.message))) own << listEditorScreenQ(violation.message);
        }
    }
    // Its colour comes from the body's one style sheet: every row after every edit is looked at
    // here, and a sheet of its own would polish each of them again.
    mark->setVisible(!own.isEmpty());
    const QString tip = own.join(QLatin1Char('\n'));
    if (mark->toolTip() != tip) mark->setToolTip(tip);
    const QString name = own.isEmpty() ? QString() : QStringLiteral("Constraint violations: ") + own.join(QStringLiteral("; "));
    if (mark->accessibleName() != name) mark->setAccessibleName(name);
}

void ListEditorScreen::updateUnitViolationMarks() {
    std::erase_if(violationMarks_, [](const QPointer<QLabel>& mark) { return !mark; });
    for (const QPointer<QLabel>& mark : violationMarks_) showUnitViolationMark(mark);
}

EditorDialog* ListEditorScreen::showConstraintViolations() {
    if (!document_) return nullptr;
    return ConstraintViolationsDialog::show(document_->violationMessages());
}

void ListEditorScreen::updateFab() {
    if (!fab_) return;
    const RulesState* state = pipeline_ ? list_editor_parts::documentState(document_) : nullptr;
    const bool hasCatalogue = state && state->catalogue();
    const bool paneTakesIt = isWideLayout(this) && split_->isShown();
    fab_->setVisible(!loading_ && hasCatalogue && !paneTakesIt);
    fab_->raise();
    if (QWidget* host = fab_->parentWidget()) fab_->move(host->width() - fab_->width() - 24, host->height() - fab_->height() - 24);
}

bool ListEditorScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dockHost_ && event->type() == QEvent::Show && dockDirty_)
        QTimer::singleShot(0, this, [this] { refreshDock(); });
    // The deploy chip toggles its unit's deployment.
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("deployChip")) {
        const std::string unitId = watched->property("unitId").toString().toStdString();
        const std::string forceId = watched->property("forceId").toString().toStdString();
        QTimer::singleShot(0, this, [this, unitId, forceId] { toggleDeployed(unitId, forceId); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ListEditorScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateFab();
    // The side pane says it is shown only once it is laid out, after this: asked again then, so
    // that the button does not stay over the docked add-units list.
    QTimer::singleShot(0, this, [this] { updateFab(); });
}

void ListEditorScreen::goBack() {
    if (auto list = currentList(); pipeline_ && list) EditRosterDialogs::setLastSave(pipeline_->saveArmyList(list));
    NavigationService::back();
}

Future<void> ListEditorScreen::lastSave() const { return EditRosterDialogs::lastSave(); }

std::shared_ptr<ArmyList> ListEditorScreen::currentList() const {
    return document_ && !document_->isDeleted() ? document_->list() : nullptr;
}

Force* ListEditorScreen::forceById(const std::string& forceId) const {
    auto list = currentList();
    if (!list) return nullptr;
    for (const auto& force : list->forces())
        if (keyOfForce(*force) == forceId) return force.get();
    return nullptr;
}

Future<void> ListEditorScreen::applyEdit(ListEdit&& edit) {
    if (!document_ || document_->isDeleted()) return Future<void>::ready();
    Future<void> save = document_->session().apply(edit);
    EditRosterDialogs::setLastSave(save);
    return save;
}

// ---- Body --------------------------------------------------------------------------------------

void ListEditorScreen::rebuildAllCards() {
    pendingAllCards_ = true;
    scheduleRebuild();
}

QString ListEditorScreen::cardOfUnit(const std::string& unitId) const {
    auto list = currentList();
    if (!list) return {};
    for (const auto& force : list->forces())
        for (const auto& unit : force->selections) {
            if (unit->id != unitId) continue;
            if (unit->categories)
                for (const auto& c : *unit->categories)
                    if (c.primary) return listEditorScreenQ(keyOfForce(*force)) + "|" + listEditorScreenQ(c.entryId);
            return {};
        }
    return {};
}

void ListEditorScreen::scheduleRebuild() {
    if (rebuildPending_ || loading_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!rebuildPending_) return;
        // Nobody sees a covered editor: its rows catch up when it is shown.
        if (!isVisible() && bodyReady_) {
            rebuildPending_ = false;
            rebuildWhenShown_ = true;
            return;
        }
        rebuildNow();
    });
}

void ListEditorScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (std::exchange(rebuildWhenShown_, false)) rebuildNow();
    prepareDatasheetsLater(true);
    prepareUnitEditorLater();
}

void ListEditorScreen::prepareDatasheetsLater(bool fromTheTop) {
    if (fromTheTop) nextDatasheetPage_ = 0;
    if (datasheetsQueued_ || !datasheet_ || !datasheet_->inView()) return;
    datasheetsQueued_ = true;
    // From the top (the tab came into view, the screen was shown) once the window has drawn what
    // brought it and stood idle a moment; then a page a turn.
    constexpr int idleFirst = 100;
    QTimer::singleShot(fromTheTop ? idleFirst : 0, this, [this] {
        datasheetsQueued_ = false;
        prepareNextDatasheet();
    });
}

void ListEditorScreen::prepareNextDatasheet() {
    auto list = currentList();
    if (!list || loading_ || !isVisible() || !datasheet_->inView()) return;
    std::size_t index = 0;
    for (const auto& force : list->forces())
        for (const auto& unit : force->selections)
            if (index++ == nextDatasheetPage_) {
                ++nextDatasheetPage_;
                followDatasheet(unit->id, false, true).detach();
                prepareDatasheetsLater();
                return;
            }
}

void ListEditorScreen::prepareUnitEditorLater() {
    if (unitEditorQueued_) return;
    unitEditorQueued_ = true;
    // As the datasheet pages: after the frame that brought the screen and a moment idle.
    constexpr int idleFirst = 100;
    QTimer::singleShot(idleFirst, this, [this] {
        unitEditorQueued_ = false;
        prepareUnitEditor();
    });
}

void ListEditorScreen::prepareUnitEditor() {
    const QString tab = QStringLiteral("unit");
    auto list = currentList();
    if (!list || loading_ || !isVisible() || !split_->isShown() || split_->activeTab() != tab || split_->topOf(tab)) return;
    const QVariant args = argumentsFor(list);
    // The header made for it ahead is the one the claimed route's entry shows.
    auto entry = std::make_shared<PaneEntry>([args]() -> QWidget* { return EditSelectionScreen::standingBy(args, PageParent::current()); },
                                             std::function<QString()>(), nullptr, QStringLiteral("/edit-selection"), args);
    entry->reuseKey = list_editor_parts::unitEditorReuseKey(args);
    split_->prepare(tab, entry);
}

void ListEditorScreen::rebuildNow() {
    rebuildPending_ = false;
    rebuildWhenShown_ = false;
    if (loading_) return;
    rebuildBody();
    refreshDock();
    shownThisRebuild_.reset();
    updateFab();
    // The rows shown and the cards they changed, painted in the coming frame.
    if (bodyReady_) deliverPendingLayouts(/*alsoDeferredPaints=*/true);
    if (!focusAfterRebuild_.isEmpty()) {
        // The row that took the removed one's place keeps the keyboard where it was.
        const QString name = std::exchange(focusAfterRebuild_, QString());
        QTimer::singleShot(0, this, [this, name] {
            if (auto* row = findChild<ArrowNavItem*>(name); row && row->isVisibleTo(this)) row->focusRow(true);
        });
    }
}

QString ListEditorScreen::rowAfterRemoval(const std::string& unitId) const {
    auto* row = findChild<ArrowNavItem*>(QStringLiteral("selection_") + listEditorScreenQ(unitId));
    ArrowNavList* list = row ? ArrowNavList::of(row) : nullptr;
    if (!list || !row->containsFocus()) return {};
    const std::vector<ArrowNavItem*> rows = list->rows();
    const auto at = std::find(rows.begin(), rows.end(), row);
    if (at == rows.end()) return {};
    if (std::next(at) != rows.end()) return (*std::next(at))->objectName();
    if (at != rows.begin()) return (*std::prev(at))->objectName();
    return {};
}

void ListEditorScreen::rebuildBody() {
    auto list = currentList();
    RulesState* state = pipeline_ ? list_editor_parts::documentState(document_) : nullptr;
    const bool ready = state && list && state->catalogue() && state->gameSystem();
    const bool all = pendingAllCards_;
    const bool structure = pendingStructure_;
    const bool details = std::exchange(pendingDetails_, false);
    QSet<QString> units;
    units.swap(pendingUnits_);
    pendingAllCards_ = false;
    pendingStructure_ = false;
    if (all) rosterCounts_.reset();
    followHeard();
    // The forces and the categories they show are looked at again only when a change said they
    // may differ and reached what they read; the cards the named units stood in, or stand in
    // now, are built again.
    const bool lookAgain = all || (structure && shownMayDiffer_);
    if (ready && body_ && bodyReady_ && !lookAgain && patchCards(units, details)) return;
    std::vector<std::vector<CategoryEntry>> shown;
    if (ready) {
        EditorCategories::HiddenCache& cache = candidateMemo_.hidden(state->sharedData().selectionEntriesFromLinks);
        for (const auto& force : list->forces())
            shown.push_back(EditorCategories::visibleCategoriesForForce(*pipeline_, *list, *force, &cache));
        shownThisRebuild_ = shown;
        shownMayDiffer_ = false;
        ++categoryLookups_;
    }
    if (ready && body_ && bodyReady_ && !all && builtAs(*list, shown)) {
        for (std::size_t f = 0; f < shown.size(); ++f)
            for (const auto& category : shown[f])
                if (auto it = cards_.find(listEditorScreenQ(keyOfForce(*list->forces()[f])) + "|" + listEditorScreenQ(category.id));
                    it != cards_.end())
                    it->second.category = category;
        if (patchCards(units, details)) return;
    }
    rebuildWhole(shown);
}

bool ListEditorScreen::builtAs(const ArmyList& list, const std::vector<std::vector<CategoryEntry>>& shown) const {
    if (shown.size() != built_.size() || shown.size() != list.forces().size()) return false;
    for (std::size_t f = 0; f < shown.size(); ++f) {
        const Force& force = *list.forces()[f];
        const BuiltForce& was = built_[f];
        if (was.key != keyOfForce(force) || was.name != force.name || was.categoryIds.size() != shown[f].size()) return false;
        for (std::size_t c = 0; c < shown[f].size(); ++c)
            if (was.categoryIds[c] != shown[f][c].id) return false;
    }
    return true;
}

bool ListEditorScreen::patchCards(const QSet<QString>& units, bool details) {
    QSet<QString> stale;
    if (details)
        for (const auto& [key, slot] : cards_)
            if (slot.category.name == "Configuration") stale.insert(key);
    for (const QString& id : units) {
        const std::string unitId = id.toStdString();
        if (const auto was = unitCards_.find(unitId); was != unitCards_.end()) stale.insert(was->second);
        if (const QString now = cardOfUnit(unitId); !now.isEmpty()) stale.insert(now);
    }
    // A card not built is of a category its force does not show (the forces and their categories
    // are as built); a built card no longer standing, or of a force gone, has the body built whole.
    for (auto it = stale.begin(); it != stale.end();) {
        const auto card = cards_.find(*it);
        if (card == cards_.end()) {
            it = stale.erase(it);
            continue;
        }
        if (!card->second.widget || !forceById(card->second.forceKey)) return false;
        ++it;
    }
    for (const QString& key : stale) {
        CardSlot& slot = cards_.at(key);
        Force* force = forceById(slot.forceKey);
        if (patchCardRows(slot, key, units, *force)) continue;
        QWidget* old = slot.widget;
        QWidget* parent = old->parentWidget();
        for (auto at = unitCards_.begin(); at != unitCards_.end();)
            at = at->second == key ? unitCards_.erase(at) : std::next(at);
        QWidget* fresh = buildCategoryCard(slot.category, *force, parent);
        // A layout shows a new child only on a later turn of the event loop: shown here, the new
        // card takes the old one's place in the same frame and the category is never blank.
        delete parent->layout()->replaceWidget(old, fresh);
        fresh->show();
        old->hide();
        old->deleteLater();
        slot.widget = fresh;
        layOutNow(fresh, scroll_);
    }
    return true;
}

bool ListEditorScreen::patchCardRows(CardSlot& slot, const QString& key, const QSet<QString>& units, Force& force) {
    auto* card = qobject_cast<CollapsibleCard*>(slot.widget.data());
    auto list = currentList();
    // The configuration card also lists the notes and counters, which no unit change names.
    if (!card || !list || slot.category.name == "Configuration") return false;
    QVBoxLayout* body = card->body();
    std::map<std::string, QWidget*> rows;
    for (int i = 0; i < body->count(); ++i) {
        QWidget* row = body->itemAt(i)->widget();
        if (!row || !row->objectName().startsWith(QStringLiteral("selection_"))) return false;
        rows[row->objectName().mid(10).toStdString()] = row;
    }
    const QString cost =
        listEditorScreenQ(CostService::getCategoryCostText(slot.category, force, *list, list_editor_parts::costNames(document_, *list)));
    QLabel* points = card->findChild<QLabel*>(QStringLiteral("categoryPoints"));
    if (!points != cost.isEmpty()) return false;
    if (points && points->text() != cost) points->setText(cost);

    // Rows of units the change did not name stay the very widgets they are.
    std::vector<QWidget*> next;
    std::vector<std::pair<QWidget*, QWidget*>> replaced;  // old row, its fresh one
    const QWidget* focused = QApplication::focusWidget();
    QWidget* refocus = nullptr;
    bool patched = false;
    for (Selection* unit : unitsOfCategory(slot.category, force)) {
        const auto had = rows.find(unit->id);
        QWidget* old = had != rows.end() ? had->second : nullptr;
        if (old && !units.contains(listEditorScreenQ(unit->id))) {
            next.push_back(old);
            rows.erase(had);
            continue;
        }
        // A named unit's row takes its new texts in place: a row made anew is styled widget by
        // widget, and its old one lays its card out again on its way out.
        if (old && patchUnitRow(old, *unit)) {
            next.push_back(old);
            rows.erase(had);
            patched = true;
            continue;
        }
        QWidget* fresh = buildUnitRow(*unit, force, body->parentWidget());
        // Styled now and measured while hidden: the layout places it at its final size before it
        // is shown, so it is placed and shown once.
        fresh->ensurePolished();
        QSizePolicy policy = fresh->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        fresh->setSizePolicy(policy);
        if (old) {
            replaced.emplace_back(old, fresh);
            if (focused && (old == focused || old->isAncestorOf(focused))) refocus = fresh;
            rows.erase(had);
        }
        next.push_back(fresh);
        unitCards_[unit->id] = key;
    }
    // Each fresh row in its predecessor's slot where the order holds, else the rows set anew.
    std::map<QWidget*, QWidget*> freshOf(replaced.begin(), replaced.end());
    bool inPlace = body->count() == static_cast<int>(next.size());
    for (int i = 0; inPlace && i < body->count(); ++i) {
        QWidget* was = body->itemAt(i)->widget();
        const auto f = freshOf.find(was);
        inPlace = (f != freshOf.end() ? f->second : was) == next[static_cast<std::size_t>(i)];
    }
    const bool same = inPlace && replaced.empty();
    if (inPlace) {
        for (const auto& [old, fresh] : replaced) delete body->replaceWidget(old, fresh);
    } else {
        while (QLayoutItem* item = body->takeAt(0)) delete item;
        for (QWidget* row : next) body->addWidget(row);
    }
    // Laid out before the event loop turns again (a frame painted first would show a fresh row in
    // its predecessor's place), then shown: a show lays out the row's parents from the row up, and
    // with every row already in its place that pass moves nothing.
    if (!replaced.empty() || !same || patched) layOutNow(body->parentWidget(), scroll_);
    for (QWidget* row : next)
        if (row->isHidden()) row->show();
    // The old rows go once their successors stand: hidden and nameless at once, so that nothing
    // finds or shows a row gone; deleted later, as one may hold the control whose click led here.
    // Each stays in its parent: taken out, it would be restyled as a whole on its way out.
    const auto letGo = [](QWidget* old) {
        old->hide();
        old->setObjectName(QString());
        // Deleted now when nothing of it can be on the stack (no control of it pressed or
        // focused, no menu's own loop running): deleted on a later turn, its going lays the
        // card out again after the frame and paints a second one.
        if (holdsInput(old)) old->deleteLater();
        else delete old;
    };
    for (const auto& [old, fresh] : replaced) letGo(old);
    // Rows of units that left the category.
    for (const auto& [id, old] : rows) {
        if (const auto at = unitCards_.find(id); at != unitCards_.end() && at->second == key) unitCards_.erase(at);
        letGo(old);
    }
    if (auto* row = qobject_cast<ArrowNavItem*>(refocus)) row->focusRow(true);
    return true;
}

void ListEditorScreen::rebuildWhole(const std::vector<std::vector<CategoryEntry>>& shown) {
    const int scrolled = scroll_->verticalScrollBar()->value();
    cards_.clear();
    unitCards_.clear();
    built_.clear();
    bodyReady_ = false;
    auto* body = new ArrowNavList();
    body->setObjectName(QStringLiteral("editRosterList"));
    // Its rows stand from the top: a new height repaints only what it uncovers, and what moves in
    // it repaints where it was and where it is (a tick that changes one row's height repainted the
    // whole list).
    body->setAttribute(Qt::WA_StaticContents);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto list = currentList();
    const RulesState* state = pipeline_ ? list_editor_parts::documentState(document_) : nullptr;
    if (!state || !list || !state->catalogue() || !state->gameSystem() || shown.size() != list->forces().size()) {
        auto* spinner = new QProgressBar(body);
        spinner->setObjectName(QStringLiteral("editRosterBodyLoading"));
        spinner->setRange(0, 0);
        layout->addWidget(spinner);
    } else if (list->forces().size() == 1) {
        layout->addWidget(buildForceCategories(*list->forces().front(), shown.front(), body));
        bodyReady_ = true;
    } else {
        bodyReady_ = true;
        auto* forces = new CollapsibleCard(QStringLiteral("Forces"), true, body);
        forces->setObjectName(QStringLiteral("forcesSection"));
        for (std::size_t f = 0; f < list->forces().size(); ++f) {
            const auto& force = list->forces()[f];
            auto* card = new CollapsibleCard(listEditorScreenQ(force->name), true, forces);
            card->setObjectName(QStringLiteral("forceCard:") + listEditorScreenQ(keyOfForce(*force)));
            card->body()->addWidget(buildForceCategories(*force, shown[f], card));
            forces->body()->addWidget(card);
        }
        layout->addWidget(forces);
    }
    layout->addSpacing(88);
    layout->addStretch(1);
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll_->setWidget(body);
    body_ = body;
    scroll_->verticalScrollBar()->setValue(scrolled);
}

std::vector<Selection*> ListEditorScreen::unitsOfCategory(const CategoryEntry& category, Force& force) const {
    // A force's tile lists that force's own units, so its copy and removal act on the unit shown.
    std::vector<Selection*> units;
    for (const auto& unit : force.selections) {
        if (!unit->categories) continue;
        for (const auto& c : *unit->categories)
            if (c.primary && c.entryId == category.id) {
                units.push_back(unit.get());
                break;
            }
    }
    std::stable_sort(units.begin(), units.end(), [](const Selection* a, const Selection* b) { return a->name < b->name; });
    return units;
}

QWidget* ListEditorScreen::buildForceCategories(Force& force, const std::vector<CategoryEntry>& categories, QWidget* parent) {
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("forceCategories:") + listEditorScreenQ(keyOfForce(force)));
    // As the list's page: a new height repaints only what it uncovers.
    column->setAttribute(Qt::WA_StaticContents);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const auto& category : categories) {
        QWidget* card = buildCategoryCard(category, force, column);
        cards_[listEditorScreenQ(keyOfForce(force)) + "|" + listEditorScreenQ(category.id)] = {card, category, keyOfForce(force)};
        layout->addWidget(card);
    }
    BuiltForce built{keyOfForce(force), force.name, {}};
    for (const auto& category : categories) built.categoryIds.push_back(category.id);
    built_.push_back(std::move(built));
    return column;
}

QWidget* ListEditorScreen::buildCategoryCard(const CategoryEntry& category, Force& force, QWidget* parent) {
    const QString key = listEditorScreenQ(keyOfForce(force)) + "|" + listEditorScreenQ(category.id);
    auto* card = new CollapsibleCard(listEditorScreenQ(category.name), !collapsed_.contains(key), parent);
    card->setObjectName(QStringLiteral("categoryCard:") + listEditorScreenQ(category.name));
    card->setProperty("forceId", listEditorScreenQ(keyOfForce(force)));
    connect(card, &CollapsibleCard::expandedChanged, this, [this, key](bool expanded) {
        if (expanded) collapsed_.remove(key);
        else collapsed_.insert(key);
    });
    auto list = currentList();
    const QString cost =
        listEditorScreenQ(CostService::getCategoryCostText(category, force, *list, list_editor_parts::costNames(document_, *list)));
    if (!cost.isEmpty()) {
        // Its size through the font, not the sheet, so that it follows the text scale.
        QLabel* points = chip(cost, card, QStringLiteral("category"), QStringLiteral("categoryPoints"));
        TextStyle::apply(points, 14);
        card->addHeaderWidget(points);
    }
    auto* plus = new QToolButton(card);
    plus->setObjectName(QStringLiteral("categoryAdd"));
    plus->setText(QStringLiteral("+"));
    plus->setAutoRaise(true);
    const std::string forceId = keyOfForce(force);
    connect(plus, &QToolButton::clicked, this, [this, category, forceId] { showSelectionEntriesModal(category, forceId); });
    card->addHeaderWidget(plus);
    buildRowsForCategory(category, force, card->body(), card);
    return card;
}

void ListEditorScreen::buildRowsForCategory(const CategoryEntry& category, Force& force, QVBoxLayout* into, QWidget* parent) {
    const std::vector<Selection*> units = unitsOfCategory(category, force);
    const QString key = listEditorScreenQ(keyOfForce(force)) + "|" + listEditorScreenQ(category.id);
    // The rows are made in the widget the layout places them in.
    QWidget* host = into->parentWidget() ? into->parentWidget() : parent;
    for (Selection* unit : units) {
        unitCards_[unit->id] = key;
        into->addWidget(buildUnitRow(*unit, force, host));
    }
    if (category.name != "Configuration") return;
    auto list = currentList();
    if (list->notes) {
        int index = 0;
        for (const auto& [title, text] : *list->notes) into->addWidget(buildNoteRow(title, text, index++, host));
    }
    if (list->counters) {
        int index = 0;
        for (const auto& [name, value] : *list->counters) into->addWidget(buildCounterRow(name, value, index++, host));
    }
}

QWidget* ListEditorScreen::buildUnitRow(Selection& unit, Force& force, QWidget* parent) {
    auto list = currentList();
    const std::string unitId = unit.id;
    const std::string forceId = keyOfForce(force);
    // Made from the row down inside the parent it stays in: each widget's style is resolved once,
    // where a row made apart is restyled as a whole when it is moved in.
    auto* item = new ArrowNavItem(nullptr, 6, 0, parent);
    auto* swipe = new SwipeRow(nullptr, item);
    auto* card = new RowCard(swipe);
    card->setObjectName(QStringLiteral("unitCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 6, 4, 6);
    column->setSpacing(2);
    auto* top = new QHBoxLayout();
    auto* name = new QLabel(listEditorScreenQ(unit.name), card);
    name->setObjectName(QStringLiteral("unitName"));
    TextStyle::apply(name, 13, QFont::Bold);
    top->addWidget(name, 1);
    if (HobbyUnitControls::chipsShown(*list))
        if (QWidget* hobby = HobbyUnitControls::chip(unit, *list, [this, unitId] { openHobbyStatus(unitId); }, card))
            top->addWidget(hobby);
    const QString cost =
        listEditorScreenQ(CostService::getSelectionCostText(unit, *list, list_editor_parts::costNames(document_, *list), true));
    if (!cost.isEmpty()) top->addWidget(chip(cost, card, QStringLiteral("points"), QStringLiteral("unitPoints")));
    // Shown (with the unit's own messages as its tip) while a rule of this unit is broken.
    auto* mark = new QLabel(QStringLiteral("\u26A0"), card);
    mark->setObjectName(QStringLiteral("unitViolationMark"));
    mark->setProperty("unitId", listEditorScreenQ(unitId));
    TextStyle::apply(mark, 14);
    top->addWidget(mark);
    violationMarks_.emplace_back(mark);
    showUnitViolationMark(mark);
    std::vector<std::pair<std::string, QString>> items;
    for (const auto& key : unitMenuKeys(unit)) items.emplace_back(key, unitActionLabel(key));
    QToolButton* menu = listEditorScreenMenuButton(card, items, [this, unitId, forceId](const QString& key) { handleUnitAction(key, unitId, forceId); },
                                   QStringLiteral("unitMenu"));
    menu->setProperty("menuKeys", menuKeysText(unitMenuKeys(unit)));
    top->addWidget(menu);
    column->addLayout(top);
    QLabel* deploy = nullptr;
    if ((unit.type == "unit" || unit.type == "model") && CostService::isCrusadeForce(*list)) {
        deploy = unit.isDeployed() ? chip(QStringLiteral("Deployed"), card, QStringLiteral("deployed"), QStringLiteral("deployChip"))
                                   : chip(QStringLiteral("Undeployed"), card, QStringLiteral("undeployed"), QStringLiteral("deployChip"));
        deploy->setCursor(Qt::PointingHandCursor);
        deploy->installEventFilter(this);
        deploy->setProperty("unitId", listEditorScreenQ(unitId));
        deploy->setProperty("forceId", listEditorScreenQ(forceId));
    }
    const auto lines = UnitSummary::lines(unit, *list, list_editor_parts::costNames(document_, *list));
    bool first = true;
    for (const auto& line : lines) {
        QHBoxLayout* row = addSummaryLine(column, card, line);
        if (first && deploy) row->addWidget(deploy);
        first = false;
    }
    if (lines.empty() && deploy) column->addWidget(deploy, 0, Qt::AlignRight);
    card->onClick = [this, unitId] { openSelection(unitId); };
    card->onSecondary = [menu] { menu->showMenu(); };

    swipe->setContent(card);
    const bool copyAllowed = PreferenceStore::to().get(Prefs::swipeToCopyEnabled);
    if (copyAllowed)
        swipe->setRightAction({QStringLiteral("Copy"), AppColors::accentColor(), [this, unitId, forceId] {
                                   QTimer::singleShot(0, this, [this, unitId, forceId] { copyUnit(unitId, forceId); });
                               }});
    swipe->setLeftAction({QStringLiteral("Delete"), QColor(0xFFD32F2F), [this, unitId, forceId] {
                              QTimer::singleShot(0, this, [this, unitId, forceId] { removeUnit(unitId, forceId, true); });
                          }});
    item->setChild(swipe);
    item->setActivation([this, unitId] { openSelection(unitId); });
    item->setObjectName(QStringLiteral("selection_") + listEditorScreenQ(unitId));
    item->setProperty("unitName", listEditorScreenQ(unit.name));
    item->setProperty("forceId", listEditorScreenQ(forceId));
    item->setContentsMargins(8, 2, 8, 2);
    item->setSelected(datasheet_->shownId.value() == listEditorScreenQ(unitId));
    connect(&datasheet_->shownId, &RxValueCellBase::changed, item,
            [item, this, id = listEditorScreenQ(unitId)] { item->setSelected(datasheet_->shownId.value() == id); });
    return item;
}

bool ListEditorScreen::patchUnitRow(QWidget* row, Selection& unit) {
    auto list = currentList();
    auto* card = row ? row->findChild<QFrame*>(QStringLiteral("unitCard")) : nullptr;
    auto* column = card ? qobject_cast<QVBoxLayout*>(card->layout()) : nullptr;
    auto* name = card ? card->findChild<QLabel*>(QStringLiteral("unitName")) : nullptr;
    auto* menu = card ? card->findChild<QToolButton*>(QStringLiteral("unitMenu")) : nullptr;
    if (!list || !column || column->count() < 1 || !name || !menu || !menu->menu()) return false;
    // A row keeps its chips and menu where it can: made anew, it would be styled widget by widget,
    // and a chip or menu the player is pressing would go from under the pointer. What a patch
    // cannot redraw (a chip that comes or goes, a menu open on screen) makes the row anew.
    QWidget* hobby = card->findChild<QWidget*>(QStringLiteral("hobbyChip"));
    const bool wantsHobby = HobbyUnitControls::chipsShown(*list) && HobbyUnitControls::hasChip(unit);
    if (!hobby != !wantsHobby || (hobby && !HobbyUnitControls::refreshChip(hobby, unit, *list))) return false;
    auto* deploy = card->findChild<QLabel*>(QStringLiteral("deployChip"));
    if (!deploy != !((unit.type == "unit" || unit.type == "model") && CostService::isCrusadeForce(*list))) return false;
    const std::vector<std::string> menuKeys = unitMenuKeys(unit);
    const QString keysText = menuKeysText(menuKeys);
    const bool menuChanged = menu->property("menuKeys").toString() != keysText;
    if (menuChanged && menu->menu()->isVisible()) return false;
    const CostNames costNames = list_editor_parts::costNames(document_, *list);
    const QString cost = listEditorScreenQ(CostService::getSelectionCostText(unit, *list, costNames, true));
    auto* points = card->findChild<QLabel*>(QStringLiteral("unitPoints"));
    if (!points != cost.isEmpty()) return false;

    // The summary lines stand in the column after its top line, each a row of one label; the
    // first also holds the deployment chip, if any.
    std::vector<std::pair<QHBoxLayout*, WrapLabel*>> shown;
    for (int i = 1; i < column->count(); ++i) {
        auto* line = qobject_cast<QHBoxLayout*>(column->itemAt(i)->layout());
        const int items = deploy && i == 1 ? 2 : 1;
        auto* label = line && line->count() == items ? dynamic_cast<WrapLabel*>(line->itemAt(0)->widget()) : nullptr;
        if (!label || (items == 2 && line->itemAt(1)->widget() != deploy)) return false;
        shown.emplace_back(line, label);
    }
    const auto lines = UnitSummary::lines(unit, *list, costNames);
    // A chip alone under the name (a unit with no summary line), or one whose line would go.
    if (deploy && (shown.empty() || lines.empty())) return false;

    const auto setText = [](QLabel* label, const QString& text) {
        if (label->text() != text) label->setText(text);
    };
    setText(name, listEditorScreenQ(unit.name));
    row->setProperty("unitName", listEditorScreenQ(unit.name));
    if (points) setText(points, cost);
    if (deploy) {
        setText(deploy, unit.isDeployed() ? QStringLiteral("Deployed") : QStringLiteral("Undeployed"));
        const QString kind = unit.isDeployed() ? QStringLiteral("deployed") : QStringLiteral("undeployed");
        if (deploy->property("chipKind").toString() != kind) {
            // Its look is its style class: styled again alone.
            deploy->setProperty("chipKind", kind);
            deploy->style()->unpolish(deploy);
            deploy->style()->polish(deploy);
            deploy->update();
        }
    }
    if (menuChanged) {
        std::vector<std::pair<std::string, QString>> items;
        for (const auto& key : menuKeys) items.emplace_back(key, unitActionLabel(key));
        menu->menu()->clear();
        fillMenu(menu, menu->menu(), items,
                 [this, unitId = unit.id, forceId = row->property("forceId").toString().toStdString()](const QString& key) {
                     handleUnitAction(key, unitId, forceId);
                 });
        menu->setProperty("menuKeys", keysText);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i >= shown.size()) {
            // Made in the card it stays in, so it is styled once as it is shown.
            addSummaryLine(column, card, lines[i])->itemAt(0)->widget()->show();
            continue;
        }
        auto [line, label] = shown[i];
        setText(label, listEditorScreenQ(lines[i].text));
        if (label->property("nested").toBool() != lines[i].nested) {
            label->setProperty("nested", lines[i].nested);
            line->setContentsMargins(summaryIndent(lines[i].nested), 0, 0, 0);
        }
    }
    // Lines no longer shown go with the row layout that holds each.
    for (std::size_t i = shown.size(); i-- > lines.size();) {
        auto [line, label] = shown[i];
        column->removeItem(line);
        delete line;
        label->hide();
        delete label;
    }
    if (auto* mark = card->findChild<QLabel*>(QStringLiteral("unitViolationMark"))) showUnitViolationMark(mark);
    return true;
}

QWidget* ListEditorScreen::buildNoteRow(const std::string& title, const std::string& text, int index, QWidget* parent) {
    const EntryRow row = startEntryRow(parent);
    RowCard* card = row.card;
    card->setObjectName(QStringLiteral("noteCard"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(10, 6, 4, 6);
    auto* texts = new QVBoxLayout();
    auto* heading = new QLabel(listEditorScreenQ(title), card);
    heading->setObjectName(QStringLiteral("noteTitle"));
    TextStyle::apply(heading, 13, QFont::Bold);
    texts->addWidget(heading);
    if (!text.empty()) {
        QString shown = listEditorScreenQ(text);
        const QStringList lines = shown.split('\n');
        if (lines.size() > 2) shown = lines.mid(0, 2).join('\n') + QStringLiteral("\u2026");
        auto* body = new QLabel(shown, card);
        body->setObjectName(QStringLiteral("noteText"));
        TextStyle::apply(body, 12);
        texts->addWidget(body);
    }
    layout->addLayout(texts, 1);
    auto edit = [this, title, text] { EditRosterDialogs::showNoteEditDialog(document_, listEditorScreenQ(title), listEditorScreenQ(text)); };
    auto duplicate = [this, title] { applyEdit(NamedNoteEdit(NamedNoteEdit::Op::duplicate, title)).detach(); };
    auto remove = [this, title] {
        EditorDialog::confirmRemoval(QStringLiteral("Remove Note"), listEditorScreenQ(title), [this, title](bool yes) {
            if (yes) applyEdit(NamedNoteEdit(NamedNoteEdit::Op::remove, title)).detach();
        });
    };
    return finishEntryRow(this, row, layout, {edit, duplicate, remove}, PreferenceStore::to().get(Prefs::swipeToCopyEnabled),
                          QStringLiteral("noteMenu"), QStringLiteral("note_%1_").arg(index) + listEditorScreenQ(title));
}

QWidget* ListEditorScreen::buildCounterRow(const std::string& name, std::int64_t value, int index, QWidget* parent) {
    const EntryRow row = startEntryRow(parent);
    RowCard* card = row.card;
    card->setObjectName(QStringLiteral("counterCard"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(10, 6, 4, 6);
    auto* label = new QLabel(listEditorScreenQ(name), card);
    label->setObjectName(QStringLiteral("counterName"));
    TextStyle::apply(label, 13, QFont::Bold);
    layout->addWidget(label, 2);
    auto* minus = new QToolButton(card);
    minus->setObjectName(QStringLiteral("counterMinus"));
    minus->setToolTip(QStringLiteral("Decrease"));
    AppIcons::attach(minus, QStringLiteral("minus"), [] { return AppTheme::unitCardText(); }, QStringLiteral("\u2212"));
    layout->addWidget(minus);
    auto* shown = new QLabel(QString::number(value), card);
    shown->setObjectName(QStringLiteral("counterValue"));
    layout->addWidget(shown);
    auto* plus = new QToolButton(card);
    plus->setObjectName(QStringLiteral("counterPlus"));
    plus->setToolTip(QStringLiteral("Increase"));
    AppIcons::attach(plus, QStringLiteral("plus"), [] { return AppTheme::unitCardText(); }, QStringLiteral("+"));
    layout->addWidget(plus);
    layout->addStretch(1);
    connect(minus, &QToolButton::clicked, this,
            [this, name] { applyEdit(CounterEdit(std::string(), CounterEdit::Op::decrement, name)).detach(); });
    connect(plus, &QToolButton::clicked, this,
            [this, name] { applyEdit(CounterEdit(std::string(), CounterEdit::Op::increment, name)).detach(); });
    auto edit = [this, name, value] { EditRosterDialogs::showCounterEditDialog(document_, listEditorScreenQ(name), value); };
    auto duplicate = [this, name] { applyEdit(CounterEdit(std::string(), CounterEdit::Op::duplicate, name)).detach(); };
    auto remove = [this, name] {
        EditorDialog::confirmRemoval(QStringLiteral("Remove Counter"), listEditorScreenQ(name), [this, name](bool yes) {
            if (yes) applyEdit(CounterEdit(std::string(), CounterEdit::Op::remove, name)).detach();
        });
    };
    // Counter rows copy on a swipe whatever the swipe-to-copy setting says.
    return finishEntryRow(this, row, layout, {edit, duplicate, remove}, true, QStringLiteral("counterMenu"),
                          QStringLiteral("counter_%1_").arg(index) + listEditorScreenQ(name));
}

// ---- Selection-entries dialog of a category -----------------------------------------------------

Future<void> ListEditorScreen::openEntryReference(SelectionEntry entry, std::string catalogue, QPointer<QWidget> tile) {
    const auto& find = EditSelectionScreen::referenceHooks().findMatchingUnit;
    if (!find) co_return;
    std::exception_ptr failure;
    try {
        Future<QVariant> finding = find(entry.name, catalogue, entry.id);
        const QVariant found = co_await finding;
        if (!found.isValid()) {
            if (tile) AppSnackbar::error(QString(), QStringLiteral("No reference found for ") + listEditorScreenQ(entry.name));
            co_return;
        }
        NavigationService::toNamed(QStringLiteral("/reference-unit"), found);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::error("[Reference] Error navigating to reference: " + describeError(failure));
    Log::error("[Reference] Stack trace: (not recorded)");
    if (tile) AppSnackbar::error(QString(), QStringLiteral("Error loading reference"));
}

EditorDialog* ListEditorScreen::showSelectionEntriesModal(const CategoryEntry& category, const std::string& forceId) {
    auto list = currentList();
    RulesState* state = pipeline_ ? list_editor_parts::documentState(document_) : nullptr;
    if (!state || !list) return nullptr;
    auto* dialog = new EditorDialog(QStringLiteral("selectionEntriesDialog"), QStringLiteral("Available Selections for ") + listEditorScreenQ(category.name));
    const int w = EditorDialog::host() ? EditorDialog::host()->width() : 800;
    const int margin = w >= 400 ? 16 : 8;
    const int width = w >= 400 ? std::min(500, w - 2 * margin) : w - 2 * margin;
    dialog->setFixedWidth(width);
    dialog->setStyleSheet(bodyStyleSheet());
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(4);
    QPointer<ListEditorScreen> self(this);
    // Entries of a game with a reference get a book button that opens the entry's datasheet.
    const bool withReference =
        category.name != "Configuration" && EditionReferenceSource::forSystemId(list->gameSystemId).isAvailable();
    for (const auto& entry : EditorCategories::selectionEntriesForCategory(*state, category)) {
        const auto reason = AddUnitCandidates::blockedReason(*list, entry);
        auto* tile = new RowCard(column);
        tile->setObjectName(QStringLiteral("entryTile:") + listEditorScreenQ(entry.name));
        auto* row = new QHBoxLayout(tile);
        auto* texts = new QVBoxLayout();
        auto* name = new QLabel(listEditorScreenQ(entry.name), tile);
        TextStyle::apply(name, 16);
        texts->addWidget(name);
        QString subtitle;
        if (reason) subtitle = listEditorScreenQ(*reason);
        else if (const Force* force = forceById(forceId); !GameProfiles::forSystemId(list->gameSystemId).isWh40k() && force) {
            if (const std::int64_t v = AddUnitCandidates::addingCost(*pipeline_, *list, *force, entry, nullptr, addedPrices()); v != 0)
                subtitle = QStringLiteral("Cost: %1 %2").arg(v).arg(pointsUnitOf(state->gameSystem()));
        } else if (const std::string v = AddUnitCandidates::findCostRecursively(*state, entry).value; v != "0") {
            subtitle = QStringLiteral("Cost: %1 %2").arg(listEditorScreenQ(v), pointsUnitOf(state->gameSystem()));
        }
        if (!subtitle.isEmpty()) {
            auto* sub = new QLabel(subtitle, tile);
            sub->setObjectName(QStringLiteral("entrySubtitle"));
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        if (withReference) {
            auto* book = new QToolButton(tile);
            book->setObjectName(QStringLiteral("entryReference"));
            book->setToolTip(QStringLiteral("Datasheet"));
            book->setAutoRaise(true);
            book->setIconSize(QSize(20, 20));
            AppIcons::attach(book, QStringLiteral("book-open-variant"), [] { return AppColors::primaryText(); }, QStringLiteral("Ref"));
            const QPointer<QWidget> shownTile(tile);
            connect(book, &QToolButton::clicked, dialog, [entry, catalogue = list->catalogue, shownTile] {
                openEntryReference(entry, catalogue, shownTile).detach();
            });
            row->addWidget(book);
        }
        auto* add = new QToolButton(tile);
        add->setObjectName(QStringLiteral("entryAdd"));
        add->setText(QStringLiteral("+"));
        add->setEnabled(!reason);
        row->addWidget(add);
        connect(add, &QToolButton::clicked, dialog, [self, forceId, entry, add] {
            if (!self) return;
            add->setText(QStringLiteral("\u2713"));
            QPointer<QToolButton> button(add);
            self->addUnitKeepingPane(forceId, entry).onFinished([button] {
                QTimer::singleShot(1000, [button] {
                    if (button) button->setText(QStringLiteral("+"));
                });
            });
        });
        if (!reason)
            tile->onClick = [self, forceId, entry, dialog = QPointer<EditorDialog>(dialog)] {
                if (!self) return;
                self->addUnitKeepingPane(forceId, entry).onFinished([dialog] {
                    if (dialog) dialog->accept();
                });
            };
        layout->addWidget(tile);
    }
    if (category.name == "Configuration") {
        auto addTile = [&](const QString& objectName, const QString& title, const QString& text, std::function<void()> tap) {
            auto* tile = new RowCard(column);
            tile->setObjectName(objectName);
            auto* texts = new QVBoxLayout(tile);
            auto* heading = new QLabel(title, tile);
            TextStyle::apply(heading, 16);
            texts->addWidget(heading);
            texts->addWidget(new QLabel(text, tile));
            tile->onClick = [dialog, tap] {
                dialog->accept();
                tap();
            };
            layout->addWidget(tile);
        };
        addTile(QStringLiteral("configNotes"), QStringLiteral("Notes"),
                QStringLiteral("Add custom notes on playstyle, matchups, or anything else"),
                [this] { EditRosterDialogs::showNoteEditDialog(document_, {}, {}); });
        addTile(QStringLiteral("configCounters"), QStringLiteral("Counters"), QStringLiteral("Add custom counters to track anything"),
                [this] { EditRosterDialogs::showCounterEditDialog(document_, {}, 0); });
    }
    layout->addStretch(1);
    scroll->setWidget(column);
    dialog->content()->addWidget(scroll);
    dialog->addButton(QStringLiteral("Close"), [dialog] { dialog->accept(); });
    if (QWidget* host = EditorDialog::host()) dialog->resize(width, std::max(240, host->height() - 48));
    dialog->present();
    return dialog;
}

// ---- Registration ------------------------------------------------------------------------------

void registerListEditorScreens() {
    RouteTables::setScreen(QStringLiteral("/edit-roster"),
                           [](const QString&, const QVariant& arguments) -> QWidget* {
                               // Made in the navigator it opens in: nothing of it is styled twice.
                               return new ListEditorScreen(arguments, PageParent::current());
                           });
}

}  // namespace tallyhorn
