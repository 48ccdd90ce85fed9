/*
 * Starts the whole program inside the test process, with loopback servers for its outside services
 * and a fresh data folder, then drives it by mouse and key events and waits until its windows stop
 * changing. The constructor saves the environment, copies in game data installed once per process,
 * sets the servers' addresses and only then runs the start-up; the destructor undoes this in the
 * reverse sense. A failure on the way is kept as text in failure_ instead of being thrown. Clicks
 * pass through press(), which settles the window and checks what lies at the point, and settle()
 * takes its idea of change from the counters of an application-wide event filter.
 */
#include "ui/support/shipped_program.h"

#include "app/account/secure_storage_backend.h"
#include "app/base/service_registry.h"
#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/installed_systems_state.h"
#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_search_service.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "core/building/unit_builder.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/rules_state.h"
#include "app/util/app_data_directory.h"
#include "support/servers/document_store_stand_in.h"
#include "support/servers/drumvale_stand_in.h"
#include "support/servers/export_stand_ins.h"
#include "support/servers/favicon_stand_in.h"
#include "support/servers/feedback_stand_in.h"
#include "support/servers/github_stand_in.h"
#include "support/servers/identity_stand_in.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/overlay_font_stand_in.h"
#include "support/servers/reference_site_stand_in.h"
#include "support/test_data.h"
#include "ui/base/app_root.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_screen.h"
#include "ui/shell/startup_sequence.h"
#include "ui/snackbar_bridge.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

namespace tallyhorn::test {
namespace {

using Clock = std::chrono::steady_clock;

// Every address and setting the program reads from the environment that the stand-ins set; the
// values before the program are put back after it.
constexpr const char* kEnvironment[] = {
    "TALLYHORN_DATA_DIR",          "TALLYHORN_API_BASE",          "TALLYHORN_WEB_BASE",         "TALLYHORN_DOCSTORE_BASE",
    "TALLYHORN_IDENTITY_BASE",     "TALLYHORN_TOKEN_BASE",        "FIREBASE_API_KEY",           "FIREBASE_PROJECT_ID",
    "TALLYHORN_GITHUB_API_BASE",   "TALLYHORN_GITHUB_ARCHIVE_BASE", "TALLYHORN_GITHUB_RAW_BASE", "TALLYHORN_GITHUB_WEB_BASE",
    "TALLYHORN_CONNECTIVITY_PROBE_HOST", "TALLYHORN_RELEASE_DOWNLOAD_BASE", "TALLYHORN_PATCH_NOTES_BASE",
    "TALLYHORN_REFERENCE_SITE_BASE", "TALLYHORN_DRUMVALE_BASE",   "TALLYHORN_DRUMVALE_SITE",    "TALLYHORN_DRUMVALE_WEB_BASE",
    "TALLYHORN_DRUMVALE_STAGE_BASE", "TALLYHORN_DRUMVALE_STAGE_WEB_BASE", "TALLYHORN_FEEDBACK_BASE", "FEEDBACK_TOKEN",
    "TALLYHORN_FAVICON_BASE",      "TALLYHORN_AUSPEX_BASE",       "TALLYHORN_YELLOWSCRIBE_BASE", "TALLYHORN_OVERLAY_FONT_BASE",
    "TALLYHORN_INSTANCE_NAME",     "GITHUB_TOKEN"};

// The commit the stand-ins give a snapshot, the same for the one-time install and the program's
// stand-in, so that the program's update check finds the installed data current.
std::string snapshotCommit(const std::string& repository) {
    // The hash is written in decimal and filled with zeros to the 40 characters of a commit id: a
    // hash of 12345 gives "5e1f12345" and 31 zeros. std::hash promises equal results only within
    // one run of a program, which is enough here because install and program share the process.
    std::string sha = "5e1f" + std::to_string(std::hash<std::string>{}(repository));
    sha.resize(40, '0');
    return sha;
}

// Counts the work that stands between a change and its settled frame: layout requests, update
// requests and paints of any widget or window of the program.
class FrameWatch : public QObject {
public:
    // A filter on the application object sees the events of every widget and window of the main
    // thread before they are delivered, so no widget has to be registered. The application object
    // must exist before and outlive this one.
    FrameWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~FrameWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Only differences count: settle() compares the value before and after a round of the event
    // loop, so it is never set back to zero.
    long activity = 0;
    // Widget paints alone, kept apart from the other activity so that settle() can insist on a
    // real repaint when asked for one.
    long paints = 0;

protected:
    // Picks the window shown last among those still visible. It does nothing when that one is
    // active already, or when it has no native window yet to activate.
    void activateNewest() {
        std::erase_if(shown_, [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); });
        if (shown_.empty()) return;
        QWidget* newest = shown_.back();
        if (QApplication::activeWindow() == newest || !newest->windowHandle()) return;
        newest->activateWindow();
        QApplication::setActiveWindow(newest);
    }
    // Ordered from the oldest shown to the newest. The windows belong to others and may be deleted
    // at any moment, so the entries are QPointers, which turn null then and are swept out on the
    // next pass.
    std::vector<QPointer<QWidget>> shown_;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Pop-ups and tool tips are left out below because they come and go over the active window
        // and must not take its place: a menu that became the newest window would count as the one
        // to activate.
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip &&
                widget->windowType() != Qt::Desktop) {
                // As a window manager does: a window shown is made active, and when the active one
                // goes, the newest one still shown.
                std::erase_if(shown_, [widget](const QPointer<QWidget>& w) { return !w || w == widget; });
                // The window was taken out just above, so showing it again moves it to the end
                // without a duplicate: with A, B in the list, a new show of A leaves B, A. After a
                // hide it stays out.
                if (event->type() == QEvent::Show) shown_.emplace_back(widget);
                // The filter runs in the middle of the show or hide, before the widget has handled
                // it. A zero timer puts the activation off until the event loop is back; with this
                // object as its context it is dropped if the watch is destroyed first.
                QTimer::singleShot(0, this, [this] { activateNewest(); });
            }
        }
        // Paints are counted for widgets only, while requests and exposures also count for native
        // windows. Other events, such as timers and mouse moves, leave the counters alone, so a
        // running timer that changes nothing on screen does not keep settle() waiting.
        switch (event->type()) {
        case QEvent::Paint:
            if (watched->isWidgetType()) {
                ++paints;
                ++activity;
            }
            break;
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::LayoutRequest:
        case QEvent::Expose:
        case QEvent::PolishRequest:
            if (watched->isWidgetType() || watched->isWindowType()) ++activity;
            break;
        default:
            break;
        }
        // The filter only observes: returning true would swallow the event and the widget would
        // never paint or lay itself out.
        return false;
    }
};

