/*
 * Builds a bottom sheet over the saved army lists, where the user taps one list or ticks several
 * and confirms. Search text, sort choice and changes in the store all lead to rebuild, which
 * filters, sorts and recreates the tiles from the store's current metadata. Ticks are kept as ids
 * in selectedIds_, apart from the tiles, so they survive a rebuild and a search that hides them.
 * Confirming runs the caller's action as a coroutine, with isRunningAction_ locking the ticks and
 * the button meanwhile.
 */
#include "ui/widgets/list_selection_sheet.h"

#include "app/gamedata/installed_cost_unit.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/game_data_service.h"
#include "app/lists/list_store.h"
#include "app/shell/list_library.h"
#include "app/lists/list_store.h"
#include "app/util/qt_text.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list_sort.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Pairs of sort key and menu label. The key is what ArmyListSort::compare receives, so a changed
// key must still be one it understands; the label can change freely.
const std::vector<std::pair<QString, QString>>& sortKeys() {
    static const std::vector<std::pair<QString, QString>> keys = {
        {"lastModified", "Last Modified"}, {"name", "Name"}, {"detachment", "Detachment"}, {"faction", "Faction"},
        {"force", "Force Entry"}, {"gameSystem", "Game System"}, {"points", "Points"}};
    return keys;
}

}  // namespace

// The id decides whenever it maps to an edition; the name is searched only when it maps to none. A
// list whose id gives another edition is therefore refused even if its name contains "11th".
bool isEleventhEditionList(const ArmyListMetadata& list) {
    const Edition edition = EditionUtils::editionFor(list.gameSystemId);
    if (edition.isNone) return list.gameSystemName.find("11th") != std::string::npos;
    return edition.systemId == "wh40k-11e";
}

ListSelectionSheetBody::ListSelectionSheetBody(ListSelectionOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), library_(ServiceRegistry::shared().find<ListLibrary>()) {
    setObjectName(QStringLiteral("listSelectionSheet"));
    // Fills in the default filter once, so rebuild can call where without testing it.
    if (!options_.where) options_.where = [](const ArmyListMetadata& m) { return !m.name.empty() && !m.id.empty(); };
    // Read once; a sort chosen here lasts until the sheet closes.
    PreferenceStore& prefs = PreferenceStore::to();
    sortBy_ = prefs.get(Prefs::allListsSortBy);
    ascending_ = prefs.get(Prefs::allListsSortAscending);

    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout();
    auto* title = new QLabel(options_.title, this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    TextStyle::apply(title, 20, QFont::DemiBold);
    head->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setText(QStringLiteral("\u2715"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (sheet_) sheet_->dismiss();
    });
    head->addWidget(close);
    layout->addLayout(head);
    auto* subtitle = new QLabel(options_.subtitle, this);
    subtitle->setWordWrap(true);
    AppTheme::styleWith(subtitle, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
    TextStyle::apply(subtitle, 12);
    layout->addWidget(subtitle);

    auto* row = new QHBoxLayout();
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("listSearchField"));
    search_->setPlaceholderText(QStringLiteral("Search lists..."));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    row->addWidget(search_, 1);
    sortButton_ = new QToolButton(this);
    sortButton_->setObjectName(QStringLiteral("listSortButton"));
    sortButton_->setText(QStringLiteral("\u21C5"));
    sortButton_->setToolTip(QStringLiteral("Sort"));
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(sortButton_);
    // Refilled at each opening because the filled circle has to mark the sort in force at that
    // moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const auto& [key, label] : sortKeys()) {
            QAction* action = menu->addAction((key == sortBy_ ? QStringLiteral("\u25C9 ") : QStringLiteral("\u25CB ")) +
                                              QStringLiteral("Sort by ") + label);
            connect(action, &QAction::triggered, this, [this, key = key] { setSort(key); });
        }
    });
    sortButton_->setMenu(menu);
    row->addWidget(sortButton_);
    direction_ = new QToolButton(this);
    direction_->setObjectName(QStringLiteral("listSortDirection"));
    connect(direction_, &QToolButton::clicked, this, [this] { toggleDirection(); });
    row->addWidget(direction_);
    layout->addLayout(row);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("listSelectionTiles"));
    // In multi-select mode a click on the row does nothing here; only the check box changes a
    // tick.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!options_.multiSelect) tap(item->data(Qt::UserRole).toString());
    });
    layout->addWidget(list_, 1);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("listSelectionMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    layout->addWidget(message_, 1);

    if (options_.multiSelect) {
        confirm_ = new QPushButton(this);
        confirm_->setObjectName(QStringLiteral("listSelectionConfirm"));
        confirm_->setStyleSheet(QStringLiteral("QPushButton { background: #C62828; color: white; padding: 10px; }"));
        connect(confirm_, &QPushButton::clicked, this, [this] { runMultiSelectAction().detach(); });
        layout->addWidget(confirm_);
    }
    // Lists added, renamed or deleted while the sheet is open show up at once.
    if (library_) connect(&library_->store().armyListMetadata(), &RxValueCellBase::changed, this, [this] { rebuild(); });
    // Comes last, since rebuild writes to the direction button, the list and the message label,
    // and these must exist by then.
    rebuild();
}

