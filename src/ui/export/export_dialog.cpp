/*
 * Offers the exports that fit an army list and runs the one picked. A menu of categories is worked
 * out from the list's game profile and the visibility flags, the dialog shows it as a tree, and a
 * runner function receives the chosen entry's action string and title. That string is the only
 * link between menu and runner: a new entry needs a matching branch in the runner, or picking it
 * does nothing. The asynchronous opener ties the parts together, first refreshing the flags and
 * then building menu, runner and dialog.
 */
#include "ui/export/export_dialog.h"

#include "ui/hobby/hobby_export_dialog.h"

#include "app/export/integration_visibility_service.h"
#include "app/lists/list_editing.h"
#include "core/export/outside_viewers.h"
#include "app/base/service_registry.h"
#include "app/util/future.h"
#include "core/export/roster_text_exporter.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/rules/cost_service.h"
#include "core/util/log.h"
#include "ui/drumvale/force/dru_force_share_actions.h"
#include "ui/export/export_service.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/list_export_entry.h"
#include "ui/theme/app_theme.h"
#include "ui/view/army_summary_share_dialog.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

// The order of the pushes is the order on screen. Text, Files and Reference Integrations are added
// for each list, while Bespoke and Integrations depend on the game profile.
std::vector<ExportMenuCategory> exportMenuFor(const ArmyList& list, const ExportMenuFlags& flags) {
    const GameProfile profile = GameProfiles::forSystemId(list.gameSystemId);
    const bool eleventh = RosterTextExporter::exportsAttachedUnitsBuiltIn(list);
    const bool wh40k = profile.gameKey == "wh40k";
    const bool integrations = profile.hasIntegrations;
    const bool hobby = profile.hasHobbyTracking;
    const bool webLink = profile.canShare;
    const bool companion = profile.isDrumvale();
    // Needs a game with integrations, a toolShown function and its consent, checked in that order.
    // Default flags carry no function, so they hide the tools asked about here.
    const auto shown = [&](const char* tool) { return integrations && flags.toolShown && flags.toolShown(tool, eleventh); };

    std::vector<ExportMenuCategory> menu;
    ExportMenuCategory text{QStringLiteral("Text"), {}};
    // Other games get a single plain "Text" entry, which runs the same action as "Short Text" does
    // for wh40k.
    if (!wh40k) text.entries.push_back({QStringLiteral("Text"), QStringLiteral("text:short")});
    if (wh40k) {
        text.entries.push_back({QStringLiteral("Simple Text"), QStringLiteral("text:simple")});
        text.entries.push_back({QStringLiteral("Short Text"), QStringLiteral("text:short")});
        text.entries.push_back({QStringLiteral("Detailed Text"), QStringLiteral("text:detailed")});
        // Only for a Crusade force. The runner turns this action into the detailed layout with an
        // extra argument.
        if (CostService::isCrusadeForce(list))
            text.entries.push_back({QStringLiteral("Full Army Text"), QStringLiteral("text:full")});
        text.entries.push_back({QStringLiteral("WTC Text"), QStringLiteral("text:wtc")});
    }
    menu.push_back(text);
    // This test joins the conditions of the entries below, so the category is left out rather than
    // shown empty. A new entry with a condition of its own must be added here too.
    if (webLink || wh40k || hobby || companion) {
        ExportMenuCategory bespoke{QStringLiteral("Bespoke"), {}};
        if (companion) {
            bespoke.entries.push_back({QStringLiteral("Force Code (copy)"), QStringLiteral("dru:code")});
            bespoke.entries.push_back({QStringLiteral("Force Link (share)"), QStringLiteral("dru:link")});
        }
        if (webLink) bespoke.entries.push_back({QStringLiteral("Web Link & QR Code"), QStringLiteral("webshare")});
        if (wh40k) bespoke.entries.push_back({QStringLiteral("Profiles Summary"), QStringLiteral("summary")});
        if (hobby) bespoke.entries.push_back({QStringLiteral("Hobby Status"), QStringLiteral("hobby")});
        menu.push_back(bespoke);
    }
    ExportMenuCategory files{QStringLiteral("Files"), {}};
    if (wh40k) files.entries.push_back({QStringLiteral("ROSZ"), QStringLiteral("file:rosz")});
    // JSON stands outside the wh40k tests, so Files has at least this entry for each game.
    files.entries.push_back({QStringLiteral("JSON"), QStringLiteral("file:json")});
    if (wh40k) {
        files.entries.push_back({QStringLiteral("Detailed PDF"), QStringLiteral("file:pdf")});
        files.entries.push_back({QStringLiteral("Summary PDF"), QStringLiteral("file:summary-pdf")});
    }
    menu.push_back(files);
    if (integrations) {
        ExportMenuCategory tools{QStringLiteral("Integrations"), {}};
        // Added without asking `shown`, so it appears for each game with integrations whatever the
        // flags say.
        tools.entries.push_back({QStringLiteral("YellowScribe (TTS)"), QStringLiteral("yellowscribe")});
        // The name is both the label and the tail of the action, for example "tool:Find My List".
        // The runner and the visibility lookup use the same spelling, so a name can't be changed
        // here alone.
        for (const char* tool : {"Auspex Array", "Daimon (UnitCrunch)", "Find My List"})
            if (shown(tool)) tools.entries.push_back({QString::fromUtf8(tool), QStringLiteral("tool:") + QString::fromUtf8(tool)});
        menu.push_back(tools);
    }
    ExportMenuCategory reference{QStringLiteral("Reference Integrations"), {}};
    // `shown` already includes the integrations test, so no tool is listed for a game without
    // them.
    for (const char* tool : {"Army Assist", "Adeptus Minimus", "Game Datacards", "WAR 40K"})
        if (shown(tool)) reference.entries.push_back({QString::fromUtf8(tool), QStringLiteral("tool:") + QString::fromUtf8(tool)});
    menu.push_back(reference);
    return menu;
}

