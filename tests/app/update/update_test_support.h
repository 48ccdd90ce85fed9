/*
 * Gives the update tests a throwaway installation and a local release server, and makes the
 * updater use them. The constructor redirects the environment variables and the hooks of the
 * shared UpdatePlatform to the world, the updater calls those hooks, and the tests read what they
 * recorded. Hooks and variables belong to the whole process, so only one world may exist at a
 * time. The destructor puts them back.
 */
#pragma once

#include "app/settings/key_value_store.h"
#include "app/update/update_platform.h"
#include "support/servers/github_stand_in.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::test {

// A program folder of its own with a running "tallyhorn" build of version 1.2.3, the release
// host on the GitHub stand-in, and the platform's launch, exit, waits and install note watched
// instead of done.
class UpdateWorld {
public:
    struct Launch {
        QString program;
        QString folder;
    };

    // The hooks capture this object and read its members when called. A test can therefore change
    // `version` or `environment` after construction, but the object must stay where it was built.
    UpdateWorld() : notes_(KeyValueStore::memory()) {
        stand.installEnvironment();
        GitHubReleaseRoutes::installEnvironment(stand.baseUrl());
        QDir().mkpath(programFolder());
        writeFile(programFolder() + "/tallyhorn", "old build");
        UpdatePlatform& platform = UpdatePlatform::shared();
        platform.executablePath = [this] { return programFolder() + "/tallyhorn"; };
        platform.applicationVersion = [this] { return version; };
        // Returning true reports a successful start, so the updater goes on to its exit step.
        platform.launchDetached = [this](const QString& program, const QString& folder) {
            launches.push_back({program, folder});
            return true;
        };
        // Unlike a real exit this returns, so the updater's code runs on past the call.
        platform.exitProcess = [this](int code) { exitCodes.push_back(code); };
        platform.pause = [this](std::chrono::milliseconds wait) { waits.push_back(static_cast<int>(wait.count())); };
        platform.environment = [this] { return environment; };
        // The platform gets a plain pointer, and the world keeps ownership of the store.
        platform.installNotes = notes_.get();
        environment["XDG_DATA_HOME"] = (root() + "/data").toStdString();
    }
    // The reset runs before the members are destroyed, so the platform lets go of the hooks and
    // the notes pointer while they are still valid.
    ~UpdateWorld() {
        UpdatePlatform::reset();
        qunsetenv("TALLYHORN_RELEASE_DOWNLOAD_BASE");
        GitHubStandIn::clearEnvironment();
    }

    QString root() const { return dir_.path(); }
    QString programFolder() const { return root() + "/program"; }
    // Has to agree with what the updater derives from the XDG_DATA_HOME set in the constructor.
    QString relocationTarget() const { return root() + "/data/programs/Tallyhorn"; }
    KeyValueStore& notes() { return *notes_; }

    // Serves `files` (name -> content) zipped as the release of `release`, with its true digest.
    void publish(const QString& release, const std::vector<std::pair<std::string, QByteArray>>& files) {
        stand.releases().setRelease("tallyhorn", release, UpdatePlatform::packagePlatform(), GitHubReleaseRoutes::makeZip(files));
    }
    void setLatestVersionText(const QByteArray& text) {
        stand.setRawFile("tallyhorn/Tallyhorn-Releases/main/latest-version.txt", text, "");
    }

    static void writeFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write " + path.toStdString());
        file.write(content);
    }
    // Nothing is returned for a file that cannot be opened, which keeps it apart from an empty
    // one.
    static std::optional<QByteArray> readFile(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }
    // Every file below `folder`, relative, with its content.
    static std::map<QString, QByteArray> filesBelow(const QString& folder) {
        std::map<QString, QByteArray> files;
        // The directory iterator would throw on a missing folder. Here it counts as having no
        // files.
        if (!QFileInfo(folder).isDir()) return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.toStdString())) {
            // Folders are skipped, so empty ones do not show in the map. Files in hidden folders
            // do, with keys such as ".th-update/app/tallyhorn".
            if (!entry.is_regular_file()) continue;
            const QString path = QString::fromStdString(entry.path().string());
            files[QDir(folder).relativeFilePath(path)] = *readFile(path);
        }
        return files;
    }

    GitHubStandIn stand;
    QString version = QStringLiteral("1.2.3");
    std::map<std::string, std::string> environment;
    std::vector<Launch> launches;
    std::vector<int> exitCodes;
    std::vector<int> waits;

private:
    QTemporaryDir dir_;
    std::unique_ptr<KeyValueStore> notes_;
};

}  // namespace tallyhorn::test
