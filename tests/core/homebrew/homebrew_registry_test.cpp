/*
 * Tests the process-wide registry that links names in compiled catalogues back to the homebrew
 * packs behind them. Registering a pack files its shared record under "base - name [Homebrew]" and
 * its detachments, with " [HB]" added if the pack marks entry names, together with their
 * dispositions. Entries are overwritten by later registrations but not removed, so the order of
 * registerPack calls decides the answers. The last test installs the registry as the source that
 * the general detachment functions consult.
 */
#include "core/homebrew/homebrew_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/homebrew/homebrew_reference_stamps.h"
#include "core/structure/detachments.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

// The registry is never cleared during a run, so every test works under names of its own.
std::string fresh(const std::string& stem) {
    // The counter makes two calls with the same stem differ even within one test, so a name needed
    // again must be kept in a variable and not rebuilt.
    static int counter = 0;
    return stem + " " + ::testing::UnitTest::GetInstance()->current_test_info()->name() + " " +
           std::to_string(++counter);
}

HbDetachment detachment(std::string name, std::vector<std::string> dispositions = {}) {
    HbDetachment d;
    d.name = std::move(name);
    d.dispositions = std::move(dispositions);
    return d;
}

// Returns a pointer to a mutable pack, because several tests go on editing the record after
// handing it to the registry.
std::shared_ptr<HomebrewPack> pack(std::string base, std::string name, std::vector<HbDetachment> detachments = {},
                                   bool markEntryNames = false) {
    auto p = std::make_shared<HomebrewPack>();
    p->baseCatalogueName = std::move(base);
    p->name = std::move(name);
    p->detachments = std::move(detachments);
    p->markEntryNames = markEntryNames;
    return p;
}

using Strings = std::vector<std::string>;

TEST(HomebrewRegistry, FindsAPackOnlyByItsExactCompiledCatalogueName) {
    const std::string base = fresh("Orks");
    const auto raiders = pack(base, "Raiders");
    HomebrewRegistry::registerPack(raiders);
    const std::string compiled = base + " - Raiders [Homebrew]";
    EXPECT_EQ(HomebrewRegistry::compiledCatalogueName(*raiders), compiled);

    struct Case {
        std::string name;
        bool found;
    };
    const Case cases[] = {
        {compiled, true},
        {base + " - Raiders", false},
        {base + " - raiders [Homebrew]", false},
        {compiled + " ", false},
        {" " + compiled, false},
        {base + " - Raiders [HB]", false},
        {"", false},
    };
    // Compares pointers, so an equal copy of the pack would not count as found. The misses in the
    // table show that case, blanks and the exact suffix all matter.
    for (const Case& c : cases)
        EXPECT_EQ(HomebrewRegistry::packForCatalogue(c.name) == raiders, c.found) << '"' << c.name << '"';

    // The registry holds the record itself: later edits are seen through it.
    raiders->description = "Edited after registering";
    ASSERT_TRUE(HomebrewRegistry::packForCatalogue(compiled));
    EXPECT_EQ(HomebrewRegistry::packForCatalogue(compiled)->description, "Edited after registering");
    HomebrewRegistry::registerPack(nullptr);  // ignored, changes nothing
    EXPECT_EQ(HomebrewRegistry::packForCatalogue(compiled), raiders);
}

