/*
 * Turns tracked games into JSON and back, and derives new ones: a fresh game, or the same game
 * seen from the other seat. tryDecode parses the text and hands the object to
 * GameScoreState::fromJson, which builds the sides, and these build their rows, cards and unit
 * counts; encode takes the same path in reverse through toJson. The small readers in the unnamed
 * namespace set how strict a field is: a missing or null value gives a default, while a value of
 * the wrong type mostly throws FormatError and so fails the whole game. The JSON type keeps
 * insertion order, so the order of assignments in each toJson is the key order of the text.
 */
#include "core/games/game_score_state.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/games/game_id.h"
#include "core/roster/lower_case.h"
#include "core/util/format_error.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

using Json = nlohmann::ordered_json;

namespace {

// These three tables are indexed by enum value, so their order must match the declarations in the
// header. The words are also the stored form: after a rename, games saved with the old word would
// read as the first enumerator.
constexpr std::string_view approachNames[] = {"tactical", "fixed"};
constexpr std::string_view statusNames[] = {"inHand", "scored", "discarded", "recycled", "retired"};
constexpr std::string_view eventTypeNames[] = {"stratagem", "unitKilled", "oneShotWeapon", "oncePerBattleAbility"};

// Reads an enum by its stored name. A missing, non-string or unknown name gives the enumerator
// with value 0 instead of failing, so a status of "burned" reads as inHand.
template <class E, std::size_t N>
E enumFrom(const Json& j, std::string_view key, const std::string_view (&names)[N]) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return E{};
    const auto& text = it->template get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    return E{};
}

// A value that counts as given: present and not null.
const Json* given(const Json& j, std::string_view key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    // Points into j, so the result must not outlive j or a change to it.
    return &*it;
}

// Being noreturn lets truncated end in a call to this without returning a value.
[[noreturn]] void wrongType(std::string_view key, std::string_view expected) {
    throw FormatError(std::string("stored game: \"") + std::string(key) + "\" is not " + std::string(expected));
}

