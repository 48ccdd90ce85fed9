#pragma once

// What the roster library's home screen shows, worked out without any widget: the games and lists
// in view, the "All Lists" order and search, the faction sections, the order inside user folders,
// the folder moves, the tile's texts and menu, and the names the dialogs propose. Qt Core and the
// core only, and inline, so that benchmarks and tests of the services layer can use it as well.

#include "app/gamedata/installed_cost_unit.h"
#include "app/gamedata/installed_games.h"
#include "app/lists/folder.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list_metadata.h"
#include "core/roster/army_list_sort.h"
#include "core/roster/lower_case.h"
#include "core/roster/points_limit.h"
#include "core/util/name_utils.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// One entry of a list tile's menu.
struct HomeMenuItem {
    QString value;
    QString label;
    bool dimmed = false;  // drawn faintly ("Edit" of a frozen list)
};

// A faction section: its key (the simplified catalogue name) and its lists in stored order.
struct FactionGroup {
    std::string key;
    std::vector<ArmyListMetadata> lists;
};

// The sort keys of the "All Lists" section with their menu labels, in menu order.
inline const std::vector<std::pair<QString, QString>>& homeSortOptions() {
    static const std::vector<std::pair<QString, QString>> options = {
        {"lastModified", "Sort by Last Modified"}, {"name", "Sort by Name"},
        {"detachment", "Sort by Detachment"},      {"faction", "Sort by Faction"},
        {"force", "Sort by Force Entry"},          {"gameSystem", "Sort by Game System"},
        {"points", "Sort by Points"}};
    return options;
}

inline bool isHomeSortKey(const QString& key) {
    const auto& options = homeSortOptions();
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == key; });
}

class HomeListModel {
public:
    static constexpr const char* allFolderName = "All Lists";
    static constexpr const char* tournamentsFolderId = "tournaments";

    // ---- Games and lists in view -------------------------------------------------------------

    // One profile per game of the installed systems and the saved lists, Warhammer 40,000 first.
    static std::vector<GameProfile> gamesInView(const QStringList& installedSystems,
                                                const std::vector<ArmyListMetadata>& lists) {
        std::vector<std::optional<std::string>> ids;
        ids.reserve(installedSystems.size() + lists.size());
        for (const QString& key : installedSystems) ids.emplace_back(key.toStdString());
        for (const auto& list : lists) ids.emplace_back(list.gameSystemId);
        return InstalledGames::games(ids);
    }

    // The same as the installed data names them: each game system of a folder that holds several
    // is a game of its own, named as its game-system file names it (InstalledGames::games).
    static std::vector<GameProfile> gamesInView(const QStringList& installedSystems, const std::vector<ArmyListMetadata>& lists,
                                                InstalledDataIndex& installed) {
        std::vector<InstalledGames::System> systems;
        systems.reserve(installedSystems.size() + lists.size());
        for (const QString& key : installedSystems) systems.push_back({key.toStdString(), key.toStdString()});
        for (const auto& list : lists) systems.push_back({list.gameSystemId, list.gameSystemName});
        return InstalledGames::games(systems, installed);
    }
    static std::vector<ArmyListMetadata> listsInView(const std::vector<ArmyListMetadata>& lists, const std::string& effectiveFilter,
                                                     InstalledDataIndex& installed) {
        if (effectiveFilter.empty()) return lists;
        std::vector<ArmyListMetadata> out;
        for (const auto& list : lists)
            if (InstalledGames::passes({list.gameSystemId, list.gameSystemName}, effectiveFilter, installed)) out.push_back(list);
        return out;
    }

    // The saved lists that pass the effective game filter, in stored order.
    static std::vector<ArmyListMetadata> listsInView(const std::vector<ArmyListMetadata>& lists,
                                                     const std::string& effectiveFilter) {
        if (effectiveFilter.empty()) return lists;
        std::vector<ArmyListMetadata> out;
        for (const auto& list : lists)
            if (InstalledGames::passes(list.gameSystemId, effectiveFilter)) out.push_back(list);
        return out;
    }

    static bool hasIdAndName(const ArmyListMetadata& list) { return !list.id.empty() && !list.name.empty(); }

