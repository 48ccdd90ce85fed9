// The controller's default disposition lookup answers through the active reference provider and
// the homebrew registry, and through nothing while no provider is installed.
#include "app/reference/detachment_dispositions.h"

#include "app/reference/reference_hooks.h"
#include "app/reference/stratagem_service.h"
#include "app/reference/vuvi40v_reference_service.h"
#include "app/shell/controller_fixture.h"
#include "app/util/atomic_file.h"
#include "core/rules/rules_state.h"
#include "support/test_data.h"
#include "../gamedata/game_data_test_support.h"
#include "core/structure/detachment_reference.h"
#include "app/shell/rules_passes.h"
#include "core/rules/constraint_violation.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_host.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// A reference provider answering from a table the test fills. A name it lacks gives an empty
// answer, as the reference does for a detachment without dispositions, while "Broken" throws,
// which lets a test tell "none" from "could not be read".
class TableReference : public EmptyDetachmentReferenceProvider {
public:
    std::map<std::string, std::vector<std::string>> byName;
    std::vector<std::string> getDispositionsForDetachmentName(const std::string& name) override {
        if (name == "Broken") throw std::runtime_error("reference cache missing");
        const auto it = byName.find(name);
        return it == byName.end() ? std::vector<std::string>{} : it->second;
    }
};

// A homebrew registry with two separate answers: whether a name is homebrew, and which
// dispositions it has. "Unlisted" has dispositions but is not called homebrew, so it reaches the
// lookup only as a fallback, while "Gladius" is claimed as homebrew although the reference table
// knows it too.
class HomebrewTable : public DetachmentHomebrewSource {
public:
    bool isHomebrewDetachment(const std::string& name) override { return name == "Home Guard [HB]" || name == "Gladius"; }
    std::vector<std::string> dispositionsFor(const std::string& name) override {
        if (name == "Home Guard [HB]") return {"Garrison"};
        if (name == "Gladius") return {"Patrol"};
        if (name == "Unlisted") return {"Fallback"};
        return {};
    }
};

// "Gladius" gets "Strike Force" here and "Patrol" in the homebrew table, so the answer shows which
// source was used. "Mixed" has two dispositions, to check that all of them come back in order.
std::shared_ptr<TableReference> makeReference() {
    auto reference = std::make_shared<TableReference>();
    reference->byName = {{"Gladius", {"Strike Force"}}, {"Mixed", {"Vanguard", "Siege"}}};
    return reference;
}

TEST(DetachmentDispositionsTest, AnswersThroughTheActiveReferenceAndTheHomebrewRegistry) {
    const std::shared_ptr<TableReference> reference = makeReference();
    ScopedReferenceProviderHook hook([reference] { return reference; });
    ScopedDetachmentHomebrewSource homebrew(std::make_shared<HomebrewTable>());
    struct Case {
        const char* name;
        std::vector<std::string> expected;
    };
    // "Unknown" is in neither table and stays empty. "Unlisted" is missing from the reference and
    // not homebrew, so its "Fallback" can only come from asking the registry after the reference
    // gave nothing.
    const Case cases[] = {
        {"Mixed", {"Vanguard", "Siege"}},
        {"", {}},
        {"Unknown", {}},
        // A homebrew detachment takes its pack's dispositions even when the reference knows the name.
        {"Gladius", {"Patrol"}},
        {"Home Guard [HB]", {"Garrison"}},
        // The registry fills in when the reference names none.
        {"Unlisted", {"Fallback"}},
    };
    DetachmentDispositions dispositions;
    for (const auto& c : cases)
        EXPECT_EQ(awaitFuture(dispositions.dispositionsForDetachment(c.name)), c.expected) << c.name;
}

// Both names asked for here are homebrew and would be answered by the registry alone, so the empty
// answers show that without a provider the registry's dispositions are not used either.
TEST(DetachmentDispositionsTest, WithoutAProviderNothingIsAllowed) {
    ScopedDetachmentHomebrewSource homebrew(std::make_shared<HomebrewTable>());
    DetachmentDispositions dispositions;
    {
        // Two ways of having no provider: an empty hook with nothing to call, and below it a hook
        // that can be called but yields null. The lookup has to check for both.
        ScopedReferenceProviderHook none(ReferenceProviderHook{});
        EXPECT_TRUE(awaitFuture(dispositions.dispositionsForDetachment("Home Guard [HB]")).empty());
    }
    {
        ScopedReferenceProviderHook yieldsNull([] { return std::shared_ptr<DetachmentReferenceProvider>(); });
        EXPECT_TRUE(awaitFuture(dispositions.dispositionsForDetachment("Gladius")).empty());
    }
}

