#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

class ArmyList;
class RulesHost;

// The roster as the YellowScribe upload service reads it, made from the text of the saved
// roster file. Everything acts on a parsed copy; the saved list is never touched.
class YellowScribeRoster {
public:
    // The display categories of a list, in order (the controller's answer).
    using CategoryNames = std::function<std::vector<std::string>(const ArmyList&)>;

    // Marker removal, export copy, Crusade filter, per-force flattening, display order, stack
    // splitting, profiles as abilities, then the game-system id that the service knows. The export
    // copy is made in the given rules state (the loaded game data of the list); without one the
    // list goes as it was saved.
    static std::string prepare(std::string_view savedXml, const CategoryNames& categories, RulesHost* host);

    // Every "**" and "^^" removed (the words they wrap stay).
    static std::string stripMarkers(std::string_view xml);
    // The service's id of the edition of a game-system id ("wh40k-11e_main" -> the 11th
    // edition's) with the edition's short code, or nothing for other systems.
    struct ServiceSystem {
        std::string id;
        std::string shortCode;
    };
    static std::optional<ServiceSystem> serviceSystemFor(std::string_view gameSystemId);
    // The first gameSystemId="..." attribute with the new value; the text unchanged without one.
    static std::string rewriteGameSystemId(std::string_view xml, std::string_view newId);
    // The text with each of \ / : * ? " < > | and then every blank replaced by "_".
    static std::string sanitizeFilename(std::string_view name);
    // The code of a 200 answer; throws std::runtime_error with the service's "err", the
    // decoder's error, or "Failed to upload roster: " + body for any other status.
    static std::string codeFromAnswer(int status, std::string_view body);
};

}  // namespace tallyhorn