    // The "All Lists" section: lists with an id and a name, sorted, then searched. The query is
    // trimmed and lower-cased here.
    static std::vector<ArmyListMetadata> allListsShown(const std::vector<ArmyListMetadata>& inView, const QString& sortBy,
                                                       bool ascending, const QString& query) {
        std::vector<const ArmyListMetadata*> kept;
        kept.reserve(inView.size());
        const std::string q = lowerCased(query.trimmed().toStdString());
        for (const auto& list : inView)
            if (hasIdAndName(list) && ArmyListSort::matchesQuery(list, q)) kept.push_back(&list);
        sortPointers(kept, sortBy, ascending);
        std::vector<ArmyListMetadata> out;
        out.reserve(kept.size());
        for (const auto* list : kept) out.push_back(*list);
        return out;
    }

    static void sortLists(std::vector<ArmyListMetadata>& lists, const QString& sortBy, bool ascending) {
        const std::string key = sortBy.toStdString();
        std::stable_sort(lists.begin(), lists.end(), [&](const ArmyListMetadata& a, const ArmyListMetadata& b) {
            return ArmyListSort::compare(a, b, ascending, key) < 0;
        });
    }

    // ---- Faction sections --------------------------------------------------------------------

    static std::string factionKey(const std::string& catalogueName) { return simplifiedFaction(catalogueName); }

    // "faction_" and the key lower-cased with every blank replaced by "_".
    static QString factionFolderId(const std::string& key) {
        QString id = QString::fromStdString(lowerCased(key));
        id.replace(' ', '_');
        return QStringLiteral("faction_") + id;
    }

    // Groups of the lists in view that have an id and a name, ordered by key (code units),
    // each group in stored order.
    static std::vector<FactionGroup> factionGroups(const std::vector<ArmyListMetadata>& inView) {
        std::map<std::string, std::vector<ArmyListMetadata>> groups;
        for (const auto& list : inView)
            if (hasIdAndName(list)) groups[factionKey(list.catalogue)].push_back(list);
        std::vector<FactionGroup> out;
        out.reserve(groups.size());
        for (auto& [key, lists] : groups) out.push_back({key, std::move(lists)});
        return out;
    }

    static Folder factionFolder(const FactionGroup& group) {
        Folder folder;
        folder.id = factionFolderId(group.key);
        folder.name = QString::fromStdString(group.key);
        QStringList ids;
        for (const auto& list : group.lists) ids << QString::fromStdString(list.id);
        folder.armyListIds = ids;
        return folder;
    }

    static bool isFactionFolderId(const QString& id) { return id.startsWith(QStringLiteral("faction_")); }

    // ---- User folders ------------------------------------------------------------------------

    // The stored folders without the virtual "All Lists" folder, in stored order.
    static std::vector<Folder> visibleFolders(const std::vector<Folder>& folders) {
        std::vector<Folder> out;
        for (const auto& folder : folders)
            if (folder.id != Folder::allFolderId && !folder.isDeletionMarker()) out.push_back(folder);
        return out;
    }

