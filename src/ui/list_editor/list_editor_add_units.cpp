// The list editor's Add-units parts: the unit added with the pane kept on its unit, the force
// picker and bottom sheet of the add button, and the docked Add-units tab, whose candidates are
// vetted and priced again only where the changes since its last refresh reached.
#include "ui/list_editor/list_editor_screen.h"
#include "ui/list_editor/list_editor_parts.h"

#include "app/shell/edit_pipeline.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "core/edit/unit_edits.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "ui/base/split_pane_controller.h"
#include "ui/list_editor/add_unit_candidates.h"
#include "ui/list_editor/add_unit_sheet.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/widgets/points_unit.h"
#include "ui/widgets/split_pane.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

// ---- Adding units ------------------------------------------------------------------------------

Future<void> ListEditorScreen::addUnitKeepingPane(const std::string& forceId, const SelectionEntry& entry) {
    // When the force has left the list, or there is no pipeline, list or document, nothing is
    // added and the caller gets a finished future, as if the save were done.
    auto list = currentList();
    Force* force = forceById(forceId);
    if (!pipeline_ || !list || !force || !document_) return Future<void>::ready();
    EditSession& session = document_->session();
    // The unit open in the pane is remembered by id: the update passes may rebuild the tree.
    const std::string remembered = split_->topOf(QStringLiteral("unit")) ? session.selectedRef().selectionId : std::string();
    // The edit names its force by position, so the force is found again by identity: the third
    // force gives index 2.
    std::size_t forceIndex = 0;
    while (forceIndex < list->forces().size() && list->forces()[forceIndex].get() != force) ++forceIndex;
    AddUnitEdit add(document_->rulesState(), forceIndex, entry);
    Future<void> save = applyEdit(std::move(add));
    session.selectById(add.addedId());
    // The pane is asked a second time because the edit may have closed the unit. If no unit was
    // open before or none is open now, the added unit stays selected.
    if (!remembered.empty() && split_->topOf(QStringLiteral("unit"))) session.selectById(remembered);
    return save;
}

namespace {

// The sheet reads the editor's document's list, whichever list is under edit meanwhile.
// What the sheet adds is the screen's to set (`onAdd`).
AddUnitSheet::Callbacks sheetCallbacks(const std::shared_ptr<ListDocument>& document) {
    AddUnitSheet::Callbacks callbacks;
    // The callbacks hold the document weakly, so an open sheet does not keep it alive. It is
    // locked afresh on each call, and a document that is gone or deleted reads as no list.
    const auto listOf = [open = std::weak_ptr<ListDocument>(document)]() -> std::shared_ptr<ArmyList> {
        const auto held = open.lock();
        return held && !held->isDeleted() ? held->list() : nullptr;
    };
    // Goes negative over the limit: a limit of 2000 with 2015 points spent gives -15. Without a
    // list or a limit there is no value at all, which is not the same as 0 remaining.
    callbacks.pointsRemaining = [open = std::weak_ptr<ListDocument>(document), listOf]() -> std::optional<std::int64_t> {
        auto list = listOf();
        if (!list) return std::nullopt;
        const auto limit = AddUnitCandidates::pointsLimit(*list);
        if (!limit) return std::nullopt;
        return *limit - CostService::calculateTotalPoints(*list, list_editor_parts::costNames(open.lock(), *list));
    };
    // Without a list no reason is given; the add itself checks again for a list and a force.
    callbacks.blockedReason = [listOf](const AddUnitCandidate& c) -> std::optional<std::string> {
        auto list = listOf();
        return list ? AddUnitCandidates::blockedReason(*list, c.entry) : std::nullopt;
    };
    callbacks.pointsUnit = [open = std::weak_ptr<ListDocument>(document)] {
        const RulesState* state = list_editor_parts::documentState(open.lock());
        return pointsUnitOf(state ? state->gameSystem() : nullptr);
    };
    return callbacks;
}

}  // namespace

