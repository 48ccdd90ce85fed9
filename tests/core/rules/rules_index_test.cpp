// The shared-entry index, entry resolution through paths and links, and the lookups by id.

#include <gtest/gtest.h>

#include "core/rules/entry_copies.h"
#include "core/util/background_release.h"
#include "rules_fixture.h"

namespace tallyhorn::test {
namespace {

// One shared entry can stand in a list several times, once for each root link to it, so the id
// alone does not name a copy. An empty linkId asks for the entry that came in without a root link.
// The pointer leads into the list, which has to outlive it.
const SelectionEntry* findIn(const SharedList<SelectionEntry>& list, std::string_view id, std::string_view linkId) {
    for (const auto& e : list)
        if (e.id == id && e.entryLinkid == linkId) return &e;
    return nullptr;
}

// Three populations run over the same inputs: the forced one in load(), an unforced one that has
// to leave both lists as they are, and a forced one that has to make a new list although nothing
// changed. List identity tells a skipped build from one with an equal result.
TEST(RulesIndex, SkipsUnchangedInputsAndRebuildsWhenForced) {
    RulesWorld w;
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("u1", "Unit", "unit")});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("l1", "u1")});
    auto& engine = w.load();
    // Held, so that a rebuilt list cannot take the freed one's address.
    const SharedList<SelectionEntry> first = w.state.sharedData().sharedSelectionEntries;
    const SharedList<SelectionEntry> roots = w.state.sharedData().selectionEntriesFromLinks;
    engine.index().populateSharedSelectionEntries();
    EXPECT_EQ(w.state.sharedData().sharedSelectionEntries.identity(), first.identity());
    EXPECT_EQ(w.state.sharedData().selectionEntriesFromLinks.identity(), roots.identity());
    engine.index().populateSharedSelectionEntries(true);
    EXPECT_NE(w.state.sharedData().sharedSelectionEntries.identity(), first.identity());
}

// An index taken out when its list closed comes back, with its caches, only over the very
// catalogue, game system and libraries it was built over; over any other object (an equal copy
// included) the next population builds the lists again from what is loaded.
TEST(RulesIndex, ATakenIndexComesBackOnlyOverTheObjectsItWasBuiltOver) {
    // Each case replaces at most one of the three inputs, so a failure names the input whose
    // comparison broke.
    enum class Swap { none, catalogue, gameSystem, libraries };
    const struct {
        const char* name;
        Swap swap;
        bool restores;
    } cases[] = {
        {"the same objects", Swap::none, true},
        {"an equal copy of the catalogue", Swap::catalogue, false},
        {"another game system", Swap::gameSystem, false},
        {"other libraries", Swap::libraries, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesWorld w;
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("u1", "Unit", "unit")});
        w.catalogue->entryLinks = SharedList<EntryLink>({link("l1", "u1")});
        RulesEngine& engine = w.load();
        SharedEntryIndex& index = engine.index();
        ASSERT_EQ(index.entryIndex().count("u1"), 1u);
        // Addresses are noted here, not contents: a rebuilt list would be equal in content, and
        // only the address shows whether the old one came back.
        const void* roots = w.state.sharedData().selectionEntriesFromLinks.identity();
        const SelectionEntry* indexed = index.entryIndex().at("u1").front();
        const std::uint64_t built = index.buildCount();

        auto kept = index.takeForReopen();
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(w.state.sharedData().selectionEntriesFromLinks.empty()) << "taken out, not copied";
        // The list closed: the index follows the game system alone meanwhile.
        w.state.setGameData(w.gameSystem, nullptr, w.libraries);
        // With a null catalogue the population still builds from the game system, which is why the
        // build count has to rise above the first one.
        index.populateSharedSelectionEntries();
        EXPECT_EQ(index.takeForReopen(), nullptr) << "nothing to keep without a catalogue";
        // Populating once more before reading the count puts anything the refused take left to
        // build into the baseline. The difference measured at the end then comes from the reopen
        // alone.
        index.populateSharedSelectionEntries();
        const std::uint64_t closedBuilds = index.buildCount();
        EXPECT_GT(closedBuilds, built);

        // The replacements hold the same content as what they replace; even the libraries are an
        // empty vector swapped for another empty vector. Only a comparison by object can tell them
        // apart.
        auto catalogue = c.swap == Swap::catalogue ? std::make_shared<Catalogue>(*w.catalogue) : w.catalogue;
        auto system = c.swap == Swap::gameSystem ? std::make_shared<GameSystem>(*w.gameSystem) : w.gameSystem;
        auto libraries = c.swap == Swap::libraries ? std::make_shared<std::vector<Catalogue>>() : w.libraries;
        w.state.setGameData(system, catalogue, libraries);
        // The order matters: the kept index is checked against the objects the state holds now, so
        // the new data is set first. The restore also has to come before the population, which
        // would otherwise build the lists itself.
        EXPECT_EQ(index.restoreKept(kept), c.restores);
        index.populateSharedSelectionEntries();
        EXPECT_EQ(index.entryIndex().count("u1"), 1u);
        ASSERT_EQ(w.state.sharedData().selectionEntriesFromLinks.size(), 1u);
        if (c.restores) {
            // After a restore the population finds its inputs unchanged and does nothing, so the
            // count stays at the baseline. After a refusal it builds exactly once, giving the
            // baseline plus one.
            EXPECT_EQ(index.buildCount(), closedBuilds) << "a reopen builds no index";
            EXPECT_EQ(w.state.sharedData().selectionEntriesFromLinks.identity(), roots);
            EXPECT_EQ(index.entryIndex().at("u1").front(), indexed) << "the entries of the kept lists";
        } else {
            EXPECT_EQ(index.buildCount(), closedBuilds + 1);
            EXPECT_NE(w.state.sharedData().selectionEntriesFromLinks.identity(), roots);
        }
    }
}

