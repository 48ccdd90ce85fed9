/*
 * Keeps a map from list id to account key and mirrors it in a JSON file. load() replaces the map
 * with what the file holds, claim() and forget() edit it and set changed_, and save() writes it
 * out when changed_ is set. load() drops unsaved edits, so it belongs before them. With an empty
 * path nothing is read or written.
 */
#include "app/sync/list_accounts.h"

#include "app/util/atomic_file.h"
#include "core/util/log.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>

#include <nlohmann/json.hpp>

namespace tallyhorn {

ListAccounts::ListAccounts(QString file) : file_(std::move(file)) {}

// An empty uid gives an empty key, which claim() ignores, so the result can be passed on
// unchecked. The prefix is part of the digest's input: changing it would leave recorded keys
// matching no account.
std::string ListAccounts::keyOf(const std::string& uid) {
    if (uid.empty()) return {};
    return QCryptographicHash::hash(QByteArray::fromStdString("tallyhorn-list-account:" + uid), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

void ListAccounts::load() {
    owners_.clear();
    changed_ = false;
    if (file_.isEmpty()) return;
    QFile file(file_);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        Log::warning("List accounts not read: " + file.errorString().toStdString());
        return;
    }
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so ends in the warning below.
    const nlohmann::json doc = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    const auto lists = doc.is_object() ? doc.find("lists") : doc.end();
    if (!doc.is_object() || lists == doc.end() || !lists->is_object()) {
        Log::warning("List accounts file is unreadable; lists count as made by no account");
        return;
    }
    for (const auto& [id, key] : lists->items())
        if (key.is_string()) owners_[id] = key.get<std::string>();
}

std::optional<std::string> ListAccounts::ownerOf(const std::string& listId) const {
    const auto it = owners_.find(listId);
    if (it == owners_.end()) return std::nullopt;
    return it->second;
}

void ListAccounts::claim(const std::string& listId, const std::string& key) {
    if (key.empty() || owners_.count(listId)) return;
    owners_[listId] = key;
    changed_ = true;
}

// The erase stands first so that || cannot skip it; an earlier unsaved change keeps the flag set.
void ListAccounts::forget(const std::string& listId) { changed_ = owners_.erase(listId) > 0 || changed_; }

void ListAccounts::save() {
    if (!changed_ || file_.isEmpty()) return;
    nlohmann::json lists = nlohmann::json::object();
    for (const auto& [id, key] : owners_) lists[id] = key;
    const nlohmann::json doc = {{"version", 1}, {"lists", lists}};
    try {
        writeStringAtomic(file_, doc.dump());
        changed_ = false;
    } catch (const std::exception& e) {
        Log::warning(std::string("List accounts not saved: ") + e.what());
    }
}

}  // namespace tallyhorn
