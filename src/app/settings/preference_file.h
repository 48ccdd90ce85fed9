#pragma once

#include "app/settings/pref_entry.h"

#include <QtCore/QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// What the preference store's file holds: the owning account and the entries in file order.
struct PreferenceFile {
    std::optional<QString> ownerUid;
    std::vector<std::pair<std::string, PrefEntry>> entries;
    // Why the text is damaged (cut short, broken in the middle), or empty when it was read whole;
    // the entries complete before the damage are read all the same.
    std::string damage;
};

// Reads the file's text. Throws std::exception when nothing of it reads as an object; members of
// another shape inside it are skipped, and a text damaged part way keeps every entry before.
PreferenceFile readPreferenceFile(const std::string& text);

}  // namespace tallyhorn
