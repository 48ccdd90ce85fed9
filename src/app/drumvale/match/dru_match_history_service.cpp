/*
 * Holds the match history of the linked account: the saved copy is shown first, then the server's
 * pages are merged into it by match id. Status changes are handled one after another; a new link
 * id loads that link's cache and starts a refresh, and unlinking clears both memory and file.
 * Requests need a held linkId_ and compare it again once an answer arrives, because the link can
 * change while they wait. The cache is rewritten whole after a merged refresh or a renewed match.
 */
#include "app/drumvale/match/dru_match_history_service.h"

#include "app/drumvale/account/dru_account_service.h"
#include "app/base/service_registry.h"
#include "app/base/store_recovery.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

namespace tallyhorn {
namespace {

constexpr const char* kDruMatchHistoryServiceTag = "[DruMatches]";
constexpr const char* kUnreachable = "Drumvale could not be reached. Showing what was saved.";

// Escapes all but letters, digits and "-", ".", "_", "~". A time ending in 10:00+02:00 becomes
// 10%3A00%2B02%3A00, where a bare plus could be read as a space, and a slash in an id cannot split
// the path.
std::string matchHistoryEncoded(const std::string& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value))).toStdString();
}

}  // namespace

DruMatchHistoryService::DruMatchHistoryService() : DruMatchHistoryService(Dependencies{}) {}

DruMatchHistoryService::DruMatchHistoryService(Dependencies deps) : deps_(std::move(deps)) {}

DruMatchHistoryService::~DruMatchHistoryService() { stop(); }

DruAccountService* DruMatchHistoryService::account() const {
    return deps_.account ? deps_.account : ServiceRegistry::shared().find<DruAccountService>();
}

Clock& DruMatchHistoryService::clock() const { return deps_.clock ? *deps_.clock : Clock::system(); }

QString DruMatchHistoryService::cachePath() const {
    const QString directory = deps_.directory.isEmpty() ? AppDataDirectory::shared().path() : deps_.directory;
    return directory + QStringLiteral("/") + QString::fromLatin1(fileName);
}

void DruMatchHistoryService::start() {
    DruAccountService* link = account();
    // Without an account service nothing is followed, and a later call can try again; once
    // following, further calls do nothing.
    if (!link || subscription_) return;
    subscription_ = std::make_unique<QObject>();
    QObject::connect(&link->status, &RxValueCellBase::changed, subscription_.get(), [this, link] { onStatus(link->status.value()); });
    // The connection reports later changes only, so the status held now is handled by hand.
    onStatus(link->status.value());
}

// Ends the following of the status. Handlings already queued and a refresh under way continue.
void DruMatchHistoryService::stop() { subscription_.reset(); }

// Covers the loading of a cache and the clearing, but not the refresh, which runs detached from
// the queue.
Future<void> DruMatchHistoryService::statusHandled() const { return queue_; }

void DruMatchHistoryService::onStatus(DruLinkStatus status) {
    // Handlings never overlap and run in the order of the changes.
    Future<void> previous = queue_;
    queue_ = handleStatus(std::move(previous), std::move(status));
}

Future<void> DruMatchHistoryService::handleStatus(Future<void> previous, DruLinkStatus status) {
    try {
        co_await lifetime_.guard(previous);
    } catch (...) {
        // The earlier handling logged its own failure.
    }
    // A status that repeats the held link id neither reloads nor refreshes. One that is neither
    // linked nor unlinked matches no branch and leaves the history as it is.
    if (const auto* linked = std::get_if<DruLinked>(&status)) {
        if (linkId_ == linked->linkId) co_return;
        adopt(linked->linkId);
        // Detached so that the queue does not wait for the download: an unlink can be handled
        // while pages are still coming in.
        refresh().detach();
    } else if (std::holds_alternative<DruUnlinked>(status) && linkId_) {
        auto clearing = clear();
        co_await lifetime_.guard(clearing);
    }
}

