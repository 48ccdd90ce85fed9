/*
 * Turns bundled templates into finished overlay pages by putting values in place of fixed
 * placeholder words. The templates are read and joined with their style and scripts on first use
 * and then kept; a page request works on a copy. fillCommon puts in the settings, the port, the
 * logo version and the font addresses, and sectionPage adds the request's own values last, in a
 * single pass. Values are encoded for the place they land in: HTML text, a script string or a
 * style declaration.
 */
#include "app/overlay/overlay_pages.h"

#include <QtCore/QFile>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/log.h"

namespace tallyhorn {
namespace {

// The search goes on behind the inserted text, so a value that contains its own key cannot loop:
// "a" to "aa" turns "a" into "aa" and stops. An empty key would be found at every position, hence
// the early return.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// Replaces each key at every occurrence in one pass, so that no inserted value is searched again.
std::string replaceOnce(const std::string& text, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t best = std::string::npos;
        const std::pair<std::string, std::string>* chosen = nullptr;
        // Finds the earliest match of any key from `at` on. A key that is not found gives npos,
        // which is not below `best`, and on a tie the pair listed first wins. Keys must not be
        // empty, or `at` would stop moving.
        for (const auto& pair : pairs) {
            const std::size_t found = text.find(pair.first, at);
            if (found < best) {
                best = found;
                chosen = &pair;
            }
        }
        if (!chosen) {
            out.append(text, at, std::string::npos);
            break;
        }
        // With A to B and B to c, "xAyB" becomes "xByc": the B put in for A is already in `out`,
        // and the search goes on in `text` behind the A.
        out.append(text, at, best - at);
        out += chosen->second;
        at = best + chosen->first.size();
    }
    return out;
}

std::string resource(const char* name) {
    QFile file(QStringLiteral(":/overlay/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing resource gives an empty text, so the page is still built, without that piece.
        // The two templates below keep that result until the program ends.
        Log::error(std::string("Overlay: missing page resource ") + name);
        return {};
    }
    return file.readAll().toStdString();
}

// The templates with their shared style and script put in; read once.
const std::string& combinedTemplate() {
    // A static local is set up once, even when two threads arrive together. fillCommon takes its
    // page by value, so the kept text stays unfilled.
    static const std::string page = [] {
        std::string t = resource("overlay_combined.html");
        replaceAll(t, "STYLE_PLACEHOLDER", resource("overlay_style.css"));
        // The line break keeps a last line of the shared script that has no ending of its own from
        // running into the page's script.
        replaceAll(t, "COMBINED_SCRIPT_PLACEHOLDER", resource("overlay_common.js") + "\n" + resource("overlay_combined.js"));
        return t;
    }();
    return page;
}

const std::string& sectionTemplate() {
    static const std::string page = [] {
        std::string t = resource("overlay_section.html");
        replaceAll(t, "STYLE_PLACEHOLDER", resource("overlay_style.css"));
        // The scripts go in at this step so that placeholders inside them are filled later along
        // with those of the template.
        replaceAll(t, "SECTION_SCRIPT_BODY_PLACEHOLDER", resource("overlay_common.js") + "\n" + resource("overlay_section.js"));
        return t;
    }();
    return page;
}

std::string escapeHtml(const std::string& text) {
    std::string out;
    // Going through the input once keeps the "&" of an inserted entity from being escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The content of a single-quoted script string: nothing in it can end the string or the script.
std::string escapeScriptString(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            // The HTML parser looks for the script's end tag without regard to script strings, so
            // angle brackets are written as codes it does not recognise.
            case '<': out += "\\x3C"; break;
            case '>': out += "\\x3E"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '&': out += "\\x26"; break;
            default: out += c;
        }
    }
    // Line and paragraph separators end a script line in older engines.
    replaceAll(out, "\xE2\x80\xA8", "\\u2028");
    // Both separators are replaced after the loop, which would double the backslash of their
    // escapes.
    replaceAll(out, "\xE2\x80\xA9", "\\u2029");
    return out;
}

std::string styleValue(const std::string& stored, const std::string& fallback, const char* what) {
    // A refused value is dropped whole, not stripped of the characters that failed. An empty one
    // has none of them, so it is returned as stored.
    if (OverlayPages::isSafeStyleValue(stored)) return stored;
    Log::warning(std::string("Overlay: the stored ") + what + " cannot stand in a style block; the default is used");
    return fallback;
}

std::string fillCommon(std::string page, const OverlaySettings& settings, int port, const std::string& logoVersion) {
    replaceAll(page, "CSS_VARIABLES_PLACEHOLDER", OverlayPages::cssVariables(settings));
    replaceAll(page, "PORT_PLACEHOLDER", std::to_string(port));
    // The version is empty before the first start and after a stop; the page then carries "1".
    replaceAll(page, "LOGO_VERSION_PLACEHOLDER", logoVersion.empty() ? std::string("1") : logoVersion);
    // The font address can come from the environment, so it is escaped like other text.
    replaceAll(page, "FONT_BASE_PLACEHOLDER", escapeHtml(OverlayPages::fontBase()));
    replaceAll(page, "FONT_FILES_PLACEHOLDER", escapeHtml(OverlayPages::fontFilesBase()));
    return page;
}

}  // namespace

