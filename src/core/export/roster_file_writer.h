#pragma once

#include <string>

namespace tallyhorn {

class ArmyList;

// The roster file that other list builders read (".ros", zipped as ".rosz"): the data format's
// roster namespace and element names, costs as those builders sum them (see RosterCosts), the
// roster's totals, and the game system and catalogues named by the ids of their files. The
// saved list file is another format (ArmyListParser) and does not change with this one.
class RosterFileWriter {
public:
    // The game-system file the list was built against; empty fields fall back to the list's own.
    struct GameSystemFile {
        std::string id;
        std::string name;
        std::string revision;
    };

    // The document of a list (already the export copy: this reads it as it is).
    static std::string generateXml(const ArmyList& list, const GameSystemFile& gameSystem = {});
};

}  // namespace tallyhorn
