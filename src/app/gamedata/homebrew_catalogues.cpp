#include "app/gamedata/homebrew_catalogues.h"

#include <QtCore/QDir>

namespace tallyhorn {

bool HomebrewCatalogues::isHomebrewPath(const QString& path) {
    // Both separators count, so a path written on either platform is recognised.
    QString normalised = QDir::fromNativeSeparators(path);
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = normalised.split('/', Qt::SkipEmptyParts);
    return parts.contains(QStringLiteral("homebrew"));
}

}  // namespace tallyhorn