// A second state over the very game data another state indexed takes that index's lists over
// instead of building them: the entry lists are the same objects, the lookups answer alike, and a
// rebuild of either leaves what the other reads whole. Over other objects (an equal copy
// included) it builds its own.
TEST(RulesIndex, AStateOverTheSameDataTakesTheBuiltIndexOver) {
    const struct {
        const char* name;
        bool sameCatalogue;
        bool shares;
    } cases[] = {{"the same objects", true, true}, {"an equal copy of the catalogue", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesWorld w;
        // The nested child and the category give the second state something to look up beyond the
        // root entry: one lookup goes through the entry lists, the other through the category
        // list.
        SelectionEntry unit = entry("u1", "Unit", "unit");
        unit.selectionEntries = SharedList<SelectionEntry>({entry("c1", "Child")});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
        w.catalogue->entryLinks = SharedList<EntryLink>({link("l1", "u1")});
        w.catalogue->categoryEntries = SharedList<CategoryEntry>({CategoryEntry{.id = "cat-1", .name = "HQ"}});
        // This reference leads into the state of w, and the callback below captures it by
        // reference. w is declared before the second state and is therefore destroyed after it.
        SharedEntryIndex& built = w.load().index();
        ASSERT_EQ(built.buildCount(), 1u);
        ASSERT_NE(built.categoryEntryById("cat-1"), nullptr);

        RulesState second;
        // The callback receives the addresses of the data the second state holds and answers with
        // an index to take over, or null to make the state build its own. An equal copy of the
        // catalogue has another address, so isBuiltOver refuses it.
        second.setIndexSharing([&](const Catalogue* catalogue, const GameSystem* system, const std::vector<Catalogue>* libraries) {
            return built.isBuiltOver(catalogue, system, libraries) ? &built : nullptr;
        });
        const auto catalogue = c.sameCatalogue ? w.catalogue : std::make_shared<Catalogue>(*w.catalogue);
        second.setGameData(w.gameSystem, catalogue, w.libraries);
        second.setArmyList(std::make_shared<ArmyList>("other", "Other", "wh40k-10e"));
        SharedEntryIndex& index = second.rules().index();
        // The takeover happens inside an ordinary population; the second state needs no separate
        // call for it. Its data and the callback have to be set before this point.
        index.populateSharedSelectionEntries();
        ASSERT_NE(index.firstIndexedEntry("c1"), nullptr);
        ASSERT_NE(index.categoryEntryById("cat-1"), nullptr);
        EXPECT_EQ(index.categoryEntryById("cat-1")->name, "HQ");
        const bool sameLists = second.sharedData().sharedSelectionEntries.identity() ==
                               w.state.sharedData().sharedSelectionEntries.identity();
        EXPECT_EQ(sameLists, c.shares);
        // Taking over does not count as a build, so the second index stays at 0 when it shares and
        // reaches 1 when it does not. The first index stays at 1 either way, as lending its lists
        // costs it no build.
        EXPECT_EQ(index.buildCount(), c.shares ? 0u : 1u);
        EXPECT_EQ(built.buildCount(), 1u);
        if (!c.shares) continue;
        // Equal pointers prove that the entries are shared, not copied. The category records are
        // the exception: each index answers from a list of its own, so the pointers differ while
        // the names agree.
        EXPECT_EQ(index.firstIndexedEntry("c1"), built.firstIndexedEntry("c1")) << "the same entries";
        EXPECT_NE(index.categoryEntryById("cat-1"), built.categoryEntryById("cat-1")) << "its own category list";

        // The first state moves on to other data: what the second took over stays its own.
        const SharedList<SelectionEntry> held = second.sharedData().sharedSelectionEntries;
        // The new catalogue has no entries at all, so the first index has to lose c1, while the
        // second must still find it in the lists it took over.
        auto other = std::make_shared<Catalogue>();
        other->id = "cat2";
        w.state.setGameData(w.gameSystem, other, w.libraries);
        built.populateSharedSelectionEntries();
        EXPECT_EQ(built.firstIndexedEntry("c1"), nullptr);
        EXPECT_EQ(second.sharedData().sharedSelectionEntries.identity(), held.identity());
        ASSERT_NE(index.firstIndexedEntry("c1"), nullptr);
        EXPECT_EQ(index.firstIndexedEntry("c1")->name, "Child");
        ASSERT_NE(index.categoryEntryById("cat-1"), nullptr);
        EXPECT_EQ(index.categoryEntryById("cat-1")->name, "HQ");
        // Nor is an index that no longer reads those objects taken over by a third state.
        RulesState third;
        third.setGameData(w.gameSystem, w.catalogue, w.libraries);
        // The third state holds the objects the first index was once built over, but that index
        // has since moved on to cat2. What counts is the data it reads now, so the share is
        // refused.
        EXPECT_FALSE(third.rules().index().shareFrom(built));
    }
}

// A rebuild after a data swap hands the lists and index caches it replaces to the background
// release: each rebuild one bundle, freed on the worker while the next catalogues are indexed
// and read; a list that someone else still holds stays with its holder, and no lookup after a
// swap finds an entry of the replaced data.
TEST(RulesIndex, ARebuildHandsWhatItReplacesToTheBackgroundRelease) {
    RulesWorld w;
    auto release = std::make_shared<BackgroundRelease>();
    // Set before load(), because the handover count at the end includes that first indexing.
    w.engine().index().setRetiredListRelease(release);
    // Unit ids carry the load number and child ids do not: unitEntry(3, 39) gives u3-39 with the
    // child c39. A unit left over from an earlier load can therefore be told from a current one by
    // its id.
    auto unitEntry = [](int load, int i) {
        auto e = entry("u" + std::to_string(load) + "-" + std::to_string(i), "Unit", "unit");
        e.selectionEntries = SharedList<SelectionEntry>({entry("c" + std::to_string(i), "Child")});
        return e;
    };
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unitEntry(0, 0)});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("l0", "u0-0")});
    RulesEngine& engine = w.load();
    // This copy shares the first list and holds it through all twelve swaps. It stands for a
    // reader that is still using the old data while the rest of it is being released.
    const SharedList<SelectionEntry> kept = w.state.sharedData().sharedSelectionEntries;
    // Keeps the outgoing catalogue reachable, because the next one is copied from it and borrows
    // its child lists.
    std::shared_ptr<const Catalogue> previous = w.catalogue;
    for (int load = 1; load <= 12; ++load) {
        ASSERT_FALSE(engine.index().entryIndex().empty()) << "the index cache is filled before the swap";
        // Each new catalogue shares its child lists with the one it replaces, as reloads share
        // what the patches and overlays left alone.
        auto next = std::make_shared<Catalogue>(*previous);
        std::vector<SelectionEntry> entries;
        std::vector<EntryLink> links;
        for (int i = 0; i < 40; ++i) {
            SelectionEntry e = unitEntry(load, i);
            // Odd positions borrow the child list at the same position in the previous catalogue.
            // In load 1 that catalogue has one unit, so nothing is borrowed; from load 2 on, 20 of
            // the 40 units share theirs. Releasing a replaced catalogue must then leave those
            // lists whole for the current one.
            if (i % 2 && i < static_cast<int>(previous->sharedSelectionEntries.size()))
                e.selectionEntries = previous->sharedSelectionEntries[i].selectionEntries;
            entries.push_back(std::move(e));
            // The id is read from the stored entry, since e has just been moved from.
            links.push_back(link("l" + std::to_string(i), entries.back().id));
        }
        next->sharedSelectionEntries = SharedList<SelectionEntry>(std::move(entries));
        next->entryLinks = SharedList<EntryLink>(std::move(links));
        w.state.setGameData(w.gameSystem, next, w.libraries);
        previous = next;
        // Not forced: the different catalogue object alone has to trigger the rebuild.
        engine.index().populateSharedSelectionEntries();
        const auto& index = engine.index().entryIndex();
        // Position 39 is the last unit of the current load, so finding it shows that the whole
        // list was indexed. Position 0 is the one that exists in every load, the single-unit first
        // one included, so it can be checked for absence each time.
        EXPECT_EQ(index.count("u" + std::to_string(load) + "-39"), 1u);
        EXPECT_EQ(index.count("u" + std::to_string(load - 1) + "-0"), 0u) << "nothing of the replaced data";
        EXPECT_EQ(w.state.sharedData().selectionEntriesFromLinks.size(), 40u);
    }
    // The worker frees bundles on its own time, so the pending count may only be compared with
    // zero once it is idle.
    release->waitIdle();
    EXPECT_EQ(release->handedOver(), 13u) << "the first indexing and each of the twelve rebuilds";
    EXPECT_EQ(release->pending(), 0u);
    EXPECT_NE(findIn(kept, "u0-0", "l0"), nullptr) << "a list held elsewhere stays readable";
    EXPECT_NE(findIn(kept, "c0", ""), nullptr);
}