// One snapshot installed once per process by the installer the add-game-system dialog calls
// (GameSystemService::downloadGameSystem), from a GitHub stand-in, into a folder of its own.
struct InstalledSnapshot {
    // Owns the installed files until the process ends. It can be null when failure is set, so
    // failure has to be read first.
    std::unique_ptr<QTemporaryDir> folder;
    // Empty means the install succeeded.
    QString failure;
};

// Runs the real install at most once for each repository and hands out the same result afterwards.
// The entry is made before the work starts, so a failure is remembered as well, and later programs
// get its text at once instead of waiting again. References into a std::map stay valid as entries
// are added, which lets callers hold the result.
const InstalledSnapshot& installedSnapshot(const std::string& repository) {
    static std::map<std::string, InstalledSnapshot> done;
    if (auto it = done.find(repository); it != done.end()) return it->second;
    InstalledSnapshot& snapshot = done[repository];
    // The tests' own small systems (the companion game's) sit under the fixtures, not the real data.
    std::optional<std::filesystem::path> source = gameDataDir(repository);
    if (!source && std::filesystem::is_directory(fixturesDir() / repository / repository)) source = fixturesDir() / repository / repository;
    if (!source) {
        snapshot.failure = QString::fromStdString("game data '" + repository + "' not found; set TALLYHORN_TEST_DATA");
        return snapshot;
    }
    snapshot.folder = std::make_unique<QTemporaryDir>();
    if (!snapshot.folder->isValid()) {
        snapshot.failure = QStringLiteral("no folder for the game data could be made: ") + snapshot.folder->errorString();
        return snapshot;
    }
    GitHubStandIn github;
    github.setBranch("BSData", repository, "main", {GitHubStandIn::filesOf(*source), snapshotCommit(repository)});
    github.installEnvironment();
    AppDataDirectory::shared().reset();
    const QString path = snapshot.folder->path();
    // The lambda holds its own copy of the path. While it is in force the installer writes into
    // the snapshot's folder rather than a program's; the reset after the block ends that.
    AppDataDirectory::shared().setResolver([path] { return path; });
    {
        // The block makes the services go before the data directory and the environment are reset.
        // Their order matters too: the later ones hold on to the earlier ones and are destroyed
        // first.
        DataUpdateGate gate;
        GitHubService service(gate);
        GameSystemService systems(service, gate);
        const Future<void> install =
            systems.downloadGameSystem(GateContext(), QStringLiteral("BSData/") + QString::fromStdString(repository), QStringLiteral("main"), {});
        QElapsedTimer timer;
        timer.start();
        // The install needs this thread's event loop to advance, so the wait turns the loop
        // itself. The one-millisecond sleep keeps it from spinning when no event is pending, and
        // the limit of 180,000 ms is the three minutes named in the message.
        while (!install.isReady() && timer.elapsed() < 180'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        // result() throws what the install failed with. The timeout is thrown as well, so both end
        // in the same catch and become text in the snapshot.
        try {
            if (!install.isReady()) throw std::runtime_error("the install did not finish in 3 minutes");
            install.result();
        } catch (const std::exception& e) {
            snapshot.failure = QString::fromStdString("installing " + repository + " failed: " + e.what());
        }
    }
    AppDataDirectory::shared().reset();
    GitHubStandIn::clearEnvironment();
    GameSystemService::invalidateDownloadedGameSystems();
    return snapshot;
}

// Everything the installs left in the data folder, copied into a program's fresh one. Says what
// failed (a full disk, a folder gone), else nothing: a throw here ends the whole test program.
QString copyInto(const QString& from, const QString& to) {
    namespace fs = std::filesystem;
    // QTemporaryDir gives an empty path when its folder could not be made. Carrying on would turn
    // the empty path into one relative to the working directory.
    if (from.isEmpty() || to.isEmpty()) return QStringLiteral("a temporary folder could not be made (is the disk full?)");
    const fs::path source = from.toStdString(), target = to.toStdString();
    std::error_code failed;
    // The overloads taking an error_code report through it instead of throwing. The condition
    // looks at it before each entry, so the copy stops at the first failure and the message below
    // tells that one.
    for (fs::recursive_directory_iterator it(source, failed), end; !failed && it != end; it.increment(failed)) {
        const fs::path place = target / fs::relative(it->path(), source, failed);
        if (failed) break;
        // Directories that exist already are accepted and files that exist are kept, so several
        // snapshots merge into one folder: two repositories can both bring a BSData directory, and
        // for a file with the same relative path the first copy stays. Entries that are neither
        // directories nor regular files are passed over.
        if (it->is_directory(failed)) fs::create_directories(place, failed);
        else if (!failed && it->is_regular_file(failed) && !fs::exists(place, failed) && !failed) fs::copy_file(it->path(), place, failed);
    }
    if (failed) return QStringLiteral("copying the game data to %1 failed: %2").arg(to, QString::fromStdString(failed.message()));
    return {};
}

// Process-wide state the interface and the services keep, back to its first state.
void resetProgramState() {
    // Runs on both sides of a program's life: in the constructor, so that nothing of an earlier
    // test is met, and in the destructor once the start-up object is gone. New process-wide state
    // that a program can change belongs here too, or it leaks into the next test.
    SnackbarBridge::detach();
    resetUiState();
    HomeHooks::reset();
    DataPatchService::setInstance(nullptr);
    GameSystemService::invalidateDownloadedGameSystems();
    InstalledSystemsState::shared().reset();
    ReferenceSearchService::instance().clearCache();
    ReferenceGameSelection::reset();
    AppDataDirectory::shared().reset();
}

}  // namespace