// Resets all that belongs to the earlier link before looking at the file, so every early return
// leaves an empty history for the new link. The false complete_ then makes the next refresh ask
// for everything.
void DruMatchHistoryService::adopt(const std::string& linkId) {
    linkId_ = linkId;
    complete_ = false;
    matches.assign({});
    updatedAt.set(std::nullopt);
    standing.set(std::nullopt);
    QString path;
    try {
        path = cachePath();
        QFile file(path);
        if (!file.exists()) return;
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the saved history could not be opened");
        const DruJson cache = DruJson::parse(file.readAll().toStdString());
        file.close();
        const DruJson* schema = dru_read::member(cache, "schema");
        const DruJson* owner = dru_read::member(cache, "linkId");
        if (!schema || !schema->is_number_integer() || schema->get<std::int64_t>() != 1 || !owner || !owner->is_string() ||
            owner->get<std::string>() != linkId) {
            // Another link's or another version's history: at most one link's is kept.
            (deps_.fileOps ? *deps_.fileOps : FileOps::standard()).remove(path);
            return;
        }
        std::vector<DruMatch> held;
        if (const DruJson* list = dru_read::member(cache, "matches"); list && list->is_array()) {
            // An entry that does not parse as a match is left out; the rest of the cache is still
            // used.
            for (const DruJson& item : *list)
                if (std::optional<DruMatch> match = DruMatch::tryParse(item)) held.push_back(std::move(*match));
        }
        matches.assign(sorted(std::move(held)));
        updatedAt.set(dru_read::time(dru_read::member(cache, "updatedAt")));
        const DruJson* savedStanding = dru_read::member(cache, "standing");
        standing.set(savedStanding ? DruStanding::fromAccount(*savedStanding) : std::nullopt);
        const DruJson* done = dru_read::member(cache, "complete");
        // Only a stored true counts. A missing or mistyped flag costs one full fetch, whereas a
        // wrong true would limit the next refresh to the newest matches and leave older gaps
        // unfilled.
        complete_ = done && done->is_boolean() && done->get<bool>();
        Log::info(std::string(kDruMatchHistoryServiceTag) + " saved history shown: " + std::to_string(matches.value().size()) + " matches");
    } catch (...) {
        const std::string why = errorTypeName(std::current_exception());
        Log::warning(std::string(kDruMatchHistoryServiceTag) + " could not read the saved history: " + why);
        // The next refresh rewrites the cache: what could not be read is kept beside it first.
        if (!path.isEmpty() && QFile::exists(path)) StoreRecovery::shared().keepAsideFile(path, "the saved Drumvale matches", why);
    }
}

