/*
 * Turns the text of a mirror link into a checked repository and branch pair, or into nothing.
 */
#include "app/gamedata/r2_sentinel.h"

#include "app/gamedata/repository_names.h"
#include "app/util/qt_text.h"

namespace tallyhorn {

std::optional<R2Sentinel> R2Sentinel::tryParse(const std::string& text) {
    const QString trimmed = toQString(text).trimmed();
    if (!trimmed.startsWith(QStringLiteral("r2:"))) return std::nullopt;
    const QString rest = trimmed.mid(3);
    if (rest.isEmpty()) return std::nullopt;
    // Only the first colon splits: "r2:abc" gives abc and main, "r2:abc:" has an empty branch and
    // is refused, and in "r2:abc:x:y" the branch pattern rejects "x:y".
    const auto colon = rest.indexOf(':');
    const QString repo = colon < 0 ? rest : rest.left(colon);
    const QString branch = colon < 0 ? QStringLiteral("main") : rest.mid(colon + 1);
    if (repo.isEmpty() || branch.isEmpty()) return std::nullopt;
    if (!RepositoryNames::isValidRepository(repo) || !RepositoryNames::isValidBranch(branch)) return std::nullopt;
    return R2Sentinel{repo.toStdString(), branch.toStdString()};
}

}  // namespace tallyhorn