// Holds what surrounds the program rather than the program itself. Members are destroyed in
// reverse order of declaration, so the data folder outlasts the servers and the identity server
// outlasts the document store that was built on it. Keep that order when adding one.
struct ShippedProgram::World {
    // An empty optional stands for a variable that was not set, which differs from one set to an
    // empty value; the destructor unsets the first and restores the second.
    std::map<std::string, std::optional<QByteArray>> savedEnvironment;
    QTemporaryDir data;
    std::function<void(const QString&)> afterExit;
    std::unique_ptr<MirrorStandIn> mirror;
    std::unique_ptr<GitHubStandIn> github;
    std::unique_ptr<IdentityStandIn> identity;
    std::unique_ptr<DocumentStoreStandIn> documents;
    std::unique_ptr<ReferenceSiteStandIn> referenceSite;
    std::unique_ptr<DrumvaleStandIn> drumvale;
    std::unique_ptr<FeedbackStandIn> feedback;
    std::unique_ptr<FaviconStandIn> favicon;
    std::unique_ptr<AuspexArrayStandIn> auspex;
    std::unique_ptr<YellowScribeStandIn> yellowScribe;
    std::unique_ptr<OverlayFontStandIn> fonts;
    // Made just before the start-up, after all preparation. settle() and paints() read it without
    // a check, so they, and the clicks that settle, need a program that got that far; a
    // beforeStart function cannot use them.
    std::unique_ptr<FrameWatch> frames;
    Clock::time_point lastFrame = Clock::now();
    // Set by press() right before the button event, after any settling, so a measurement from it
    // to lastFrame leaves out the time spent waiting for the window.
    Clock::time_point lastClick = Clock::now();
    std::function<void()> frameSeen;
    QStringList programsRun;
};

