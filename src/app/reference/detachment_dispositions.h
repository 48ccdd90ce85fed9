#pragma once

#include "app/util/future.h"

#include <string>
#include <vector>

namespace tallyhorn {

class RulesHost;

// For which list the dispositions are asked: its game system picks the edition whose reference
// answers, and its game data answers where the reference names none.
struct DispositionQuery {
    std::string gameSystemId;       // the list's; empty: the active game's edition
    RulesHost* gameData = nullptr;  // the state the list is built in; null: only the reference answers
};

// What the disposition rules of 11th-edition lists ask of the reference data: the dispositions
// each detachment allows. This base answers through the core detachment functions with the
// reference provider of the list's edition, so homebrew detachments are honoured the same way
// everywhere; where the reference names none or cannot be read, the list's game data answers.
class DetachmentDispositions {
public:
    virtual ~DetachmentDispositions() = default;

    // The dispositions the detachment allows, in the reference data's order; empty for an empty
    // name or an unknown detachment. Fails when the reference data cannot be read and the game
    // data names none either; the error then says why (for example that the edition's reference
    // has not been downloaded).
    virtual Future<std::vector<std::string>> dispositionsForDetachment(std::string detachmentName, DispositionQuery query);
    Future<std::vector<std::string>> dispositionsForDetachment(std::string detachmentName) {
        return dispositionsForDetachment(std::move(detachmentName), DispositionQuery{});
    }
};

}  // namespace tallyhorn
