#pragma once

#include <string>

#include "app/overlay/overlay_model.h"

namespace tallyhorn {

// The overlay's HTML pages, filled from the templates bundled with the program: the combined
// page of both lists and the section pages of one part of one side.
class OverlayPages {
public:
    // The web-font service the page heads link (TALLYHORN_OVERLAY_FONT_BASE overrides it; the
    // font files are then fetched from the same address).
    static std::string fontBase();
    static std::string fontFilesBase();

    // The root rule of style variables and the two panel rules. A colour or font family that
    // could end its declaration (angle brackets, quotes, ";", braces, a backslash) is left out
    // and the default stands in its place.
    static std::string cssVariables(const OverlaySettings& settings);
    static std::string combinedPage(const OverlaySettings& settings, int port, const std::string& logoVersion);
    static std::string sectionPage(const OverlaySettings& settings, int port, const std::string& logoVersion,
                                   const std::string& section, const std::string& side);

    // Width and height of a section page in pixels at the settings' scale.
    struct Size {
        int width = 0;
        int height = 0;
    };
    static Size sectionSize(const std::string& section, const OverlaySettings& settings);
    // A double as the overlay writes it: the shortest form that reads back, with a fraction.
    static std::string number(double value);
    static bool isSafeStyleValue(const std::string& value);
};

}  // namespace tallyhorn