// A stored empty string comes back as a set, empty value; only missing or null gives nothing.
std::optional<std::string> optText(const Json& j, std::string_view key) {
    const Json* v = given(j, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a string");
    return v->get<std::string>();
}

// The fallback replaces a missing or null value, not an empty one: a stored label of "" stays ""
// and does not become "Player".
std::string text(const Json& j, std::string_view key, std::string_view fallback = "") {
    return optText(j, key).value_or(std::string(fallback));
}

std::optional<bool> optFlag(const Json& j, std::string_view key) {
    const Json* v = given(j, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongType(key, "true or false");
    return v->get<bool>();
}

// Stricter than exactTrue: a string or number under the key throws instead of reading as false.
bool flag(const Json& j, std::string_view key) { return optFlag(j, key).value_or(false); }

// True only for a stored true; anything else, of any type, is false.
bool exactTrue(const Json& j, std::string_view key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The parser keeps non-negative integers as unsigned and negative ones as signed, so the value is
// read as the kind it has before it becomes int64.
std::int64_t integerOf(const Json& v) {
    if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
    return v.get<std::int64_t>();
}

// An integer written without fraction or exponent.
std::optional<std::int64_t> optStrictInt(const Json& j, std::string_view key) {
    const Json* v = given(j, key);
    if (!v) return std::nullopt;
    // 5.0 and 5e0 parse as floating point and throw here, whereas optTruncInt reads both as 5.
    if (!v->is_number_integer()) wrongType(key, "an integer");
    return integerOf(*v);
}

std::int64_t strictInt(const Json& j, std::string_view key, std::int64_t fallback) {
    return optStrictInt(j, key).value_or(fallback);
}

// Integers pass through unchanged; the bound applies to floating-point values alone. 7.9 gives 7
// and -7.9 gives -7.
std::int64_t truncated(const Json& v, std::string_view key) {
    if (v.is_number_integer()) return integerOf(v);
    if (v.is_number_float()) {
        // A fraction from a peer or a file may be any size: beyond the whole numbers a double
        // holds exactly it stands at that bound (a conversion out of range is undefined).
        constexpr double largest = 9007199254740992.0;  // 2^53
        // The clamp must come before the cast: 1e300 becomes 9007199254740992.
        return static_cast<std::int64_t>(std::clamp(v.get<double>(), -largest, largest));
    }
    wrongType(key, "a number");
}

// Any JSON number, a fraction cut toward zero.
std::optional<std::int64_t> optTruncInt(const Json& j, std::string_view key) {
    const Json* v = given(j, key);
    if (!v) return std::nullopt;
    return truncated(*v, key);
}

// A null pointer means missing or null, which objects and texts both turn into an empty list.
const Json* optArray(const Json& j, std::string_view key) {
    const Json* v = given(j, key);
    if (v && !v->is_array()) wrongType(key, "an array");
    return v;
}

// One element that is not an object, null included, fails the whole list, as does a throw from
// T::fromJson. Bad entries are not skipped, because dropping one silently would lose part of the
// game.
template <class T>
std::vector<T> objects(const Json& j, std::string_view key) {
    std::vector<T> out;
    if (const Json* a = optArray(j, key)) {
        out.reserve(a->size());
        for (const auto& e : *a) {
            if (!e.is_object()) wrongType(key, "an array of objects");
            out.push_back(T::fromJson(e));
        }
    }
    return out;
}

// Strings are taken as they are, since dump would add quotes and escapes. Other values become
// their JSON text: 12 gives "12" and null gives "null".
std::string asText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

std::vector<std::string> texts(const Json& j, std::string_view key) {
    std::vector<std::string> out;
    if (const Json* a = optArray(j, key))
        for (const auto& e : *a) out.push_back(asText(e));
    return out;
}

Json textArray(const std::vector<std::string>& values) {
    Json a = Json::array();
    for (const auto& v : values) a.push_back(v);
    return a;
}

template <class T>
Json objectArray(const std::vector<T>& values) {
    Json a = Json::array();
    for (const auto& v : values) a.push_back(v.toJson());
    return a;
}

// Gives a side its five rows. A list of exactly five is returned untouched, with its numbers and
// order unchecked. Any other length is rebuilt for rounds 1 to 5: rows numbered 1, 2, 2, 7 become
// row 1, the second row 2 and zero rows for 3 to 5, and row 7 is dropped.
std::vector<BattleRoundRow> rebuiltRounds(std::vector<BattleRoundRow> rows) {
    if (rows.size() == 5) return rows;
    std::vector<BattleRoundRow> out;
    for (std::int64_t r = 1; r <= 5; ++r) {
        BattleRoundRow row;
        // Needed for rounds with no stored row, which would otherwise all carry the default number
        // 1.
        row.round = r;
        for (const auto& candidate : rows)
            if (candidate.round == r) row = candidate;  // the later row of a number wins
        out.push_back(row);
    }
    return out;
}

// Reads the map of round to points more leniently than other fields: a value that is not an object
// gives no scores, and keys that are not whole numbers are skipped. A non-null value that is not a
// number still throws.
RoundScores readRoundScores(const Json& j) {
    RoundScores out;
    const Json* v = given(j, "roundScores");
    if (!v || !v->is_object()) return out;
    for (auto it = v->begin(); it != v->end(); ++it) {
        const std::string& key = it.key();
        std::int64_t round = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), round);
        // from_chars stops at the first character it cannot use and still reports success, so "3a"
        // would count as round 3 without the check that the whole key was consumed.
        if (ec != std::errc{} || end != key.data() + key.size() || key.empty()) continue;
        if (it->is_null()) continue;
        if (!it->is_number()) wrongType("roundScores", "a map of numbers");
        const std::int64_t points = truncated(*it, "roundScores");
        // Different keys can name one round, such as "2" and "02". The later points then replace
        // the earlier ones in place, so each round occurs once and keeps its first position.
        auto existing = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == round; });
        if (existing != out.end())
            existing->second = points;
        else
            out.emplace_back(round, points);
    }
    return out;
}