// Two root links, l1 and l2, lead to u1, which has one child directly and one inside a group. The
// index has to hold u1 once for each link, and also c1 and c2, which carry no link id because no
// root link brought them in.
TEST(RulesIndex, TwoLinksToOneEntryGiveTwoRootCopiesAndTheChildrenAreWalked) {
    RulesWorld w;
    auto unit = entry("u1", "Unit", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({entry("c1", "Child")});
    auto g = group("g1");
    g.selectionEntries = SharedList<SelectionEntry>({entry("c2", "In group")});
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({g});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("l1", "u1"), link("l2", "u1")});
    w.load();
    const auto& index = w.state.sharedData().sharedSelectionEntries;
    EXPECT_NE(findIn(index, "u1", "l1"), nullptr);
    EXPECT_NE(findIn(index, "u1", "l2"), nullptr);
    EXPECT_EQ(findIn(index, "u1", ""), nullptr) << "the shared entry's own copy is not added";
    EXPECT_NE(findIn(index, "c1", ""), nullptr);
    EXPECT_NE(findIn(index, "c2", ""), nullptr);
    // No two entries share (id, entryLinkid).
    std::set<std::pair<std::string, std::string>> keys;
    // insert reports false for a key already present. c1 and c2 are reachable through both copies
    // of u1, so this fails if they are added once for each copy.
    for (const auto& e : index) EXPECT_TRUE(keys.insert({e.id, e.entryLinkid}).second) << e.id;
}