    // The lists in view whose ids the folder holds, by their position in the folder.
    static std::vector<ArmyListMetadata> folderLists(const Folder& folder, const std::vector<ArmyListMetadata>& inView) {
        const QStringList ids = folder.listIds();
        std::vector<std::pair<qsizetype, const ArmyListMetadata*>> found;
        for (const auto& list : inView) {
            const qsizetype at = ids.indexOf(QString::fromStdString(list.id));
            if (at >= 0) found.emplace_back(at, &list);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<ArmyListMetadata> out;
        out.reserve(found.size());
        for (const auto& [at, list] : found) out.push_back(*list);
        return out;
    }

    // The folder list after moving the user folder one place among the visible folders; the
    // "All Lists" folder keeps its place. Unchanged when the move is not possible.
    static std::vector<Folder> movedFolder(std::vector<Folder> all, const QString& folderId, bool up) {
        const std::vector<Folder> visible = visibleFolders(all);
        int i = -1;
        for (int k = 0; k < static_cast<int>(visible.size()); ++k)
            if (visible[k].id == folderId) i = k;
        if (i < 0) return all;
        const int neighbour = up ? i - 1 : i + 1;
        if (neighbour < 0 || neighbour >= static_cast<int>(visible.size())) return all;
        auto indexOf = [&](const QString& id) {
            for (int k = 0; k < static_cast<int>(all.size()); ++k)
                if (all[k].id == id) return k;
            return -1;
        };
        const int from = indexOf(folderId);
        Folder moving = all[from];
        all.erase(all.begin() + from);
        const int other = indexOf(visible[neighbour].id);
        all.insert(all.begin() + (up ? other : other + 1), std::move(moving));
        return all;
    }

    // The target index of a dropped tile: o is the old position, n the new one counted before the
    // tile is removed.
    static int dropTarget(int oldIndex, int newIndex) { return oldIndex < newIndex ? newIndex - 1 : newIndex; }

    // ---- Tiles -------------------------------------------------------------------------------

    static QString pointsLabel(const ArmyListMetadata& list) {
        return QString::fromStdString(
            PointsLimit::label(list.points, list.pointsLimit, InstalledCostUnit::of(list.gameSystemId, list.gameSystemName)));
    }

    // "11e", "10e", a profile's short name, or empty.
    static std::string editionAbbrev(const ArmyListMetadata& list) {
        const Edition edition = EditionUtils::editionFor(list.gameSystemId);
        if (!edition.isNone) return std::string(edition.shortCode);
        if (list.gameSystemName.find("11th") != std::string::npos) return "11e";
        if (list.gameSystemName.find("10th") != std::string::npos) return "10e";
        if (list.gameSystemId.empty()) return "";
        const GameProfile profile = GameProfiles::forSystemId(list.gameSystemId);
        if (profile.gameKey != "wh40k") return std::string(profile.shortName);
        return "";
    }

    // The tile's second line: faction, then detachment (11th edition: disposition), edition, data branch,
    // "TH" and "Crusade" where they apply, joined by " - ".
    static std::string secondLine(const ArmyListMetadata& list, bool showDetachmentsOn11eTiles) {
        const std::string edition = editionAbbrev(list);
        const std::optional<std::string>& detachmentText = list.detachments ? list.detachments : list.detachment;
        std::string line = simplifiedFaction(list.catalogue);
        auto add = [&line](const std::optional<std::string>& part) {
            if (part && !part->empty()) line += " - " + *part;
        };
        if (edition == "11e") {
            // One rule for every 11th-edition tile: the disposition in its place (said missing when
            // the list has none, rather than a detachment standing where other tiles show one),
            // with the detachment before it when the setting asks for detachments.
            const bool hasDisposition = list.disposition && !list.disposition->empty();
            if (showDetachmentsOn11eTiles) add(detachmentText);
            add(hasDisposition ? list.disposition : std::optional<std::string>("No disposition"));
        } else {
            add(detachmentText);
        }
        add(edition);
        const auto underscore = list.gameSystemId.find('_');
        const std::string branch = underscore == std::string::npos ? "" : list.gameSystemId.substr(underscore + 1);
        const bool branchAdded = !branch.empty() && branch != "main";
        if (branchAdded) add(branch);
        if (!branchAdded && list.gameSystemName.find("TH") != std::string::npos) add(std::string("TH"));
        // Warhammer 40,000's Crusade; another game's force may carry the word ("Crusade Force
        // Organization Chart") without being one.
        if (list.forceName && list.forceName->find("Crusade") != std::string::npos && GameProfiles::forSystemId(list.gameSystemId).isWh40k())
            add(std::string("Crusade"));
        return line;
    }

    // The tile's menu for a list shown in `folderId`; a tournament tile has a tournament name.
    static std::vector<HomeMenuItem> menuItems(const ArmyListMetadata& list, const QString& folderId, bool tournamentTile) {
        const GameProfile profile = GameProfiles::forSystemId(list.gameSystemId);
        const bool frozen = list.isFrozen();
        std::vector<HomeMenuItem> items;
        items.push_back({"view", "View"});
        if (!tournamentTile && (profile.gameKey == "wh40k" || profile.playKind == PlayKind::druMatchHistory))
            items.push_back({"match_history", "Match history"});
        if (profile.hasHobbyTracking) items.push_back({"hobby_summary", "Hobby summary"});
        items.push_back({"duplicate", "Duplicate"});
        items.push_back({"rename", "Rename"});
        items.push_back({"edit", "Edit", frozen});
        if (!tournamentTile && (frozen || profile.canFreeze)) items.push_back({"freeze", frozen ? "Unfreeze" : "Freeze"});
        if (!tournamentTile) items.push_back({"move", "Add to Folder"});
        if (!tournamentTile && !isFactionFolderId(folderId) && folderId != Folder::allFolderId)
            items.push_back({"remove_from_folder", "Remove from Folder"});
        if (!tournamentTile) items.push_back({"delete", "Delete"});
        return items;
    }

    // ---- Dialog texts ------------------------------------------------------------------------

    // The next name for a duplicate: trailing digits counted up by one (leading zeros dropped),
    // else " 2" appended; repeated while a saved list has that name. Counting is done on the
    // digits themselves, so a number of any length has a successor.
    static QString proposedDuplicateName(const QString& name, const std::vector<ArmyListMetadata>& saved) {
        auto taken = [&saved](const QString& candidate) {
            const std::string text = candidate.toStdString();
            return std::any_of(saved.begin(), saved.end(), [&](const ArmyListMetadata& m) { return m.name == text; });
        };
        QString candidate = nextName(name);
        // Each step makes a new name, and only finitely many are taken, so this ends.
        while (taken(candidate)) candidate = nextName(candidate);
        return candidate;
    }

    static QString nextName(const QString& name) {
        qsizetype start = name.size();
        while (start > 0 && name[start - 1].unicode() >= '0' && name[start - 1].unicode() <= '9') --start;
        if (start == name.size()) return name + QStringLiteral(" 2");
        QString digits = name.mid(start);
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i < 0) digits.prepend('1');
        else digits[i] = QChar(digits[i].unicode() + 1);
        while (digits.size() > 1 && digits[0] == '0') digits.remove(0, 1);
        return name.left(start) + digits;
    }

