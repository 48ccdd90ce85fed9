/*
 * Draws the installed game systems with their delete buttons, and below them the lines about local
 * data versions. Changes of the loading flag or of the installed list rebuild the rows through
 * redrawSystems(), while the download times and version lines are filled in by detached coroutines
 * that may finish after their widgets are gone. The delete flow is static and needs no section: it
 * asks, deletes the system, then changes the shared gameSystems value, and that change is what
 * redraws an open section.
 */
#include "ui/settings/game_systems_section.h"

#include "app/util/error_text.h"
#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/installed_data_index.h"
#include "app/gamedata/game_system_service.h"
#include "app/reference/stratagem_service.h"
#include "app/reference/vuvi40v_reference_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/game_data_service.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/shell/app_status.h"
#include "app/shell/game_data_service.h"
#include "app/lists/list_store.h"
#include "app/util/qt_text.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "ui/settings/delete_lists_section.h"
#include "ui/settings/section_rows.h"
#include "ui/settings/settings_content.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <exception>
#include <memory>
#include <stdexcept>

namespace tallyhorn {
namespace {


// A click on the text beside a check box ticks it, as a click on the box's own text would.
class ClickToggles : public QObject {
public:
    // The filter is meant to be a child of the text it watches, so it goes away with it. The box
    // is held weakly: once it is gone or disabled, the release event is passed on instead of being
    // consumed.
    ClickToggles(QCheckBox* box, QObject* parent) : QObject(parent), box_(box) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && box_ && box_->isEnabled()) {
            box_->toggle();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QCheckBox> box_;
};

QString listCount(int count) { return count == 1 ? QStringLiteral("1 list") : QStringLiteral("%1 lists").arg(count); }

}  // namespace

// Each source is a function and not a stored value, so a redraw reads the current versions and
// preference. The patch service is looked up at the time of the call, and its absence gives no
// value instead of a count of 0.
DataVersionSources DataVersionSources::live() {
    DataVersionSources sources;
    sources.tenthEditionVersion = [] { return StratagemService::shared()->localDataVersion(); };
    sources.eleventhEditionVersion = [] { return Vuvi40vReferenceService::shared()->localDataVersion(); };
    sources.publishedPatchCount = []() -> std::optional<int> {
        if (auto* patches = ServiceRegistry::shared().find<DataPatchService>()) return patches->publishedPatchCount();
        return std::nullopt;
    };
    sources.hotfixesEnabled = [] { return PreferenceStore::to().get(Prefs::enableDataHotfixes); };
    return sources;
}

GameSystemsSection::Services GameSystemsSection::Services::registered() {
    return {ServiceRegistry::shared().find<AppStatus>(), ServiceRegistry::shared().find<GameDataService>()};
}

GameSystemsSection::GameSystemsSection(Services services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("gameSystemsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    systemsHost_ = new QVBoxLayout();
    systemsHost_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(systemsHost_);
    versions_ = SectionRows::helpText(QString(), this);
    versions_->setObjectName(QStringLiteral("dataVersionLines"));
    versions_->setContentsMargins(0, 8, 0, 0);
    versions_->hide();
    column->addWidget(versions_);
    // Both pointers are needed here. Without them the section has nothing to follow and
    // redrawSystems() draws an empty list.
    if (services_) {
        connect(&services_.status->isLoading, &RxValueCellBase::changed, this, [this] { redrawSystems(); });
        connect(&services_.gameData->gameSystems, &RxValueCellBase::changed, this, [this] { redrawSystems(); });
    }
    redraw();
}

void GameSystemsSection::setVersionSources(DataVersionSources sources) {
    sources_ = std::move(sources);
    redrawVersions();
}

void GameSystemsSection::redraw() {
    redrawSystems();
    redrawVersions();
}

// Builds the whole list anew inside a fresh container instead of updating single rows, so no row
// state has to be kept in step with the installed list.
void GameSystemsSection::redrawSystems() {
    if (systems_) {
        // Deferred: a click inside the old rows may have started this.
        systems_->hide();
        // Taken out of the section at once, since deleteLater() waits for the event loop. Until
        // then the old rows would still be children of the section and take part in its layout
        // beside the new ones, under the same object names.
        systems_->setParent(nullptr);
        systems_->deleteLater();
    }
    systems_ = new QWidget(this);
    systems_->setObjectName(QStringLiteral("installedGameSystems"));
    auto* column = new QVBoxLayout(systems_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    systemsHost_->addWidget(systems_);
    // The bar takes the place of the rows while loading; the change of isLoading runs this method
    // again, and that run draws them.
    if (services_ && services_.status->isLoading.value()) {
        auto* progress = new QProgressBar(systems_);
        progress->setObjectName(QStringLiteral("gameSystemsLoading"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(120);
        column->addWidget(progress, 0, Qt::AlignHCenter);
        return;
    }
    const QStringList ids = services_ ? services_.gameData->gameSystems.value() : QStringList();
    for (const QString& id : ids) {
        auto* row = new QWidget(systems_);
        row->setObjectName(QStringLiteral("gameSystemRow"));
        row->setProperty("systemId", id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel* title = SectionRows::text(GameDataService::formatGameSystemName(id), 16, QFont::Normal, row);
        title->setObjectName(QStringLiteral("gameSystemName"));
        title->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())));
        texts->addWidget(title);
        QLabel* updated = SectionRows::text(QString(), 12, QFont::Normal, row);
        updated->setObjectName(QStringLiteral("gameSystemLastUpdated"));
        updated->setStyleSheet(
            QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOn(AppColors::cardBackground()))));
        updated->hide();
        texts->addWidget(updated);
        line->addLayout(texts, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("deleteGameSystem"));
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setAccessibleName(QStringLiteral("Delete ") + title->text());
        remove->setAutoRaise(true);
        AppIcons::attach(remove, QStringLiteral("delete"), [] { return AppColors::primaryText(); }, QStringLiteral("Delete"));
        // Captures the id and not the row: the deletion changes the installed list, which replaces
        // this row while the coroutine is still running.
        connect(remove, &QToolButton::clicked, this, [id] { showDeleteConfirmation(id).detach(); });
        line->addWidget(remove);
        column->addWidget(row);
        // The label stays hidden until its answer arrives, so a row without a registered service
        // shows no empty line.
        fillLastUpdated(QPointer<QLabel>(updated), id).detach();
    }
}

// Runs detached, once per row. The id is taken by value because the coroutine can outlive the loop
// that started it, and the label is a weak pointer because a redraw may delete the row during the
// wait. A failed read shows "Last updated: Unknown" instead of leaving the line out.
Future<void> GameSystemsSection::fillLastUpdated(QPointer<QLabel> label, QString systemId) {
    GameSystemService* service = ServiceRegistry::shared().find<GameSystemService>();
    if (!service) co_return;
    std::string answer;
    try {
        Future<std::string> asking = service->getLastDownloadedTime(systemId);
        answer = co_await asking;
    } catch (const std::exception& e) {
        Log::error(std::string("Error getting last downloaded time: ") + e.what());
        answer = "Unknown";
    }
    if (!label) co_return;
    label->setText(QStringLiteral("Last updated: ") + toQString(answer));
    label->show();
}

void GameSystemsSection::redrawVersions() {
    // The counter is raised before the question is asked. Two quick redraws get 1 and 2; when the
    // answer for 1 arrives the counter stands at 2, so fillVersions() drops it.
    fillVersions(QPointer<GameSystemsSection>(this), ++versionGeneration_).detach();
}

// Static with a weak self, so the code after the wait can tell whether the section still exists
// before touching its members.
Future<void> GameSystemsSection::fillVersions(QPointer<GameSystemsSection> self, int generation) {
    Future<std::vector<QString>> asking = dataVersionLines(self->sources_);
    const std::vector<QString> lines = co_await asking;
    // A later redraw asked again: its answer is the one to show.
    if (!self || generation != self->versionGeneration_) co_return;
    QStringList joined;
    for (const QString& line : lines) joined << line;
    const QString text = joined.join(QLatin1Char('\n'));
    SectionRows::setHelpText(self->versions_, text);
    self->versions_->setVisible(!lines.empty());
}

Future<std::vector<QString>> GameSystemsSection::dataVersionLines(DataVersionSources sources) {
    std::vector<QString> lines;
    // Gives no value both for an unset source and for one that throws, so one unreadable edition
    // does not keep the other lines from being built.
    const auto version = [](const std::function<std::optional<std::int64_t>()>& read) -> std::optional<std::int64_t> {
        if (!read) return std::nullopt;
        try {
            return read();
        } catch (const std::exception& e) {
            // Missing or unreadable reference data only leaves its line out.
            Log::warning(std::string("Could not read the local reference data version: ") + e.what());
            return std::nullopt;
        }
    };
    if (const auto tenth = version(sources.tenthEditionVersion))
        lines.push_back(QStringLiteral("Reference data (10th edition): version %1").arg(*tenth));
    if (const auto eleventh = version(sources.eleventhEditionVersion))
        lines.push_back(QStringLiteral("Reference data (11th edition): version %1").arg(*eleventh));
    const std::optional<int> patches = sources.publishedPatchCount ? sources.publishedPatchCount() : std::nullopt;
    // A count of 0 gives no line, just like a missing service. With 3 hotfixes and the preference
    // off the line reads "Points hotfixes: 3 on this device (turned off)"; an unset
    // hotfixesEnabled counts as on.
    if (patches && *patches > 0) {
        const bool on = sources.hotfixesEnabled ? sources.hotfixesEnabled() : true;
        lines.push_back(QStringLiteral("Points hotfixes: %1 on this device").arg(*patches) +
                        (on ? QString() : QStringLiteral(" (turned off)")));
    }
    co_return lines;
}

std::vector<std::string> GameSystemsSection::listsBuiltWith(ListStore& store, const QString& systemId) {
    // Lists carry the installed key (with its branch) as their game-system name.
    const std::string id = systemId.toStdString();
    std::vector<std::string> ids;
    // Either field may match. A list whose name and id both match is still added once, so the size
    // of the result is the number of lists.
    for (const ArmyListMetadata& list : store.armyListMetadata().value())
        if (list.gameSystemName == id || list.gameSystemId == id) ids.push_back(list.id);
    return ids;
}

// The ids of the affected lists are collected before the dialog opens, and that same set is used
// for the count in the question, the deletion and the final message. The system is deleted first
// and the lists after it, so a failure of the first step leaves the lists untouched. Services are
// looked up again after the waits, since they may have been removed meanwhile.
Future<void> GameSystemsSection::showDeleteConfirmation(QString systemId) {
    ListLifecycle* saved = ServiceRegistry::shared().find<ListLifecycle>();
    if (!saved || !ServiceRegistry::shared().find<GameDataService>()) co_return;
    const std::vector<std::string> lists = listsBuiltWith(saved->listStore(), systemId);
    MessageDialog* dialog = SectionRows::openDeleteDialog(
        QStringLiteral("Delete Game System"),
        QStringLiteral("Are you sure you want to delete ") + GameDataService::formatGameSystemName(systemId) + QStringLiteral("?"));
    dialog->setObjectName(QStringLiteral("deleteGameSystemDialog"));
    // Shared between the check box's handler and this coroutine, because the dialog and its box
    // may already be gone when the answer is read.
    auto alsoLists = std::make_shared<bool>(false);
    if (!lists.empty()) {
        const int count = static_cast<int>(lists.size());
        QString text = count == 1 ? QStringLiteral("Also delete the 1 list built with this game system")
                                  : QStringLiteral("Also delete the %1 lists built with this game system").arg(count);
        const QString note = ListDeletionHooks::noteFor(lists);
        if (!note.isEmpty()) text += QStringLiteral(". ") + note;
        dialog->content()->addSpacing(12);
        // The box and a wrapping text beside it: a check box's own text does not wrap, and the
        // companion game's note makes it long.
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        auto* box = new QCheckBox(dialog);
        box->setObjectName(QStringLiteral("alsoDeleteListsBox"));
        box->setAccessibleName(text);
        QObject::connect(box, &QCheckBox::toggled, box, [alsoLists](bool on) { *alsoLists = on; });
        row->addWidget(box, 0, Qt::AlignTop);
        auto* label = SectionRows::text(text, 14, QFont::Normal, dialog);
        label->setObjectName(QStringLiteral("alsoDeleteListsText"));
        label->installEventFilter(new ClickToggles(box, label));
        row->addWidget(label, 1);
        dialog->content()->addLayout(row);
    }
    dialog->setMinimumWidth(420);
    dialog->adjustSize();
    Future<QString> answered = dialog->result();
    const QString answer = co_await answered;
    // Any answer other than the text "Delete" ends the flow with nothing changed.
    if (answer != QLatin1String("Delete")) co_return;
    const bool withLists = *alsoLists;

    // The game systems that share the folder go with it.
    const std::shared_ptr<InstalledDataIndex> installedData = givenOrInstalledData();
    // Collected before the deletion, so that it does not depend on what the index can still say
    // about the folder afterwards.
    const QStringList sharingFolder = installedData->keysOfFolder(installedData->folderOf(systemId));
    std::exception_ptr failure;
    try {
        GameSystemService* service = ServiceRegistry::shared().find<GameSystemService>();
        // Thrown inside the try block so that a missing service takes the same path as a failed
        // deletion: one log entry and one error message.
        if (!service) throw std::runtime_error("the game-system service is not registered");
        Future<void> deleting = service->deleteGameSystem(systemId);
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The system's folder may be partly gone; it stays listed so that the user can try again,
        // and no list is touched.
        Log::error("Failed to delete game system: " + describeError(failure));
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to delete game system"));
        co_return;
    }
    GameDataService* gameData = ServiceRegistry::shared().find<GameDataService>();
    if (!gameData) co_return;
    QStringList installed = gameData->gameSystems.value();
    installed.removeAll(systemId);
    // The deleted key is removed by itself above, so it leaves the list even if the index did not
    // name it. With A and B in one folder, deleting A takes both out, and the single set() below
    // passes on the finished list.
    for (const QString& key : sharingFolder) installed.removeAll(key);
    gameData->gameSystems.set(installed);
    if (!withLists) {
        AppSnackbar::show(QStringLiteral("Success"), QStringLiteral("Game system deleted successfully"));
        co_return;
    }
    Future<int> deletingLists = deleteListsInOrder(lists);
    // The result is the number of lists that failed, not of those deleted: 2 failures among 5
    // lists give "failed to delete 2 lists of 5".
    const int failed = co_await deletingLists;
    const int count = static_cast<int>(lists.size());
    if (failed > 0) {
        // The lists that could not be deleted stay; the message says so instead of "deleted".
        AppSnackbar::error(QStringLiteral("Error"),
                           QStringLiteral("Game system deleted; failed to delete ") + listCount(failed) + QStringLiteral(" of ") +
                               QString::number(count));
        co_return;
    }
    AppSnackbar::show(QStringLiteral("Success"), QStringLiteral("Game system and ") + listCount(count) + QStringLiteral(" deleted"));
}

QWidget* buildGameSystemsSettings(SettingsScreenState&, QWidget* parent) {
    const GameSystemsSection::Services services = GameSystemsSection::Services::registered();
    auto* section = new GameSystemsSection(services, parent);
    // The screen's first-shown step for this section: the installed systems are read again.
    if (services) {
        // The zero timer lets the section be returned and placed before loading starts. The
        // section is the timer's context, so destroying it first cancels the call; the data
        // service is looked up again when the timer fires.
        QPointer<GameSystemsSection> guard(section);
        QTimer::singleShot(0, section, [guard] {
            if (GameDataService* gameData = ServiceRegistry::shared().find<GameDataService>(); guard && gameData) gameData->loadGameSystems().detach();
        });
    }
    return section;
}

}  // namespace tallyhorn
