#include "app/gamedata/homebrew_catalogues.h"

#include <QtCore/QDir>

namespace tallyhorn {

bool HomebrewCatalogues::isHomebrewPath(const QString& path) {
    const QStringList parts = QDir::fromNativeSeparators(path).split('/', Qt::SkipEmptyParts);
    return parts.contains(QStringLiteral("homebrew"));
}

}  // namespace tallyhorn
