/*
 * Turns a share code into a stored list in three steps that do not call one another: the scanner
 * dialog yields text, the import fetches and parses the shared record behind it, and the last step
 * adds the parsed list to the library. Each is a coroutine that suspends while it waits. The
 * outside services come from the injected dependencies first, otherwise from defaults or the
 * registry. The last fetched record stays on the service for callers to read.
 */
#include "ui/library/create/qr_import_service.h"

#include "app/shell/list_library.h"
#include "app/account/account_session.h"
#include "app/account/connectivity_utils.h"
#include "app/export/outside_services.h"
#include "app/gamedata/game_system_service.h"
#include "app/lists/list_store.h"
#include "app/base/service_registry.h"
#include "app/util/error_text.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/list_links.h"
#include "core/util/log.h"
#include "ui/library/create/qr_scanner.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace tallyhorn {

QrImportService::QrImportService() : QrImportService(Dependencies{}) {}
QrImportService::QrImportService(Dependencies deps) : deps_(std::move(deps)) {}

// A service registered earlier wins; only when there is none is one with default dependencies
// made.
QrImportService& QrImportService::shared() {
    auto& registry = ServiceRegistry::shared();
    if (QrImportService* found = registry.find<QrImportService>()) return *found;
    return registry.put(std::make_shared<QrImportService>());
}

// The search resumes 4 characters on, past the inserted "main". So "wh40k_Rustwagon" gives
// "wh40k_main", "wh40k" gives "wh40k_main" too, and "wh40k_dev", which already has an underscore,
// stays as it is.
std::string QrImportService::requiredSystem(const std::string& gameSystemName) {
    std::string system = gameSystemName;
    for (std::size_t at = system.find("Rustwagon"); at != std::string::npos; at = system.find("Rustwagon", at + 4))
        system.replace(at, 9, "main");
    if (system.find('_') == std::string::npos) system += "_main";
    return system;
}

// Case-sensitive substring tests where the first match wins: a text with both 401 and 404 reads as
// an authentication error, and the error the import throws without a cloud client contains
// "network", so it gives the network message.
QString QrImportService::failureMessage(const std::string& error) {
    if (error.find("401") != std::string::npos || error.find("UNAUTHENTICATED") != std::string::npos)
        return QStringLiteral("Authentication error. Please try again.");
    if (error.find("404") != std::string::npos) return QStringLiteral("List not found. Please check the QR code and try again.");
    if (error.find("network") != std::string::npos || error.find("connection") != std::string::npos)
        return QStringLiteral("Network error. Please check your connection and try again.");
    return QStringLiteral("Failed to import list from QR code");
}

Future<std::optional<QString>> QrImportService::showQrScanner() {
    std::unique_ptr<CameraFrameSource> camera = deps_.camera ? deps_.camera() : std::make_unique<QtCameraFrameSource>();
    // The dialog connects to the camera before it starts, so signals sent during the start are not
    // lost. The guarded pointer turns null if the parent window deletes the dialog while this
    // coroutine is suspended.
    QPointer<QrScannerDialog> dialog = new QrScannerDialog(*camera, AppRoot::current());
    if (!camera->start()) {
        Log::error("QR scanner error: the camera did not start");
        delete dialog.data();
        AppSnackbar::plain(QStringLiteral("Camera Error"), QStringLiteral("Failed to start camera. Please check camera permissions and try again."));
        co_return std::nullopt;
    }
    Promise<int> closed;
    // The close code is not used: the text held by the dialog tells a scan from a cancel. open()
    // returns at once, so the coroutine has to wait on the promise instead.
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [closed](int code) mutable { closed.setValue(code); });
    dialog->open();
    Future<int> waiting = closed.future();
    (void)co_await waiting;
    std::optional<QString> text;
    if (dialog) text = dialog->result();
    try {
        camera->stop();
    } catch (const std::exception& e) {
        Log::warning(std::string("Error disposing QR scanner: ") + e.what());
    }
    // Deleted from the event loop, since the coroutine may be resumed from inside the dialog's own
    // finished signal.
    if (dialog) dialog->deleteLater();
    co_return text;
}