// The sheet may outlive the screen, hence the guarded pointer: an add after the screen has gone
// does nothing and returns a finished future. The force is held by id and looked up at each add,
// so one removed meanwhile takes no unit.
AddUnitSheet::Callbacks ListEditorScreen::sheetCallbacksFor(const std::string& forceId) {
    AddUnitSheet::Callbacks callbacks = sheetCallbacks(document_);
    QPointer<ListEditorScreen> self(this);
    callbacks.onAdd = [self, forceId](const AddUnitCandidate& c) {
        return self ? self->addUnitKeepingPane(forceId, c.entry) : Future<void>::ready();
    };
    return callbacks;
}

void ListEditorScreen::openAddUnitBrowser() {
    auto list = currentList();
    if (!list || list->forces().empty()) return;
    // With the side pane shown no force is asked for here, as the docked tab has its own force
    // picker.
    if (split_->isShown()) {
        split_->setTab(QStringLiteral("add"));
        return;
    }
    if (list->forces().size() == 1) {
        showAddUnitSheet(keyOfForce(*list->forces().front()));
        return;
    }
    auto* picker = new QWidget();
    picker->setObjectName(QStringLiteral("forcePicker"));
    auto* layout = new QVBoxLayout(picker);
    // Opened before the buttons are made, because each button's handler needs the sheet in order
    // to dismiss it.
    BottomSheet* sheet = BottomSheet::open(picker);
    for (const auto& force : list->forces()) {
        auto* button = new QPushButton(QString::fromStdString(force->name), picker);
        if (AppIcons::has(QStringLiteral("shield-outline")))
            button->setIcon(AppIcons::icon(QStringLiteral("shield-outline"), AppTheme::onPrimaryButton()));
        button->setObjectName(QStringLiteral("forcePick:") + QString::fromStdString(force->name));
        // The handler keeps the id and not the force, which may leave the list while the picker is
        // open; showAddUnitSheet then finds no force and opens nothing.
        const std::string forceId = keyOfForce(*force);
        connect(button, &QPushButton::clicked, this, [this, sheet, forceId] {
            sheet->dismiss();
            showAddUnitSheet(forceId);
        });
        layout->addWidget(button);
    }
}

BottomSheet* ListEditorScreen::showAddUnitSheet(const std::string& forceId) {
    auto list = currentList();
    Force* force = forceById(forceId);
    if (!pipeline_ || !list || !force) return nullptr;
    // The candidates are worked out once, at opening, without the dock's memo, whose state follows
    // the dock's own refreshes. What changes while the sheet is open, such as the points
    // remaining, comes through the callbacks.
    auto* sheet = new AddUnitSheet(AddUnitCandidates::forForce(*pipeline_, *list, *force, nullptr, nullptr, addedPrices()),
                                   sheetCallbacksFor(forceId));
    // Three quarters of the host's height: 600 for a host 800 high.
    if (QWidget* root = EditorDialog::host()) sheet->setMinimumHeight(root->height() * 3 / 4);
    BottomSheet* bottom = BottomSheet::open(sheet);
    connect(sheet, &AddUnitSheet::closeRequested, bottom, [bottom] { bottom->dismiss(); });
    // The sheet asks for the points remaining on each redraw: redraw when the list changes.
    if (document_)
        connect(document_.get(), &ListDocument::changed, sheet, [sheet] { QTimer::singleShot(0, sheet, [sheet] { sheet->refresh(); }); });
    return bottom;
}

// The key and sheet of an earlier host are dropped first; with the old key kept, refreshDock could
// take the new, empty host for up to date and leave it blank. If the host is not visible yet, the
// refresh only marks the dock dirty.
QWidget* ListEditorScreen::buildDockPane() {
    QWidget* host = builder_.buildDockHost(this);
    dockHost_ = host;
    dockKey_.clear();
    dockSheet_ = nullptr;
    refreshDock();
    return host;
}

AddedUnitPrices* ListEditorScreen::addedPrices() { return pipeline_ ? &pipeline_->addedUnitPrices() : nullptr; }

