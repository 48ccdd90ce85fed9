#pragma once

#include <QtGui/QColor>

namespace tallyhorn {

// Roles beside AppTheme's, made from the active palette: text on an accent fill (selected chips,
// the deployed chip) and on the category cards' points badges.
QColor onAccentText();
QColor pointsBadgeText();

}  // namespace tallyhorn
