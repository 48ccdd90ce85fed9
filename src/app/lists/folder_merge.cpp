/*
 * Merges two edited copies of a folder list against the copy both came from, and gives a folder
 * set a comparable text. mergeFolders indexes the three lists by id, settles each id once and
 * treats it as a deletion, an addition or a field-by-field merge, gathering the counts in one
 * stats object. The indexes hold pointers into the caller's vectors, while the result holds
 * copies. Deletions are decided before names or list ids are looked at, which is what makes them
 * win.
 */
#include "app/lists/folder_merge.h"

#include <QtCore/QSet>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace tallyhorn {
namespace {

using FolderIndex = std::unordered_map<QString, const Folder*>;

FolderIndex indexById(const std::vector<Folder>& folders) {
    FolderIndex index;
    for (const auto& folder : folders) index[folder.id] = &folder;  // a later one replaces an earlier
    return index;
}

const Folder* find(const FolderIndex& index, const QString& id) {
    auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

QSet<QString> toSet(const QStringList& ids) { return QSet<QString>(ids.begin(), ids.end()); }

QString mergedName(const Folder* b, const Folder* o, const Folder* t, FolderMergeStats& stats) {
    if (o && !t) return o->name;
    if (t && !o) return t->name;
    if (!o && !t) return b->name;
    if (!b) {
        if (o->name == t->name) return o->name;
        ++stats.conflicts;
        return t->name;
    }
    const bool oursChanged = o->name != b->name;
    const bool theirsChanged = t->name != b->name;
    // A conflict here needs three different names: base A, ours B and theirs C gives C and counts
    // one, while B on both sides is the same rename made twice and counts none.
    if (oursChanged && theirsChanged && o->name != t->name) {
        ++stats.conflicts;
        return t->name;
    }
    if (theirsChanged) return t->name;
    if (oursChanged) return o->name;
    return b->name;
}

Folder fieldMerge(const Folder* b, const Folder* o, const Folder* t, FolderMergeStats& stats) {
    Folder merged;
    merged.id = o ? o->id : t ? t->id : b->id;
    merged.name = mergedName(b, o, t, stats);

    const QStringList baseIds = b ? b->listIds() : QStringList();
    // A side whose armyListIds is unset says nothing about membership, so the base ids stand in
    // for it; read as an empty list it would remove every id the base had.
    const QStringList oursIds = o && o->armyListIds ? *o->armyListIds : baseIds;
    const QStringList theirsIds = t && t->armyListIds ? *t->armyListIds : baseIds;
    const QSet<QString> B = toSet(baseIds), O = toSet(oursIds), T = toSet(theirsIds);
    const QSet<QString> addedOurs = O - B, addedTheirs = T - B, removedOurs = B - O, removedTheirs = B - T;
    // With base [a, b], ours [b, c] and theirs [a, b, d], c and d are added and a is removed, so
    // b, c and d stay and membershipChanges grows by 3. An id that both sides add or remove counts
    // twice there.
    const QSet<QString> kept = ((B | addedOurs | addedTheirs) - removedOurs) - removedTheirs;

    QStringList ids;
    QSet<QString> placed;
    // The sets have no order, so the lists are walked instead: base order first, then ids new in
    // ours, then ids new in theirs.
    for (const QStringList* source : {&baseIds, &oursIds, &theirsIds})
        for (const auto& id : *source)
            if (kept.contains(id) && !placed.contains(id)) {
                placed.insert(id);
                ids << id;
            }
    merged.armyListIds = ids;
    stats.membershipChanges += static_cast<int>(addedOurs.size() + addedTheirs.size() + removedOurs.size() +
                                                removedTheirs.size());
    merged.createdAt = b && b->createdAt ? b->createdAt : o && o->createdAt ? o->createdAt : t ? t->createdAt : std::nullopt;
    return merged;
}

Folder deletionMarker(const Folder* b, const Folder* o, const Folder* t, UtcTime now) {
    Folder marker;
    marker.id = o ? o->id : t ? t->id : b->id;
    marker.name = o ? o->name : t ? t->name : b->name;
    marker.armyListIds = QStringList();
    for (const Folder* side : {o, t, b})
        if (side && side->createdAt) {
            marker.createdAt = side->createdAt;
            break;
        }
    // A folder that is just absent from a side has no deletion time, so now is used when neither
    // side carries one.
    marker.deletedAt = o && o->deletedAt ? o->deletedAt : t && t->deletedAt ? t->deletedAt : std::optional<UtcTime>(now);
    return marker;
}

}  // namespace

Json FolderMergeStats::toMap() const {
    Json map = Json::object();
    map["addedOurs"] = addedOurs;
    map["addedTheirs"] = addedTheirs;
    map["deleted"] = deleted;
    map["membershipChanges"] = membershipChanges;
    map["conflicts"] = conflicts;
    return map;
}

FolderMergeResult mergeFolders(const std::vector<Folder>& base, const std::vector<Folder>& ours,
                               const std::vector<Folder>& theirs, UtcTime now) {
    const FolderIndex baseIndex = indexById(base), oursIndex = indexById(ours), theirsIndex = indexById(theirs);
    FolderMergeResult result;
    std::unordered_map<QString, Folder> merged;

    for (const std::vector<Folder>* side : {&base, &ours, &theirs})
        for (const auto& folder : *side) {
            const QString& id = folder.id;
            // The first visit to an id already weighs all three versions, so a later visit from
            // another list, or a duplicate in the same one, adds nothing.
            if (merged.count(id)) continue;
            const Folder* b = find(baseIndex, id);
            const Folder* o = find(oursIndex, id);
            const Folder* t = find(theirsIndex, id);
            // Absence means deletion only when the base knew the folder; one found in theirs
            // alone, with no base, is new there and is kept.
            const bool oursDeletes = (o && o->deletedAt) || (b && !o);
            const bool theirsDeletes = (t && t->deletedAt) || (b && !t);
            Folder outcome;
            if (oursDeletes || theirsDeletes) {
                ++result.stats.deleted;
                outcome = deletionMarker(b, o, t, now);
            } else if (o && !t && !b) {
                ++result.stats.addedOurs;
                outcome = *o;
            } else if (t && !o && !b) {
                ++result.stats.addedTheirs;
                outcome = *t;
            } else if (!b) {
                outcome = fieldMerge(nullptr, o, t, result.stats);
                ++result.stats.addedOurs;
            } else {
                outcome = fieldMerge(b, o, t, result.stats);
            }
            merged.emplace(id, outcome);
            // Result order: base order, then folders new locally, then folders new on the server.
            result.folders.push_back(std::move(outcome));
        }
    return result;
}

// A folder f1 named Elves with lists a and b gives "f1|Elves|a,b;", while a deletion marker gives
// only its id, as in "~f1|", so its name and time have no effect. Sorting pointers leaves the
// input order alone.
QString foldersFingerprint(const std::vector<Folder>& folders) {
    std::vector<const Folder*> sorted;
    for (const auto& folder : folders) sorted.push_back(&folder);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Folder* a, const Folder* b) { return a->id < b->id; });
    QString text;
    for (const Folder* folder : sorted) {
        if (folder->isDeletionMarker())
            text += QLatin1Char('~') + folder->id + QLatin1Char('|');
        else
            text += folder->id + QLatin1Char('|') + folder->name + QLatin1Char('|') + folder->listIds().join(',') +
                    QLatin1Char(';');
    }
    return text;
}

}  // namespace tallyhorn
