#pragma once

#include <QtCore/QString>

#include <functional>
#include <vector>

namespace tallyhorn {

// A licence shown with the application's credits; the text is read only when asked for.
struct LicenceEntry {
    QString package;
    std::function<QString()> text;
};

// The application's fonts: Roboto for text and Chakra Petch for headings when they are bundled
// or installed; otherwise the system font.
class AppFonts {
public:
    // Registers the bundled fonts and the font licence once; later calls only re-apply the
    // application font.
    static void install();
    // The heading family ("Chakra Petch" when available, else the application font's family).
    static const char* headingFamily();
    // The families registered from the bundled resources.
    static QStringList bundledFamilies();
    // The licences of the bundled assets (the Chakra Petch OFL text when it is bundled).
    static const std::vector<LicenceEntry>& licences();
    // Text of the bundled Chakra Petch licence, empty when it is not bundled.
    static QString chakraPetchLicence();
};

}  // namespace tallyhorn