// Both libraries are linked from the catalogue and differ in the last field of the link: true for
// libA, false for libB. The entries of both have to be in the full list, but only those of libA
// among the roots.
TEST(RulesIndex, LibrariesImportRootEntriesOnlyWhenLinkedSo) {
    RulesWorld w;
    Catalogue linked;
    linked.id = "libA";
    linked.sharedSelectionEntries = SharedList<SelectionEntry>({entry("a1", "From A", "unit")});
    linked.entryLinks = SharedList<EntryLink>({link("la", "a1")});
    // Following the links from cat to libA leads back to cat, so the walk has to notice catalogues
    // it has already visited or it would not end.
    linked.catalogueLinks = SharedList<CatalogueLink>({CatalogueLink{"cl2", "", "cat", "", true}});  // a cycle back
    Catalogue unlinked;
    unlinked.id = "libB";
    unlinked.sharedSelectionEntries = SharedList<SelectionEntry>({entry("b1", "From B", "unit")});
    unlinked.entryLinks = SharedList<EntryLink>({link("lb", "b1")});
    w.libraries->push_back(linked);
    w.libraries->push_back(unlinked);
    w.catalogue->catalogueLinks = SharedList<CatalogueLink>(
        {CatalogueLink{"c1", "", "libA", "", true}, CatalogueLink{"c2", "", "libB", "", false}});
    w.load();
    const auto& data = w.state.sharedData();
    EXPECT_NE(findIn(data.selectionEntriesFromLinks, "a1", "la"), nullptr);
    EXPECT_EQ(findIn(data.selectionEntriesFromLinks, "b1", "lb"), nullptr);
    EXPECT_NE(findIn(data.sharedSelectionEntries, "b1", "lb"), nullptr);
}

// A root link whose target is unknown is not dropped. It yields one root entry with an empty id
// that is marked hidden, so code reading the roots has to expect such an entry.
TEST(RulesIndex, MissingRootTargetGivesAHiddenPlaceholder) {
    RulesWorld w;
    w.catalogue->entryLinks = SharedList<EntryLink>({link("l1", "nowhere")});
    w.load();
    const auto& roots = w.state.sharedData().selectionEntriesFromLinks;
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].id, "");
    EXPECT_EQ(roots[0].name, "Default Entry");
    EXPECT_TRUE(roots[0].hidden);
}

// Both the unit and its link bring a primary category. The merged copy lists the target's catA
// first and the link's catB second, and the primary mark is taken off catA, so that the copy has a
// single primary category.
TEST(RulesIndex, PrimaryCategoryOfTheLinkWins) {
    RulesWorld w;
    auto unit = entry("u1", "Unit", "unit");
    unit.categoryLinks = SharedList<CategoryLink>({CategoryLink{"catA", "cl1", true, "A"}});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
    auto l = link("l1", "u1");
    l.categoryLinks = SharedList<CategoryLink>({CategoryLink{"catB", "cl2", true, "B"}});
    w.catalogue->entryLinks = SharedList<EntryLink>({l});
    w.load();
    const auto* root = findIn(w.state.sharedData().sharedSelectionEntries, "u1", "l1");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->categoryLinks.size(), 2u);
    EXPECT_FALSE(root->categoryLinks[0].primary);
    EXPECT_TRUE(root->categoryLinks[1].primary);
}