std::string OverlayPages::fontBase() {
    // A variable that is set but empty counts as not set.
    if (const char* base = std::getenv("TALLYHORN_OVERLAY_FONT_BASE"); base && *base) {
        std::string b = base;
        while (!b.empty() && b.back() == '/') b.pop_back();
        return b;
    }
    return "https://fonts.googleapis.com";
}

std::string OverlayPages::fontFilesBase() {
    // The override holds for both addresses, and fontBase has already taken off its ending
    // slashes.
    if (const char* base = std::getenv("TALLYHORN_OVERLAY_FONT_BASE"); base && *base) return fontBase();
    return "https://fonts.gstatic.com";
}

// The JSON writer uses a point as the decimal sign in any locale, as CSS needs: 28 gives "28.0".
// The value must be finite, since JSON has no number for the others and "null" would be written.
std::string OverlayPages::number(double value) { return nlohmann::json(value).dump(); }

// Looks at single characters, not at whether the value is a real colour or font. Round brackets,
// commas and "#" pass, so "rgba(0, 0, 0, 0.5)" is accepted.
bool OverlayPages::isSafeStyleValue(const std::string& value) {
    for (char c : value) {
        if (c == '<' || c == '>' || c == '"' || c == '\'' || c == ';' || c == '{' || c == '}' || c == '\\' || c == '\n' ||
            c == '\r')
            return false;
    }
    return true;
}