// Works in a fixed order: save the environment, fill the data folder, start the servers, let the
// test add its own files, start the program. A problem in the preparation fills failure_ and
// returns, leaving startup_ empty, so window() and root() are null. Callers have to look at the
// failure before they use the program.
ShippedProgram::ShippedProgram(Options options) : world_(std::make_unique<World>()) {
    World& w = *world_;
    // Saved before anything is changed. The constructor returns normally even after a failure, so
    // the destructor still runs and needs the complete set.
    for (const char* name : kEnvironment)
        w.savedEnvironment[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    resetProgramState();

    // The game data first: each snapshot installed once per process, copied in.
    for (const std::string& repository : options.installed) {
        const InstalledSnapshot& snapshot = installedSnapshot(repository);
        if (!snapshot.failure.isEmpty()) {
            failure_ = snapshot.failure;
            return;
        }
        if (const QString problem = copyInto(snapshot.folder->path(), w.data.path()); !problem.isEmpty()) {
            failure_ = problem;
            return;
        }
    }

    // Every outside server on loopback.
    w.mirror = std::make_unique<MirrorStandIn>();
    w.mirror->installEnvironment();
    // The web address also points at the mirror, so both kinds of request end at one server.
    qputenv("TALLYHORN_WEB_BASE", w.mirror->baseUrl().toUtf8());
    w.github = std::make_unique<GitHubStandIn>();
    w.github->installEnvironment();
    w.github->releases().installEnvironment(w.github->baseUrl());
    qputenv("TALLYHORN_PATCH_NOTES_BASE", (w.github->baseUrl() + "/patch-notes").toUtf8());
    w.identity = std::make_unique<IdentityStandIn>();
    w.identity->installEnvironment();
    // Takes the identity server by reference, which therefore has to be made first.
    w.documents = std::make_unique<DocumentStoreStandIn>(*w.identity);
    w.documents->installEnvironment();
    w.referenceSite = std::make_unique<ReferenceSiteStandIn>();
    w.referenceSite->installEnvironment();
    w.drumvale = std::make_unique<DrumvaleStandIn>();
    w.drumvale->installEnvironment();
    w.feedback = std::make_unique<FeedbackStandIn>();
    w.feedback->installEnvironment();
    w.favicon = std::make_unique<FaviconStandIn>();
    w.favicon->installEnvironment();
    w.auspex = std::make_unique<AuspexArrayStandIn>();
    w.auspex->installEnvironment();
    w.yellowScribe = std::make_unique<YellowScribeStandIn>();
    w.yellowScribe->installEnvironment();
    w.fonts = std::make_unique<OverlayFontStandIn>();
    qputenv("TALLYHORN_OVERLAY_FONT_BASE", w.fonts->baseUrl().toUtf8());
    // Each program its own key-store name, so nothing meets the user's own.
    qputenv("TALLYHORN_INSTANCE_NAME", "shipped-program-test");
    // A token in the developer's or build machine's environment would otherwise reach the program
    // and change how it behaves. The value was saved above and comes back at the end.
    qunsetenv("GITHUB_TOKEN");

    // A fresh data folder, found the way the program finds it.
    qputenv(AppDataDirectory::environmentVariable, w.data.path().toUtf8());
    // Has to follow the change of the variable, so that a folder worked out earlier is forgotten
    // and the new one is found.
    AppDataDirectory::shared().reset();

    // What a test puts in the data folder first may fail as the copies above may (a full disk).
    try {
        // The servers and dataDir() are ready at this point, but there is no window, controller or
        // frame watch yet.
        if (options.beforeStart) options.beforeStart(*this);
    } catch (const std::exception& e) {
        failure_ = QStringLiteral("preparing the data folder failed: ") + QString::fromUtf8(e.what());
        return;
    }
    // Stored only now, so a program whose preparation failed never calls it.
    w.afterExit = options.afterExit;

    // Created ahead of the start-up so that the very first window is seen being shown, put in the
    // list and made active.
    w.frames = std::make_unique<FrameWatch>();
    StartupSequence::Options start;
    // The desktop's scheme registration is recorded, never run.
    start.runner = [this](const QString& program, const QStringList& arguments) {
        // Keeps one line for each call, the program and its arguments joined by spaces, and
        // answers with a finished future of 0, so the caller goes on as after a successful run.
        world_->programsRun << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return Future<int>::ready(0);
    };
    // These two paths lie in the temporary folder so that the start-up neither writes to the
    // user's applications directory nor reads an environment file from the working directory.
    start.applicationsDirectory = w.data.path() + QStringLiteral("/applications");
    start.environmentFile = w.data.path() + QStringLiteral("/.env");
    start.startLogging = false;
    // A test that passes its own store can keep hold of it and look at it, or hand it to a second
    // program; otherwise each program starts with a new one in memory.
    start.secureStorageBackend = options.keyStore ? options.keyStore : std::make_shared<MemorySecureStorageBackend>();
    StartedProgram program = startProgram(std::move(start));
    startup_ = std::move(program.startup);
    const Future<void> started = program.started;
    // Only a failure known already is caught here. A start still in progress is not waited for at
    // this point; if it never gets to the home screen, waitForHome() reports it by running out of
    // time.
    if (started.isReady() && started.hasError()) {
        try {
            started.result();
        } catch (const std::exception& e) {
            failure_ = QStringLiteral("start-up failed: ") + QString::fromUtf8(e.what());
            return;
        }
    }
    if (options.waitForHome && !waitForHome()) failure_ = QStringLiteral("the home screen did not come within 30 seconds");
}

// The order carries the weight. The program goes first, then the events and deferred deletes it
// left are worked off while its servers still answer, and then the shared state is reset. Only
// after that are the servers, the data folder and the environment taken away.
ShippedProgram::~ShippedProgram() {
    startup_.reset();
    processEvents();
    settleDeletes();
    resetProgramState();
    // Called while the data folder still exists, so a test can examine the files the program left
    // after its shut-down.
    if (world_->afterExit) world_->afterExit(world_->data.path());
    world_->frames.reset();
    // A copy, because the map lives in the World that is destroyed before the values are put back.
    const auto saved = world_->savedEnvironment;
    // The stand-ins go after the program that talked to them.
    world_.reset();
    for (const auto& [name, value] : saved) {
        if (value) qputenv(name.c_str(), *value);
        else qunsetenv(name.c_str());
    }
}

// Looks first and turns the event loop afterwards, so a home screen that is already there returns
// at once. It stops at visibility and does not wait for the screen to finish its layout; the
// clicking methods settle for themselves.
bool ShippedProgram::waitForHome(std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout.count()) {
        if (startup_ && startup_->root()) {
            auto* home = startup_->window()->findChild<HomeScreen*>();
            if (home && home->isVisible()) return true;
        }
        // A plain processEvents() called outside a running loop does not carry out deleteLater()
        // requests, so they are sent by hand. Without this, widgets the start-up has discarded
        // would stay alive during the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return false;
}

QWidget* ShippedProgram::window() const { return startup_ ? startup_->window() : nullptr; }
AppRoot* ShippedProgram::root() const { return startup_ ? startup_->root() : nullptr; }
// Looked up on each call rather than kept, so it follows the registry. It throws before the
// program has registered its controller.
AppController& ShippedProgram::controller() const {
    AppController* controller = ServiceRegistry::shared().find<AppController>();
    if (!controller) throw std::logic_error("the program registered no application controller");
    return *controller;
}
QString ShippedProgram::dataDir() const { return world_->data.path(); }

MirrorStandIn& ShippedProgram::mirror() const { return *world_->mirror; }
GitHubStandIn& ShippedProgram::github() const { return *world_->github; }
IdentityStandIn& ShippedProgram::identity() const { return *world_->identity; }
DocumentStoreStandIn& ShippedProgram::documentStore() const { return *world_->documents; }
ReferenceSiteStandIn& ShippedProgram::referenceSite() const { return *world_->referenceSite; }
DrumvaleStandIn& ShippedProgram::drumvale() const { return *world_->drumvale; }
FeedbackStandIn& ShippedProgram::feedback() const { return *world_->feedback; }
FaviconStandIn& ShippedProgram::favicon() const { return *world_->favicon; }
AuspexArrayStandIn& ShippedProgram::auspexArray() const { return *world_->auspex; }
YellowScribeStandIn& ShippedProgram::yellowScribe() const { return *world_->yellowScribe; }

// Puts the real data on the program's own GitHub server, under the same commit as the install.
// Unlike the install it does not fall back to the fixtures: false means the data was not found and
// nothing was published.
bool ShippedProgram::publishGameData(const std::string& repository) {
    const std::optional<std::filesystem::path> source = gameDataDir(repository);
    if (!source) return false;
    world_->github->setBranch("BSData", repository, "main", {GitHubStandIn::filesOf(*source), snapshotCommit(repository)});
    return true;
}

QString ShippedProgram::gitHubLink(const std::string& repository) {
    // The web host the GitHub stand-in gives the program.
    return QStringLiteral("https://github.example/BSData/") + QString::fromStdString(repository);
}

// --------------------------------------------------------------------------------- input

std::optional<QPoint> ShippedProgram::visiblePoint(QWidget* target) {
    // The result is in the target's own coordinates. The middle is preferred; a widget partly
    // scrolled away or covered may still have a point elsewhere.
    if (!target || !target->isVisible()) return std::nullopt;
    const QRegion region = target->visibleRegion();
    if (region.isEmpty()) return std::nullopt;
    const QPoint middle = target->rect().center();
    if (region.contains(middle)) return middle;
    // The middle of the largest visible part.
    QRect best;
    // Parts are compared by area: a strip of 100 by 10 (1000) beats a block of 20 by 40 (800), and
    // for a strip starting at 0,0 the point becomes 49,4. The rectangle starts out empty, so the
    // first real part replaces it.
    for (const QRect& part : region)
        if (part.width() * part.height() > best.width() * best.height()) best = part;
    return best.center();
}

// The point is chosen before press() settles the window. If the layout moves in between, the check
// in press() for what lies at the point decides whether the click still goes ahead.
bool ShippedProgram::click(QWidget* target, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    const std::optional<QPoint> at = visiblePoint(target);
    if (!at) {
        inputProblem_ = QStringLiteral("nothing of %1 is visible").arg(target ? target->objectName() : QStringLiteral("(null)"));
        return false;
    }
    return clickAt(target, *at, button, modifiers);
}

bool ShippedProgram::clickAt(QWidget* target, QPoint local, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    return press(target, local, button, modifiers, true);
}

// For quick repeats: no settling before the click, so the point is taken from the widget as it
// stands now, even in the middle of a change.
bool ShippedProgram::clickNow(QWidget* target) {
    const std::optional<QPoint> at = visiblePoint(target);
    if (!at) {
        inputProblem_ = QStringLiteral("nothing of %1 is visible").arg(target ? target->objectName() : QStringLiteral("(null)"));
        return false;
    }
    return press(target, *at, Qt::LeftButton, Qt::NoModifier, false);
}

bool ShippedProgram::press(QWidget* target, QPoint local, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                           bool settleFirst) {
    // Cleared at the start so that a text found after a failed click belongs to that click. True
    // means that the button events were sent to the right place, not that the widget did anything
    // with them.
    inputProblem_.clear();
    if (!target || !target->isVisible()) {
        inputProblem_ = QStringLiteral("the target is not visible");
        return false;
    }
    // A player clicks what the settled frame shows (a quick repeat does not wait for it).
    const QPointer<QWidget> guard(target);
    // Settling runs the program's events, which may delete the target. The guard is tested before
    // the raw pointer is touched again, and the order of the two tests below must stay so.
    if (settleFirst) settle();
    if (!guard || !target->isVisible()) {
        inputProblem_ = QStringLiteral("the target went away while the window settled");
        return false;
    }
    QWidget* top = target->window();
    QWindow* handle = top->windowHandle();
    if (!handle) {
        inputProblem_ = QStringLiteral("the target's window has no native window");
        return false;
    }
    const QPoint inWindow = target->mapTo(top, local);
    // No child at the point means that the window itself lies there, which is right when the
    // target is the window.
    QWidget* hit = top->childAt(inWindow);
    if (!hit) hit = top;
    // A part of the target, such as a label inside a card, is accepted because the target holds
    // it. Anything else would take the click in the target's place, so the click is refused and
    // the message names both widgets.
    if (hit != target && !target->isAncestorOf(hit)) {
        inputProblem_ = QStringLiteral("%1 (%2) covers the point of %3 (%4)")
                            .arg(hit->objectName(), QString::fromLatin1(hit->metaObject()->className()), target->objectName(),
                                 QString::fromLatin1(target->metaObject()->className()));
        return false;
    }
    // A click on a window makes it the active one, as a window manager does.
    if (QApplication::activeWindow() != top && top->windowType() != Qt::Popup && top->windowType() != Qt::ToolTip) {
        // Activation can change focus and repaint, hence the second settle. Pop-ups are left
        // alone, as activating one would take the focus from the window that opened it.
        top->activateWindow();
        QApplication::setActiveWindow(top);
        if (settleFirst) settle();
    }
    // The pointer is moved first so that enter and hover handling happens before the press, as
    // with a real mouse. The events go to the native window, and Qt finds the widget under them by
    // itself.
    QTest::mouseMove(handle, inWindow);
    world_->lastClick = Clock::now();
    // Does not return until the handlers are done. If the click opens a menu or dialog with its
    // own event loop, that is only after it has closed; clickAndChoose() is built around this.
    QTest::mouseClick(handle, button, modifiers, inWindow);
    return true;
}

// False comes without a text in inputProblem_, and the widget at the point is not compared with
// the target. The time of the last click is left as it was.
bool ShippedProgram::doubleClick(QWidget* target) {
    const std::optional<QPoint> at = visiblePoint(target);
    if (!at) return false;
    settle();
    QWidget* top = target->window();
    if (!top->windowHandle()) return false;
    const QPoint inWindow = target->mapTo(top, *at);
    QTest::mouseMove(top->windowHandle(), inWindow);
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
    return true;
}

bool ShippedProgram::choose(QComboBox* box, const QString& text) {
    if (!box) return false;
    // The visible text is tried first and the entry's stored data second, so a test can name an
    // entry by a key that does not depend on its wording.
    int row = box->findText(text);
    if (row < 0) row = box->findData(text);
    if (row < 0) {
        inputProblem_ = QStringLiteral("no entry '%1' in %2").arg(text, box->objectName());
        return false;
    }
    reveal(box);
    if (!click(box)) return false;
    QAbstractItemView* view = box->view();
    if (!settle([view] { return view->isVisible(); })) {
        inputProblem_ = QStringLiteral("the drop-down of %1 did not open").arg(box->objectName());
        return false;
    }
    // Built from the view's own root and the box's model column, so boxes that show a column other
    // than the first still give the right cell.
    const QModelIndex index = view->model()->index(row, box->modelColumn(), view->rootIndex());
    // An entry far down a long list has no visible rectangle until it is scrolled in. The settle
    // lets the list finish moving before visualRect() is read; that rectangle is in viewport
    // coordinates, which is why the click goes to the viewport.
    view->scrollTo(index);
    settle();
    return clickAt(view->viewport(), view->visualRect(index).center());
}

bool ShippedProgram::chooseFromMenu(QMenu* menu, const QString& entry) {
    if (!menu) return false;
    // The first action whose object name or text is equal wins. The text is compared as stored,
    // including any & that marks its shortcut letter. The click goes to the action's rectangle
    // because actions are not widgets.
    for (QAction* action : menu->actions())
        if (action->objectName() == entry || action->text() == entry) return clickAt(menu, menu->actionGeometry(action).center());
    inputProblem_ = QStringLiteral("no entry '%1' in the menu").arg(entry);
    return false;
}

// Handles both kinds of menu. One run with exec() blocks inside click(), so the timer makes the
// choice from within the menu's loop; one shown with popup() lets click() return and may still be
// open afterwards.
bool ShippedProgram::clickAndChoose(QWidget* opener, const QString& entry) {
    bool chosen = false;
    QString problem;
    QTimer watch;
    watch.setInterval(10);
    // Runs inside the menu's own loop once the menu shows.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMenu* menu = visible<QMenu>();
        if (!menu) return;
        // Stopped before choosing, because the choice settles the window and so turns the event
        // loop, where the timer would fire again and start a second choice.
        watch.stop();
        chosen = chooseFromMenu(menu, entry);
        if (!chosen) {
            problem = inputProblem_;
            // Without this a menu run with exec() would stay open after a failed choice, and the
            // click() below would never return.
            menu->close();
        }
    });
    watch.start();
    const bool clicked = click(opener);
    if (!clicked) return false;
    // A menu that does not run its own loop is still open here.
    if (!chosen && watch.isActive() && settle([this] { return visible<QMenu>() != nullptr; }, std::chrono::seconds(5))) {
        watch.stop();
        chosen = chooseFromMenu(visible<QMenu>(), entry);
    }
    if (!chosen && inputProblem_.isEmpty()) inputProblem_ = problem.isEmpty() ? QStringLiteral("no menu opened") : problem;
    return chosen;
}

