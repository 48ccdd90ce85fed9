// One list-sync device without a window, for tests that run two real processes on one account:
// its data lives in TALLYHORN_DATA_DIR (the lists, a secrets file standing in for the keychain,
// the preferences, the folder tree), it talks to TALLYHORN_API_BASE with the bearer token
// TALLYHORN_TEST_TOKEN as account TALLYHORN_TEST_UID, and it is driven by one command per line on
// stdin. Every answer is one line on stdout; log lines go to stderr.
//
//   save <id> <name> [marker]  write the list as the editor does and tell sync -> "saved <id>"
//   burst <prefix> <n> <marker> save n lists, then one full sync            -> "burst <n>"
//   delete <id>                delete the list                                -> "deleted <id>"
//   single <id>                one single-list sync                           -> "single <result>"
//   sync                       one full sync                                  -> "synced" or "sync-failed"
//   folder <name> [ids...]     add a folder holding the lists                 -> "ok"
//   unfolder <name>            delete the folder of that name                 -> "ok"
//   pref <key> <json>          set an account-scoped setting                  -> "ok"
//   prefsync                   one preference cycle                           -> "prefsynced"
//   online 0|1                 what the connectivity check answers            -> "ok"
//   print                      the device as one JSON line                    -> "state {...}"
//   quit

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/account/id_token_source.h"
#include "app/account/secure_storage_backend.h"
#include "app/account/secure_storage_service.h"
#include "app/lists/folder.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/sync/list_sync_api_service.h"
#include "app/sync/list_sync_host.h"
#include "app/sync/list_sync_service.h"
#include "app/sync/preference_api_service.h"
#include "app/sync/preference_sync_service.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/clock.h"
#include "core/util/log.h"
#include "support/peer_process.h"

namespace tallyhorn {
namespace {

using test::say;

QString dataPath(const QString& relative) { return AppDataDirectory::shared().filePath(relative); }

class EnvToken : public IdTokenSource {
public:
    Future<std::optional<std::string>> getIdToken() override {
        const QByteArray token = qgetenv("TALLYHORN_TEST_TOKEN");
        if (token.isEmpty()) return Future<std::optional<std::string>>::ready(std::nullopt);
        return Future<std::optional<std::string>>::ready(token.toStdString());
    }
};

// The keychain of this test device: one JSON file in its data folder, written atomically, so a
// kill leaves either the old or the new record.
class FileSecrets : public SecureStorageBackend {
public:
    explicit FileSecrets(QString path) : path_(std::move(path)) {
        QFile f(path_);
        if (f.open(QIODevice::ReadOnly)) values_ = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
        if (!values_.is_object()) values_ = nlohmann::json::object();
    }
    Future<std::optional<std::string>> read(std::string key) override {
        if (!values_.contains(key)) return Future<std::optional<std::string>>::ready(std::nullopt);
        return Future<std::optional<std::string>>::ready(values_[key].get<std::string>());
    }
    Future<void> write(std::string key, std::string value) override {
        values_[key] = value;
        writeStringAtomic(path_, values_.dump());
        return Future<void>::ready();
    }
    Future<void> remove(std::string key) override {
        values_.erase(key);
        writeStringAtomic(path_, values_.dump());
        return Future<void>::ready();
    }
    bool isPersistent() const override { return true; }

private:
    QString path_;
    nlohmann::json values_;
};

// The application side: the folder tree kept in a file of the data folder.
class PeerHost : public ListSyncHost {
public:
    explicit PeerHost(QString path) : path_(std::move(path)) {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly)) return;
        const auto doc = Json::parse(f.readAll().toStdString(), nullptr, false);
        if (!doc.is_array()) return;
        for (const auto& o : doc) folders.push_back(Folder::fromJson(o));
    }
    std::optional<ArmyListMetadata> summaryOf(const std::string&) const override { return std::nullopt; }
    bool removeSummary(const std::string&) override { return false; }
    std::set<std::string> corruptListIds() const override { return {}; }
    Future<void> refreshArmyListMetadata() override { return Future<void>::ready(); }
    std::vector<Folder> repositoryFolders() const override { return folders; }
    void saveRepositoryFolders(std::vector<Folder> next) override {
        folders = std::move(next);
        save();
    }
    void showSnackbar(const std::string& title, const std::string&) override { std::cerr << "notice " << title << std::endl; }
    void save() {
        Json doc = Json::array();
        for (const auto& f : folders) doc.push_back(f.toJson());
        writeStringAtomic(path_, doc.dump());
    }