void ListSelectionSheetBody::setSearchText(const QString& text) { search_->setText(text); }

void ListSelectionSheetBody::setSort(const QString& sortBy) {
    sortBy_ = sortBy;
    rebuild();
}

void ListSelectionSheetBody::toggleDirection() {
    ascending_ = !ascending_;
    rebuild();
}

// Asks isHidden, not isVisible: a label inside a sheet that is not on screen yet counts as not
// visible, though its message is already set.
QString ListSelectionSheetBody::message() const { return message_->isHidden() ? QString() : message_->text(); }

// Recreates the list area from scratch: filter by where, sort, then match the search text.
// Clearing the list also destroys the tile widgets, so pointers to tiles or their check boxes must
// not be kept across a call.
void ListSelectionSheetBody::rebuild() {
    direction_->setText(ascending_ ? QStringLiteral("\u2191") : QStringLiteral("\u2193"));
    direction_->setToolTip(ascending_ ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
    std::vector<ArmyListMetadata> lists;
    // Without a library the vector stays empty and the sheet shows emptyMessage.
    if (library_)
        for (const ArmyListMetadata& m : library_->store().armyListMetadata().value())
            if (options_.where(m)) lists.push_back(m);
    const std::string sortBy = sortBy_.toStdString();
    // The stable sort keeps lists that compare equal in the store's order, so they don't swap
    // places between rebuilds.
    std::stable_sort(lists.begin(), lists.end(), [&](const ArmyListMetadata& a, const ArmyListMetadata& b) {
        return ArmyListSort::compare(a, b, ascending_, sortBy) < 0;
    });
    list_->clear();
    shownIds_.clear();
    QString text;
    // Two different empty states: nothing to offer at all gives the caller's message, while lists
    // that all fail the search give "No lists match".
    if (lists.empty()) {
        text = options_.emptyMessage;
    } else {
        // Trimmed and lowercased here, so "  Orks " is searched as "orks".
        const std::string query = search_->text().trimmed().toLower().toStdString();
        std::vector<ArmyListMetadata> matching;
        for (const auto& m : lists)
            if (ArmyListSort::matchesQuery(m, query)) matching.push_back(m);
        if (matching.empty()) text = QStringLiteral("No lists match");
        for (const ArmyListMetadata& m : matching) {
            const QString id = toQString(m.id);
            auto* item = new QListWidgetItem(list_);
            item->setData(Qt::UserRole, id);
            auto* tile = new QWidget();
            auto* tileLayout = new QHBoxLayout(tile);
            tileLayout->setContentsMargins(8, 4, 8, 4);
            if (options_.multiSelect) {
                auto* check = new QCheckBox(tile);
                check->setObjectName(QStringLiteral("listTick:") + id);
                // Set before the toggled connection below, so restoring a tick does not call
                // setTicked.
                check->setChecked(selectedIds_.contains(id));
                check->setEnabled(!isRunningAction_);
                connect(check, &QCheckBox::toggled, this, [this, id](bool on) { setTicked(id, on); });
                tileLayout->addWidget(check);
            }
            auto* texts = new QVBoxLayout();
            auto* name = new QLabel(toQString(homebrewListDisplayName(m.name, m.catalogue)), tile);
            name->setObjectName(QStringLiteral("listTileTitle"));
            texts->addWidget(name);
            // Lists keep the game system's directory key ("wh40k-11e_main"): players read its name.
            const QString system = toQString(m.gameSystemName).contains(QLatin1Char(' ')) ? toQString(m.gameSystemName)
                                                                                  : GameDataService::formatGameSystemName(toQString(m.gameSystemName));
            // The points in the game's own word ("Cans", "Point(s)"), as the list's home tile says them.
            const QString unit = toQString(InstalledCostUnit::of(m.gameSystemId, m.gameSystemName));
            auto* sub = new QLabel(QString::number(m.points) + QLatin1Char(' ') + unit + QStringLiteral(" \u00B7 ") + system, tile);
            sub->setObjectName(QStringLiteral("listTileSubtitle"));
            AppTheme::styleWith(sub, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
            TextStyle::apply(sub, 12);
            texts->addWidget(sub);
            tileLayout->addLayout(texts, 1);
            if (!options_.multiSelect && options_.trailingBuilder)
                if (QWidget* trailing = options_.trailingBuilder(m)) tileLayout->addWidget(trailing);
            // The list view takes a row's height from the item and not from the widget laid over
            // it, so the hint has to be copied once the tile is complete.
            item->setSizeHint(tile->sizeHint());
            list_->setItemWidget(item, tile);
            shownIds_ << id;
        }
    }
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    // The list and the message share the same space, so exactly one of them is shown.
    list_->setVisible(text.isEmpty());
    refreshConfirm();
}

// Sets the button from the number of ticks: with two ticks and no label from the caller it reads
// "Confirm (2)", with none it is disabled. During an action it shows an hourglass and can't be
// pressed. In single mode there is no button and nothing happens.
void ListSelectionSheetBody::refreshConfirm() {
    if (!confirm_) return;
    const int n = static_cast<int>(selectedIds_.size());
    QString label = options_.multiSelectLabel ? options_.multiSelectLabel(n) : QString();
    if (label.isEmpty()) label = QStringLiteral("Confirm (%1)").arg(n);
    confirm_->setText(isRunningAction_ ? QStringLiteral("\u231B") : label);
    confirm_->setEnabled(n > 0 && !isRunningAction_);
}

// Refreshes the button only. A full rebuild would destroy the check box whose toggled signal may
// be running this call. Changes during an action are ignored.
void ListSelectionSheetBody::setTicked(const QString& id, bool ticked) {
    if (isRunningAction_) return;
    if (ticked) selectedIds_.insert(id);
    else selectedIds_.remove(id);
    refreshConfirm();
}

// Looks the id up in the store again, so the caller gets the current metadata and not what the
// tile was built from. An id that is gone or hidden by the search has no effect.
void ListSelectionSheetBody::tap(const QString& id) {
    if (options_.multiSelect || !options_.onItemTap || !library_) return;
    for (const ArmyListMetadata& m : library_->store().armyListMetadata().value())
        if (toQString(m.id) == id && shownIds_.contains(id)) {
            options_.onItemTap(sheet_, m).detach();
            return;
        }
}

Future<void> ListSelectionSheetBody::runMultiSelectAction() { return runAction(this); }

// Static, with a guarded pointer in place of this, because the body may be destroyed while the
// action is awaited. After the co_await, self must be tested again before use.
Future<void> ListSelectionSheetBody::runAction(QPointer<ListSelectionSheetBody> self) {
    if (!self || !self->library_ || !self->options_.multiSelectAction || self->isRunningAction_) co_return;
    std::vector<ArmyListMetadata> ticked;
    // Ticks whose list has since left the store drop out here; if none remain, the action is not
    // run. The lists are passed in store order, not in the order of ticking or display.
    for (const ArmyListMetadata& m : self->library_->store().armyListMetadata().value())
        if (self->selectedIds_.contains(toQString(m.id))) ticked.push_back(m);
    if (ticked.empty()) co_return;
    // Set before the rebuild, which reads it to disable the check boxes and the button.
    self->isRunningAction_ = true;
    self->rebuild();
    // Copied into the coroutine, so the callable stays alive even if the body and its options go
    // away during the wait.
    auto action = self->options_.multiSelectAction;
    std::exception_ptr failure;
    bool close = false;
    try {
        Future<bool> acted = action(std::move(ticked));
        close = co_await acted;
    } catch (...) {
        // Held back so that the sheet becomes usable again before the caller's error travels on. A
        // failed action leaves close false, so the sheet stays open.
        failure = std::current_exception();
    }
    if (self) {
        // When the sheet closes, isRunningAction_ stays true, so a second confirm can't start
        // another run on the way out.
        if (close && self->sheet_) {
            self->sheet_->dismiss();
        } else {
            self->isRunningAction_ = false;
            self->rebuild();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

Future<QVariant> showListSelectionSheet(ListSelectionOptions options) {
    auto* body = new ListSelectionSheetBody(std::move(options));
    // Nine tenths of the host's height less 40: a host of 800 gives 720 - 40 = 680. Without a host
    // no minimum is set.
    if (QWidget* host = AppRoot::current()) body->setMinimumHeight(host->height() * 9 / 10 - 40);
    BottomSheet* sheet = BottomSheet::open(body);
    // The sheet is created around the body, so the body learns of it only afterwards; until then
    // its close button does nothing.
    body->setSheet(sheet);
    return sheet->result();
}

}  // namespace tallyhorn
