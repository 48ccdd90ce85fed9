#pragma once

#include <QtCore/QString>

#include <string_view>

namespace tallyhorn {

// The name a player knows a game system by ("Warhammer 40,000 10th Edition", "Horus Heresy"),
// for an installed system's folder or id ("wh40k-10e_main"), which is never shown as such.
QString gameSystemTitle(std::string_view systemId);
inline QString gameSystemTitle(const QString& systemId) { return gameSystemTitle(std::string_view(systemId.toStdString())); }

}  // namespace tallyhorn