    std::vector<Folder> folders;

private:
    QString path_;
};

std::string roster(const std::string& id, const std::string& name, const std::string& marker) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<roster id=\"" + id + "\" name=\"" + name +
           "\" gameSystemId=\"sys-1\"><forces><force name=\"" + marker + "\"/></forces></roster>\n";
}

class Peer {
public:
    Peer()
        : host_(dataPath("folders.json")),
          storage_(std::make_shared<SecureStorageService>(std::make_shared<FileSecrets>(dataPath("secrets.json")))),
          api_(AuthenticatedApiService::Dependencies{&token_, nullptr, nullptr}),
          prefApi_(AuthenticatedApiService::Dependencies{&token_, nullptr, nullptr}),
          prefs_(dataPath("preferences.json")) {
        QDir().mkpath(listsDir());
        ListSyncService::Dependencies deps;
        deps.api = &api_;
        deps.storage = storage_.get();
        deps.host = &host_;
        deps.listsDirectory = listsDir();
        deps.isOnline = [this] { return Future<bool>::ready(online_); };
        deps.refreshToken = [this](bool) { return token_.getIdToken(); };
        sync_ = std::make_unique<ListSyncService>(deps);
        PreferenceSyncService::Dependencies p;
        p.store = &prefs_;
        p.api = &prefApi_;
        p.accountId = [] { return Future<std::optional<std::string>>::ready(qEnvironmentVariable("TALLYHORN_TEST_UID").toStdString()); };
        p.isOnline = [this] { return Future<bool>::ready(online_); };
        prefSync_ = std::make_unique<PreferenceSyncService>(p);
    }

    Future<void> start() {
        co_await prefs_.load();
        co_await sync_->init();
        // The tests decide when syncs run.
        sync_->stopSyncTimer();
        say("ready");
    }

    void command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "save") {
            std::string id, name, marker;
            in >> id >> name >> marker;
            save(id, name, marker);
            say("saved " + id);
        } else if (verb == "burst") {
            std::string prefix, marker;
            int n = 0;
            in >> prefix >> n >> marker;
            burst(prefix, n, marker).detach();
        } else if (verb == "delete") {
            std::string id;
            in >> id;
            remove(id).detach();
        } else if (verb == "single") {
            std::string id;
            in >> id;
            single(id).detach();
        } else if (verb == "sync") {
            fullSync("synced").detach();
        } else if (verb == "folder") {
            std::string name, id;
            in >> name;
            Folder f = Folder::create(QString::fromStdString(name));
            while (in >> id) f.addArmyListId(QString::fromStdString(id));
            host_.folders.push_back(f);
            host_.save();
            sync_->triggerFolderSync();
            say("ok");
        } else if (verb == "unfolder") {
            std::string name;
            in >> name;
            unfolder(QString::fromStdString(name)).detach();
        } else if (verb == "pref") {
            std::string key, value;
            in >> key;
            std::getline(in >> std::ws, value);
            setPref(key, Json::parse(value)).detach();
        } else if (verb == "prefsync") {
            prefSyncNow().detach();
        } else if (verb == "online") {
            int on = 1;
            in >> on;
            online_ = on != 0;
            say("ok");
        } else if (verb == "print") {
            print();
        } else if (verb == "quit") {
            QCoreApplication::quit();
        } else if (!verb.empty()) {
            say("error unknown command " + verb);
        }
    }

