/*
 * Registers the fonts found in the resources with Qt and makes Roboto the application font when
 * the font database has it. install() drives this and needs the application object to exist
 * already. It leaves its results in function-local statics, which the getters only read, so before
 * the first install() the family and licence lists are empty.
 */
#include "ui/theme/app_fonts.h"

#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QResource>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>

namespace tallyhorn {
namespace {
const QString kLicencePath = QStringLiteral(":/fonts/ChakraPetch-OFL.txt");

bool& hasChakra() {
    static bool available = false;
    return available;
}

QStringList& registeredFamilies() {
    static QStringList families;
    return families;
}

std::vector<LicenceEntry>& licenceRegistry() {
    static std::vector<LicenceEntry> entries;
    return entries;
}

// A font stored uncompressed is read in place, where the program is mapped: only the pages the
// font engine reads are resident, and none is copied to the heap. Otherwise it is read into memory.
int addBundledFont(const QString& path) {
    const QResource resource(path);
    // fromRawData makes no copy, so the resource's bytes must stay in place as long as the font is
    // in use.
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), static_cast<qsizetype>(resource.size())));
    return QFontDatabase::addApplicationFont(path);
}

// Adding the same file twice would register duplicate faces, so the resources are read once.
void registerBundledFonts() {
    static bool done = false;
    if (done) return;
    // Set before the loading, so a font that fails is not tried again by a later install().
    done = true;
    const QDir bundled(QStringLiteral(":/fonts"));
    const QStringList filters{QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff")};
    for (const QString& name : bundled.entryList(filters, QDir::Files)) {
        const int id = addBundledFont(bundled.filePath(name));
        if (id < 0) {
            Log::warning("Could not load the bundled font " + name.toStdString());
            continue;
        }
        // Several files can carry one family, such as its weights; the check lists the name once.
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            if (!registeredFamilies().contains(family)) registeredFamilies().append(family);
    }
    if (QFile::exists(kLicencePath))
        licenceRegistry().push_back({QStringLiteral("Chakra Petch"), [] { return AppFonts::chakraPetchLicence(); }});
}
}  // namespace

void AppFonts::install() {
    registerBundledFonts();
    // Read after the registration, so bundled and installed families are both found.
    const QStringList families = QFontDatabase::families();
    hasChakra() = families.contains(QStringLiteral("Chakra Petch"));
    if (families.contains(QStringLiteral("Roboto"))) {
        QFont font(QStringLiteral("Roboto"));
        // pixelSize() is -1 for a font sized in points: that gives 14, and a later install() finds
        // 14 and keeps it.
        font.setPixelSize(QApplication::font().pixelSize() > 0 ? QApplication::font().pixelSize() : 14);
        QApplication::setFont(font);
    } else {
        Log::info("Roboto is not available; using the system font");
    }
}

// Answers as of the last install(); both results are string literals, so the caller frees nothing.
const char* AppFonts::headingFamily() { return hasChakra() ? "Chakra Petch" : ""; }

QStringList AppFonts::bundledFamilies() { return registeredFamilies(); }

const std::vector<LicenceEntry>& AppFonts::licences() { return licenceRegistry(); }

QString AppFonts::chakraPetchLicence() {
    QFile file(kLicencePath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace tallyhorn
