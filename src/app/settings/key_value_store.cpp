/*
 * Stores text values by key, either in a locked map or as one file per key in a directory. The
 * directory store keeps no index: fileNameOf encodes a key into its file name, and keyOfFileName
 * decodes the names again when the keys are listed. Callers normally go through to(), which
 * returns the registered store or else makes and registers one, falling back to memory when no
 * directory can be had.
 */
#include "app/settings/key_value_store.h"

#include "app/base/service_registry.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tallyhorn {

namespace {

constexpr const char* kSuffix = ".txt";

// Tests plain ASCII ranges, whatever the locale. "%", "." and "/" are not among them, so an escape
// can't be confused with a literal character and a key can't form a path.
bool keptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Accepts upper-case digits only, as fileNameOf writes them; a lower-case "%2f" is refused.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Guards writing and encoding. Reading or removing an empty key is no error in either store.
void requireKey(std::string_view key) {
    if (key.empty()) throw std::invalid_argument("KeyValueStore: the key is empty");
}

// One mutex covers each whole call, and values are returned as copies, so no caller holds a
// reference into the map. The map's own ordering gives keys() its ascending order.
class MemoryKeyValueStore final : public KeyValueStore {
public:
    std::optional<std::string> getString(std::string_view key) const override {
        std::lock_guard guard(mutex_);
        auto it = values_.find(std::string(key));
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void setString(std::string_view key, std::string_view value) override {
        requireKey(key);
        std::lock_guard guard(mutex_);
        values_[std::string(key)] = std::string(value);
    }
    void remove(std::string_view key) override {
        std::lock_guard guard(mutex_);
        values_.erase(std::string(key));
    }
    std::vector<std::string> keys() const override {
        std::lock_guard guard(mutex_);
        std::vector<std::string> out;
        out.reserve(values_.size());
        for (const auto& [key, value] : values_) out.push_back(key);
        return out;
    }

private:
    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

// Holds neither a lock nor cached values: each call goes to the file system. `fileOps` is kept by
// reference and must outlive the store.
class DirectoryKeyValueStore final : public KeyValueStore {
public:
    DirectoryKeyValueStore(QString directory, FileOps& fileOps) : directory_(std::move(directory)), fileOps_(fileOps) {}

    std::optional<std::string> getString(std::string_view key) const override {
        // Without this test pathOf would throw for an empty key, where a missing value is
        // expected.
        if (key.empty()) return std::nullopt;
        QFile file(pathOf(key));
        if (!file.exists()) return std::nullopt;
        if (!file.open(QIODevice::ReadOnly)) {
            Log::warning("KeyValueStore: could not read " + file.fileName().toStdString() + ": " +
                         file.errorString().toStdString());
            return std::nullopt;
        }
        return file.readAll().toStdString();
    }
    void setString(std::string_view key, std::string_view value) override {
        // pathOf throws for an empty key before anything is written.
        writeStringAtomic(pathOf(key), value, fileOps_);
    }
    void remove(std::string_view key) override {
        if (key.empty()) return;
        QFile file(pathOf(key));
        if (file.exists() && !file.remove())
            throw std::runtime_error("KeyValueStore: could not remove " + file.fileName().toStdString() + ": " +
                                     file.errorString().toStdString());
    }
    QString filePathOf(std::string_view key) const override { return key.empty() ? QString() : pathOf(key); }
    std::vector<std::string> keys() const override {
        std::vector<std::string> out;
        const QStringList names = QDir(directory_).entryList(QDir::Files, QDir::Name);
        for (const QString& name : names)
            if (auto key = keyOfFileName(name)) out.push_back(std::move(*key));
        // The names were sorted in encoded form with their suffix, which can differ from key
        // order: "a-b.txt" comes before "a.txt", yet key "a" comes before "a-b".
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    QString pathOf(std::string_view key) const { return directory_ + QLatin1Char('/') + fileNameOf(key); }

    QString directory_;
    FileOps& fileOps_;
};

std::weak_ptr<KeyValueStore>& fallbackStore() {
    static std::weak_ptr<KeyValueStore> store;
    return store;
}

}  // namespace

// Works byte by byte. For "ui/tab" the slash is 0x2F: the high half gives "2", the low half "F",
// and the result is "ui%2Ftab.txt".
QString KeyValueStore::fileNameOf(std::string_view key) {
    requireKey(key);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(key.size() + 8);
    for (char ch : key) {
        // The cast matters for bytes above 0x7F: as a negative char they would give a negative
        // index into kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            name.push_back(ch);
        } else {
            name.push_back('%');
            name.push_back(kHex[c >> 4]);
            name.push_back(kHex[c & 0xF]);
        }
    }
    name += kSuffix;
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

std::optional<std::string> KeyValueStore::keyOfFileName(const QString& fileName) {
    const std::string name = fileName.toStdString();
    const std::string_view suffix = kSuffix;
    // A bare ".txt" is refused as well, since it would decode to an empty key.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    std::string key;
    const size_t end = name.size() - suffix.size();
    // An escape cut short, as in "a%2.txt", reads the suffix's dot as its second digit; hexValue
    // gives -1 for that and the name is refused.
    for (size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (keptAsIs(c)) {
            key.push_back(name[i]);
        } else if (c == '%' && i + 2 < end + 1 && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the slash. The two digits are then skipped, and
            // the loop's own step passes the "%".
            key.push_back(static_cast<char>(hexValue(name[i + 1]) * 16 + hexValue(name[i + 2])));
            i += 2;
        } else {
            return std::nullopt;  // a temporary of the atomic write, or a stranger's file
        }
    }
    return key;
}

// A given `fileOps` is borrowed, not owned; null selects the standard one.
std::unique_ptr<KeyValueStore> KeyValueStore::inDirectory(QString directory, FileOps* fileOps) {
    return std::make_unique<DirectoryKeyValueStore>(std::move(directory), fileOps ? *fileOps : FileOps::standard());
}

std::unique_ptr<KeyValueStore> KeyValueStore::memory() { return std::make_unique<MemoryKeyValueStore>(); }

QString KeyValueStore::defaultDirectory() {
    return AppDataDirectory::shared().filePath(QStringLiteral("key_value"));
}

KeyValueStore& KeyValueStore::to() {
    if (auto* registered = ServiceRegistry::shared().find<KeyValueStore>()) return *registered;
    std::shared_ptr<KeyValueStore> store;
    // Asking for the directory can still throw with a resolver set. The handler then leaves
    // `store` empty, so the memory fallback below covers both cases.
    if (AppDataDirectory::shared().hasResolver()) {
        try {
            const QString directory = defaultDirectory();
            Log::error("KeyValueStore::to(): no key-value store is registered; registering the store of " +
                       directory.toStdString());
            store = inDirectory(directory);
        } catch (const std::exception& e) {
            Log::error(std::string("KeyValueStore::to(): the application-data directory is not available: ") + e.what());
        }
    }
    if (!store) {
        Log::error("KeyValueStore::to(): no key-value store is registered and no application-data directory is set; "
                   "values are kept in memory only");
        store = memory();
    }
    fallbackStore() = store;
    return ServiceRegistry::shared().put(std::move(store));
}

}  // namespace tallyhorn