private:
    QString listsDir() const { return dataPath("army_lists"); }
    QString listPath(const std::string& id) const { return listsDir() + "/" + QString::fromStdString(id) + ".xml"; }

    void save(const std::string& id, const std::string& name, const std::string& marker) {
        const bool isNew = !QFile::exists(listPath(id));
        writeStringAtomic(listPath(id), roster(id, name, marker));
        sync_->markListModified(id, Clock::system().now(), isNew).detach();
    }

    Future<void> burst(std::string prefix, int n, std::string marker) {
        for (int i = 0; i < n; ++i) save(prefix + std::to_string(i), prefix + std::to_string(i), marker);
        try {
            co_await sync_->syncAll(true, false);
        } catch (const std::exception& e) {
            std::cerr << "burst sync failed: " << e.what() << std::endl;
        }
        say("burst " + std::to_string(n));
    }

    Future<void> remove(std::string id) {
        co_await sync_->markListDeleted(id);
        QFile::remove(listPath(id));
        say("deleted " + id);
    }

    Future<void> single(std::string id) {
        const SyncResult result = co_await sync_->syncSingleListOnly(id);
        say("single " + syncResultText(result));
    }

    Future<void> fullSync(std::string answer) {
        try {
            co_await sync_->syncAll(true, false);
        } catch (const std::exception& e) {
            std::cerr << "sync failed: " << e.what() << std::endl;
            answer = "sync-failed";
        }
        say(answer);
    }

    Future<void> unfolder(QString name) {
        for (auto it = host_.folders.begin(); it != host_.folders.end(); ++it) {
            if (it->name != name) continue;
            const QString id = it->id;
            co_await sync_->handleFolderDeletion(id);
            host_.folders.erase(it);
            host_.save();
            sync_->triggerFolderSync();
            break;
        }
        say("ok");
    }

    Future<void> setPref(std::string key, Json value) {
        co_await prefs_.setEntry(Prefs::mathhammerTargets, key, value);
        say("ok");
    }

    Future<void> prefSyncNow() {
        co_await prefSync_->sync();
        say("prefsynced");
    }

    void print() {
        nlohmann::ordered_json j;
        j["lists"] = nlohmann::ordered_json::object();
        for (const QString& file : QDir(listsDir()).entryList(QDir::Files, QDir::Name)) {
            QFile f(listsDir() + "/" + file);
            if (!f.open(QIODevice::ReadOnly)) continue;
            j["lists"][file.toStdString()] = f.readAll().toStdString();
        }
        j["folders"] = nlohmann::ordered_json::array();
        for (const auto& f : host_.folders)
            if (f.id != Folder::allFolderId && !f.isDeletionMarker()) j["folders"].push_back(f.name.toStdString());
        j["prefs"] = nlohmann::ordered_json::object();
        for (const auto& [key, value] : prefs_.entriesOf(Prefs::mathhammerTargets)) j["prefs"][key] = nlohmann::ordered_json::parse(value.dump());
        j["dirty"] = sync_->listsDirty();
        say("state " + j.dump());
    }

    EnvToken token_;
    PeerHost host_;
    std::shared_ptr<SecureStorageService> storage_;
    ListSyncApiService api_;
    PreferenceApiService prefApi_;
    PreferenceStore prefs_;
    std::unique_ptr<ListSyncService> sync_;
    std::unique_ptr<PreferenceSyncService> prefSync_;
    bool online_ = true;
};

}  // namespace
}  // namespace tallyhorn

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tallyhorn::test::routeLogToStderr();
    // TALLYHORN_DATA_DIR moves the data directory, as in the program.
    tallyhorn::AppDataDirectory::shared().installPlatformResolver();
    tallyhorn::Peer peer;
    tallyhorn::test::PeerCommandReader commands([&](const std::string& line) { peer.command(line); });
    const tallyhorn::Future<void> started = peer.start();
    // Commands wait for the start: the stored state must be read before anything changes it.
    started.onFinished([&] { commands.open(); });
    return app.exec();
}