void ListEditorScreen::followHeard() {
    auto list = currentList();
    // With no list to compare against, the counts and the memo are dropped whole and the shown
    // categories are marked as possibly different, so nothing from the earlier list is reused.
    if (!pipeline_ || !list) {
        heard_ = EditChange{};
        rosterCounts_.reset();
        candidateMemo_.forget();
        shownMayDiffer_ = true;
        return;
    }
    // The exchange takes the gathered changes and leaves an empty record, so that no change is
    // followed twice. The counts turn them into the touch that tells the memo what to forget.
    const RosterTouch touch = rosterCounts_.follow(*list, std::exchange(heard_, EditChange{}));
    if (candidateMemo_.follow(*pipeline_, list.get(), touch)) shownMayDiffer_ = true;
}

void ListEditorScreen::refreshDock() {
    if (!dockHost_ || loading_) return;
    // The candidates are priced afresh after every change: only while the pane shows them.
    if (!dockHost_->isVisible()) {
        // Remembers that a refresh is owed; the key stays as it was, so the refresh made once the
        // pane is visible still sees the difference.
        dockDirty_ = true;
        return;
    }
    dockDirty_ = false;
    auto list = currentList();
    const RulesState* state = pipeline_ ? list_editor_parts::documentState(document_) : nullptr;
    if (!state || !list || list->forces().empty() || !state->catalogue()) {
        // The prompt is built once and left alone on later refreshes. A real key contains a "|",
        // so "none" never equals one and the first usable list replaces the prompt.
        if (dockKey_ != "none") {
            builder_.showDockPrompt(dockHost_);
            dockSheet_ = nullptr;
            dockKey_ = "none";
        }
        return;
    }
    Force* force = dockForceId_ ? forceById(*dockForceId_) : nullptr;
    // A picked force that is no longer in the list gives way to the first one. The pick itself is
    // kept, so it applies again if that force comes back.
    if (!force) force = list->forces().front().get();
    // Force key "a" at revision 7 gives "a|7": a repeated refresh at the same revision stops here,
    // while a new revision or another force goes on.
    const std::string key = keyOfForce(*force) + "|" + std::to_string(listRevision_);
    if (key == dockKey_) return;
    // Read from the sheet now standing, where showDockSheet left the key of the force it was built
    // for.
    const bool sameForce = dockSheet_ && dockSheet_->property("forceId").toString() == QString::fromStdString(keyOfForce(*force));
    dockKey_ = key;
    const std::vector<CategoryEntry>* shown = nullptr;
    // Categories already worked out in this rebuild are reused only if there is one set per force,
    // as they are matched by position; otherwise the pointer stays null.
    if (shownThisRebuild_ && shownThisRebuild_->size() == list->forces().size())
        for (std::size_t f = 0; f < list->forces().size(); ++f)
            if (list->forces()[f].get() == force) shown = &(*shownThisRebuild_)[f];
    // Only the entries the changes since the last refresh reached are vetted and priced again.
    followHeard();
    // The memo must have followed the changes by now, or it would hand back candidates vetted and
    // priced before them.
    auto candidates = AddUnitCandidates::forForce(*pipeline_, *list, *force, shown, &candidateMemo_, addedPrices());
    if (sameForce) {
        // For the same force the sheet stays and only its candidates change; its callbacks look up
        // the list and force on each call, so they still hold.
        dockSheet_->setCandidates(std::move(candidates));
        return;
    }
    dockSheet_ = builder_.showDockSheet(dockHost_, std::move(candidates), sheetCallbacksFor(keyOfForce(*force)), *list, *force,
                                        [this](const std::string& forceKey) {
                                            dockForceId_ = forceKey;
                                            // The picker sits in the sheet that this refresh
                                            // replaces, so the refresh waits until the picker's
                                            // own signal has returned.
                                            QTimer::singleShot(0, this, [this] { refreshDock(); });
                                        });
}

}  // namespace tallyhorn
