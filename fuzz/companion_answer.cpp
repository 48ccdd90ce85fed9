// The companion game's answers and what the program keeps of them: a page of changed forces, one
// force, a force's payload (also as a force code and as a list's tie), a match, the player's
// standing and the art index. Readers give nothing or throw std::exception on a broken shape;
// what the program stores of a force, a standing or a payload reads back as itself.

#include <nlohmann/json.hpp>

#include "core/drumvale/art/dru_art.h"
#include "core/drumvale/force/force_code.h"
#include "core/drumvale/force/force_tie.h"
#include "core/drumvale/force/remote_force.h"
#include "core/drumvale/match/dru_match.h"
#include "core/drumvale/match/dru_standing.h"
#include "fuzz_support.h"

#include <exception>

namespace {

void companionPayload(const tallyhorn::DruForcePayload& payload) {
    using namespace tallyhorn;
    const DruForceCodeRead again = readDruForcePayload(nlohmann::json::parse(payload.toJson().dump()));
    if (!again.payload || !again.payload->sameContent(payload)) fuzz::broken("a force payload does not read back as itself");
    const DruForceCodeRead decoded = decodeDruForceCode(encodeDruForceCode(payload));
    if (!decoded.payload || !decoded.payload->sameContent(payload)) fuzz::broken("a force code does not read back as its force");
}

void companionForce(const nlohmann::json& value) {
    using namespace tallyhorn;
    const auto force = DruRemoteForce::fromJson(value);
    if (!force) return;
    (void)force->flags.describe();
    const auto again = DruRemoteForce::fromJson(nlohmann::json::parse(force->toJson().dump()));
    if (!again || again->id != force->id || again->version != force->version || !(again->flags == force->flags) ||
        !again->payload.sameContent(force->payload))
        fuzz::broken("a stored force does not read back as itself");
    companionPayload(force->payload);
}

// A match reads its members as they are asked for: ask for every one.
void companionMatch(const tallyhorn::DruJson& value) {
    const auto match = tallyhorn::DruMatch::tryParse(value);
    if (!match) return;
    for (const int n : {0, 1}) {
        (void)match->player(n);
        (void)match->force(n);
        (void)match->finalScore(n);
        (void)match->rounds(n);
        (void)match->ratingBefore(n);
        (void)match->ratingAfter(n);
    }
    (void)match->id();
    (void)match->ratingChange();
    (void)match->result();
    (void)match->byForfeit();
    (void)match->winnerId();
    (void)match->forfeitReason();
    (void)match->replayUrl();
    (void)match->conflictType();
    (void)match->roundsPlayed();
    (void)match->completedAt();
    (void)match->completedAtText();
    (void)match->isRanked();
    (void)match->ratingReverted();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const std::string text(fuzz::asText(data, size));

    // Codes and ties are texts of their own.
    const DruForceCodeRead code = decodeDruForceCode(text);
    if (code.payload) companionPayload(*code.payload);
    (void)findDruForceLinkId(text);
    (void)cleanDruForceName(text, "Force");
    (void)DruForceTie::tryRead(text);

    const auto answer = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (answer.is_discarded()) return 0;
    try {
        const DruForcesPage page = DruForcesPage::fromJson(answer);
        for (const auto& force : page.forces) companionPayload(force.payload);
    } catch (const std::exception&) {
    }
    for (const auto* value : {&answer, answer.is_object() && answer.contains("force") ? &answer["force"] : nullptr}) {
        if (!value) continue;
        try {
            companionForce(*value);
        } catch (const std::exception&) {
        }
        try {
            (void)DruForceFlags::fromJson(*value);
        } catch (const std::exception&) {
        }
    }
    const DruForceCodeRead payload = readDruForcePayload(answer);
    if (payload.payload) companionPayload(*payload.payload);

    const auto ordered = DruJson::parse(text, nullptr, false);
    companionMatch(ordered);
    if (ordered.is_object())
        if (const auto matches = ordered.find("matches"); matches != ordered.end() && matches->is_array())
            for (const auto& item : *matches) companionMatch(item);
    if (const auto standing = DruStanding::fromAccount(ordered)) {
        const auto again = DruStanding::fromAccount(DruJson::parse(standing->toJson().dump()));
        if (!again || !(*again == *standing)) fuzz::broken("a stored standing does not read back as itself");
    }
    try {
        (void)DruArt::fromJson(ordered);
    } catch (const std::exception&) {
    }
    return 0;
}