Future<void> DruMatchHistoryService::refresh() {
    DruAccountService* link = account();
    if (!linkId_ || busy.value() || !link) co_return;
    const std::string started = *linkId_;
    // The flag turns away a second refresh. Each exit from here on has to reset it, or later calls
    // would return at the check above.
    busy.set(true);
    message.set(std::string());
    // A complete history is brought up to date from its newest match on. Otherwise, or when no
    // held match has a completion time, all pages are requested.
    const std::optional<std::string> since = complete_ ? newest() : std::nullopt;

    // The merge works on a copy, so a refresh that fails on its third page leaves the shown
    // matches alone. The indexes in `position` stay valid because entries are replaced or
    // appended, and sorting waits until the end.
    std::vector<DruMatch> merged = matches.value();
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < merged.size(); ++i) position.emplace(merged[i].id(), i);
    // Ids met during this refresh, unlike `position`, which also knows those held before. A page
    // of matches that were already held therefore still counts as progress.
    std::set<std::string> seen;
    std::size_t offset = 0;
    int pages = 0;
    int unreadable = 0;
    int fresh = 0;
    bool cutOff = false;
    bool linkChanged = false;
    try {
        while (true) {
            // Checked before each request: with a pageLimit of 3, the fourth turn stops without
            // asking.
            if (pages >= deps_.pageLimit) {
                cutOff = true;
                break;
            }
            std::string path = "/api/matches?limit=" + std::to_string(pageSize) + "&offset=" + std::to_string(offset);
            if (since) path += "&since=" + matchHistoryEncoded(*since);
            auto asking = link->authorizedGet(path);
            const std::optional<ApiResponse> answer = co_await lifetime_.guard(asking);
            if (!answer) {
                busy.set(false);  // the link gave none: nothing is merged
                co_return;
            }
            // The answer belongs to the link the refresh began with. If that link was cleared or
            // replaced during the wait, the page is dropped unmerged.
            if (linkId_ != started) {
                linkChanged = true;
                break;
            }
            if (answer->status == 403) {
                message.set("This link cannot read match history. Disconnect and connect again in Settings.");
                Log::warning(std::string(kDruMatchHistoryServiceTag) + " refresh refused: the link lacks matches:read");
                busy.set(false);
                co_return;
            }
            if (answer->status != 200) {
                message.set(kUnreachable);
                Log::warning(std::string(kDruMatchHistoryServiceTag) + " refresh stopped: status " + std::to_string(answer->status));
                busy.set(false);
                co_return;
            }
            const DruJson body = DruJson::parse(answer->body);
            const DruJson* list = dru_read::member(body, "matches");
            // A missing list counts as an empty last page. One of another type is an error, and
            // the handler below then publishes none of the pages merged so far.
            if (list && !list->is_array()) throw std::runtime_error("\"matches\" is not a list");
            ++pages;
            bool anyFresh = false;
            const std::size_t count = list ? list->size() : 0;
            if (list) {
                for (const DruJson& item : *list) {
                    std::optional<DruMatch> match = DruMatch::tryParse(item);
                    if (!match) {
                        ++unreadable;
                        continue;
                    }
                    const std::string id = match->id();
                    if (seen.insert(id).second) anyFresh = true;
                    if (const auto at = position.find(id); at != position.end()) {
                        merged[at->second] = std::move(*match);  // the server's version, in the held place
                    } else {
                        ++fresh;
                        position.emplace(id, merged.size());
                        merged.push_back(std::move(*match));
                    }
                }
            }
            // A short page is the last one, and a full page without a new id means that the server
            // is repeating itself. If pageSize were 50, then 120 matches would be read at offsets
            // 0, 50 and 100, and the third page, with 20, would end the loop.
            if (count >= static_cast<std::size_t>(pageSize) && anyFresh) {
                // Advances by the raw count, unreadable entries included, because the offset is a
                // position in the server's list.
                offset += count;
                continue;
            }
            break;
        }
        if (!linkChanged) {
            matches.assign(sorted(std::move(merged)));
            // A refresh stopped by the page limit still shows and saves what it merged, but it
            // neither marks the history complete nor moves the time of the last update.
            if (!cutOff) {
                complete_ = true;
                const UtcTime now = clock().now();
                updatedAt.set(DateTime{now.micros, true});
            }
            // Read before saving, so that one write stores the matches and the standing together.
            // The wait can see the link change, hence the comparison before save.
            auto reading = readStanding(started);
            co_await lifetime_.guard(reading);
            if (linkId_ == started) save();
            std::string line = std::string(kDruMatchHistoryServiceTag) + " refresh: " + std::to_string(fresh) + " new, " +
                               std::to_string(matches.value().size()) + " held, " + std::to_string(pages) + " page(s)";
            if (unreadable > 0) line += ", " + std::to_string(unreadable) + " unreadable";
            if (cutOff) line += ", cut off";
            Log::info(line);
        }
    } catch (const DruLinkException&) {
        message.set(kUnreachable);
        Log::warning(std::string(kDruMatchHistoryServiceTag) + " refresh stopped: the server could not be reached");
    } catch (...) {
        message.set("Match history could not be read.");
        Log::error(std::string(kDruMatchHistoryServiceTag) + " refresh failed: " + errorTypeName(std::current_exception()));
    }
    // Reached after a success, a changed link and both handlers; the early returns above reset the
    // flag themselves.
    busy.set(false);
    // A link adopted while this ran was refused by the busy flag: its own refresh goes now.
    if (linkChanged && linkId_) refresh().detach();
}

// No answer, another status or an unreadable body leaves the standing as it was, so the refresh
// that waits for this does not fail over it.
Future<void> DruMatchHistoryService::readStanding(std::string linkId) {
    DruAccountService* link = account();
    if (!link) co_return;
    try {
        auto asking = link->authorizedGet("/api/link/me");
        const std::optional<ApiResponse> answer = co_await lifetime_.guard(asking);
        if (!answer || linkId_ != linkId || answer->status != 200) co_return;
        // With exceptions turned off, a malformed body gives a discarded value, which is not an
        // object and so ends at the next check.
        const DruJson body = DruJson::parse(answer->body, nullptr, false);
        if (!body.is_object()) co_return;
        const DruJson* accountObject = dru_read::member(body, "account");
        std::optional<DruStanding> read = accountObject ? DruStanding::fromAccount(*accountObject) : std::nullopt;
        if (read) standing.set(std::move(read));
    } catch (...) {
        // The standing is a nicety: the history stands without it.
    }
}

