/*
 * Registers the bundled font files with Qt, then chooses the application font from the families Qt
 * knows. install() records whether the heading family was found in one function-local flag, which
 * headingFamily() reads, so before install() the answer is an empty string.
 */
#include "ui/shell/app_fonts.h"

#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>

namespace tallyhorn {
namespace {
bool& hasChakra() {
    static bool available = false;
    return available;
}
}  // namespace

void AppFonts::install() {
    // Fonts bundled as resources are registered first; installed families are used as they are.
    const QDir bundled(QStringLiteral(":/fonts"));
    for (const QString& name : bundled.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files))
        QFontDatabase::addApplicationFont(bundled.filePath(name));
    const QStringList families = QFontDatabase::families();
    hasChakra() = families.contains(QStringLiteral("Chakra Petch"));
    if (families.contains(QStringLiteral("Roboto"))) {
        QFont font(QStringLiteral("Roboto"));
        // pixelSize() is -1 for a font sized in points, so 14 is used then.
        font.setPixelSize(QApplication::font().pixelSize() > 0 ? QApplication::font().pixelSize() : 14);
        QApplication::setFont(font);
    } else {
        Log::info("Roboto is not available; using the system font");
    }
}

const char* AppFonts::headingFamily() { return hasChakra() ? "Chakra Petch" : ""; }

}  // namespace tallyhorn
