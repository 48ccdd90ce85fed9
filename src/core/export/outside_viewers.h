#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The outside list viewers that take the list inside their link, and Auspex Array, which takes
// it through a share request of its own.
enum class OutsideViewer { gameDatacards, adeptusMinimus, daimonUnitCrunch, findMyList, war40k, armyAssist };

// What a viewer receives: the compact roster JSON, or the "detailed" text layout (with or
// without the attached units).
enum class ViewerPayloadKind { rosterJson, detailedText, detailedTextWithoutAttachments };

struct OutsideViewerInfo {
    OutsideViewer viewer;
    std::string_view name;         // as the texts name it ("Daimon (UnitCrunch)")
    std::string_view path;         // after the base address, followed directly by the payload
    ViewerPayloadKind payload;
    std::string_view settingKey;   // the setting and environment suffix of the base address
    std::string_view defaultBase;  // "https://host"
};

class OutsideViewers {
public:
    static const std::vector<OutsideViewerInfo>& all();
    static const OutsideViewerInfo& info(OutsideViewer viewer);
    // Base address + path + payload, nothing between them and no percent-encoding.
    static std::string link(std::string_view base, OutsideViewer viewer, std::string_view payload);
    // Army Assist's second try: the part after the last "/tallyhorn/" percent-encoded as one
    // URI component ("+", "/" and "=" become %2B, %2F and %3D).
    static std::string armyAssistAlternativeLink(std::string_view base, std::string_view link);
    // A URI component: every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( ) percent-encoded.
    static std::string encodeUriComponent(std::string_view text);
};

// The Auspex Array share: request, answer and the local page that redirects to a long link.
class AuspexArrayShare {
public:
    // The list's name with every " " replaced by "_", then ".json".
    static std::string fileName(std::string_view listName);
    // {"attacker": {...}, "defender": {...}}; the defender only with a name and a non-empty text.
    static std::string requestBody(std::string_view attackerJson, std::string_view attackerFile,
                                   std::string_view defenderJson = {}, std::string_view defenderFile = {});
    // The share link of an answer; throws std::runtime_error with the server's "error", "HTTP "
    // and the status, or "Missing share URL from Auspex Array.".
    static std::string shareUrlFromAnswer(int status, std::string_view body);
    // The redirect page's text; the link is a JSON string with "<" escaped, so it cannot close
    // the script element.
    static std::string redirectPage(std::string_view link);
};

}  // namespace tallyhorn