Future<std::shared_ptr<ArmyList>> QrImportService::importListFromQrCode(QString text) {
    lastSharedList.reset();
    Future<bool> checking = deps_.isOffline ? deps_.isOffline() : ConnectivityUtils::isOffline();
    if (co_await checking) {
        AppSnackbar::plain(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to import a list."));
        co_return nullptr;
    }
    // Anything thrown below, whether for the missing client, by the fetch or by the parser, is
    // kept here and reported in one place after the try block.
    std::exception_ptr failure;
    try {
        const std::string id = extractListIdFromUrl(text.trimmed().toStdString());
        AccountSession* cloud = deps_.account ? deps_.account : ServiceRegistry::shared().find<AccountSession>();
        if (!cloud || !cloud->hasCloudClient()) throw std::runtime_error("Shared lists need the cloud client (network unavailable)");
        Log::info("Importing shared list " + OutsideServices::describeId(id));
        Future<std::optional<SharedArmyList>> fetching = cloud->getSharedArmyList(id);
        std::optional<SharedArmyList> shared = co_await fetching;
        if (!shared) {
            AppSnackbar::plain(QStringLiteral("Error"), QStringLiteral("List not found."));
            co_return nullptr;
        }
        // Kept before the system check, so the record stays readable even when the import then
        // stops on a missing system or a parse error.
        lastSharedList = *shared;
        std::vector<std::string> installed;
        if (deps_.installedSystems) {
            Future<std::vector<std::string>> listing = deps_.installedSystems();
            installed = co_await listing;
        } else if (GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>()) {
            Future<std::shared_ptr<const QStringList>> listing = systems->getDownloadedGameSystems();
            const auto names = co_await listing;
            if (names)
                for (const QString& n : *names) installed.push_back(n.toStdString());
        }
        // With no source for the installed names the list is empty, so any required system counts
        // as missing. The names must match exactly.
        const std::string required = requiredSystem(shared->gameSystemName);
        if (std::find(installed.begin(), installed.end(), required) == installed.end()) {
            AppSnackbar::plain(QStringLiteral("Game System Required"),
                               QStringLiteral("Please download the ") + QString::fromStdString(required) + QStringLiteral(" game system first."));
            co_return nullptr;
        }
        co_return std::make_shared<ArmyList>(ArmyListParser::parseArmyList(shared->rosterData));
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string error = describeError(failure);
    Log::error("QR import error: " + error);
    AppSnackbar::plain(QStringLiteral("Import Failed"), failureMessage(error), std::chrono::seconds(4));
    co_return nullptr;
}

Future<std::shared_ptr<ArmyList>> ImportUtils::doImport(std::shared_ptr<ArmyList> list, ListLibrary* library) {
    std::exception_ptr failure;
    try {
        // Looked up inside the try, so a missing library is reported to the user like any other
        // import error.
        if (!library) library = ServiceRegistry::shared().find<ListLibrary>();
        if (!library) throw std::runtime_error("No list library");
        Future<std::shared_ptr<ArmyList>> importing = library->importArmyList(list);
        const std::shared_ptr<ArmyList> stored = co_await importing;
        // The message and the result wait for both the import and this reload; an error in either
        // goes to the catch.
        Future<void> loading = library->store().loadArmyLists();
        co_await loading;
        const ArmyList& shown = stored ? *stored : *list;
        AppSnackbar::show(QStringLiteral("Imported"),
                          QString::fromStdString(homebrewListDisplayName(shown.name, shown.catalogue)) + QStringLiteral(" added to your lists"),
                          std::chrono::seconds(2));
        co_return stored;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string error = describeError(failure);
        Log::error("Import army list error: " + error);
        AppSnackbar::show(QStringLiteral("Import Failed"), QStringLiteral("Could not import list: ") + QString::fromStdString(error),
                          std::chrono::seconds(3));
    }
    co_return nullptr;
}

}  // namespace tallyhorn