// Compares plain characters, so the result does not depend on the locale and no byte of a
// multi-byte UTF-8 character counts as space.
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// The index is the enum value and is not range-checked, so a new enumerator needs its entry in the
// table above.
std::string_view nameOf(SecondaryApproach value) { return approachNames[static_cast<int>(value)]; }
std::string_view nameOf(SecondaryCardStatus value) { return statusNames[static_cast<int>(value)]; }
std::string_view nameOf(GameEventType value) { return eventTypeNames[static_cast<int>(value)]; }

// --- BattleRoundRow ---

BattleRoundRow BattleRoundRow::fromJson(const Json& j) {
    BattleRoundRow r;
    r.round = strictInt(j, "round", 1);
    r.primary = strictInt(j, "primary", 0);
    r.secondary = strictInt(j, "secondary", 0);
    r.cpAuto = strictInt(j, "cpAuto", 0);
    r.cpExtra = strictInt(j, "cpExtra", 0);
    r.cpSpent = strictInt(j, "cpSpent", 0);
    return r;
}

// The command point fields are left out at 0, which is what fromJson reads for a missing key, so a
// row survives the round trip unchanged.
Json BattleRoundRow::toJson() const {
    Json j = Json::object();
    j["round"] = round;
    j["primary"] = primary;
    j["secondary"] = secondary;
    if (cpAuto != 0) j["cpAuto"] = cpAuto;
    if (cpExtra != 0) j["cpExtra"] = cpExtra;
    if (cpSpent != 0) j["cpSpent"] = cpSpent;
    return j;
}

// --- SecondaryCardEntry ---

std::optional<std::int64_t> SecondaryCardEntry::scoreForRound(std::int64_t round) const {
    // Per-round points take precedence, and once there are any, the card-level total is not
    // consulted for the other rounds.
    for (const auto& [r, points] : roundScores)
        if (r == round) return points;
    // Applies only to a card with no per-round points. With roundResolved 3 and scoredVp 5, round
    // 3 gives 5 and round 2 gives nothing. An unset roundResolved equals no round, and an unset
    // scoredVp also gives nothing.
    if (roundScores.empty() && roundResolved == round) return scoredVp;
    return std::nullopt;
}

// The plain integer fields are strict while the points per round are truncated: a roundDrawn of
// 2.0 fails the game, but 2.0 inside roundScores reads as 2.
SecondaryCardEntry SecondaryCardEntry::fromJson(const Json& j) {
    SecondaryCardEntry c;
    c.missionId = text(j, "missionId");
    c.name = text(j, "name");
    c.roundDrawn = optStrictInt(j, "roundDrawn");
    c.roundResolved = optStrictInt(j, "roundResolved");
    c.status = enumFrom<SecondaryCardStatus>(j, "status", statusNames);
    c.scoredVp = optStrictInt(j, "scoredVp");
    c.roundScores = readRoundScores(j);
    return c;
}

Json SecondaryCardEntry::toJson() const {
    Json j = Json::object();
    j["missionId"] = missionId;
    j["name"] = name;
    if (roundDrawn) j["roundDrawn"] = *roundDrawn;
    if (roundResolved) j["roundResolved"] = *roundResolved;
    j["status"] = nameOf(status);
    if (scoredVp) j["scoredVp"] = *scoredVp;
    if (!roundScores.empty()) {
        Json scores = Json::object();
        // JSON keys must be strings. They are written in the order of the vector, and
        // readRoundScores appends in key order, so the order of first scoring is preserved.
        for (const auto& [r, points] : roundScores) scores[std::to_string(r)] = points;
        j["roundScores"] = std::move(scores);
    }
    return j;
}

// --- GameEvent ---

std::string GameEvent::generateId() { return generateGameId("e"); }

GameEvent GameEvent::fromJson(const Json& j) {
    GameEvent e;
    e.id = optText(j, "id").value_or(std::string());
    // Only a missing or null id is replaced; a stored empty one stays. The new id comes from the
    // clock and a random number, so decoding the same text twice can give events that compare
    // unequal until the game is saved with its ids.
    if (!given(j, "id")) e.id = generateId();
    e.type = enumFrom<GameEventType>(j, "type", eventTypeNames);
    e.round = optTruncInt(j, "round").value_or(1);
    e.bottomOfRound = flag(j, "bottomOfRound");
    e.isOpponent = flag(j, "isOpponent");
    e.name = text(j, "name");
    e.detail = optText(j, "detail");
    e.refId = optText(j, "refId");
    e.cpCost = optTruncInt(j, "cpCost");
    return e;
}