TEST(HomebrewRegistry, RegistersDetachmentNamesAsTheCompiledCatalogueNamesThem) {
    const std::string vanguard = fresh("Vanguard");
    const std::string plain = fresh("Plain");
    const std::string blanks = "  " + fresh("Spaced") + " ";
    // A marking pack registers "Vanguard ..." only with " [HB]" behind it, and its empty
    // detachment name turns into the suffix alone. The unmarked pack below registers its names
    // exactly as stored, so there the suffixed form is unknown.
    HomebrewRegistry::registerPack(pack(fresh("Orks"), "Marked", {detachment(vanguard), detachment("")}, true));
    HomebrewRegistry::registerPack(pack(fresh("Orks"), "Unmarked", {detachment(plain), detachment(blanks)}));

    struct Case {
        std::string name;
        bool homebrew;
    };
    const Case cases[] = {
        {vanguard + " [HB]", true},
        {vanguard, false},
        {plain, true},
        {plain + " [HB]", false},
        {blanks, true},  // stored names are not trimmed
        {std::string(TextUtils::trim(blanks)), false},
        {" [HB]", true},  // the empty name of a marking pack
        {fresh("Never registered"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomebrewRegistry::isHomebrewDetachment(c.name), c.homebrew) << '"' << c.name << '"';
}

TEST(HomebrewRegistry, AnUnmarkedEmptyDetachmentNameIsRegisteredAsTheEmptyName) {
    // Checked before and after, since another test may have registered the empty name already.
    HomebrewRegistry::registerPack(pack(fresh("Orks"), "Nameless", {detachment("", {"Patrol"})}));
    EXPECT_TRUE(HomebrewRegistry::isHomebrewDetachment(""));
    // Holds whatever earlier tests registered under the empty name, because the latest
    // registration replaces the dispositions.
    EXPECT_EQ(HomebrewRegistry::dispositionsFor(""), Strings{"Patrol"});
}

TEST(HomebrewRegistry, KeepsNonEmptyDispositionsInOrderAsCopies) {
    const std::string name = fresh("Warband");
    // Empty strings are dropped, but " Raid " keeps its blanks: the values are filtered, not
    // trimmed.
    HomebrewRegistry::registerPack(pack(fresh("Orks"), "Pack", {detachment(name, {"", " Raid ", "", "Siege"})}));
    EXPECT_EQ(HomebrewRegistry::dispositionsFor(name), (Strings{" Raid ", "Siege"}));

    Strings mine = HomebrewRegistry::dispositionsFor(name);
    mine.clear();
    EXPECT_EQ(HomebrewRegistry::dispositionsFor(name).size(), 2u) << "the caller's copy is its own";

    EXPECT_TRUE(HomebrewRegistry::dispositionsFor(fresh("Unknown")).empty());
    EXPECT_TRUE(HomebrewRegistry::dispositionsFor(name + " [HB]").empty());
}

TEST(HomebrewRegistry, RegisteringAgainUpdatesInPlaceAndForgetsNothing) {
    const std::string base = fresh("Orks");
    const std::string kept = fresh("Kept");
    const std::string dropped = fresh("Dropped");
    const auto p = pack(base, "Raiders", {detachment(kept, {"Raid"}), detachment(dropped, {"Siege"})});
    HomebrewRegistry::registerPack(p);
    // Taken before the rename, since the name is computed from the pack's current fields and the
    // old one could not be derived afterwards.
    const std::string formerCatalogue = HomebrewRegistry::compiledCatalogueName(*p);

    // All dispositions of one detachment removed, the other detachment deleted, the pack renamed.
    p->detachments = {detachment(kept, {"", ""})};
    // Editing the record does not touch the registry's name index. Only the second registerPack
    // call files the pack under "Reavers" and replaces the dispositions of the kept detachment.
    p->name = "Reavers";
    HomebrewRegistry::registerPack(p);

    // No dispositions and not being homebrew are separate answers: the kept detachment loses its
    // list but remains registered.
    EXPECT_TRUE(HomebrewRegistry::dispositionsFor(kept).empty());
    EXPECT_TRUE(HomebrewRegistry::isHomebrewDetachment(kept));
    EXPECT_TRUE(HomebrewRegistry::isHomebrewDetachment(dropped));
    EXPECT_EQ(HomebrewRegistry::dispositionsFor(dropped), Strings{"Siege"}) << "a deleted detachment keeps answering";
    EXPECT_EQ(HomebrewRegistry::packForCatalogue(base + " - Reavers [Homebrew]"), p);
    EXPECT_EQ(HomebrewRegistry::packForCatalogue(formerCatalogue), p) << "the former name keeps its record";
}

TEST(HomebrewRegistry, TheLastPackRegisteredDecidesSharedNames) {
    const std::string base = fresh("Orks");
    const std::string shared = fresh("Shared");
    // Both packs have the same base and name, hence the same compiled catalogue name, and share a
    // detachment, so they compete for both kinds of entry.
    const auto first = pack(base, "Raiders", {detachment(shared, {"Raid"})});
    const auto second = pack(base, "Raiders", {detachment(shared, {"Siege", "Hold"})});
    HomebrewRegistry::registerPack(first);
    HomebrewRegistry::registerPack(second);
    EXPECT_EQ(HomebrewRegistry::dispositionsFor(shared), (Strings{"Siege", "Hold"}));
    EXPECT_EQ(HomebrewRegistry::packForCatalogue(base + " - Raiders [Homebrew]"), second);
    // The first registers again: it replaces the second under the same catalogue name too.
    HomebrewRegistry::registerPack(first);
    EXPECT_EQ(HomebrewRegistry::dispositionsFor(shared), Strings{"Raid"});
    EXPECT_EQ(HomebrewRegistry::packForCatalogue(base + " - Raiders [Homebrew]"), first);
}

// An official reference that knows every detachment name and answers "Official" for it.
class EveryNameReference : public EmptyDetachmentReferenceProvider {
public:
    std::vector<std::string> getDispositionsForDetachmentName(const std::string&) override { return {"Official"}; }
};

// Overrides nothing, so the test can see what the detachment functions answer when the reference
// contributes no dispositions.
class SilentReference : public EmptyDetachmentReferenceProvider {};

TEST(HomebrewRegistry, TheDetachmentFunctionsSeeTheRegistryOnceItIsInstalled) {
    const std::string base = fresh("Orks");
    const std::string name = fresh("Vanguard");
    // Because the pack marks entry names, the registry knows this detachment only as name + "
    // [HB]"; the bare name counts as official in the checks below.
    auto p = pack(base, "Raiders", {detachment(name, {"Raid"})}, true);
    p->aheadOfReference = true;
    HomebrewRegistry::registerPack(p);
    EveryNameReference everyName;
    SilentReference silent;

    {
        // Without a homebrew source even the marked name goes to the reference, which gives the
        // baseline for the checks after the install.
        ScopedDetachmentHomebrewSource none(nullptr);
        EXPECT_EQ(detachment_utils::dispositionsForDetachment(name + " [HB]", everyName), Strings{"Official"});
    }
    // Puts the present source into a scope guard before the install replaces it, so that the
    // registry source does not stay active for other tests.
    ScopedDetachmentHomebrewSource restore(detachmentHomebrewSource());
    installHomebrewRegistrySource();
    // Homebrew names skip the reference; other names fall back on the registry when it is silent.
    EXPECT_EQ(detachment_utils::dispositionsForDetachment(name + " [HB]", everyName), Strings{"Raid"});
    EXPECT_EQ(detachment_utils::dispositionsForDetachment(name, everyName), Strings{"Official"});
    // The reference is silent and the registry holds only the marked form, so neither has an
    // answer.
    EXPECT_TRUE(detachment_utils::dispositionsForDetachment(name, silent).empty());

    const auto source = detachmentHomebrewSource();
    const auto reference = source->packForCatalogueName(base + " - Raiders [Homebrew]");
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->aheadOfReference());
    // The view names the pack without " [Homebrew]" and its detachments without " [HB]", although
    // finding the pack takes the full compiled name. Code that passes names between the two must
    // keep these forms apart.
    EXPECT_EQ(reference->catalogueName(), base + " - Raiders");
    EXPECT_EQ(reference->detachmentNames(), Strings{name});
    EXPECT_FALSE(source->packForCatalogueName(base + " - Raiders"));
    EXPECT_EQ(source->armyStamp({}), HomebrewReferenceStamps::army({}));
    EXPECT_EQ(source->armyStamp({}).size(), 16u);
}

}  // namespace
}  // namespace tallyhorn
