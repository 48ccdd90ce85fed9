#pragma once

namespace tallyhorn {

// The application's fonts: Roboto for text and Chakra Petch for headings when they are bundled
// or installed; otherwise the system font.
class AppFonts {
public:
    static void install();
    // The heading family ("Chakra Petch" when available, else the application font's family).
    static const char* headingFamily();
};

}  // namespace tallyhorn
