#pragma once

#include <QtCore/QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

class FileOps;

// The small text values that several screens share by name (the list view's markers and usage
// counts, the stored opponent, the game in progress). Each key is its own value: a write touches
// no other key, so a failed write can cost at most the one value, and the old one stays.
// Calls are synchronous and thread-safe; the values are small.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    // The text stored under `key`, or nothing. A value that cannot be read is logged and
    // counts as missing.
    virtual std::optional<std::string> getString(std::string_view key) const = 0;
    // Stores `value` under `key`. Throws std::invalid_argument for an empty key and the
    // write's error when it fails (the old value then stays).
    virtual void setString(std::string_view key, std::string_view value) = 0;
    // Removes the key; a missing key is no error. Throws when the removal fails.
    virtual void remove(std::string_view key) = 0;
    // Every stored key, in ascending order.
    virtual std::vector<std::string> keys() const = 0;

    bool contains(std::string_view key) const { return getString(key).has_value(); }
    // The file that holds `key`, so that an unreadable value can be kept beside it; empty for a
    // store that keeps no files.
    virtual QString filePathOf(std::string_view key) const {
        (void)key;
        return {};
    }

    // The store of a directory: one file per key, its name the key encoded so that no key can
    // name another path; written through the atomic write (`fileOps` lets tests fail a step).
    static std::unique_ptr<KeyValueStore> inDirectory(QString directory, FileOps* fileOps = nullptr);
    // A store that keeps its values in memory only (tests, and the fallback without a data
    // directory).
    static std::unique_ptr<KeyValueStore> memory();

    // The registered store. Without one the store of the application-data directory is made,
    // registered and logged (in memory, logged, when no directory is set).
    static KeyValueStore& to();
    // "key_value" in the application-data directory.
    static QString defaultDirectory();

    // The file name of a key: letters, digits, "_" and "-" stay, every other byte of its UTF-8
    // becomes "%" and two upper-case hexadecimal digits; ".txt" follows. Throws
    // std::invalid_argument for an empty key.
    static QString fileNameOf(std::string_view key);
    // The key of such a file name, or nothing for a name this store did not write.
    static std::optional<std::string> keyOfFileName(const QString& fileName);
};

}  // namespace tallyhorn
