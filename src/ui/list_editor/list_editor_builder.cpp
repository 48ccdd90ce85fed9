#include "ui/list_editor/list_editor_builder.h"
#include "ui/list_editor/list_editor_parts.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/list_document.h"
#include "core/edit/detail_edits.h"
#include "core/edit/list_edit.h"
#include "core/roster/army_list.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "ui/account/sync_status_icon.h"
#include "ui/hobby/hobby_unit_controls.h"
#include "ui/list_editor/edit_roster_dialogs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/theme/theme_roles.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/widgets/pending_layouts.h"
#include "ui/widgets/split_pane.h"
#include "ui/widgets/swipe_row.h"
#include "ui/widgets/wrap_label.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tallyhorn {

namespace {

QString listEditorBuilderQ(const std::string& text) { return QString::fromStdString(text); }

using RowCard = ListEditorBuilder::RowCard;

// The menu's items, in order, each running `onChoice` with its key.
void fillMenu(QToolButton* button, QMenu* menu, const std::vector<std::pair<std::string, QString>>& items,
              std::function<void(const QString&)> onChoice) {
    for (const auto& [key, label] : items) {
        QAction* action = menu->addAction(label);
        action->setObjectName(QStringLiteral("menu:") + listEditorBuilderQ(key));
        QObject::connect(action, &QAction::triggered, button, [button, onChoice, key = listEditorBuilderQ(key)] {
            // The menu's rows may be rebuilt by the action: run it after the menu has closed.
            QTimer::singleShot(0, button, [onChoice, key] { onChoice(key); });
        });
    }
}

QToolButton* listEditorMenuButton(QWidget* parent, const std::vector<std::pair<std::string, QString>>& items,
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

// The indent of a summary line under the row's name, nested lines deeper.
int summaryIndent(bool nested) { return nested ? 28 - 10 : 16 - 10; }

// One summary line of a unit row, made in the row's card at the end of its column.
QHBoxLayout* addSummaryLine(QVBoxLayout* column, QWidget* card, const ListEditorModel::SummaryLine& line) {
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

// A deployment chip's release toggles its unit's deployment, after the event.
class DeployChipFilter : public QObject {
public:
    DeployChipFilter(ListEditorBuilder::Host& host, QObject* owner) : QObject(owner), host_(host) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("deployChip")) {
            const std::string unitId = watched->property("unitId").toString().toStdString();
            const std::string forceId = watched->property("forceId").toString().toStdString();
            ListEditorBuilder::Host* host = &host_;
            QTimer::singleShot(0, parent(), [host, unitId, forceId] { host->switchDeployment(unitId, forceId); });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ListEditorBuilder::Host& host_;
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
    QToolButton* menu = listEditorMenuButton(card, {{"edit", "Edit"}, {"duplicate", "Duplicate"}, {"remove", "Remove"}},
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

CostNames costNamesOf(const ListEditorBuilder::Host& host, const ArmyList& list) {
    return list_editor_parts::costNames(host.document(), list);
}

}  // namespace

// ---- Row card -----------------------------------------------------------------------------------

ListEditorBuilder::RowCard::RowCard(QWidget* parent) : QFrame(parent) { setAttribute(Qt::WA_StyledBackground); }

void ListEditorBuilder::RowCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    QFrame::mouseReleaseEvent(event);
}

void ListEditorBuilder::RowCard::contextMenuEvent(QContextMenuEvent* event) {
    if (onSecondary) onSecondary();
    event->accept();
}

// ---- Builder ------------------------------------------------------------------------------------

ListEditorBuilder::ListEditorBuilder(Host& host, QWidget* owner)
    : host_(host), owner_(owner), deployFilter_(new DeployChipFilter(host, owner)) {}

ListEditorBuilder::~ListEditorBuilder() = default;

std::string ListEditorBuilder::keyOfForce(const Force& force) const {
    return ListEditorModel::forceKeyIn(host_.currentList().get(), force);
}

// The look of everything in the body, set once: a style sheet per row would be parsed and
// polished per widget on every redraw.
QString ListEditorBuilder::bodyStyleSheet() {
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

QScrollArea* ListEditorBuilder::makeScroll(QWidget* parent) {
    scroll_ = new ListBodyScroll(parent);
    scroll_->setObjectName(QStringLiteral("editRosterBody"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    AppTheme::styleWith(scroll_, &bodyStyleSheet);
    return scroll_;
}

// ---- App bar -----------------------------------------------------------------------------------

QWidget* ListEditorBuilder::buildHeader(QWidget* parent, SplitPaneController* split, SyncLifecycle* sync, RxValueCell<bool>* syncFlash) {
    auto* header = new QWidget(parent);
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
    QObject::connect(back, &QToolButton::clicked, owner_, [this] { host_.goBack(); });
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
    row->addLayout(titles, 1);
    row->addWidget(new SplitPaneToggleButton(split, header));
    auto* view = new QToolButton(header);
    view->setObjectName(QStringLiteral("viewRosterButton"));
    view->setToolTip(QStringLiteral("View list"));
    view->setAutoRaise(true);
    view->setIconSize(QSize(24, 24));
    AppIcons::attach(view, QStringLiteral("eye-outline"), [] { return AppColors::primaryText(); }, QStringLiteral("View"));
    QObject::connect(view, &QToolButton::clicked, owner_, [this] { host_.viewList(); });
    row->addWidget(view);
    status_ = new QToolButton(header);
    status_->setObjectName(QStringLiteral("constraintStatus"));
    status_->setAutoRaise(true);
    TextStyle::apply(status_, 18);
    QObject::connect(status_, &QToolButton::clicked, owner_, [this] { host_.showViolations(); });
    row->addWidget(status_);
    auto* share = new QToolButton(header);
    share->setObjectName(QStringLiteral("shareButton"));
    share->setToolTip(QStringLiteral("Export"));
    share->setAutoRaise(true);
    share->setIconSize(QSize(24, 24));
    AppIcons::attach(share, QStringLiteral("share-variant"), [] { return AppColors::primaryText(); }, QStringLiteral("Export"));
    QObject::connect(share, &QToolButton::clicked, owner_, [this] { host_.exportList(); });
    row->addWidget(share);
    if (sync) row->addWidget(SyncStatusIcon::following(*sync, syncFlash, header));
    return header;
}

QString ListEditorBuilder::titleText() const { return title_ ? title_->text() : QString(); }
QString ListEditorBuilder::pointsText() const { return points_ ? points_->text() : QString(); }

void ListEditorBuilder::showHeader(const ListEditorModel::Header& header) {
    title_->setText(listEditorBuilderQ(header.title));
    points_->setText(listEditorBuilderQ(header.points));
    points_->setProperty("overLimit", header.overLimit);
    showPointsColour();
}

void ListEditorBuilder::showUnsaved(bool unsaved) {
    if (unsaved_) unsaved_->setVisible(unsaved);
}

void ListEditorBuilder::showPointsColour() {
    // Every refresh of the list comes here; setting even the same sheet again re-polishes the label.
    // A text on the editor's surface: at the text ratio, in the palette of the moment.
    const bool over = points_->property("overLimit").toBool();
    const QString pointsSheet =
        over ? QStringLiteral("QLabel { color: %1; }").arg(AppTheme::overLimitText(AppColors::rosterEditorBackground()).name()) : QString();
    if (points_->styleSheet() != pointsSheet) points_->setStyleSheet(pointsSheet);
}

void ListEditorBuilder::showStatus(bool red) {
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

// ---- Marks and focus ---------------------------------------------------------------------------

void ListEditorBuilder::showUnitViolationMark(QLabel* mark) const {
    ListEditorModel::ViolationMark own;
    if (const auto& document = host_.document()) {
        const std::string unitId = mark->property("unitId").toString().toStdString();
        const auto list = host_.currentList();
        own = ListEditorModel::violationMark(list.get(), document->violations().value(), unitId);
    }
    // Its colour comes from the body's one style sheet: every row after every edit is looked at
    // here, and a sheet of its own would polish each of them again.
    mark->setVisible(own.shown());
    const QString tip = listEditorBuilderQ(own.tip());
    if (mark->toolTip() != tip) mark->setToolTip(tip);
    const QString name = listEditorBuilderQ(own.accessibleName());
    if (mark->accessibleName() != name) mark->setAccessibleName(name);
}

void ListEditorBuilder::updateViolationMarks() {
    std::erase_if(violationMarks_, [](const QPointer<QLabel>& mark) { return !mark; });
    for (const QPointer<QLabel>& mark : violationMarks_) showUnitViolationMark(mark);
}

QString ListEditorBuilder::rowAfterRemoval(const std::string& unitId) const {
    auto* row = owner_->findChild<ArrowNavItem*>(QStringLiteral("selection_") + listEditorBuilderQ(unitId));
    ArrowNavList* list = row ? ArrowNavList::of(row) : nullptr;
    if (!list || !row->containsFocus()) return {};
    const std::vector<ArrowNavItem*> rows = list->rows();
    const auto at = std::find(rows.begin(), rows.end(), row);
    if (at == rows.end()) return {};
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const ArrowNavItem* r : rows) names.push_back(r->objectName().toStdString());
    return listEditorBuilderQ(ListEditorModel::rowAfterRemoval(names, static_cast<std::size_t>(at - rows.begin())));
}

// ---- Body --------------------------------------------------------------------------------------

bool ListEditorBuilder::builtAs(const ArmyList& list, const std::vector<std::vector<CategoryEntry>>& shown) {
    if (!ListEditorModel::builtAs(built_, list, shown)) return false;
    for (std::size_t f = 0; f < shown.size(); ++f)
        for (const auto& category : shown[f])
            if (auto it = cards_.find(ListEditorModel::cardKey(keyOfForce(*list.forces()[f]), category.id)); it != cards_.end())
                it->second.category = category;
    return true;
}

bool ListEditorBuilder::patchCards(const std::set<std::string>& units, bool details) {
    const auto list = host_.currentList();
    if (!list) return false;
    const std::set<std::string> stale = ListEditorModel::cardsReached(units, details, cards_, unitCards_, *list);
    // A built card no longer standing, or of a force gone, has the body built whole.
    for (const std::string& key : stale) {
        const auto widget = cardWidgets_.find(key);
        if (widget == cardWidgets_.end() || !widget->second || !ListEditorModel::forceByKey(*list, cards_.at(key).forceKey)) return false;
    }
    for (const std::string& key : stale) {
        const ListEditorModel::BuiltCard& slot = cards_.at(key);
        Force* force = ListEditorModel::forceByKey(*list, slot.forceKey);
        if (patchCardRows(key, units, *force)) continue;
        QWidget* old = cardWidgets_.at(key);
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
        cardWidgets_[key] = fresh;
        layOutNow(fresh, scroll_);
    }
    return true;
}

bool ListEditorBuilder::patchCardRows(const std::string& key, const std::set<std::string>& units, Force& force) {
    const ListEditorModel::BuiltCard& slot = cards_.at(key);
    auto* card = qobject_cast<CollapsibleCard*>(cardWidgets_.at(key).data());
    auto list = host_.currentList();
    // The configuration card also lists the notes and counters, which no unit change names.
    if (!card || !list || ListEditorModel::isConfiguration(slot.category)) return false;
    QVBoxLayout* body = card->body();
    std::map<std::string, QWidget*> rows;
    for (int i = 0; i < body->count(); ++i) {
        QWidget* row = body->itemAt(i)->widget();
        if (!row || !row->objectName().startsWith(QStringLiteral("selection_"))) return false;
        rows[row->objectName().mid(10).toStdString()] = row;
    }
    const QString cost = listEditorBuilderQ(CostService::getCategoryCostText(slot.category, force, *list, costNamesOf(host_, *list)));
    QLabel* points = card->findChild<QLabel*>(QStringLiteral("categoryPoints"));
    if (!points != cost.isEmpty()) return false;
    if (points && points->text() != cost) points->setText(cost);

    // Rows of units the change did not name stay the very widgets they are.
    std::vector<QWidget*> next;
    std::vector<std::pair<QWidget*, QWidget*>> replaced;  // old row, its fresh one
    const QWidget* focused = QApplication::focusWidget();
    QWidget* refocus = nullptr;
    bool patched = false;
    for (Selection* unit : ListEditorModel::unitsOfCategory(slot.category.id, force)) {
        const auto had = rows.find(unit->id);
        QWidget* old = had != rows.end() ? had->second : nullptr;
        if (old && !units.contains(unit->id)) {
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

void ListEditorBuilder::buildWhole(bool ready, const std::vector<std::vector<CategoryEntry>>& shown) {
    const int scrolled = scroll_->verticalScrollBar()->value();
    cards_.clear();
    cardWidgets_.clear();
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
    auto list = host_.currentList();
    if (!ready || !list || shown.size() != list->forces().size()) {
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
            auto* card = new CollapsibleCard(listEditorBuilderQ(force->name), true, forces);
            card->setObjectName(QStringLiteral("forceCard:") + listEditorBuilderQ(keyOfForce(*force)));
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

QWidget* ListEditorBuilder::buildForceCategories(Force& force, const std::vector<CategoryEntry>& categories, QWidget* parent) {
    const std::string forceKey = keyOfForce(force);
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("forceCategories:") + listEditorBuilderQ(forceKey));
    // As the list's page: a new height repaints only what it uncovers.
    column->setAttribute(Qt::WA_StaticContents);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const auto& category : categories) {
        QWidget* card = buildCategoryCard(category, force, column);
        const std::string key = ListEditorModel::cardKey(forceKey, category.id);
        cards_[key] = {category, forceKey};
        cardWidgets_[key] = card;
        layout->addWidget(card);
    }
    built_.push_back(ListEditorModel::builtForce(host_.currentList().get(), force, categories));
    return column;
}

QWidget* ListEditorBuilder::buildCategoryCard(const CategoryEntry& category, Force& force, QWidget* parent) {
    const std::string forceId = keyOfForce(force);
    const QString key = listEditorBuilderQ(ListEditorModel::cardKey(forceId, category.id));
    auto* card = new CollapsibleCard(listEditorBuilderQ(category.name), !collapsed_.contains(key), parent);
    card->setObjectName(QStringLiteral("categoryCard:") + listEditorBuilderQ(category.name));
    card->setProperty("forceId", listEditorBuilderQ(forceId));
    QObject::connect(card, &CollapsibleCard::expandedChanged, owner_, [this, key](bool expanded) {
        if (expanded) collapsed_.remove(key);
        else collapsed_.insert(key);
    });
    auto list = host_.currentList();
    const QString cost = listEditorBuilderQ(CostService::getCategoryCostText(category, force, *list, costNamesOf(host_, *list)));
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
    QObject::connect(plus, &QToolButton::clicked, owner_, [this, category, forceId] { host_.showSelectionEntries(category, forceId); });
    card->addHeaderWidget(plus);
    buildRowsForCategory(category, force, card->body(), card);
    return card;
}

void ListEditorBuilder::buildRowsForCategory(const CategoryEntry& category, Force& force, QVBoxLayout* into, QWidget* parent) {
    const std::vector<Selection*> units = ListEditorModel::unitsOfCategory(category.id, force);
    const std::string key = ListEditorModel::cardKey(keyOfForce(force), category.id);
    // The rows are made in the widget the layout places them in.
    QWidget* host = into->parentWidget() ? into->parentWidget() : parent;
    for (Selection* unit : units) {
        unitCards_[unit->id] = key;
        into->addWidget(buildUnitRow(*unit, force, host));
    }
    if (!ListEditorModel::isConfiguration(category)) return;
    auto list = host_.currentList();
    if (list->notes) {
        int index = 0;
        for (const auto& [title, text] : *list->notes) into->addWidget(buildNoteRow(title, text, index++, host));
    }
    if (list->counters) {
        int index = 0;
        for (const auto& [name, value] : *list->counters) into->addWidget(buildCounterRow(name, value, index++, host));
    }
}

QWidget* ListEditorBuilder::buildUnitRow(Selection& unit, Force& force, QWidget* parent) {
    auto list = host_.currentList();
    const std::string unitId = unit.id;
    const std::string forceId = keyOfForce(force);
    const ListEditorModel::UnitRow shown = ListEditorModel::unitRow(unit, *list, costNamesOf(host_, *list));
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
    auto* name = new QLabel(listEditorBuilderQ(shown.name), card);
    name->setObjectName(QStringLiteral("unitName"));
    TextStyle::apply(name, 13, QFont::Bold);
    top->addWidget(name, 1);
    if (HobbyUnitControls::chipsShown(*list))
        if (QWidget* hobby = HobbyUnitControls::chip(unit, *list, [this, unitId] { host_.openHobbyStatus(unitId); }, card))
            top->addWidget(hobby);
    const QString cost = listEditorBuilderQ(shown.points);
    if (!cost.isEmpty()) top->addWidget(chip(cost, card, QStringLiteral("points"), QStringLiteral("unitPoints")));
    // Shown (with the unit's own messages as its tip) while a rule of this unit is broken.
    auto* mark = new QLabel(QStringLiteral("\u26A0"), card);
    mark->setObjectName(QStringLiteral("unitViolationMark"));
    mark->setProperty("unitId", listEditorBuilderQ(unitId));
    TextStyle::apply(mark, 14);
    top->addWidget(mark);
    violationMarks_.emplace_back(mark);
    showUnitViolationMark(mark);
    const std::vector<std::string> menuKeys = host_.unitMenuKeys(unit);
    std::vector<std::pair<std::string, QString>> items;
    for (const auto& key : menuKeys) items.emplace_back(key, host_.unitActionLabel(key));
    QToolButton* menu = listEditorMenuButton(card, items, [this, unitId, forceId](const QString& key) { host_.handleUnitAction(key, unitId, forceId); },
                                             QStringLiteral("unitMenu"));
    menu->setProperty("menuKeys", listEditorBuilderQ(ListEditorModel::menuKeysText(menuKeys)));
    top->addWidget(menu);
    column->addLayout(top);
    QLabel* deploy = nullptr;
    if (shown.deployChip) {
        deploy = shown.deployed ? chip(QStringLiteral("Deployed"), card, QStringLiteral("deployed"), QStringLiteral("deployChip"))
                                : chip(QStringLiteral("Undeployed"), card, QStringLiteral("undeployed"), QStringLiteral("deployChip"));
        deploy->setCursor(Qt::PointingHandCursor);
        deploy->installEventFilter(deployFilter_);
        deploy->setProperty("unitId", listEditorBuilderQ(unitId));
        deploy->setProperty("forceId", listEditorBuilderQ(forceId));
    }
    bool first = true;
    for (const auto& line : shown.lines) {
        QHBoxLayout* row = addSummaryLine(column, card, line);
        if (first && deploy) row->addWidget(deploy);
        first = false;
    }
    if (shown.lines.empty() && deploy) column->addWidget(deploy, 0, Qt::AlignRight);
    card->onClick = [this, unitId] { host_.openSelection(unitId); };
    card->onSecondary = [menu] { menu->showMenu(); };

    swipe->setContent(card);
    const bool copyAllowed = PreferenceStore::to().get(Prefs::swipeToCopyEnabled);
    if (copyAllowed)
        swipe->setRightAction({QStringLiteral("Copy"), AppColors::accentColor(), [this, unitId, forceId] {
                                   QTimer::singleShot(0, owner_, [this, unitId, forceId] { host_.copyUnit(unitId, forceId); });
                               }});
    swipe->setLeftAction({QStringLiteral("Delete"), QColor(0xFFD32F2F), [this, unitId, forceId] {
                              QTimer::singleShot(0, owner_, [this, unitId, forceId] { host_.removeUnit(unitId, forceId, true); });
                          }});
    item->setChild(swipe);
    item->setActivation([this, unitId] { host_.openSelection(unitId); });
    item->setObjectName(QStringLiteral("selection_") + listEditorBuilderQ(unitId));
    item->setProperty("unitName", listEditorBuilderQ(shown.name));
    item->setProperty("forceId", listEditorBuilderQ(forceId));
    item->setContentsMargins(8, 2, 8, 2);
    const RxValueCell<std::optional<QString>>& datasheetShown = host_.datasheetShown();
    item->setSelected(datasheetShown.value() == listEditorBuilderQ(unitId));
    QObject::connect(&datasheetShown, &RxValueCellBase::changed, item,
                     [item, &datasheetShown, id = listEditorBuilderQ(unitId)] { item->setSelected(datasheetShown.value() == id); });
    return item;
}

bool ListEditorBuilder::patchUnitRow(QWidget* row, Selection& unit) {
    auto list = host_.currentList();
    auto* card = row ? row->findChild<QFrame*>(QStringLiteral("unitCard")) : nullptr;
    auto* column = card ? qobject_cast<QVBoxLayout*>(card->layout()) : nullptr;
    auto* name = card ? card->findChild<QLabel*>(QStringLiteral("unitName")) : nullptr;
    auto* menu = card ? card->findChild<QToolButton*>(QStringLiteral("unitMenu")) : nullptr;
    if (!list || !column || column->count() < 1 || !name || !menu || !menu->menu()) return false;
    QWidget* hobby = card->findChild<QWidget*>(QStringLiteral("hobbyChip"));
    auto* deploy = card->findChild<QLabel*>(QStringLiteral("deployChip"));
    auto* points = card->findChild<QLabel*>(QStringLiteral("unitPoints"));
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
    const std::vector<std::string> menuKeys = host_.unitMenuKeys(unit);
    const ListEditorModel::UnitRow now = ListEditorModel::unitRow(unit, *list, costNamesOf(host_, *list));
    ListEditorModel::RowMakeUp built;
    built.hobbyChip = hobby != nullptr;
    built.deployChip = deploy != nullptr;
    built.pointsChip = points != nullptr;
    built.summaryLines = shown.size();
    built.menuKeys = menu->property("menuKeys").toString().toStdString();
    ListEditorModel::RowMakeUp wanted;
    wanted.hobbyChip = HobbyUnitControls::chipsShown(*list) && HobbyUnitControls::hasChip(unit);
    wanted.deployChip = now.deployChip;
    wanted.pointsChip = !now.points.empty();
    wanted.summaryLines = now.lines.size();
    wanted.menuKeys = ListEditorModel::menuKeysText(menuKeys);
    if (!ListEditorModel::patchable(built, menu->menu()->isVisible(), wanted)) return false;
    if (hobby && !HobbyUnitControls::refreshChip(hobby, unit, *list)) return false;

    const auto setText = [](QLabel* label, const QString& text) {
        if (label->text() != text) label->setText(text);
    };
    setText(name, listEditorBuilderQ(now.name));
    row->setProperty("unitName", listEditorBuilderQ(now.name));
    if (points) setText(points, listEditorBuilderQ(now.points));
    if (deploy) {
        setText(deploy, now.deployed ? QStringLiteral("Deployed") : QStringLiteral("Undeployed"));
        const QString kind = now.deployed ? QStringLiteral("deployed") : QStringLiteral("undeployed");
        if (deploy->property("chipKind").toString() != kind) {
            // Its look is its style class: styled again alone.
            deploy->setProperty("chipKind", kind);
            deploy->style()->unpolish(deploy);
            deploy->style()->polish(deploy);
            deploy->update();
        }
    }
    if (built.menuKeys != wanted.menuKeys) {
        std::vector<std::pair<std::string, QString>> items;
        for (const auto& key : menuKeys) items.emplace_back(key, host_.unitActionLabel(key));
        menu->menu()->clear();
        fillMenu(menu, menu->menu(), items,
                 [this, unitId = unit.id, forceId = row->property("forceId").toString().toStdString()](const QString& key) {
                     host_.handleUnitAction(key, unitId, forceId);
                 });
        menu->setProperty("menuKeys", listEditorBuilderQ(wanted.menuKeys));
    }
    const auto& lines = now.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i >= shown.size()) {
            // Made in the card it stays in, so it is styled once as it is shown.
            addSummaryLine(column, card, lines[i])->itemAt(0)->widget()->show();
            continue;
        }
        auto [line, label] = shown[i];
        setText(label, listEditorBuilderQ(lines[i].text));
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

QWidget* ListEditorBuilder::buildNoteRow(const std::string& title, const std::string& text, int index, QWidget* parent) {
    const EntryRow row = startEntryRow(parent);
    RowCard* card = row.card;
    card->setObjectName(QStringLiteral("noteCard"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(10, 6, 4, 6);
    auto* texts = new QVBoxLayout();
    auto* heading = new QLabel(listEditorBuilderQ(title), card);
    heading->setObjectName(QStringLiteral("noteTitle"));
    TextStyle::apply(heading, 13, QFont::Bold);
    texts->addWidget(heading);
    if (!text.empty()) {
        auto* body = new QLabel(listEditorBuilderQ(ListEditorModel::noteShownText(text)), card);
        body->setObjectName(QStringLiteral("noteText"));
        TextStyle::apply(body, 12);
        texts->addWidget(body);
    }
    layout->addLayout(texts, 1);
    auto edit = [this, title, text] { EditRosterDialogs::showNoteEditDialog(host_.document(), listEditorBuilderQ(title), listEditorBuilderQ(text)); };
    auto duplicate = [this, title] { host_.applyEdit(NamedNoteEdit(NamedNoteEdit::Op::duplicate, title)).detach(); };
    auto remove = [this, title] {
        EditorDialog::confirmRemoval(QStringLiteral("Remove Note"), listEditorBuilderQ(title), [this, title](bool yes) {
            if (yes) host_.applyEdit(NamedNoteEdit(NamedNoteEdit::Op::remove, title)).detach();
        });
    };
    return finishEntryRow(owner_, row, layout, {edit, duplicate, remove}, PreferenceStore::to().get(Prefs::swipeToCopyEnabled),
                          QStringLiteral("noteMenu"), QStringLiteral("note_%1_").arg(index) + listEditorBuilderQ(title));
}

QWidget* ListEditorBuilder::buildCounterRow(const std::string& name, std::int64_t value, int index, QWidget* parent) {
    const EntryRow row = startEntryRow(parent);
    RowCard* card = row.card;
    card->setObjectName(QStringLiteral("counterCard"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(10, 6, 4, 6);
    auto* label = new QLabel(listEditorBuilderQ(name), card);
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
    QObject::connect(minus, &QToolButton::clicked, owner_,
                     [this, name] { host_.applyEdit(CounterEdit(std::string(), CounterEdit::Op::decrement, name)).detach(); });
    QObject::connect(plus, &QToolButton::clicked, owner_,
                     [this, name] { host_.applyEdit(CounterEdit(std::string(), CounterEdit::Op::increment, name)).detach(); });
    auto edit = [this, name, value] { EditRosterDialogs::showCounterEditDialog(host_.document(), listEditorBuilderQ(name), value); };
    auto duplicate = [this, name] { host_.applyEdit(CounterEdit(std::string(), CounterEdit::Op::duplicate, name)).detach(); };
    auto remove = [this, name] {
        EditorDialog::confirmRemoval(QStringLiteral("Remove Counter"), listEditorBuilderQ(name), [this, name](bool yes) {
            if (yes) host_.applyEdit(CounterEdit(std::string(), CounterEdit::Op::remove, name)).detach();
        });
    };
    // Counter rows copy on a swipe whatever the swipe-to-copy setting says.
    return finishEntryRow(owner_, row, layout, {edit, duplicate, remove}, true, QStringLiteral("counterMenu"),
                          QStringLiteral("counter_%1_").arg(index) + listEditorBuilderQ(name));
}

// ---- The side pane's Add-units tab ---------------------------------------------------------------

QWidget* ListEditorBuilder::buildDockHost(QObject* watcher) {
    auto* host = new QWidget();
    host->setObjectName(QStringLiteral("dockedAddUnits"));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    host->installEventFilter(watcher);
    return host;
}

namespace {

// Empties the dock's column: what it held goes on a later turn.
void clearDock(QWidget* host) {
    QLayout* layout = host->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

void ListEditorBuilder::showDockPrompt(QWidget* host) {
    clearDock(host);
    host->layout()->addWidget(new PanePrompt(QStringLiteral("Nothing to add yet.")));
}

AddUnitSheet* ListEditorBuilder::showDockSheet(QWidget* host, std::vector<AddUnitCandidate> candidates, AddUnitSheet::Callbacks callbacks,
                                               const ArmyList& list, const Force& force,
                                               std::function<void(const std::string&)> picked) {
    clearDock(host);
    const QString forceKey = listEditorBuilderQ(ListEditorModel::forceKeyIn(&list, force));
    QWidget* header = nullptr;
    if (list.forces().size() >= 2) {
        auto* picker = new QComboBox();
        picker->setObjectName(QStringLiteral("dockForcePicker"));
        for (const auto& f : list.forces())
            picker->addItem(listEditorBuilderQ(f->name), listEditorBuilderQ(ListEditorModel::forceKeyIn(&list, *f)));
        picker->setCurrentIndex(picker->findData(forceKey));
        QObject::connect(picker, &QComboBox::activated, owner_, [picker, picked](int index) {
            picked(picker->itemData(index).toString().toStdString());
        });
        header = picker;
    }
    auto* sheet = new AddUnitSheet(std::move(candidates), std::move(callbacks), true, header, host);
    sheet->setProperty("forceId", forceKey);
    sheet->setObjectName(QStringLiteral("dock:") + forceKey);
    host->layout()->addWidget(sheet);
    return sheet;
}

}  // namespace tallyhorn