std::string OverlayPages::cssVariables(const OverlaySettings& settings) {
    const OverlaySettings defaults;
    const double s = settings.scaleFactor();
    const double b = settings.baseFontSize;
    // Font sizes grow with both the base size and the scale, spacing and corner radii with the
    // scale alone. With base 1 and scale 1.5 the title font is 28 * 1.5 = 42 px and the "md"
    // spacing 8 * 1.5 = 12 px.
    const double m = b * s;
    const std::string family = styleValue(settings.fontFamily, defaults.fontFamily, "font family");
    std::string out = ":root {\n";
    auto line = [&out](const std::string& name, const std::string& value) { out += "  --" + name + ": " + value + ";\n"; };
    auto px = [](double v) { return number(v) + "px"; };
    // The family stands inside single quotes, one reason why isSafeStyleValue refuses a quote.
    line("font-family", "'" + family + "', -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif");
    line("font-size-base", number(b));
    line("scale-factor", number(s));
    static const std::vector<std::pair<const char*, double>> fonts = {
        {"title", 28}, {"detachment", 22}, {"section", 20}, {"unit", 20}, {"unit-expanded", 22},
        {"stratagem", 16}, {"stratagem-detail", 15}, {"rule", 16}, {"rule-detail", 15}, {"profile-title", 18},
        {"profile-content", 14}, {"notes", 18}, {"counter", 14}, {"sub-selection", 11}, {"used-item", 13},
        {"weapon-status", 14}, {"weapon-status-expanded", 15}, {"skull-icon", 16}, {"killed-section-title", 18},
        {"profile-type-header", 20}, {"profile-item", 14}, {"chip", 11}, {"keyword-tag", 11}};
    for (const auto& [name, size] : fonts) line(std::string("font-size-") + name, px(size * m));
    static const std::vector<std::pair<const char*, double>> spacing = {
        {"xs", 2}, {"sm", 4}, {"md", 8}, {"lg", 12}, {"xl", 20}, {"xxl", 40}};
    for (const auto& [name, size] : spacing) line(std::string("spacing-") + name, px(size * s));
    static const std::vector<std::pair<const char*, double>> radii = {{"sm", 3}, {"md", 4}, {"lg", 6}, {"xl", 8}};
    for (const auto& [name, size] : radii) line(std::string("border-radius-") + name, px(size * s));
    out += "}\n";
    // Both rules set the same two variable names, so a panel gets its colours from its class
    // alone; sectionPage picks that class by side.
    out += ".player-list {\n";
    line("bg-color", styleValue(settings.player1BackgroundColor, defaults.player1BackgroundColor, "player 1 background colour"));
    line("text-color", styleValue(settings.player1TextColor, defaults.player1TextColor, "player 1 text colour"));
    out += "}\n.opponent-list {\n";
    line("bg-color", styleValue(settings.player2BackgroundColor, defaults.player2BackgroundColor, "player 2 background colour"));
    line("text-color", styleValue(settings.player2TextColor, defaults.player2TextColor, "player 2 text colour"));
    out += "}";
    return out;
}

OverlayPages::Size OverlayPages::sectionSize(const std::string& section, const OverlaySettings& settings) {
    // A section other than "title" and "units" gets 800 x 600; "units" changes the height alone.
    // At scale 1.25 the title page is 750 x 225.
    int w = 800;
    int h = 600;
    if (section == "title") {
        w = 600;
        h = 180;
    } else if (section == "units") {
        h = 960;
    }
    const double s = settings.scaleFactor();
    return {static_cast<int>(std::lround(w * s)), static_cast<int>(std::lround(h * s))};
}

std::string OverlayPages::combinedPage(const OverlaySettings& settings, int port, const std::string& logoVersion) {
    return fillCommon(combinedTemplate(), settings, port, logoVersion);
}

std::string OverlayPages::sectionPage(const OverlaySettings& settings, int port, const std::string& logoVersion,
                                      const std::string& section, const std::string& side) {
    // A side other than these two names, an empty one included, is shown as the opponent's.
    const bool player = side == "player" || side == "player1";
    const Size size = sectionSize(section, settings);
    // The fixed placeholders first, so that nothing a request brings can name one of them.
    std::string page = fillCommon(sectionTemplate(), settings, port, logoVersion);
    // The section name goes in twice, encoded once for a script string and once for HTML. Because
    // of the single pass, a section called "SIDE_SCRIPT_PLACEHOLDER" stays plain text.
    return replaceOnce(page, {{"PAGE_WIDTH_PLACEHOLDER", std::to_string(size.width)},
                              {"PAGE_HEIGHT_PLACEHOLDER", std::to_string(size.height)},
                              {"PANEL_CLASS_PLACEHOLDER", player ? "player-list" : "opponent-list"},
                              {"PANEL_ID_PLACEHOLDER", player ? "playerPanel" : "opponentPanel"},
                              {"SECTION_SCRIPT_PLACEHOLDER", escapeScriptString(section)},
                              {"SIDE_SCRIPT_PLACEHOLDER", escapeScriptString(side)},
                              {"SECTION_HTML_PLACEHOLDER", escapeHtml(section)}});
}

}  // namespace tallyhorn