Json GameEvent::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["type"] = nameOf(type);
    j["round"] = round;
    j["bottomOfRound"] = bottomOfRound;
    j["isOpponent"] = isOpponent;
    j["name"] = name;
    if (detail) j["detail"] = *detail;
    if (refId) j["refId"] = *refId;
    if (cpCost) j["cpCost"] = *cpCost;
    return j;
}

// --- UnitCount ---

UnitCount UnitCount::fromJson(const Json& j) {
    UnitCount u;
    u.name = text(j, "name");
    u.count = optTruncInt(j, "count").value_or(0);
    return u;
}

Json UnitCount::toJson() const {
    Json j = Json::object();
    j["name"] = name;
    j["count"] = count;
    return j;
}

// --- PlayerScore ---

PlayerScore PlayerScore::fresh(Fresh args) {
    PlayerScore s;
    s.label = std::move(args.label);
    s.faction = std::move(args.faction);
    s.detachments = std::move(args.detachments);
    s.disposition = std::move(args.disposition);
    s.approach = SecondaryApproach::tactical;
    // The member's own default is false, so this has to be set here. A stored side without the
    // field therefore reads as having chosen its approach.
    s.approachPending = true;
    // Five rows are also the length that rebuiltRounds passes through untouched when the side is
    // read back.
    for (std::int64_t r = 1; r <= 5; ++r) s.rounds.push_back(BattleRoundRow{.round = r});
    s.bonusPoints = args.bonusPoints;
    s.unitCounts = std::move(args.unitCounts);
    return s;
}

PlayerScore PlayerScore::fromJson(const Json& j) {
    PlayerScore s;
    s.label = text(j, "label", "Player");
    s.faction = optText(j, "faction");
    // A given list wins even when it is empty; the single name is looked at only when the list is
    // missing or null. toJson writes the list alone, so a side read from the older form is saved
    // in the newer one.
    if (given(j, "detachments")) {
        s.detachments = texts(j, "detachments");
    } else if (auto it = j.find("detachment"); it != j.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        s.detachments = {it->get<std::string>()};  // the older single-name form
    }
    s.disposition = optText(j, "disposition");
    s.approach = enumFrom<SecondaryApproach>(j, "approach", approachNames);
    s.approachPending = exactTrue(j, "approachPending");
    s.rounds = rebuiltRounds(objects<BattleRoundRow>(j, "rounds"));
    s.secondaries = objects<SecondaryCardEntry>(j, "secondaries");
    s.bonusPoints = optTruncInt(j, "bonusPoints").value_or(0);
    s.endOfBattlePrimary = optTruncInt(j, "endOfBattlePrimary").value_or(0);
    s.finalScoreOverride = optTruncInt(j, "finalScoreOverride");
    s.unitCounts = objects<UnitCount>(j, "unitCounts");
    return s;
}

// Optional and default values are omitted to keep the text short, and fromJson restores the same
// defaults. A default changed on one side must be changed on the other, or saved games would read
// back differently.
Json PlayerScore::toJson() const {
    Json j = Json::object();
    j["label"] = label;
    if (faction) j["faction"] = *faction;
    if (!detachments.empty()) j["detachments"] = textArray(detachments);
    if (disposition) j["disposition"] = *disposition;
    j["approach"] = nameOf(approach);
    if (approachPending) j["approachPending"] = true;
    j["rounds"] = objectArray(rounds);
    j["secondaries"] = objectArray(secondaries);
    if (bonusPoints != 0) j["bonusPoints"] = bonusPoints;
    if (endOfBattlePrimary != 0) j["endOfBattlePrimary"] = endOfBattlePrimary;
    if (finalScoreOverride) j["finalScoreOverride"] = *finalScoreOverride;
    if (!unitCounts.empty()) j["unitCounts"] = objectArray(unitCounts);
    return j;
}

// --- GameScoreState ---