void ShippedProgram::reveal(QWidget* target) {
    // Climbs through all ancestors, so a target inside nested scroll areas is brought into view in
    // each of them, with 40 pixels to spare above and below. A null target does nothing.
    for (QWidget* up = target ? target->parentWidget() : nullptr; up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(target, 0, 40);
}

void ShippedProgram::type(const QString& text) {
    // The focus is looked up once for the whole text, as opposed to once per character. With no
    // focus the keys go to the main window.
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = window();
    QTest::keyClicks(focus, text);
}

void ShippedProgram::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = window();
    QTest::keyClick(focus, key, modifiers);
}

// ------------------------------------------------------------------------------- settling

bool ShippedProgram::settle(const std::function<bool()>& condition, std::chrono::milliseconds timeout, bool needPaint) {
    // Longer than the platform's wait before it delivers an update request (5 ms).
    constexpr auto quiet = std::chrono::milliseconds(40);
    // Returns true once three things hold together: no activity for 40 ms, a paint since the call
    // if needPaint is set, and the condition if there is one. With the last layout request 25 ms
    // after the start, it returns at about 65 ms. Everything runs on the calling thread, so
    // handlers of the program execute in here and may delete widgets the caller holds.
    World& w = *world_;
    const Clock::time_point start = Clock::now();
    const long paintsAtStart = w.frames->paints;
    // Starting from the call itself means that even an idle window is watched for the full quiet
    // time, which gives work posted just before the call a chance to appear.
    Clock::time_point lastChange = start;
    // Waits as the program's own event loop waits: a posted event or a due timer is handled at
    // once (a sleep between rounds would hold up every event one handler posts for the next
    // round: a layout climbing the widget tree takes a round per level); the tick only wakes the
    // wait to look at the clock when nothing comes.
    QTimer wake;
    // The default timer type may be late by some percent and be lumped together with others; the
    // precise one keeps the rounds near a millisecond while the loop is otherwise asleep.
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    while (true) {
        // Read before the deferred deletes are sent, so that the layout work they set off counts
        // as a change in this round.
        const long before = w.frames->activity;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const Clock::time_point now = Clock::now();
        if (w.frames->activity != before) {
            lastChange = now;
            w.lastFrame = now;
            // Called once for each round that saw activity, however many paints and requests the
            // round held.
            if (w.frameSeen) w.frameSeen();
        }
        const bool painted = !needPaint || w.frames->paints != paintsAtStart;
        // The condition comes last and is asked only when the window is quiet, so it judges a
        // settled state and a costly one does not run in each round. Success is tested before the
        // time limit, so a round that ends late but settled still counts.
        if (now - lastChange >= quiet && painted && (!condition || condition())) return true;
        if (now - start > timeout) return false;
    }
}