// Renews one held match. The result is empty when the id is not held, there is no link, the link
// gave no answer or it changed meanwhile; another status or a failed read gives the match as held.
Future<std::optional<DruMatch>> DruMatchHistoryService::refreshMatch(std::string id) {
    const auto heldOf = [this](const std::string& wanted) -> std::optional<DruMatch> {
        for (const DruMatch& match : matches.value())
            if (match.id() == wanted) return match;
        return std::nullopt;
    };
    DruAccountService* link = account();
    if (!linkId_ || !heldOf(id) || !link) co_return std::nullopt;
    const std::string started = *linkId_;
    try {
        auto asking = link->authorizedGet("/api/matches/" + matchHistoryEncoded(id));
        const std::optional<ApiResponse> answer = co_await lifetime_.guard(asking);
        if (!answer || linkId_ != started) co_return std::nullopt;
        if (answer->status == 200) {
            const DruJson body = DruJson::parse(answer->body, nullptr, false);
            const DruJson* value = dru_read::member(body, "match");
            std::optional<DruMatch> fresh = value ? DruMatch::tryParse(*value) : std::nullopt;
            // An answer with another id is ignored: stored in this place, it would push out the
            // wanted match and could duplicate one held elsewhere.
            if (fresh && fresh->id() == id) {
                // Looked up again: a refresh may have reordered the held matches meanwhile.
                std::vector<DruMatch> held = matches.value();
                const auto at = std::find_if(held.begin(), held.end(), [&](const DruMatch& m) { return m.id() == id; });
                if (at != held.end()) {
                    *at = std::move(*fresh);
                    matches.assign(std::move(held));
                    save();
                }
            }
        }
    } catch (...) {
        // The held match stays as it was.
    }
    // Looked up afresh, so the caller gets the renewed match if it was replaced above and the
    // earlier one if not.
    co_return heldOf(id);
}

// Writes the whole state in the layout that adopt reads, so complete_, updatedAt and standing must
// be up to date before the call. A failed write is logged, and memory stays ahead of the file
// until the next save.
void DruMatchHistoryService::save() {
    if (!linkId_) return;
    try {
        DruJson cache = DruJson::object();
        cache["schema"] = 1;
        cache["linkId"] = *linkId_;
        cache["complete"] = complete_;
        cache["updatedAt"] = updatedAt.value() ? DruJson(updatedAt.value()->toIso8601()) : DruJson(nullptr);
        cache["standing"] = standing.value() ? standing.value()->toJson() : DruJson(nullptr);
        DruJson list = DruJson::array();
        for (const DruMatch& match : matches.value()) list.push_back(match.json());
        cache["matches"] = std::move(list);
        writeStringAtomic(cachePath(), cache.dump(), deps_.fileOps ? *deps_.fileOps : FileOps::standard());
    } catch (...) {
        Log::warning(std::string(kDruMatchHistoryServiceTag) + " could not save the history: " + errorTypeName(std::current_exception()));
    }
}

Future<void> DruMatchHistoryService::clear() {
    // With the id gone, a refresh waiting for a page finds a different link when its answer
    // arrives and drops it.
    linkId_.reset();
    complete_ = false;
    matches.assign({});
    updatedAt.set(std::nullopt);
    standing.set(std::nullopt);
    message.set(std::string());
    try {
        const QString path = cachePath();
        FileOps& ops = deps_.fileOps ? *deps_.fileOps : FileOps::standard();
        // A file that cannot be deleted does not undo the clearing; adopt checks its linkId before
        // using it.
        if (ops.exists(path)) ops.remove(path);
    } catch (...) {
        Log::warning(std::string(kDruMatchHistoryServiceTag) + " could not delete the saved history: " + errorTypeName(std::current_exception()));
    }
    co_return;
}

// Gives the completion text of the latest match, which refresh sends as `since`. Matches without a
// time are passed over, and the first of several equal times wins; with no time at all the result
// is empty.
std::optional<std::string> DruMatchHistoryService::newest() const {
    const DruMatch* best = nullptr;
    std::optional<DateTime> bestTime;
    for (const DruMatch& match : matches.value()) {
        const std::optional<DateTime> at = match.completedAt();
        if (!at) continue;
        if (!bestTime || *at > *bestTime) {
            best = &match;
            bestTime = at;
        }
    }
    return best ? best->completedAtText() : std::nullopt;
}

// Newest first, with a missing time counted as 0 and equal times put in descending id order, so
// the result does not depend on the order of arrival. Matches a, b, c and d with times 5, none, 9
// and 5 come out as c, d, a, b.
std::vector<DruMatch> DruMatchHistoryService::sorted(std::vector<DruMatch> list) {
    const auto timeOf = [](const DruMatch& m) { return m.completedAt().value_or(DateTime{0, true}).micros; };
    std::stable_sort(list.begin(), list.end(), [&](const DruMatch& a, const DruMatch& b) {
        const auto ta = timeOf(a), tb = timeOf(b);
        if (ta != tb) return ta > tb;
        return a.id() > b.id();
    });
    return list;
}

}  // namespace tallyhorn