    // The delete confirmation; `extraSentence` is the companion-game note, when there is one.
    static QString deleteQuestion(const ArmyListMetadata& list, const QString& extraSentence = {}) {
        QString text = QStringLiteral("Are you sure you want to delete \"%1\"?").arg(QString::fromStdString(list.displayName()));
        if (!extraSentence.isEmpty()) text += QStringLiteral(" ") + extraSentence;
        return text;
    }

    static QString deleteFolderQuestion(const QString& folderName) {
        return QStringLiteral("Are you sure you want to delete \"%1\"? All rosters in this folder will remain in \"All Lists\".")
            .arg(folderName);
    }

    // ---- Tournament submissions --------------------------------------------------------------

    // The local list of a submission: the last entry with the source id, else (without one) the
    // last entry with the list name.
    static std::optional<ArmyListMetadata> localListOf(const std::vector<ArmyListMetadata>& lists,
                                                       const std::optional<std::string>& sourceListId,
                                                       const std::string& listName) {
        for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
            if (sourceListId ? it->id == *sourceListId : it->name == listName) return *it;
        }
        return std::nullopt;
    }

private:
    static void sortPointers(std::vector<const ArmyListMetadata*>& lists, const QString& sortBy, bool ascending) {
        const std::string key = sortBy.toStdString();
        if (key == "name" || !isHomeSortKey(sortBy) || key == "faction" || key == "detachment" || key == "force" ||
            key == "gameSystem") {
            // Texts are lower-cased once per list, not once per comparison.
            std::vector<std::pair<std::string, std::string>> keys;
            keys.reserve(lists.size());
            for (std::size_t i = 0; i < lists.size(); ++i) {
                const ArmyListMetadata& m = *lists[i];
                std::string value;
                if (key == "faction") value = lowerCased(simplifiedFaction(m.catalogue));
                else if (key == "detachment") value = lowerCased(m.detachment.value_or(""));
                else if (key == "force") value = lowerCased(m.forceName.value_or(""));
                else if (key == "gameSystem") value = lowerCased(m.gameSystemName);
                keys.emplace_back(std::move(value), lowerCased(m.name));
            }
            std::vector<std::size_t> order(lists.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            const bool byName = keys.empty() || key == "name" || !isHomeSortKey(sortBy);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                const auto& [va, na] = keys[a];
                const auto& [vb, nb] = keys[b];
                const int c = byName ? na.compare(nb) : va.compare(vb);
                if (c != 0) return ascending ? c < 0 : c > 0;
                return na < nb;
            });
            std::vector<const ArmyListMetadata*> sorted;
            sorted.reserve(lists.size());
            for (std::size_t i : order) sorted.push_back(lists[i]);
            lists.swap(sorted);
            return;
        }
        std::stable_sort(lists.begin(), lists.end(), [&](const ArmyListMetadata* a, const ArmyListMetadata* b) {
            return ArmyListSort::compare(*a, *b, ascending, key) < 0;
        });
    }
};

}  // namespace tallyhorn
