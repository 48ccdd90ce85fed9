// The match history's and the hobby collection's server answers: the records fetch (or its
// delta), the invites, another user's public summary, the answer to an accepted invite, and the
// hobby fetch. Each reader gives its record or throws std::exception (the client's neutral
// result); what it takes is whole: ids are never empty, counts stay in the range of outside
// numbers, and every record or entry taken can be sent and read again.

#include "app/games/match_history_answers.h"
#include "app/hobby/hobby_collection_answers.h"
#include "core/util/outside_numbers.h"
#include "fuzz_support.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace {

template <class Read>
void collectionRead(Read read) {
    try {
        read();
    } catch (const std::exception&) {
    }
}

void collectionRecord(const tallyhorn::MatchRecord& record) {
    // The record as the upload body carries it.
    if (!tallyhorn::MatchRecord::tryDecode(record.toJson())) tallyhorn::fuzz::broken("a fetched match does not read again");
}

void collectionCount(std::int64_t n) {
    if (n > tallyhorn::kOutsideIntegerLimit || n < -tallyhorn::kOutsideIntegerLimit)
        tallyhorn::fuzz::broken("a summary count lies outside the range of outside numbers");
}

void collectionAnswers(const tallyhorn::Json& answer) {
    using namespace tallyhorn;
    collectionRead([&] {
        for (const MatchRecord& record : readMatchHistoryAnswer(answer).matches) collectionRecord(record);
    });
    collectionRead([&] {
        for (const MatchInvite& invite : readMatchInvitesAnswer(answer)) {
            if (invite.matchId.empty()) fuzz::broken("an invite without a match id");
            if (!invite.payload.is_object()) fuzz::broken("an invite's payload is no object");
            if (const auto record = invite.record()) collectionRecord(*record);
        }
    });
    collectionRead([&] {
        for (const auto& [listId, summary] : readMatchSummaryAnswer(answer)) {
            if (listId.empty()) fuzz::broken("a summary under an empty list id");
            collectionCount(summary.wins);
            collectionCount(summary.losses);
            collectionCount(summary.draws);
        }
    });
    collectionRead([&] {
        const RemoteHobbyCollection hobby = readHobbyCollectionAnswer(answer);
        for (const HobbyCollectionEntry& entry : hobby.entries) {
            // The entry as an upsert sends it.
            const HobbyCollectionEntry again = HobbyCollectionEntry::fromJson(entry.toJson());
            if (again.unitId != entry.unitId) fuzz::broken("a fetched hobby entry reads again under another id");
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto text = fuzz::asText(data, size);
    if (const auto record = readInviteAcceptAnswer(text)) collectionRecord(*record);
    const Json answer = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (answer.is_discarded()) return 0;
    collectionAnswers(answer);
    return 0;
}
