#pragma once

#include "app/util/future.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The public-profile calls the repair of a username needs: the public profile client answers
// them (registered with it at start-up); without one the repair leaves the name alone.
class UsernameDirectory {
public:
    virtual ~UsernameDirectory() = default;
    // Whether nobody holds the name.
    virtual Future<bool> checkUsername(std::string candidate) = 0;
    virtual Future<void> updateUsername(std::string candidate) = 0;
};

// Repairs a username the server holds with blanks in it (an older client let them through):
// blanks become "_" and a free variant is taken ("Iron_Wolf", else "Iron_Wolf_1" ... "_99").
class UsernameRepair {
public:
    struct Services {
        UsernameDirectory* directory = nullptr;
        // Writes the name into the user's cloud document; its failure is only logged.
        std::function<Future<void>(std::string)> updateDocument;
        // Tells the user of the new name (the screen is still shown).
        std::function<void(const std::string&)> announce;
    };

    // The names to offer, in order, or nothing when the name with "_" for blanks is still no
    // valid username (3 to 30 of letters, digits, "_", "." and "-").
    static std::optional<std::vector<std::string>> candidates(const std::string& name);

    // The repaired name, or nothing when no repair was made (every failure is logged).
    static Future<std::optional<std::string>> fix(std::string name, Services services);
};

}  // namespace tallyhorn