// A description that is only a save goes into the name, and the profile shrinks to one
// characteristic. With more text after it, the first save is named with a star and both
// characteristics stay, so the condition can still be read. "4+ or 5+ in melee" gives "4+*", and a
// text without a save leaves the name alone.
TEST(RulesIndex, InvulnerableSaveProfilesAreNamedAfterTheSave) {
    struct Case {
        const char* description;
        const char* name;
        bool rewritten;  // a single Description characteristic holding the label
    } cases[] = {
        {"4+", "Invulnerable Save 4+", true},
        {"4+ against ranged attacks", "Invulnerable Save 4+*", false},
        {"4+ or 5+ in melee", "Invulnerable Save 4+*", false},
        {"none", "Invulnerable Save", false},
    };
    for (const auto& c : cases) {
        auto e = entry("u1");
        Profile p;
        p.name = "Invulnerable Save";
        p.characteristics.emplace_back("Description", "t", c.description);
        // A second characteristic makes the shrinking visible: the count goes from 2 to 1 only in
        // the rewritten case.
        p.characteristics.emplace_back("Other", "t", "x");
        e.profiles = SharedList<Profile>({p});
        auto out = formatInvulnerableSaves(e);
        EXPECT_EQ(out.profiles[0].name, c.name) << c.description;
        EXPECT_EQ(out.profiles[0].characteristics.size(), c.rewritten ? 1u : 2u) << c.description;
        // Formatting an already formatted profile has to change nothing; otherwise a second pass
        // could append the save to the name again.
        auto twice = formatInvulnerableSaves(out);
        EXPECT_EQ(twice.profiles[0], out.profiles[0]) << "idempotent: " << c.description;
    }
}

// With no catalogue loaded, the shared entries of the game system serve as roots themselves and
// need no link. Library entries are reached only through the library's own links, and they land in
// the full list but not among the roots.
TEST(RulesIndex, WithoutACatalogueTheGameSystemAndLibrariesAreIndexed) {
    RulesWorld w;
    auto battleSize = entry("bs", "Battle Size");
    auto gsEntry = entry("gse", "Game-system entry");
    gsEntry.selectionEntries = SharedList<SelectionEntry>({entry("nested", "Nested")});
    w.gameSystem->sharedSelectionEntries = SharedList<SelectionEntry>({battleSize, gsEntry});
    Catalogue lib;
    lib.id = "lib";
    lib.sharedSelectionEntries = SharedList<SelectionEntry>({entry("le", "Library entry", "unit")});
    lib.entryLinks = SharedList<EntryLink>({link("ll", "le")});
    w.libraries->push_back(lib);
    // load() would install the empty catalogue of the fixture, so the data is set directly with a
    // null one.
    w.state.setGameData(w.gameSystem, nullptr, w.libraries);
    w.engine().index().populateSharedSelectionEntries();
    const auto& data = w.state.sharedData();
    EXPECT_NE(findIn(data.selectionEntriesFromLinks, "bs", ""), nullptr);
    EXPECT_EQ(findIn(data.selectionEntriesFromLinks, "le", "ll"), nullptr);
    EXPECT_NE(findIn(data.sharedSelectionEntries, "le", "ll"), nullptr);
    EXPECT_EQ(findIn(data.sharedSelectionEntries, "le", ""), nullptr) << "library entries are visited only with a catalogue";
    EXPECT_NE(findIn(data.sharedSelectionEntries, "nested", ""), nullptr);
}

// The id of the game system decides whether its own root entries are offered next to those of the
// catalogue. The same data is indexed under both ids, so the id is the only difference between the
// cases.
TEST(RulesIndex, GameSystemRootEntriesAreRootEntriesOutsideWarhammer40k) {
    struct Case {
        const char* systemId;
        bool offered;
    } cases[] = {{"gaslands-system", true}, {"sys-352e-adc2-7639-d6a9", false}};
    for (const auto& c : cases) {
        RulesWorld w;
        w.gameSystem->id = c.systemId;
        // Two ways to be a root are covered: sp comes in through the link lsp and carries that
        // link id, while root stands directly in the game system's entries and carries none.
        auto sponsor = entry("sp", "Sponsor");
        sponsor.selectionEntries = SharedList<SelectionEntry>({entry("perk", "Perk")});
        w.gameSystem->sharedSelectionEntries = SharedList<SelectionEntry>({sponsor});
        w.gameSystem->entryLinks = SharedList<EntryLink>({link("lsp", "sp")});
        auto root = entry("root", "Own Root");
        root.selectionEntries = SharedList<SelectionEntry>({entry("inner", "Inner")});
        w.gameSystem->selectionEntries = SharedList<SelectionEntry>({root});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("car", "Car", "model")});
        w.catalogue->entryLinks = SharedList<EntryLink>({link("lcar", "car")});
        w.load();
        const auto& data = w.state.sharedData();
        // The catalogue's own root is expected under both ids, which shows that the other entries
        // are left out on purpose and not because nothing was indexed.
        EXPECT_NE(findIn(data.selectionEntriesFromLinks, "car", "lcar"), nullptr) << c.systemId;
        EXPECT_EQ(findIn(data.selectionEntriesFromLinks, "sp", "lsp") != nullptr, c.offered) << c.systemId;
        EXPECT_EQ(findIn(data.selectionEntriesFromLinks, "root", "") != nullptr, c.offered) << c.systemId;
        // Checked in the full list: when a root of the game system is not offered, its children
        // are not walked either.
        EXPECT_EQ(findIn(data.sharedSelectionEntries, "inner", "") != nullptr, c.offered) << c.systemId;
    }
}