// The runner is moved in and may be empty; entries then just close the dialog.
ExportDialog::ExportDialog(std::vector<ExportMenuCategory> menu, Runner runner, QWidget* parent)
    : QDialog(parent), runner_(std::move(runner)) {
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(QStringLiteral("Export Options"));
    AppTheme::styleWith(this, [] {
        return QStringLiteral("#exportDialog { background: %1; border-radius: 8px; }")
            .arg(AppColors::darkBackground().name(QColor::HexArgb));
    });
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Export Options"), this);
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    title->setFont(titleFont);
    layout->addWidget(title);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("exportCategories"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    // activate() already opens and closes categories, and the tree's own double-click handling
    // would toggle the same row once more.
    tree_->setExpandsOnDoubleClick(false);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        auto* category = new QTreeWidgetItem(tree_, QStringList{menu[i].title});
        QFont f = category->font(0);
        f.setPointSize(14);
        f.setWeight(QFont::DemiBold);
        category->setFont(0, f);
        category->setData(0, Qt::UserRole, menu[i].title);
        // Shows the arrow even on a category that has no entries.
        category->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        for (const auto& entry : menu[i].entries) {
            const QString shownText = entry.available ? entry.title : entry.title + QStringLiteral(" (not available yet)");
            auto* item = new QTreeWidgetItem(category, QStringList{shownText});
            // The three roles hold title, action and availability, and activate() reads them by
            // the same numbers. The title is stored apart from the shown text so that messages and
            // the runner get it without " (not available yet)".
            item->setData(0, Qt::UserRole, entry.title);
            item->setData(0, Qt::UserRole + 1, entry.action);
            item->setData(0, Qt::UserRole + 2, entry.available);
            if (!entry.available) {
                item->setToolTip(0, QStringLiteral("Not available yet"));
                item->setForeground(0, AppColors::secondaryText());
            }
        }
    }
    // Keeps at most one category open. Entries fire this signal's lookup with index -1 and are
    // ignored.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        const int index = tree_->indexOfTopLevelItem(item);
        if (index < 0) return;
        // Set before the others are collapsed, since each collapse runs the handler below. When
        // category 2 opens while 0 is open, open_ is already 2, so the collapse of 0 leaves it
        // alone.
        open_ = index;
        for (int i = 0; i < tree_->topLevelItemCount(); ++i)
            if (i != index) tree_->topLevelItem(i)->setExpanded(false);
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (tree_->indexOfTopLevelItem(item) == open_) open_ = -1;
    });
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { activate(item); });
    // A click anywhere on a category's row opens or closes it, as its arrow does (a click on
    // the arrow itself is the tree's own and emits no click).
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { activate(item); });
    layout->addWidget(tree_, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("exportCancel"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // With a current row and the focus on the tree, the arrow keys and Enter work as soon as the
    // dialog is up.
    if (tree_->topLevelItemCount() > 0) tree_->setCurrentItem(tree_->topLevelItem(0));
    tree_->setFocus();
    resize(360, 420);
}

// Serves clicks as well as keyboard activation. A top-level item has no parent, which is how
// categories are told from entries.
void ExportDialog::activate(QTreeWidgetItem* item) {
    if (!item) return;
    if (!item->parent()) {  // a category: Enter opens or closes it
        item->setExpanded(!item->isExpanded());
        return;
    }
    // Copied out before the dialog closes, so that nothing below has to go back to the tree item.
    const QString title = item->data(0, Qt::UserRole).toString();
    const QString action = item->data(0, Qt::UserRole + 1).toString();
    const bool available = item->data(0, Qt::UserRole + 2).toBool();
    accept();  // the entry runs after the dialog has closed
    // An unavailable entry can still be picked; it closes the dialog and gives a message, and the
    // runner is not called.
    if (!available) {
        AppSnackbar::error(QStringLiteral("Not Available"), title + QStringLiteral(" is not available yet."));
        return;
    }
    // The dialog is closed but not yet destroyed: WA_DeleteOnClose deletes it later from the event
    // loop, so runner_ can still be called.
    if (runner_) runner_(action, title);
}

// Gives null without a list, when the same screen is already opening a menu, and when that screen
// closes during the refresh. A missing service is created here, and a missing visibility service
// is looked up in the registry and may stay null.
Future<ExportDialog*> ExportDialog::openFor(QWidget* parent, std::shared_ptr<ArmyList> list, std::shared_ptr<ExportService> service,
                                            IntegrationVisibilityService* visibility) {
    if (!list) co_return nullptr;
    if (!service) service = std::make_shared<ExportService>();
    if (!visibility) visibility = ServiceRegistry::shared().find<IntegrationVisibilityService>();
    // The screen can be destroyed while the refresh is awaited. After that point `parent` is only
    // tested for null, and the guarded pointer is the one to use.
    const QPointer<QWidget> screen(parent);
    if (visibility) {
        // A second press while the flags are read opens no second menu.
        static constexpr const char* opening = "exportMenuOpening";
        // The mark sits on the screen as a dynamic property, so it holds back a second press on
        // that screen only. A call without a parent has nothing to carry it and is not held back.
        if (screen && screen->property(opening).toBool()) co_return nullptr;
        if (screen) screen->setProperty(opening, true);
        // Never fails: offline it leaves the flags, any doubt sets them false.
        Future<void> refreshing = visibility->refreshExportVisibility();
        // A failure is logged and the menu still opens with the flags as they stand. Catching it
        // here also lets the mark be cleared below; left set, it would keep this screen from
        // opening the menu again.
        try {
            co_await refreshing;
        } catch (const std::exception& e) {
            Log::error(std::string("Error refreshing export visibility: ") + e.what());
        }
        if (screen) screen->setProperty(opening, false);
        // Tells a destroyed screen from a call that never had one: the latter goes on and opens a
        // dialog without a parent.
        if (parent && !screen) {
            Log::debug("[ExportService] Export menu not shown: its screen closed during the visibility refresh");
            co_return nullptr;
        }
    }
    ExportMenuFlags flags;
    // Without a visibility service the function stays unset, and exportMenuFor then leaves out the
    // tools that depend on it.
    if (visibility)
        flags.toolShown = [visibility](const QString& tool, bool eleventh) {
            // A name that belongs to no known integration gives nothing here, and the tool counts
            // as not offered.
            const auto integration = IntegrationVisibilityService::byDisplayName(tool.toStdString());
            return integration && visibility->isOffered(*integration, eleventh);
        };
    // Asked when an entry is picked, not when the menu opens. The list handed in is the fallback
    // if no open document has its id.
    const auto current = [list]() -> std::shared_ptr<const ArmyList> {
        // An open list exports as its document holds it now (the editor's or a view's copy).
        if (auto* editing = ServiceRegistry::shared().find<ListEditing>(); editing && list)
            if (auto now = editing->openList(list->id)) return now;
        return list;
    };
    // Captures the service and the lookup by value, because this coroutine has ended by the time
    // the user picks something.
    auto runner = [service, current](const QString& action, const QString& title) {
        const auto l = current();
        Log::debug("[ExportService] " + title.toStdString() + " chosen");
        // The dialog (and this runner with it) is gone while an export still waits for the user
        // or the network: each running export keeps the service alive until it has finished.
        const auto run = [&service](const Future<void>& running) { running.onFinished([service] {}); };
        if (action.startsWith(QStringLiteral("text:"))) {
            // Drops the five characters of "text:", so "text:wtc" gives the layout "wtc". "full"
            // is no layout name of its own and is sent as "detailed" with true.
            const QString layout = action.mid(5);
            if (layout == QStringLiteral("full")) run(service->exportText(l, "detailed", true));
            else run(service->exportText(l, layout.toStdString()));
        } else if (action == QStringLiteral("file:rosz")) {
            run(service->exportRoszFile(l));
        } else if (action == QStringLiteral("file:json")) {
            run(service->exportRosterJson(l));
        } else if (action == QStringLiteral("file:pdf")) {
            run(service->exportPdf(l));
        } else if (action == QStringLiteral("file:summary-pdf")) {
            run(service->exportArmySummaryPdf(l));
        } else if (action == QStringLiteral("webshare")) {
            run(service->showWebSharingDialog(l));
        } else if (action == QStringLiteral("dru:code")) {
            DruForceShareActions::copyCode(*l);
        } else if (action == QStringLiteral("dru:link")) {
            // Does not go through `run`, because no ExportService is involved that would have to
            // be kept alive.
            DruForceShareActions::shareLink(l).detach();
        } else if (action == QStringLiteral("yellowscribe")) {
            run(service->exportToYellowScribe(l));
        } else if (action == QStringLiteral("tool:Auspex Array")) {
            run(service->exportToAuspexArray(l));
        } else if (action.startsWith(QStringLiteral("tool:"))) {
            // "tool:Game Datacards" becomes "Game Datacards", which must equal a viewer's name
            // exactly, letter case included. Without such a viewer nothing is exported.
            const std::string name = action.mid(5).toStdString();
            for (const auto& viewer : OutsideViewers::all())
                if (viewer.name == name) run(service->exportToViewer(l, viewer.viewer));
        } else if (action == QStringLiteral("summary")) {
            ArmySummaryShareDialog::openFor(*l, service->armySummaryData(*l));
        } else if (action == QStringLiteral("hobby")) {
            openListHobbyExport(*l);
        }
    };
    // The menu is worked out from the list as handed in, while the runner fetches the current one
    // for the export itself.
    auto* dialog = new ExportDialog(exportMenuFor(*list, flags), std::move(runner), screen.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, so the caller receives the dialog while it is still open. The pointer is
    // good only until the dialog closes and deletes itself.
    dialog->open();
    co_return dialog;
}

namespace {

// Lets code that knows only the ListExportEntry interface open this dialog. The resulting dialog
// pointer is not needed there, so the future is detached.
class ExportDialogEntry : public ListExportEntry {
public:
    void open(QWidget* over, std::shared_ptr<ArmyList> list) override { ExportDialog::openFor(over, std::move(list)).detach(); }
};

}  // namespace

// Has to run before anything looks up the ListExportEntry in the shared registry.
void registerExportDialogEntry() { ServiceRegistry::shared().put<ListExportEntry>(std::make_shared<ExportDialogEntry>()); }

}  // namespace tallyhorn
