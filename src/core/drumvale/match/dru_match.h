#pragma once

// One match of the companion game as its server sent it. The decoded object is kept whole and
// every getter reads it again, so the history cache can store the server's objects unchanged
// (keys no getter knows included), and no getter fails on a missing or odd value.

#include "core/util/date_time.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

using DruJson = nlohmann::ordered_json;

// One side of a match.
struct DruMatchPlayer {
    std::string id;
    std::string username;
    std::string faction;

    // A value that is not an object counts as an empty one; each field is its key's text.
    static DruMatchPlayer fromJson(const DruJson& value);
};

// A player's score in the three categories, and the total when the server gave one.
struct DruScore {
    // The server's key of the second category, read like "territorial" and "achievements".
    static constexpr const char* kSecondCategoryKey = "renown";

    std::int64_t territorial = 0;
    std::int64_t secondCategory = 0;
    std::int64_t achievements = 0;
    std::optional<std::int64_t> total;

    // The total when present, else the sum of the categories.
    std::int64_t points() const { return total ? *total : territorial + secondCategory + achievements; }
    static DruScore fromJson(const DruJson& object);
};

// One round's score; a round's "total" is never read, so its points are its categories' sum.
struct DruRoundScore : DruScore {
    std::int64_t round = 0;
    static DruRoundScore fromJson(const DruJson& object);
};

struct DruSnapshotUnit {
    std::string unitName;
    std::optional<std::string> unitKey;
    std::optional<std::string> wargearSetId;
    std::optional<std::string> upgradeId;
};

// The force one side fielded.
struct DruForceSnapshot {
    std::string name;
    std::string faction;
    std::optional<std::string> subfaction;
    std::optional<std::string> factionKey;
    std::optional<std::string> subfactionKey;
    std::vector<DruSnapshotUnit> units;

    // Nothing when the value is not an object; unit items that are not objects are skipped.
    static std::optional<DruForceSnapshot> fromJson(const DruJson& value);
};

// A match from the user's side. The declaration order is the order of the enumeration.
enum class DruMatchResult { win, loss, tie, abandoned };

class DruMatch {
public:
    // A match, or nothing when the value is not an object, has no non-empty text "id", or its
    // "you"."player" does not read as 0 or 1.
    static std::optional<DruMatch> tryParse(DruJson value);

    // The object as the server sent it.
    const DruJson& json() const { return *json_; }
    // The user's player number, 0 or 1.
    int yourNumber() const { return yourNumber_; }
    int opponentNumber() const { return 1 - yourNumber_; }

    std::string id() const;
    DruMatchPlayer player(int n) const;
    std::optional<DruForceSnapshot> force(int n) const;
    std::optional<DruForceSnapshot> opponentForce() const { return force(opponentNumber()); }
    std::optional<DruScore> finalScore(int n) const;
    std::optional<DruScore> yourScore() const { return finalScore(yourNumber_); }
    std::optional<DruScore> opponentScore() const { return finalScore(opponentNumber()); }
    // Sorted by round, lowest first.
    std::vector<DruRoundScore> rounds(int n) const;
    std::optional<double> ratingBefore(int n) const;
    std::optional<double> ratingAfter(int n) const;
    // After minus before, rounded; only for a ranked match whose rating change stands.
    std::optional<std::int64_t> ratingChange() const;
    DruMatchResult result() const;
    // Won or lost by a forfeit (an abandoned match is neither).
    bool byForfeit() const;
    std::optional<std::string> winnerId() const;
    std::optional<std::string> forfeitReason() const;
    std::optional<std::string> replayUrl() const;
    std::optional<std::string> conflictType() const;
    std::optional<std::int64_t> roundsPlayed() const;
    // In UTC; nothing when missing or unreadable.
    std::optional<DateTime> completedAt() const;
    // The completion time exactly as the server wrote it.
    std::optional<std::string> completedAtText() const;
    bool isRanked() const;
    bool ratingReverted() const;

private:
    DruMatch(std::shared_ptr<const DruJson> json, int yourNumber) : json_(std::move(json)), yourNumber_(yourNumber) {}
    const DruJson* member(const std::string& key) const;

    std::shared_ptr<const DruJson> json_;  // shared: copies of a match are cheap
    int yourNumber_ = 0;
};

// The tolerant readers every getter goes through, public for the services that read the same
// server's answers.
namespace dru_read {
// A string of at least one character.
std::optional<std::string> string(const DruJson* value);
// A number rounded half away from zero, else the value's text parsed as an integer (sign,
// surrounding blanks and a 0x form accepted).
std::optional<std::int64_t> integer(const DruJson* value);
// A number, else the value's text parsed as a floating-point number.
std::optional<double> real(const DruJson* value);
// A string read as an ISO 8601 date-time (no zone: local time), in UTC.
std::optional<DateTime> time(const DruJson* value);
// The value's text form: a string itself, empty for missing or null, else its JSON text.
std::string text(const DruJson* value);
// The member of an object, or null.
const DruJson* member(const DruJson& object, const char* key);
}  // namespace dru_read

}  // namespace tallyhorn