// The squad holds a group, the group a sergeant, and the sergeant two weapon links. Indexing has
// to reach down to that level and take out one link while the other stays. The targets w1 and w2
// exist nowhere, so the removal cannot depend on resolving them.
TEST(RulesIndex, TheSergeantLosesTheGrenadeLauncherLink) {
    RulesWorld w;
    auto sergeant = entry("sgt", "Intercessor Sergeant", "model");
    auto launcher = link("agl", "w1");
    launcher.name = "Astartes Grenade Launcher";
    auto pistol = link("bp", "w2");
    pistol.name = "Bolt pistol";
    sergeant.entryLinks = SharedList<EntryLink>({launcher, pistol});
    auto models = group("g", "Intercessors");
    models.selectionEntries = SharedList<SelectionEntry>({sergeant});
    auto squad = entry("sq", "Intercessor Squad", "unit");
    squad.selectionEntryGroups = SharedList<SelectionEntryGroup>({models});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({squad});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("L", "sq")});
    w.load();
    const auto* root = findIn(w.state.sharedData().sharedSelectionEntries, "sq", "L");
    ASSERT_NE(root, nullptr);
    const auto& links = root->selectionEntryGroups[0].selectionEntries[0].entryLinks;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].name, "Bolt pistol");
}

// ---- Resolution ---------------------------------------------------------------------------

TEST(RulesResolution, PathLookupPrefersTheCopyOfTheLinkInThePath) {
    // In the path L1::E1 the last segment names the entry and the one before it the link whose
    // copy is wanted. L0 is listed first, so getting the L1 copy shows that the path was used and
    // not just the first match.
    RulesWorld w;
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("E1", "Unit", "unit")});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("L0", "E1"), link("L1", "E1")});
    auto& engine = w.load();
    Selection s("s", "S", "L1::E1", 1);
    EXPECT_EQ(engine.index().getSharedEntryForSelection(s).entryLinkid, "L1");
    Selection other("s2", "S", "L9::E1", 1);
    EXPECT_EQ(engine.index().getSharedEntryForSelection(other).entryLinkid, "L0") << "no copy for L9: the first";
    Selection empty("s3", "S", "", 1);
    // An empty path matches nothing and gives the placeholder entry with an empty id, so callers
    // recognise a failed lookup by the id and not by a null.
    EXPECT_EQ(engine.index().getSharedEntryForSelection(empty).id, "");
    EXPECT_EQ(engine.index().getSharedEntryForSelection(empty).name, "Default Entry");
    // Comparing addresses shows that the map is kept between calls and not made anew for each
    // lookup.
    EXPECT_EQ(&engine.index().entryIndex(), &engine.index().entryIndex()) << "unchanged list: same map";
}

// A link lays its own costs, categories and modifiers over a copy of its target. Costs are matched
// by type: the target's pts 10 gives way to the link's 15 while PL 1 stays, which makes two costs,
// not three. The link's cost stands after the one that was kept.
TEST(RulesResolution, LinkMergeRules) {
    RulesWorld w;
    auto target = entry("T", "Target");
    target.costs = SharedList<Cost>({pts("10"), Cost{"PL", "pl", "1"}});
    target.categoryLinks = SharedList<CategoryLink>({CategoryLink{"catA", "a", true, "A"}});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({target});
    auto& engine = w.load();

    auto l = link("L", "T");
    l.costs = SharedList<Cost>({pts("15")});
    l.categoryLinks = SharedList<CategoryLink>({CategoryLink{"catB", "b", true, "B"}});
    // A modifier without conditions that sets the name is applied during the merge itself, so the
    // merged entry already carries the new name.
    l.modifiers = SharedList<Modifier>({modifier("set", "name", "Sergeant")});
    auto merged = std::get<SelectionEntry>(engine.index().getSelectionEntryFromEntryLink(l));
    ASSERT_EQ(merged.costs.size(), 2u);
    EXPECT_EQ(merged.costs[0].typeId, "pl");
    EXPECT_EQ(merged.costs[1].value, "15");
    EXPECT_FALSE(merged.categoryLinks[0].primary);
    EXPECT_TRUE(merged.categoryLinks[1].primary);
    EXPECT_EQ(merged.name, "Sergeant");

    // The same modifier with a condition is left alone by the merge, and the name stays that of
    // the target.
    l.modifiers = SharedList<Modifier>({modifier("set", "name", "Sergeant", {condition("selections", "self", "x", "atLeast", 1)})});
    EXPECT_EQ(std::get<SelectionEntry>(engine.index().getSelectionEntryFromEntryLink(l)).name, "Target");
}

