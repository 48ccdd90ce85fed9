#pragma once

#include <QtCore/QString>

#include <map>
#include <optional>
#include <string>

namespace tallyhorn {

// Which account each saved list on this device belongs to: the one it was made under or synced
// with. It lives beside the lists, not in the sync record that a sign-out clears, so that the
// sync of the next account to sign in can leave the lists of the one before alone. Lists made
// while nobody was signed in belong to no account until one syncs them.
class ListAccounts {
public:
    explicit ListAccounts(QString file = {});

    // The name under which an account's lists are recorded: a digest of its user id, so that the
    // file names no account.
    static std::string keyOf(const std::string& uid);

    // Reads the file; a missing or unreadable one reads as empty (logged).
    void load();
    std::optional<std::string> ownerOf(const std::string& listId) const;
    // The list belongs to `key` from now on, unless it already belongs to an account.
    void claim(const std::string& listId, const std::string& key);
    void forget(const std::string& listId);
    // Writes the file atomically when something changed; a failure is logged and tried again
    // at the next save.
    void save();

private:
    QString file_;
    std::map<std::string, std::string> owners_;
    bool changed_ = false;
};

}  // namespace tallyhorn
