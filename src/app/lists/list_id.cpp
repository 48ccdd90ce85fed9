/*
 * Checks an id byte by byte and builds a path only from one that passes, so "../x" gives no path.
 */
#include "app/lists/list_id.h"

namespace tallyhorn {

bool ListId::isValid(std::string_view id) {
    if (id.empty() || id.size() > static_cast<std::size_t>(maxLength)) return false;
    for (const char c : id) {
        // Plain ASCII ranges ignore the locale; both UTF-8 bytes of "é" fail.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The temporary string lives until the call returns, so the view stays valid.
bool ListId::isValid(const QString& id) { return isValid(std::string_view(id.toStdString())); }

std::optional<QString> ListId::filePath(const QString& directory, std::string_view id) {
    if (!isValid(id)) return std::nullopt;
    return directory + "/" + QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())) + ".xml";
}

}  // namespace tallyhorn