TEST(DetachmentDispositionsTest, AnUnreadableReferenceFailsTheAnswer) {
    const std::shared_ptr<TableReference> reference = makeReference();
    ScopedReferenceProviderHook hook([reference] { return reference; });
    DetachmentDispositions dispositions;
    // The provider's exception must not leave this call; it comes back inside the future, which is
    // already finished when it is returned. A caller therefore has to look at the future's error,
    // as an empty list would mean something else.
    const auto answer = dispositions.dispositionsForDetachment("Broken");
    ASSERT_TRUE(answer.isReady());
    EXPECT_TRUE(answer.hasError());
}

// Through the seams the program installs, each list's own edition answers, whichever game is
// active: a 10th-edition reference is never asked about an 11th-edition detachment, and an
// 11th-edition reference not yet downloaded is named as the cause.
TEST(DetachmentDispositionsTest, TheListsEditionAnswersAndAMissingReferenceIsNamed) {
    // Comes first, because the cache file written below has to land in this temporary directory.
    test::ScopedDataDirectory dir;
    installDetachmentReferenceSeam();
    StratagemService& tenth = *StratagemService::shared();
    // The services are shared by the whole process. Dropping what they hold in memory makes the
    // 10th-edition answer come from the file written below, and leaves the 11th edition with
    // nothing to answer from.
    tenth.setCachedData(nullptr);
    Vuvi40vReferenceService::shared()->setCachedData(nullptr);
    writeStringAtomic(tenth.cacheFile(),
                      test::readFile(std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / "processed_data.json"));
    // The query holds a pointer to this state, so it has to live as long as the lookups do.
    RulesState noGameData;
    struct Case {
        const char* gameSystemId;
        std::optional<std::vector<std::string>> expected;  // none: the answer fails
    };
    const Case cases[] = {
        {"wh40k-10e", std::vector<std::string>{"Armoured Assault"}},
        {"", std::vector<std::string>{"Armoured Assault"}},  // no game active: the 10th edition
        {"wh40k-11e", std::nullopt},
    };
    DetachmentDispositions dispositions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gameSystemId);
        // The detachment name is the same in each case, so only the game system id can make the
        // answers differ.
        const auto answer = dispositions.dispositionsForDetachment("Ironstorm Spearhead", DispositionQuery{c.gameSystemId, &noGameData});
        ASSERT_TRUE(answer.isReady());
        if (c.expected) {
            EXPECT_EQ(awaitFuture(answer), *c.expected);
        } else {
            // Must hold before result() is called: if result() did not throw, the catch block
            // would be skipped and the message never compared.
            ASSERT_TRUE(answer.hasError());
            try {
                (void)answer.result();
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "the 11th edition reference data is not on this device yet");
            }
        }
    }
    // The seams are global too. Emptying them keeps later tests from being answered by the
    // services used here.
    setActiveReferenceProvider({});
    setEditionReferenceProvider({});
    tenth.setCachedData(nullptr);  // its file goes with the data directory
}

// Passes that only total the points, so dispositions are tested without game data.
class NoRulesPasses : public RulesPasses {
public:
    // Reports zero points, no violations and no changed units, and leaves the list as the test
    // built it.
    RulesPassResult run(RulesHost&, ArmyList&, Selection*, const UpdatePassOptions&) override { return {0, std::vector<ConstraintViolation>{}, {}}; }
};

using DetachmentDispositionsControllerTest = test::ControllerFixture;

// Follows one detachment from list to disposition: the "Detachment" selection has the child
// "Gladius", the reference gives that name just "Strike Force", and a single choice is taken
// without asking. No homebrew table is installed here, so "Patrol" does not come into it.
TEST_F(DetachmentDispositionsControllerTest, TheDefaultLookupChoosesTheOnlyDispositionFromTheReference) {
    const std::shared_ptr<TableReference> reference = makeReference();
    ScopedReferenceProviderHook hook([reference] { return reference; });
    AppController::Dependencies deps;
    // makeController fills in the game systems, the gate and the preferences itself but keeps
    // these passes.
    deps.rulesPasses = std::make_shared<NoRulesPasses>();
    auto controller = makeController(deps);
    auto list = std::make_shared<ArmyList>("l1", "List", "wh40k-11e");
    list->gameSystemName = "wh40k-11e_main";
    auto force = std::make_shared<Force>("f", "Army Roster", "c", "Cat", "1");
    auto host = std::make_unique<Selection>("d", "Detachment", "det", 1);
    // The child has to be added before the host is moved into the force, since the pointer is null
    // afterwards.
    host->addChild(std::make_unique<Selection>("d1", "Gladius", "det::Gladius", 1));
    force->addSelection(std::move(host));
    list->addForce(force);
    controller->pipeline().loadArmyList(list);
    // Checked straight after loading, with nothing awaited: the lookup has its answer ready at
    // once, so the choice is made within loadArmyList.
    EXPECT_EQ(list->disposition, std::optional<std::string>("Strike Force"));
}

}  // namespace
}  // namespace tallyhorn
