#pragma once

#include <QtCore/QString>

#include <optional>
#include <string_view>

namespace tallyhorn {

// A list id names the list's file, so it is only ever joined into a path after this test:
// letters, digits, "-" and "_", 1 to 128 characters. Ids from roster files, sync or settings
// that fail it are refused.
struct ListId {
    static constexpr int maxLength = 128;

    static bool isValid(std::string_view id);
    static bool isValid(const QString& id);
    // "<directory>/<id>.xml", or nothing for an id that fails the test.
    static std::optional<QString> filePath(const QString& directory, std::string_view id);
};

}  // namespace tallyhorn