// The options decide which kind of result a link may give. The shared group is returned only when
// groups are allowed; without that, the same link gives a placeholder entry although the group
// exists. With groupOnly the placeholder is itself a group, so a caller that expects a group can
// read it without checking for an entry.
TEST(RulesResolution, MissingTargetsFallBackToGroupsAndPlaceholders) {
    RulesWorld w;
    w.catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({group("G", "Shared group")});
    auto& engine = w.load();
    auto l = link("L", "G", "selectionEntryGroup");
    auto withGroups = engine.index().getSelectionEntryFromEntryLink(l, {.allowGroups = true});
    ASSERT_TRUE(std::holds_alternative<SelectionEntryGroup>(withGroups));
    EXPECT_EQ(std::get<SelectionEntryGroup>(withGroups).name, "Shared group");
    auto without = engine.index().getSelectionEntryFromEntryLink(l);
    EXPECT_EQ(std::get<SelectionEntry>(without).name, "Default Entry");
    auto missing = link("M", "nothing", "selectionEntryGroup");
    auto groupOnly = engine.index().getSelectionEntryFromEntryLink(missing, {.groupOnly = true});
    ASSERT_TRUE(std::holds_alternative<SelectionEntryGroup>(groupOnly));
    EXPECT_EQ(std::get<SelectionEntryGroup>(groupOnly).name, "Default Entry");
    EXPECT_EQ(std::get<SelectionEntryGroup>(groupOnly).id, "");
}

// The search goes depth first in list order. Looking for X, it enters A and finds the deep match
// before it reaches the direct child X that follows A, so the nearest entry does not win.
TEST(RulesResolution, ChildSearchOrderGroupsAndLinks) {
    RulesWorld w;
    auto deep = entry("X", "Deep match");
    auto first = entry("A");
    first.selectionEntries = SharedList<SelectionEntry>({deep});
    auto direct = entry("X", "Direct match");
    auto root = entry("R", "Root", "unit");
    root.selectionEntries = SharedList<SelectionEntry>({first, direct});

    auto inner = group("g2");
    inner.selectionEntries = SharedList<SelectionEntry>({entry("Y", "Nested in group")});
    auto outer = group("g1");
    outer.selectionEntryGroups = SharedList<SelectionEntryGroup>({inner});
    root.selectionEntryGroups = SharedList<SelectionEntryGroup>({outer});
    root.entryLinks = SharedList<EntryLink>({link("lz", "Z")});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({root, entry("Z", "Linked")});
    auto& engine = w.load();

    EXPECT_EQ(engine.index().findChildEntryRecursively(root, "X")->name, "Deep match");
    EXPECT_EQ(engine.index().findChildEntryRecursively(root, "Y")->name, "Nested in group");
    // Z is no child of the root but the target of its link lz. The search follows the link and
    // returns the entry, not the link.
    EXPECT_EQ(engine.index().findChildEntryRecursively(root, "Z")->name, "Linked");
    EXPECT_FALSE(engine.index().findChildEntryRecursively(root, "nope"));
}

// A search for an id that is not there has to exhaust everything reachable, so it ends only if
// entries already seen are skipped. The search for B shows that the self link listed first does
// not cut off the links after it.
TEST(RulesResolution, CyclicLinksEndTheSearch) {
    RulesWorld w;
    // A links to itself and to B; B links back to A.
    auto a = entry("A", "A", "unit");
    a.entryLinks = SharedList<EntryLink>({link("self", "A"), link("toB", "B")});
    auto b = entry("B", "B");
    b.entryLinks = SharedList<EntryLink>({link("back", "A")});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({a, b});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("root", "A")});
    auto& engine = w.load();
    EXPECT_FALSE(engine.index().findChildEntryRecursively(a, "missing"));
    EXPECT_EQ(engine.index().findChildEntryRecursively(a, "B")->name, "B");
    // The segments x and missing exist nowhere, so the fallback also has to finish on the cyclic
    // data and come back empty.
    Selection s("s", "S", "root::A::x::missing", 1);
    EXPECT_FALSE(engine.index().findSelectionEntryWithFallback(s, "missing"));
}

