#pragma once

#include <QtCore/QString>

namespace tallyhorn {

// "1 unit", "0 units", "3 units": a count with its noun in the number it takes.
inline QString countOf(long long count, const QString& one, const QString& many) {
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

}  // namespace tallyhorn
