#pragma once

#include "app/account/id_token_source.h"
#include "app/account/secure_storage_backend.h"
#include "app/account/secure_storage_service.h"
#include "app/support/fake_clock.h"
#include "app/sync/list_sync_api_service.h"
#include "app/sync/list_sync_host.h"
#include "app/sync/list_sync_service.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_sync.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyhorn::test {

// An unsigned JWT naming the user, as the identity stand-in makes them.
inline std::string tokenFor(const std::string& uid) {
    const QByteArray header = QByteArray(R"({"alg":"none"})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray payload = QByteArray::fromStdString(R"({"user_id":")" + uid + R"(","exp":4102444800})")
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return (header + "." + payload + ".sig").toStdString();
}

class FixedToken : public IdTokenSource {
public:
    explicit FixedToken(std::string uid) : token(tokenFor(uid)) {}
    std::optional<std::string> token;
    Future<std::optional<std::string>> getIdToken() override { return Future<std::optional<std::string>>::ready(token); }
};

// Runs the event loop until the future is done (real HTTP on the loopback stand-in).
template <class T>
T waitFor(Future<T> future, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isReady());
    if constexpr (!std::is_void_v<T>) return future.result();
    else future.result();
}

// The application side of one device: no summaries (names come from the roster text), a folder
// repository in memory, notices recorded.
class TestHost : public ListSyncHost {
public:
    std::vector<Folder> folders;
    std::vector<std::pair<std::string, std::string>> snackbars;
    std::set<std::string> corrupt;
    int refreshes = 0;

    std::optional<ArmyListMetadata> summaryOf(const std::string&) const override { return std::nullopt; }
    bool removeSummary(const std::string&) override { return false; }
    std::set<std::string> corruptListIds() const override { return corrupt; }
    // Runs inside a list pass, after its folder step (a pass that changed lists).
    std::function<void()> onRefresh;
    // When set, reading the folder repository fails with this text.
    std::string folderReadFailure;
    Future<void> refreshArmyListMetadata() override {
        ++refreshes;
        // Called through a copy: a hook may clear itself, which would free the one running.
        if (const std::function<void()> hook = onRefresh) hook();
        return Future<void>::ready();
    }
    std::vector<Folder> repositoryFolders() const override {
        if (!folderReadFailure.empty()) throw std::runtime_error(folderReadFailure);
        return folders;
    }
    void saveRepositoryFolders(std::vector<Folder> next) override { folders = std::move(next); }
    void showSnackbar(const std::string& title, const std::string& message) override { snackbars.emplace_back(title, message); }
};

inline std::string roster(const std::string& id, const std::string& name, const std::string& body = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<roster id=\"" + id + "\" name=\"" + name +
           "\" gameSystemId=\"sys-1\"><forces>" + body + "</forces></roster>\n";
}

// One device of an account: its own list directory and secure store, the real client and service.
struct Device {
    // `appHost` and `listsDirectory`: the application side of the program instead of the test's
    // host, over the lists directory it reads.
    explicit Device(const std::string& uid, FakeClock& clock, ListSyncHost* appHost = nullptr, QString listsDirectory = {})
        : uid(uid),
          token(uid),
          storage(std::make_shared<SecureStorageService>(std::make_shared<MemorySecureStorageBackend>(), &clock)),
          api(AuthenticatedApiService::Dependencies{&token, nullptr, &clock}),
          lists(listsDirectory.isEmpty() ? dir.filePath("army_lists") : listsDirectory),
          appHost(appHost) {
        QDir().mkpath(lists);
        start(clock);
    }

    void start(FakeClock& clock) {
        ListSyncService::Dependencies deps;
        deps.api = &api;
        deps.storage = storage.get();
        deps.host = appHost ? appHost : &host;
        deps.clock = &clock;
        deps.listsDirectory = lists;
        deps.accountUid = uid;
        deps.isOnline = [this] { return Future<bool>::ready(online); };
        deps.refreshToken = [this](bool) { return Future<std::optional<std::string>>::ready(token.token); };
        deps.readSyncMetadata = [this]() -> Future<std::optional<Json>> {
            metadataCalls.push_back("read");
            if (metadataFails) return Future<std::optional<Json>>::failed(std::make_exception_ptr(std::runtime_error("document store down")));
            return Future<std::optional<Json>>::ready(metadata);
        };
        deps.writeSyncMetadata = [this](Json doc) -> Future<void> {
            metadataCalls.push_back("write");
            if (metadataFails) return Future<void>::failed(std::make_exception_ptr(std::runtime_error("document store down")));
            metadata = std::move(doc);
            return Future<void>::ready();
        };
        service = std::make_unique<ListSyncService>(deps);
        waitFor(service->init());
        service->stopSyncTimer();
    }

    QString path(const std::string& id) const { return lists + QString::fromStdString("/" + id + ".xml"); }
    void write(const std::string& id, const std::string& text) {
        QFile f(path(id));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(text));
    }
    std::optional<std::string> read(const std::string& id) const {
        QFile f(path(id));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return f.readAll().toStdString();
    }
    QStringList files() const { return QDir(lists).entryList(QDir::Files, QDir::Name); }
    // Saves a list as the editor would and tells sync.
    void save(FakeClock& clock, const std::string& id, const std::string& text, bool isNew = false) {
        write(id, text);
        service->markListModified(id, clock.now(), isNew).detach();
    }

    std::string uid;
    QTemporaryDir dir;
    FixedToken token;
    std::shared_ptr<SecureStorageService> storage;
    ListSyncApiService api;
    TestHost host;
    QString lists;                     // the lists directory
    ListSyncHost* appHost = nullptr;   // else `host`
    bool online = true;
    // The account's sync-metadata document as the device's identity client sees it.
    std::optional<Json> metadata;
    bool metadataFails = false;
    std::vector<std::string> metadataCalls;
    std::unique_ptr<ListSyncService> service;
};

}  // namespace tallyhorn::test