std::chrono::steady_clock::time_point ShippedProgram::lastFrame() const { return world_->lastFrame; }
std::chrono::steady_clock::time_point ShippedProgram::lastClick() const { return world_->lastClick; }
void ShippedProgram::onFrame(std::function<void()> seen) { world_->frameSeen = std::move(seen); }
long ShippedProgram::paints() const { return world_->frames->paints; }

std::vector<QWidget*> ShippedProgram::visibleWidgets(const QString& name) const {
    std::vector<QWidget*> out;
    // Covers dialogs, pop-ups and menus as well as the main window. A dialog with a parent is both
    // a top-level widget and a descendant of that parent, so it can be listed twice; compare
    // pointers where the number matters.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if ((name.isEmpty() || top->objectName() == name)) out.push_back(top);
        for (QWidget* child : top->findChildren<QWidget*>(name))
            if (child->isVisible()) out.push_back(child);
    }
    return out;
}

namespace {

// Writes one line per visible widget, indented two spaces per level, as in "  QPushButton#save
// 'Save'" for a named button one level down. A hidden widget ends its branch, since nothing below
// it can be visible. Texts are cut at 60 characters to keep a failure message readable.
void describeInto(QWidget* widget, int depth, QString& out) {
    if (!widget->isVisible()) return;
    out += QString(depth * 2, QLatin1Char(' ')) + QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) out += QLatin1Char('#') + widget->objectName();
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    else if (auto* field = qobject_cast<QLineEdit*>(widget)) text = field->text();
    else if (auto* box = qobject_cast<QComboBox*>(widget)) text = box->currentText();
    if (!text.isEmpty()) out += QStringLiteral(" '") + text.left(60) + QLatin1Char('\'');
    out += QLatin1Char('\n');
    for (QObject* child : widget->children())
        if (child->isWidgetType()) describeInto(static_cast<QWidget*>(child), depth + 1, out);
}

}  // namespace