GameScoreState GameScoreState::initial(Initial args) {
    // Fields that Initial does not carry keep their member defaults: round 1, top half, no events,
    // no notes and not in deployment.
    GameScoreState g;
    g.matchId = std::move(args.matchId);
    g.name = std::move(args.name);
    g.listId = std::move(args.listId);
    g.opponentKey = std::move(args.opponentKey);
    g.player = std::move(args.player);
    g.opponent = std::move(args.opponent);
    g.wtcScoring = args.wtcScoring;
    g.isEvent = args.isEvent;
    g.isPublic = args.isPublic;
    g.layoutBaseImage = std::move(args.layoutBaseImage);
    g.tags = normalizeTags(args.tags);
    g.opponentUserId = std::move(args.opponentUserId);
    g.opponentUsername = std::move(args.opponentUsername);
    return g;
}

// Both sides must be objects before anything else is read; nearly every other field has a default.
// Keys that are not read here are not kept, so reading a game and writing it again drops them.
GameScoreState GameScoreState::fromJson(const Json& j) {
    if (!j.is_object()) throw FormatError("stored game: not an object");
    const Json* player = given(j, "player");
    const Json* opponent = given(j, "opponent");
    if (!player || !player->is_object()) throw FormatError("stored game: no \"player\" side");
    if (!opponent || !opponent->is_object()) throw FormatError("stored game: no \"opponent\" side");
    GameScoreState g;
    g.matchId = text(j, "matchId");
    g.name = text(j, "name");
    g.listId = text(j, "listId");
    g.opponentKey = text(j, "opponentKey");
    // A missing version counts as 3. The number is carried along and written back as read; no step
    // here depends on it.
    g.schemaVersion = strictInt(j, "schemaVersion", 3);
    g.currentRound = strictInt(j, "currentRound", 1);
    g.bottomOfRound = flag(j, "bottomOfRound");
    g.playerWentFirst = optFlag(j, "playerWentFirst");
    g.playerDeployedFirst = optFlag(j, "playerDeployedFirst");
    g.visitedTurns = texts(j, "visitedTurns");
    g.wtcScoring = flag(j, "wtcScoring");
    g.isEvent = flag(j, "isEvent");
    g.layoutBaseImage = optText(j, "layoutBaseImage");
    g.concededBy = optTruncInt(j, "concededBy");
    // Stored tags are normalised again, which keeps the invariant on the field even for text
    // written elsewhere.
    g.tags = normalizeTags(texts(j, "tags"));
    g.notes = optText(j, "notes");
    g.isPublic = flag(j, "isPublic");
    // The deployment flags use exactTrue, so a value of the wrong type here reads as false and
    // does not cost the user the game, unlike the flags above.
    g.inDeployment = exactTrue(j, "inDeployment");
    g.playerStartConfirmed = exactTrue(j, "playerStartConfirmed");
    g.opponentStartConfirmed = exactTrue(j, "opponentStartConfirmed");
    g.opponentUserId = optText(j, "opponentUserId");
    g.opponentUsername = optText(j, "opponentUsername");
    g.events = objects<GameEvent>(j, "events");
    g.player = PlayerScore::fromJson(*player);
    g.opponent = PlayerScore::fromJson(*opponent);
    return g;
}

Json GameScoreState::toJson() const {
    Json j = Json::object();
    j["matchId"] = matchId;
    j["name"] = name;
    j["listId"] = listId;
    j["opponentKey"] = opponentKey;
    j["schemaVersion"] = schemaVersion;
    j["currentRound"] = currentRound;
    j["bottomOfRound"] = bottomOfRound;
    if (playerWentFirst) j["playerWentFirst"] = *playerWentFirst;
    if (playerDeployedFirst) j["playerDeployedFirst"] = *playerDeployedFirst;
    j["visitedTurns"] = textArray(visitedTurns);
    j["wtcScoring"] = wtcScoring;
    j["isEvent"] = isEvent;
    if (layoutBaseImage) j["layoutBaseImage"] = *layoutBaseImage;
    if (concededBy) j["concededBy"] = *concededBy;
    if (!tags.empty()) j["tags"] = textArray(tags);
    // Empty notes are written as absent, so they read back as unset and not as an empty string.
    // The opponent's user id and name below behave the same way.
    if (notes && !notes->empty()) j["notes"] = *notes;
    if (isPublic) j["isPublic"] = true;
    if (inDeployment) j["inDeployment"] = true;
    if (playerStartConfirmed) j["playerStartConfirmed"] = true;
    if (opponentStartConfirmed) j["opponentStartConfirmed"] = true;
    if (opponentUserId && !opponentUserId->empty()) j["opponentUserId"] = *opponentUserId;
    if (opponentUsername && !opponentUsername->empty()) j["opponentUsername"] = *opponentUsername;
    if (!events.empty()) j["events"] = objectArray(events);
    j["player"] = player.toJson();
    j["opponent"] = opponent.toJson();
    return j;
}