TEST(RulesLookup, SharedGroupsAreSearchedOnceAndMissingOnesSkipped) {
    RulesWorld w;
    auto shared = group("SG");
    shared.selectionEntries = SharedList<SelectionEntry>({entry("inside", "Inside")});
    auto selfLinking = group("loop");
    selfLinking.entryLinks = SharedList<EntryLink>({link("again", "loop", "selectionEntryGroup")});
    w.catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({shared, selfLinking});
    auto& engine = w.load();
    auto unit = entry("U", "Unit", "unit");
    // Four links cover the cases: two to the same group, one to a group that does not exist, and
    // one to a group that links to itself.
    unit.entryLinks = SharedList<EntryLink>({link("g1", "SG", "selectionEntryGroup"), link("g2", "SG", "selectionEntryGroup"),
                                             link("gm", "missing", "selectionEntryGroup"),
                                             link("gl", "loop", "selectionEntryGroup")});
    SharedEntryIndex::VisitedGroups visited;
    // The set records the groups this search enters, and SG is now among them. That is why the
    // second link to SG gives nothing in the next check.
    EXPECT_EQ(engine.index().findEntryByIdInTree(unit, "inside", &visited)->name, "Inside");
    EXPECT_EQ(engine.index().resolveSharedGroupLink(unit.entryLinks[1], visited), nullptr) << "second link to it: nothing";
    // Without a match the search has to get past all four links, the repeated, the missing and the
    // self-linking one, and still end.
    EXPECT_EQ(engine.index().findEntryByIdInTree(unit, "absent"), nullptr);
    SharedEntryIndex::VisitedGroups afterMissing;
    EXPECT_EQ(engine.index().resolveSharedGroupLink(unit.entryLinks[2], afterMissing), nullptr);
    // An id without a group is recorded as visited too, even though the result was null.
    EXPECT_TRUE(afterMissing.count("missing"));
    // Entries behind links to entries are not found by the tree search.
    unit.entryLinks = SharedList<EntryLink>({link("e", "inside")});
    EXPECT_EQ(engine.index().findEntryByIdInTree(unit, "inside"), nullptr);
}

// Two links to the same target can each carry a cost, and one is returned only if they agree.
// Costs are compared as numbers, so "10" and "10.0" agree and the first link is found, while "10"
// and "15" contradict each other and give none. A zero cost does not count as one, even when both
// links have it.
TEST(RulesLookup, CostLinkByTarget) {
    struct Case {
        const char* first;
        const char* second;
        const char* expected;  // id of the link found, "" for none
    } cases[] = {
        {"10", "10.0", "a"},
        {"10", "15", ""},
        {"0", "", ""},
        {"0", "0", ""},
    };
    for (const auto& c : cases) {
        RulesWorld w;
        auto& engine = w.load();
        auto a = link("a", "T");
        a.costs = SharedList<Cost>({pts(c.first)});
        auto b = link("b", "T");
        b.costs = SharedList<Cost>({pts(c.second)});
        auto unit = entry("U");
        // The second link sits inside a group, so the search has to look into groups to notice
        // that the costs disagree.
        auto g = group("g");
        g.entryLinks = SharedList<EntryLink>({b});
        unit.entryLinks = SharedList<EntryLink>({a});
        unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({g});
        const EntryLink* found = engine.index().findCostLinkByTargetId(unit, "T");
        EXPECT_EQ(found ? found->id.str() : std::string(), c.expected) << c.first << " / " << c.second;
    }
}

// The pts type is found by its name: PL is listed first, yet p2 is the answer. The fixed id counts
// as a cost field even though this system does not declare it, and an empty field does not.
TEST(RulesLookup, PointsTypeFollowsTheGameSystem) {
    RulesWorld w;
    w.gameSystem->costTypes = SharedList<CostType>({CostType{"pl", "PL", std::nullopt}, CostType{"p2", "pts", std::nullopt}});
    auto& engine = w.load();
    EXPECT_EQ(engine.index().ptsTypeId(), "p2");
    EXPECT_TRUE(engine.index().isCostTypeField("51b2-306e-1021-d207"));
    EXPECT_TRUE(engine.index().isCostTypeField("pl"));
    EXPECT_FALSE(engine.index().isCostTypeField(""));
    // A game system without cost types falls back to the fixed id. No population runs after the
    // swap, so the answer has to follow the game system the state holds now, not the one that was
    // indexed.
    auto other = std::make_shared<GameSystem>();
    w.state.setGameData(other, w.catalogue, w.libraries);
    EXPECT_EQ(engine.index().ptsTypeId(), "51b2-306e-1021-d207");
    EXPECT_TRUE(engine.index().isCostTypeField("51b2-306e-1021-d207"));
}

}  // namespace
}  // namespace tallyhorn::test