QString ShippedProgram::describe(QWidget* root) {
    QString out;
    if (root) describeInto(root, 0, out);
    else
        for (QWidget* top : QApplication::topLevelWidgets()) describeInto(top, 0, out);
    return out;
}

QString ShippedProgram::installedKey(const QString& repository) const {
    // QDir lists by name, ignoring case, so with several folders that begin with the repository's
    // name the first in that order is taken. With none, the name the install would use for the
    // main branch is returned: "abc" gives "abc_main".
    const QStringList folders = QDir(dataDir() + QStringLiteral("/BSData")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders)
        if (folder.startsWith(repository, Qt::CaseInsensitive)) return folder;
    return repository + QStringLiteral("_main");
}

std::shared_ptr<ArmyList> ShippedProgram::buildList(const std::string& name, const QString& repository, const QString& catalogue,
                                                    const std::string& gameSystemId, const std::vector<std::string>& units,
                                                    const std::function<void(ArmyList&)>& arrange) {
    // Goes through the program's own controller, so the list is made, opened and stored as the
    // program does it. The system has to be loaded before its catalogue, and both before the
    // roster is created.
    AppController& c = controller();
    const QString system = installedKey(repository);
    awaitValue(c.gameData().loadGameSystem(system));
    awaitValue(c.gameData().loadCatalogue(system, catalogue));
    const std::shared_ptr<const GameSystem> loaded = c.gameData().gameSystemCell.value();
    if (!loaded) {
        // ADD_FAILURE marks the test as failed but lets it run on, which a function that returns a
        // value needs. The caller gets null and has to test for it.
        ADD_FAILURE() << "no game system in " << system.toStdString() << " of "
                      << QDir(dataDir() + QStringLiteral("/BSData")).entryList().join(", ").toStdString();
        return nullptr;
    }
    // The companion game's small system has no force entries: its lists hold one plain force.
    ForceEntry force;
    if (!loaded->forceEntries.empty()) force = loaded->forceEntries.front();
    else force.name = "Army";
    auto list = awaitValue(c.library().createRoster(name, gameSystemId, catalogue.toStdString(), force));
    c.pipeline().loadArmyList(list);
    // Has to come after the list is loaded into the pipeline and before the loop, which searches
    // the entries gathered here.
    c.pipeline().rulesState().populateSharedSelectionEntries();
    for (const std::string& unit : units)
        for (const auto& entry : c.pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if (entry.name == unit && entry.type != "upgrade") {
                // The first entry with the name that is not an upgrade is added to the first
                // force, then the search ends. A name given twice adds two units; a name that
                // matches nothing is passed over without a message, so a test should check the
                // units it depends on.
                addSelectionFromEntry(c.pipeline().rulesState(), *list->forces().front(), entry);
                break;
            }
    // Runs before the list is opened and saved, so whatever the test changes here is part of the
    // stored list.
    if (arrange) arrange(*list);
    awaitValue(c.pipeline().openForEdit(list));
    awaitValue(c.saveArmyList(list));
    return list;
}

}  // namespace tallyhorn::test
