#include "support/servers/mirror_stand_in_social.h"

#include "support/servers/mirror_stand_in.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <algorithm>

namespace tallyhorn::test {
namespace {

using Json = nlohmann::ordered_json;

StandInResponse answer(int status, const Json& body) {
    return StandInResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

// The "message" key is left out when no message is given, so a short refusal carries "error"
// alone.
StandInResponse refusal(int status, const std::string& error, const std::string& message = {}) {
    Json body{{"error", error}};
    if (!message.empty()) body["message"] = message;
    return answer(status, body);
}

// Yields an empty string when the key is absent, so callers cannot tell a missing parameter from
// an empty one and treat both as "not given".
std::string queryValue(const StandInRequest& request, const char* key) {
    return QUrlQuery(request.query).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).toStdString();
}

// A missing or non-numeric value gives the fallback: "limit=abc" on the posts feed becomes 30.
// Negative numbers do pass through; page copes with them.
int queryInt(const StandInRequest& request, const char* key, int fallback) {
    bool ok = false;
    const int n = QString::fromStdString(queryValue(request, key)).toInt(&ok);
    return ok ? n : fallback;
}

// Splits a comma list into a set and trims the parts: "a, b,,a" gives {a, b}. Callers read an
// empty set as "no filter".
std::set<std::string> commaSet(const std::string& text) {
    std::set<std::string> out;
    for (const QString& part : QString::fromStdString(text).split(',', Qt::SkipEmptyParts)) out.insert(part.trimmed().toStdString());
    return out;
}

// A post without a game, or with an empty one, counts as "wh40k", so it is found by that filter
// and listed under that key in the games answer.
std::string gameKeyOf(const Json& post) {
    const std::string game = post.value("game", std::string());
    return game.empty() ? "wh40k" : game;
}

// Keeps what follows the last " - " and returns a name without that separator unchanged: "A - B -
// C" becomes "C". The 3 is the length of the separator.
std::string simplified(const std::string& catalogue) {
    const auto at = catalogue.rfind(" - ");
    return at == std::string::npos ? catalogue : catalogue.substr(at + 3);
}

// Parses without exceptions: malformed JSON comes back as a discarded value, and that is turned
// into nullopt together with valid JSON that is not an object, such as an array. Callers answer
// 400 for it.
std::optional<Json> objectBody(const StandInRequest& request) {
    Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

// Cuts one page out of a full result. A negative offset starts at 0, an offset past the end or a
// limit of 0 or less gives an empty array, and the last page may be short: 5 entries with limit 2
// and offset 4 give one item.
Json page(const std::vector<Json>& all, int limit, int offset) {
    Json items = Json::array();
    for (int i = std::max(0, offset); i < static_cast<int>(all.size()) && static_cast<int>(items.size()) < limit; ++i) items.push_back(all[i]);
    return items;
}

}  // namespace

// Creates the social state on first use and returns the same object on later calls, so what a test
// sets here is what later calls see.
MirrorSocialRoutes& MirrorStandIn::social() {
    if (!social_) social_ = std::make_shared<MirrorSocialRoutes>();
    return *social_;
}

// Creates the profile or changes it in place, without the usernameTaken check that the routes
// make. An empty displayName leaves the earlier one alone. The version starts from 0, so the first
// call stores 1, the second 2.
void MirrorSocialRoutes::putProfile(const std::string& uid, const std::string& username, const std::string& displayName) {
    Json& p = profiles[uid];
    p["username"] = username;
    if (!displayName.empty()) p["displayName"] = displayName;
    if (!p.contains("links")) p["links"] = Json::array();
    p["version"] = p.value("version", 0) + 1;
    p["lastPublished"] = "2026-01-01T00:00:00Z";
}

// The post id and the owner are set here and replace such keys in the given fields, while a given
// shareId or postedAt is kept. The id is taken first because the default share id is built from
// it: post 7 gets "share-7". New posts go to the end, and the readers rely on that when they walk
// backwards for newest first.
std::int64_t MirrorSocialRoutes::addPost(const std::string& uid, Json fields) {
    Json post = std::move(fields);
    post["postId"] = nextPostId_++;
    post["userId"] = uid;
    if (!post.contains("shareId")) post["shareId"] = "share-" + std::to_string(post["postId"].get<std::int64_t>());
    // The seconds run from 10 to 59, which keeps them at two digits without padding: a clock_ of 3
    // gives 13, 49 gives 59, and 50 starts again at 10. Posted times therefore repeat after 50
    // ticks and cannot serve as a strict order.
    if (!post.contains("postedAt")) post["postedAt"] = "2026-01-01T00:00:" + std::to_string(10 + clock_++ % 50) + "Z";
    posts.push_back(post);
    return post["postId"].get<std::int64_t>();
}

// Returns a pointer into posts, or null for an unknown id. Use it before posts gains or loses
// entries, since addPost and the clean-up in publish can move the elements.
MirrorSocialRoutes::Json* MirrorSocialRoutes::post(std::int64_t postId) {
    for (Json& p : posts)
        if (p["postId"].get<std::int64_t>() == postId) return &p;
    return nullptr;
}

const MirrorSocialRoutes::Json* MirrorSocialRoutes::profile(const std::string& uid) const {
    auto it = profiles.find(uid);
    return it == profiles.end() ? nullptr : &it->second;
}

std::string MirrorSocialRoutes::usernameOf(const std::string& uid) const {
    const Json* p = profile(uid);
    return p ? p->value("username", std::string()) : std::string();
}

// Compares without regard to case, so "Anna" blocks "anna". The exceptUid profile is skipped,
// which lets a user publish again under the current name or change only its case.
bool MirrorSocialRoutes::usernameTaken(const std::string& name, const std::string& exceptUid) const {
    const QString wanted = QString::fromStdString(name);
    for (const auto& [uid, p] : profiles)
        if (uid != exceptUid && QString::fromStdString(p.value("username", std::string())).compare(wanted, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Drops what users do to themselves, such as liking their own post, so callers need not test for
// it. The actor's name is copied at this moment and does not follow a later rename. The extra keys
// are merged last and would replace a base key of the same name.
void MirrorSocialRoutes::notify(const std::string& recipient, const std::string& actor, const std::string& type, Json extra) {
    if (recipient == actor) return;
    Json n{{"id", nextNotificationId_++}, {"type", type}, {"recipientId", recipient}, {"actorId", actor},
           {"actorUsername", usernameOf(actor)}, {"isRead", false}, {"createdAt", "2026-01-02T00:00:00Z"}};
    n.update(extra);
    notifications[recipient].push_back(std::move(n));
}

// Builds the answer on a copy, so the computed keys never reach the stored post. The author's name
// is looked up at each read, which makes a rename visible on older posts too. The counts come from
// scanning likes, comments and follows.
MirrorSocialRoutes::Json MirrorSocialRoutes::postView(const Json& stored, const std::optional<std::string>& viewer) const {
    Json view = stored;
    const std::int64_t id = stored["postId"].get<std::int64_t>();
    const std::string author = stored["userId"].get<std::string>();
    view["username"] = usernameOf(author);
    if (const Json* p = profile(author); p && p->contains("displayName")) view["displayName"] = (*p)["displayName"];
    int likeCount = 0;
    for (const auto& [user, post] : likes)
        if (post == id) ++likeCount;
    int commentCount = 0;
    for (const Json& c : comments)
        if (c["postId"].get<std::int64_t>() == id) ++commentCount;
    int followers = 0;
    for (const auto& [follower, followee] : follows)
        if (followee == author) ++followers;
    view["totalLikes"] = likeCount;
    view["commentCount"] = commentCount;
    view["totalFollowers"] = followers;
    // Present only for a signed-in viewer; an anonymous answer lacks the key rather than saying
    // false.
    if (viewer) view["likedByMe"] = likes.count({*viewer, id}) > 0;
    return view;
}

// The profile must exist, because the lookup is dereferenced unchecked: publish has just written
// it, and the metadata route answers 404 beforehand.
MirrorSocialRoutes::Json MirrorSocialRoutes::metadataView(const std::string& uid, const std::optional<std::string>& viewer,
                                                          const QString& baseUrl) const {
    const Json& p = *profile(uid);
    Json m{{"userId", uid}, {"username", p["username"]}};
    for (const char* key : {"displayName", "bio"})
        if (p.contains(key)) m[key] = p[key];
    m["profileUrl"] = (baseUrl + "/p/").toStdString() + p["username"].get<std::string>();
    m["profileVersion"] = "v" + std::to_string(p.value("version", 1));
    int lists = 0, followers = 0, following = 0;
    for (const Json& post : posts)
        if (post["userId"] == uid) ++lists;
    // Pairs are (follower, followee), so one pass counts both directions: a pair whose second part
    // is uid adds a follower, one whose first part is uid adds a followed account.
    for (const auto& [follower, followee] : follows) {
        if (followee == uid) ++followers;
        if (follower == uid) ++following;
    }
    m["totalLists"] = lists;
    m["totalFollowers"] = followers;
    m["totalFollowing"] = following;
    m["isPublished"] = true;
    m["lastPublished"] = p.value("lastPublished", std::string());
    m["links"] = p.value("links", Json::array());
    if (viewer) m["followedByMe"] = follows.count({*viewer, uid}) > 0;
    return m;
}

// Returns nullopt for paths outside "/api/feed/..." and "/api/profiles/...", which leaves them
// unanswered here. A path needs at least three segments, so the functions called below may read
// parts[2] without a check.
std::optional<StandInResponse> MirrorSocialRoutes::handle(const StandInRequest& request, const QString& baseUrl) {
    // Each segment decoded on its own: an encoded "/" stays inside its segment.
    QStringList parts;
    for (const QString& raw : request.rawPath.split('/', Qt::SkipEmptyParts)) parts.push_back(QUrl::fromPercentEncoding(raw.toUtf8()));
    if (parts.size() < 3 || parts[0] != "api") return std::nullopt;
    // The bearer user is read once here. Reading routes accept a missing one and leave out the "by
    // me" keys; routes that act for a user answer 401.
    const std::optional<std::string> viewer = MirrorStandIn::bearerUser(request);
    if (parts[1] == "feed") return feed(request, parts, viewer);
    if (parts[1] == "profiles") return profiles_(request, parts, viewer, baseUrl);
    return std::nullopt;
}

// Serves the four feed listings: "games", "factions", "detachments" and "posts". A wrong method
// gets 404 here, not the 405 of the profile routes.
StandInResponse MirrorSocialRoutes::feed(const StandInRequest& request, const QStringList& parts, const std::optional<std::string>& viewer) {
    if (request.method != "GET" || parts.size() != 3) return refusal(404, "Not found");
    const std::string game = queryValue(request, "game");
    // An empty or "all" game becomes an empty set, which gameMatches takes as "every game".
    // Otherwise several games may be given, separated by commas.
    const std::set<std::string> games = game.empty() || game == "all" ? std::set<std::string>{} : commaSet(game);
    auto gameMatches = [&](const Json& p) { return games.empty() || games.count(gameKeyOf(p)) > 0; };
    if (parts[2] == "games") {
        Json list = Json::array();
        // Kept as a vector with a search, not a set, so that the games come out in the order in
        // which their first post was stored.
        std::vector<std::string> seen;
        for (const Json& p : posts)
            if (std::find(seen.begin(), seen.end(), gameKeyOf(p)) == seen.end()) seen.push_back(gameKeyOf(p));
        for (const std::string& key : seen) list.push_back(Json{{"game", key}});
        return answer(200, Json{{"games", list}});
    }
    if (parts[2] == "factions" || parts[2] == "detachments") {
        const bool factions = parts[2] == "factions";
        std::vector<std::string> names;
        for (const Json& p : posts) {
            if (!gameMatches(p)) continue;
            // The factions answer lists whole catalogue names, while the posts filter below
            // compares only the part after the last " - ". For the catalogue "A - B" the listing
            // says "A - B" and the filter value that matches is "B".
            const std::string name = p.value(factions ? "catalogue" : "detachment", std::string());
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        return answer(200, Json{{parts[2].toStdString(), names}});
    }
    if (parts[2] != "posts") return refusal(404, "Not found");
    const std::string sort = queryValue(request, "sort");
    const std::set<std::string> factions = commaSet(queryValue(request, "faction"));
    const std::set<std::string> detachments = commaSet(queryValue(request, "detachment"));
    std::vector<Json> chosen;
    // Walks from the last stored post to the first, giving newest first. The filters combine: a
    // post must pass the game, faction, detachment and following tests, and within one filter a
    // match with one of the values is enough.
    for (auto it = posts.rbegin(); it != posts.rend(); ++it) {
        const Json& p = *it;
        if (!gameMatches(p)) continue;
        if (!factions.empty() && !factions.count(simplified(p.value("catalogue", std::string())))) continue;
        if (!detachments.empty() && !detachments.count(p.value("detachment", std::string()))) continue;
        // Without a signed-in viewer nobody is followed, so the "following" feed is empty instead
        // of being refused.
        if (sort == "following" && (!viewer || !follows.count({*viewer, p["userId"].get<std::string>()}))) continue;
        chosen.push_back(postView(p, viewer));
    }
    // Sorts on the totalLikes that postView has added, so it has to run after the views are built
    // and before the page is cut. The stable sort keeps newest first among posts with equal likes.
    // Other sort values leave the newest-first order.
    if (sort == "hot")
        std::stable_sort(chosen.begin(), chosen.end(), [](const Json& a, const Json& b) { return a["totalLikes"].get<int>() > b["totalLikes"].get<int>(); });
    const int limit = queryInt(request, "limit", 30), offset = queryInt(request, "offset", 0);
    return answer(200, Json{{"items", page(chosen, limit, offset)}, {"limit", limit}, {"offset", offset}, {"sort", sort}});
}

// Creates or updates the caller's profile and, if the body has "lists", makes the caller's posts
// match them. The refusals come before the first change to profiles or posts, so a refused call
// leaves both as they were.
StandInResponse MirrorSocialRoutes::publish(const StandInRequest& request, const std::optional<std::string>& viewer, const QString& baseUrl) {
    if (!viewer) return refusal(401, "Unauthorized");
    const std::optional<Json> body = objectBody(request);
    if (!body || !(*body)["username"].is_string()) return refusal(400, "Bad Request", "username is required");
    // Recorded before the name check, so a body refused with 409 is in lastPublished as well.
    lastPublished.push_back(*body);
    const std::string username = (*body)["username"].get<std::string>();
    if (usernameTaken(username, *viewer)) return refusal(409, "Conflict", "Username already taken");
    Json& p = profiles[*viewer];
    p["username"] = username;
    // Keys missing from the body keep their stored values. The request spells "display_name" where
    // the stored profile and the answers use "displayName".
    if (body->contains("display_name")) p["displayName"] = (*body)["display_name"];
    if (body->contains("bio")) p["bio"] = (*body)["bio"];
    if (body->contains("links")) p["links"] = (*body)["links"];
    p["version"] = p.value("version", 0) + 1;
    p["lastPublished"] = "2026-01-03T00:00:" + std::to_string(10 + clock_++ % 50) + "Z";
    // Without the "lists" key the posts stay untouched; an empty array, by contrast, removes the
    // caller's posts through the clean-up below.
    if (body->contains("lists")) {
        std::set<std::string> kept;
        for (const Json& entry : (*body)["lists"]) {
            const std::string localId = entry.value("id", std::string());
            kept.insert(localId);
            Json fields{{"localId", localId}, {"listName", entry.value("name", std::string())}, {"shareId", entry.value("shareId", std::string())}};
            for (const char* key : {"points", "gameSystem", "game", "catalogue", "detachment", "disposition", "caption"})
                if (entry.contains(key)) fields[key] = entry[key];
            // Matches on owner and local id, since two users may use the same local id. An update
            // in place keeps the post id, and with it the likes and comments that refer to the
            // post, as well as its place in the feed.
            auto existing = std::find_if(posts.begin(), posts.end(), [&](const Json& post) {
                return post["userId"] == *viewer && post.value("localId", std::string()) == localId;
            });
            if (existing != posts.end())
                existing->update(fields);
            else
                addPost(*viewer, fields);
        }
        // Runs after the loop, once kept holds the full set of local ids sent. With posts a and b
        // stored and only b sent, a is removed. Posts of other users do not match the owner test
        // and stay.
        std::erase_if(posts, [&](const Json& post) { return post["userId"] == *viewer && !kept.count(post.value("localId", std::string())); });
    }
    // Read after the posts have been brought in line, so totalLists and the version describe the
    // new state.
    const Json m = metadataView(*viewer, std::nullopt, baseUrl);
    return answer(200, Json{{"userId", *viewer}, {"username", username}, {"profileVersion", m["profileVersion"]}, {"profileUrl", m["profileUrl"]},
                            {"totalLists", m["totalLists"]}});
}

// Handles the paths below "posts", told apart by their number of segments: 4 for the list, 5 for
// one post, 6 for its like, 7 for a reshare by local id. Reading is open to anonymous callers;
// changing a post needs its owner, and liking needs some signed-in user.
StandInResponse MirrorSocialRoutes::userPosts(const StandInRequest& request, const QStringList& parts, const std::optional<std::string>& viewer) {
    const std::string uid = parts[2].toStdString();
    // /api/profiles/<uid>/posts[/<id>[/like] | /by-local-id/<local>/reshare]
    if (parts.size() == 4) {
        if (request.method != "GET") return refusal(405, "Method Not Allowed");
        std::vector<Json> own;
        for (auto it = posts.rbegin(); it != posts.rend(); ++it)
            if ((*it)["userId"] == uid) own.push_back(postView(*it, viewer));
        const int limit = queryInt(request, "limit", 50), offset = queryInt(request, "offset", 0);
        return answer(200, Json{{"items", page(own, limit, offset)}, {"limit", limit}, {"offset", offset}});
    }
    if (parts.size() == 7 && parts[4] == "by-local-id" && parts[6] == "reshare") {
        if (request.method != "PATCH") return refusal(405, "Method Not Allowed");
        if (!viewer) return refusal(401, "Unauthorized");
        if (*viewer != uid) return refusal(403, "Forbidden", "Not your post");
        const std::optional<Json> body = objectBody(request);
        if (!body || !(*body)["shareId"].is_string()) return refusal(400, "Bad Request", "shareId is required");
        for (Json& p : posts)
            if (p["userId"] == uid && p.value("localId", std::string()) == parts[5].toStdString()) {
                p["shareId"] = (*body)["shareId"];
                return answer(200, Json{{"success", true}});
            }
        return refusal(404, "Not found", "No post for that list");
    }
    bool numeric = false;
    // An id that is not a number ends in the same 404 as an unknown one. The owner test also gives
    // 404 when the post exists but belongs to a user other than the one in the path.
    const std::int64_t postId = parts.value(4).toLongLong(&numeric);
    Json* stored = numeric ? post(postId) : nullptr;
    if (!stored || (*stored)["userId"] != uid) return refusal(404, "Not found", "Post not found");
    if (parts.size() == 5) {
        if (request.method == "GET") return answer(200, postView(*stored, viewer));
        if (request.method != "PATCH") return refusal(405, "Method Not Allowed");
        if (!viewer) return refusal(401, "Unauthorized");
        if (*viewer != uid) return refusal(403, "Forbidden", "Not your post");
        const std::optional<Json> body = objectBody(request);
        if (!body || !(*body)["caption"].is_string()) return refusal(400, "Bad Request", "caption is required");
        (*stored)["caption"] = (*body)["caption"];
        return answer(200, postView(*stored, viewer));
    }
    if (parts.size() == 6 && parts[5] == "like") {
        if (!viewer) return refusal(401, "Unauthorized");
        if (request.method == "POST") {
            // The insert reports whether the pair was new, so a repeated like answers alreadyLiked
            // and sends no second notification. Taking the like back and liking again does notify
            // once more.
            const bool already = !likes.insert({*viewer, postId}).second;
            if (!already) notify(uid, *viewer, "like", Json{{"postId", postId}, {"profileId", uid}});
            return answer(200, Json{{"liked", true}, {"alreadyLiked", already}});
        }
        if (request.method == "DELETE") {
            likes.erase({*viewer, postId});
            return answer(200, Json{{"liked", false}});
        }
        return refusal(405, "Method Not Allowed");
    }
    return refusal(404, "Not found");
}

// Tries the fixed second segments first and takes what is left as a user id. The number of
// segments is part of those tests: "/api/profiles/search" is the search, while
// "/api/profiles/search/posts" asks for the posts of a user "search".
StandInResponse MirrorSocialRoutes::profiles_(const StandInRequest& request, const QStringList& parts, const std::optional<std::string>& viewer,
                                              const QString& baseUrl) {
    const QString second = parts[2];
    if (second == "publish" && parts.size() == 3) {
        if (request.method != "POST") return refusal(405, "Method Not Allowed");
        return publish(request, viewer, baseUrl);
    }
    if (second == "search" && parts.size() == 3) {
        const QString q = QString::fromStdString(queryValue(request, "q"));
        std::vector<Json> found;
        for (const auto& [uid, p] : profiles) {
            const QString name = QString::fromStdString(p.value("username", std::string()));
            const QString display = QString::fromStdString(p.value("displayName", std::string()));
            // An empty q finds nobody instead of everybody. The text may stand anywhere in the
            // username or the display name, in either case.
            if (!q.isEmpty() && (name.contains(q, Qt::CaseInsensitive) || display.contains(q, Qt::CaseInsensitive)))
                found.push_back(Json{{"userId", uid}, {"username", p["username"]}, {"displayName", p.value("displayName", Json())}, {"avatarUrl", nullptr}});
        }
        return answer(200, Json{{"items", page(found, queryInt(request, "limit", 10), queryInt(request, "offset", 0))}});
    }
    if (second == "check-username" && parts.size() == 4)
        return answer(200, Json{{"available", !usernameTaken(parts[3].toStdString(), std::string())}});
    if (second == "username" && parts.size() == 3) {
        if (request.method != "PATCH") return refusal(405, "Method Not Allowed");
        if (!viewer) return refusal(401, "Unauthorized");
        const std::optional<Json> body = objectBody(request);
        if (!body || !(*body)["username"].is_string()) return refusal(400, "Bad Request", "username is required");
        if (!profiles.count(*viewer)) return refusal(404, "Profile not found");
        const std::string name = (*body)["username"].get<std::string>();
        if (usernameTaken(name, *viewer)) return refusal(409, "Conflict", "Username already taken");
        profiles[*viewer]["username"] = name;
        return answer(200, Json{{"username", name}});
    }
    if (second == "me" && parts.value(3) == "notifications") {
        if (!viewer) return refusal(401, "Unauthorized");
        // The lookup creates an empty list for a user who has none yet, so such a user gets an
        // empty page and not an error.
        std::vector<Json>& mine = notifications[*viewer];
        if (parts.size() == 5 && parts[4] == "mark-read") {
            if (request.method != "POST") return refusal(405, "Method Not Allowed");
            for (Json& n : mine) n["isRead"] = true;
            return answer(200, Json{{"success", true}});
        }
        // Counted over the whole list, not the page, so the number does not depend on limit and
        // offset. Reading leaves the entries unread; only mark-read changes them.
        int unread = 0;
        for (const Json& n : mine)
            if (!n["isRead"].get<bool>()) ++unread;
        const std::vector<Json> newestFirst(mine.rbegin(), mine.rend());
        const int limit = queryInt(request, "limit", 20), offset = queryInt(request, "offset", 0);
        return answer(200, Json{{"items", page(newestFirst, limit, offset)}, {"unreadCount", unread}, {"limit", limit}, {"offset", offset}});
    }
    // /api/profiles/<uid>/...
    const std::string uid = second.toStdString();
    // A path with no fourth segment yields an empty string here, matches none of the cases and
    // falls through to the final 404.
    const QString what = parts.value(3);
    if (what == "posts") return userPosts(request, parts, viewer);
    if (what == "metadata" && parts.size() == 4) {
        if (!profile(uid)) return refusal(404, "Profile not found");
        return answer(200, metadataView(uid, viewer, baseUrl));
    }
    if (what == "follow" && parts.size() == 4) {
        if (!viewer) return refusal(401, "Unauthorized");
        if (!profile(uid)) return refusal(404, "Profile not found");
        if (request.method == "POST") {
            if (*viewer == uid) return refusal(400, "Bad Request", "You cannot follow yourself");
            // Works like the likes: only a new pair notifies, and a repeated follow still answers
            // 200 with alreadyFollowing set.
            const bool already = !follows.insert({*viewer, uid}).second;
            if (!already) notify(uid, *viewer, "follow", Json{{"profileId", uid}});
            return answer(200, Json{{"following", true}, {"alreadyFollowing", already}});
        }
        if (request.method == "DELETE") return answer(200, Json{{"removed", follows.erase({*viewer, uid}) > 0}});
        return refusal(405, "Method Not Allowed");
    }
    if ((what == "following" || what == "followers") && parts.size() == 4) {
        std::vector<Json> users;
        for (const auto& [follower, followee] : follows) {
            // Picks the other end of the pair, or an empty string when uid is not on the side
            // asked for. With the pair (a, b), "following" of a gives b and "followers" of b gives
            // a.
            const std::string other = what == "following" ? (follower == uid ? followee : std::string()) : (followee == uid ? follower : std::string());
            if (other.empty()) continue;
            const Json* p = profile(other);
            // A follower may have no profile, because following only requires one of the followed
            // user. Such an entry has an empty username and a null displayName.
            users.push_back(Json{{"userId", other}, {"username", usernameOf(other)}, {"displayName", p ? p->value("displayName", Json()) : Json()},
                                 {"avatarUrl", nullptr}});
        }
        return answer(200, Json{{"items", page(users, queryInt(request, "limit", 50), queryInt(request, "offset", 0))}});
    }
    if (what == "comments" && parts.size() == 4) {
        if (request.method == "GET") {
            // Compared as text with the decimal id, so "7" finds the comments of post 7 and "07"
            // finds none.
            const std::string postFilter = queryValue(request, "post_id");
            std::vector<Json> found;
            for (const Json& c : comments)
                if (c["profileId"] == uid && (postFilter.empty() || std::to_string(c["postId"].get<std::int64_t>()) == postFilter)) found.push_back(c);
            return answer(200, Json{{"items", page(found, queryInt(request, "limit", 50), queryInt(request, "offset", 0))}, {"limit", 50}, {"offset", 0}});
        }
        if (request.method != "POST") return refusal(405, "Method Not Allowed");
        if (!viewer) return refusal(401, "Unauthorized");
        const std::optional<Json> body = objectBody(request);
        if (!body || !(*body)["text"].is_string() || (*body)["text"].get<std::string>().empty() || !(*body)["post_id"].is_number_integer())
            return refusal(400, "Bad Request", "text and post_id are required");
        const std::int64_t postId = (*body)["post_id"].get<std::int64_t>();
        const Json* target = post(postId);
        // The post must belong to the user in the path, since the comment is filed under that
        // profile and the owner is notified through the same uid.
        if (!target || (*target)["userId"] != uid) return refusal(404, "Not found", "Post not found");
        Json c{{"id", nextCommentId_++}, {"parentCommentId", body->value("parent_comment_id", Json())}, {"profileId", uid}, {"userId", *viewer},
               {"commenterUsername", body->value("commenter_username", usernameOf(*viewer))}, {"commentText", (*body)["text"]},
               {"createdAt", "2026-01-04T00:00:00Z"}, {"updatedAt", nullptr}, {"postId", postId}};
        comments.push_back(c);
        // Stays empty for a top-level comment or an unknown parent id; then only the owner of the
        // post may be notified.
        std::string parentAuthor;
        if (c["parentCommentId"].is_number_integer())
            for (const Json& other : comments)
                if (other["id"] == c["parentCommentId"]) parentAuthor = other["userId"].get<std::string>();
        const Json about{{"postId", postId}, {"profileId", uid}, {"commentText", c["commentText"]}};
        if (!parentAuthor.empty()) notify(parentAuthor, *viewer, "reply", about);
        // An owner who was already told of a reply is not told again of a comment. On a post of A,
        // when C answers B, B gets "reply" and A gets "comment"; when C answers A, A gets just the
        // "reply". Writers are left out by notify itself.
        if (parentAuthor != uid) notify(uid, *viewer, "comment", about);
        return answer(201, c);
    }
    return refusal(404, "Not found");
}

}  // namespace tallyhorn::test