// dump throws when a string is not valid UTF-8. Unlike tryDecode, this does not catch it, so the
// exception reaches the caller.
std::string GameScoreState::encode() const { return toJson().dump(); }

std::optional<GameScoreState> GameScoreState::tryDecode(std::string_view text) {
    try {
        Json j = Json::parse(text);
        // Text such as [] or 3 is valid JSON but holds no game.
        if (!j.is_object()) return std::nullopt;
        return fromJson(j);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Works on a copy and turns round everything that is relative to a seat: the sides, who went and
// deployed first, the conceder, the start confirmations and the owner of each event. Any new field
// with a seat in it must be handled here too. Notes, tags and visited turns carry over unchanged.
GameScoreState GameScoreState::mirrored() const {
    GameScoreState m = *this;
    std::swap(m.player, m.opponent);
    // Flipped only when set, so "not yet known" stays unknown from both seats.
    if (m.playerWentFirst) m.playerWentFirst = !*m.playerWentFirst;
    if (m.playerDeployedFirst) m.playerDeployedFirst = !*m.playerDeployedFirst;
    if (m.concededBy) m.concededBy = *m.concededBy == 0 ? 1 : 0;
    std::swap(m.playerStartConfirmed, m.opponentStartConfirmed);
    for (auto& e : m.events) e.isOpponent = !e.isOpponent;
    // These name the account in the opponent seat. After the swap that seat is held by this game's
    // own user, whose account the state does not hold, so they are cleared. Mirroring twice does
    // not bring them back.
    m.opponentUserId.reset();
    m.opponentUsername.reset();
    return m;
}

// Cleans each tag and drops empty and repeated ones, keeping the order and the first spelling. "
// ##Big   Event " becomes "Big Event", and a later "big event" is then a repeat.
std::vector<std::string> GameScoreState::normalizeTags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& raw : tags) {
        // Leading # signs are stripped one at a time with a trim after each, so "# #rtt" ends as
        // "rtt" and a tag of # signs alone ends empty.
        std::string_view t = TextUtils::trim(raw);
        while (!t.empty() && t.front() == '#') t = TextUtils::trim(t.substr(1));
        std::string collapsed;
        bool inSpace = false;
        for (char c : t) {
            if (isAsciiSpace(c)) {
                inSpace = true;
                continue;
            }
            // The space is written only when another character follows, so a run of blanks gives
            // one space and blanks at the end give none.
            if (inSpace && !collapsed.empty()) collapsed += ' ';
            inSpace = false;
            collapsed += c;
        }
        collapsed = std::string(TextUtils::trim(collapsed));
        if (collapsed.empty()) continue;
        // insert reports false for a form already seen. The set holds the lowered form for
        // comparing, while the list keeps the spelling as typed.
        if (!seen.insert(lowerCased(collapsed)).second) continue;
        out.push_back(std::move(collapsed));
    }
    return out;
}

std::string GameScoreState::turnLabel() const {
    return std::string(bottomOfRound ? "Bottom" : "Top") + " of Round " + std::to_string(currentRound);
}

// Round 3 gives "3-t" for its top half and "3-b" for its bottom half. The keys are stored in
// visitedTurns, so a new format would no longer match those in saved games.
std::string GameScoreState::turnKey(std::int64_t round, bool bottom) {
    return std::to_string(round) + (bottom ? "-b" : "-t");
}

}  // namespace tallyhorn
