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
};

// Reads the file's text. Throws std::exception when it is not JSON or not an object; members of
// another shape inside it are skipped.
PreferenceFile readPreferenceFile(const std::string& text);

}  // namespace tallyhorn
