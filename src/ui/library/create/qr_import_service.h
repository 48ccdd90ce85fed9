#pragma once

#include "app/util/future.h"
#include "core/account/shared_army_list.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class AccountSession;
class ListLibrary;
class ArmyList;
class CameraFrameSource;

// Shared lists back into the program: a scanned or pasted share link, or the bare share id,
// fetched from the maker's server, checked against the installed game systems and read into a
// list. Every failure is told by a snackbar and gives nothing.
class QrImportService {
public:
    struct Dependencies {
        AccountSession* account = nullptr;  // the registered cloud client when null
        std::function<Future<bool>()> isOffline;  // ConnectivityUtils::isOffline when null
        // The installed game-system directories (the registered GameSystemService when null).
        std::function<Future<std::vector<std::string>>()> installedSystems;
        // The camera for the scanner (the system camera when null).
        std::function<std::unique_ptr<CameraFrameSource>()> camera;
    };

    QrImportService();
    explicit QrImportService(Dependencies deps);

    // The registered one, created and registered when missing.
    static QrImportService& shared();

    // The record of the last successful fetch; cleared when an import starts.
    std::optional<SharedArmyList> lastSharedList;

    // The first text read from a code, or nothing (closed, or the camera failed to start).
    Future<std::optional<QString>> showQrScanner();
    Future<std::shared_ptr<ArmyList>> importListFromQrCode(QString text);
    Future<std::shared_ptr<ArmyList>> importOpponentListFromQrCode(QString text) { return importListFromQrCode(std::move(text)); }

    // The installed system a shared list needs: "Rustwagon" read as "main", and "_main" added
    // to a name without "_".
    static std::string requiredSystem(const std::string& gameSystemName);
    // The message of a failed import, by the error's text.
    static QString failureMessage(const std::string& error);

private:
    Dependencies deps_;
};

// Adds an already read list to the user's lists and says so; the stored list, or null after
// telling the user why. Never throws.
class ImportUtils {
public:
    static Future<std::shared_ptr<ArmyList>> doImport(std::shared_ptr<ArmyList> list, ListLibrary* library = nullptr);
};

}  // namespace tallyhorn
