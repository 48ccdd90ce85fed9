// Importing forces from pasted codes and links into saved lists, with the snackbars of every
// failure, and turning a saved list back into its code.
#include "app/drumvale/force/force_code_actions.h"

#include "force_fixture_world.h"
#include "app/lists/list_store.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/rules/shared_entry_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using ::testing::ElementsAre;

class DruForceCodeActionsTest : public test::DruForceWorld {
protected:
    std::optional<DruForceImported> import(const std::string& text, const std::string& name = {}) {
        return awaitFuture(DruForceCodeActions::importFromText(text, name, std::make_shared<DruForceLinkApi>(), services()));
    }
};

TEST_F(DruForceCodeActionsTest, ImportsACodeAsASavedListWithItsNotes) {
    installSystem();
    const std::string code = encodeDruForceCode(payload());
    // The code sits in the middle of a sentence to show that it is picked out of the text. The
    // name of three blanks counts as no name, so the list is called after the force.
    const auto imported = import("Here is my force: " + code + " - have fun", "   ");
    ASSERT_TRUE(imported);
    // A unit the data does not know costs only itself: the import goes on and tells of it in a
    // note.
    EXPECT_THAT(imported->notes, ElementsAre("Ghost is not available in this version and was left out."));
    const auto saved = savedList(imported->list->id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Iron Host");
    EXPECT_EQ(saved->catalogue, "Iron Court");
    EXPECT_EQ(saved->gameSystemId, "drumvale_main");
    EXPECT_EQ(saved->points, 70);
    // A pasted code makes an independent list, without the tie that the force sync stamps on its
    // own.
    EXPECT_FALSE(saved->druForce);
    // The forces carry the installed data version.
    EXPECT_EQ(saved->forces().front()->catalogueRevision, "sha256:abcdef0123");

    // The saved list turns back into the same force, under the installed short version.
    const auto back = DruForceCodeActions::codeFor(*saved, services());
    ASSERT_TRUE(back);
    const DruForceCodeRead read = decodeDruForceCode(*back);
    ASSERT_TRUE(read.payload);
    EXPECT_EQ(read.payload->dataVersion, "abcdef");
    EXPECT_EQ(read.payload->subfaction, "north");
    // The unknown unit does not come back, so the returned code describes the list as built and
    // not the code first pasted.
    EXPECT_EQ(read.payload->units.size(), 2u);
    // sharedCodeFor() gets no services and must still arrive at the same code from the saved list
    // alone.
    EXPECT_EQ(DruForceCodeActions::sharedCodeFor(*saved), back);
}

// A second code of the same faction is built over the data already in use: its shared-entry
// index is not built again.
TEST_F(DruForceCodeActionsTest, ASecondCodeOfTheSameFactionBuildsNoIndex) {
    installSystem();
    ASSERT_TRUE(import(encodeDruForceCode(payload()), "First"));
    // The reference is held across the second import, so the final count is read from the same
    // index object as the first.
    const SharedEntryIndex& index = controller->pipeline().rulesState().rules().index();
    const std::uint64_t built = index.buildCount();
    // Without this check, an index that is never built would pass the comparison at zero.
    ASSERT_GT(built, 0u);
    ASSERT_TRUE(import(encodeDruForceCode(payload()), "Second"));
    EXPECT_EQ(index.buildCount(), built);
}

// A code imported while a list of the faction is under edit is built in a state of its own:
// the editor's list, document, session, selected unit, points and state stay as they were, and
// the index the editor built is taken over, not built again.
TEST_F(DruForceCodeActionsTest, ACodeImportedWhileAListIsUnderEditLeavesTheEditorAlone) {
    installSystem();
    const auto first = import(encodeDruForceCode(payload()), "First");
    ASSERT_TRUE(first);
    EditPipeline& pipeline = controller->pipeline();
    const std::shared_ptr<ArmyList> open = awaitFuture(controller->listStore().loadFullArmyList(first->list->id));
    // From here on the editor holds this exact list object, and everything recorded below is
    // compared with it after the second import.
    awaitFuture(pipeline.openForEdit(open, {.persist = false}));
    ASSERT_EQ(pipeline.listUnderEdit(), open);
    ASSERT_FALSE(open->forces().empty());
    ASSERT_FALSE(open->forces().front()->selections.empty());
    // A plain pointer into the list. It stays valid because "open" keeps the list alive, and it
    // would no longer match if the import rebuilt the units.
    Selection* unit = open->forces().front()->selections.front().get();
    pipeline.editSession().select(unit);
    const std::shared_ptr<ListDocument> document = pipeline.documents().editorDocument();
    ASSERT_TRUE(document);
    // Addresses are kept as well as values, since a new state with equal contents would still have
    // replaced the editor's own.
    RulesState* state = &pipeline.rulesState();
    EditSession* session = &pipeline.editSession();
    const std::int64_t points = pipeline.totalPoints.value();
    const std::uint64_t built = state->rules().index().buildCount();
    int heard = 0;
    QObject listening;
    // The context object is declared after the counter, so it is destroyed first and ends the
    // connection before the counter goes away.
    QObject::connect(document.get(), &ListDocument::changed, &listening, [&](const EditChange&) { ++heard; });

    const auto second = import(encodeDruForceCode(payload()), "Second");
    ASSERT_TRUE(second);
    EXPECT_EQ(pipeline.listUnderEdit(), open);
    EXPECT_EQ(pipeline.documents().editorDocument(), document);
    EXPECT_EQ(document->list(), open);
    EXPECT_EQ(&pipeline.rulesState(), state);
    EXPECT_EQ(&pipeline.editSession(), session);
    EXPECT_EQ(pipeline.editSession().selected(), unit);
    EXPECT_EQ(pipeline.totalPoints.value(), points);
    EXPECT_EQ(heard, 0) << "the editor's list heard of another list's build";
    EXPECT_EQ(state->rules().index().buildCount(), built);
    // Both lists come from the same payload, so a state apart from the editor's must still reach
    // the same total.
    EXPECT_EQ(second->list->points, first->list->points) << "priced alike in its own state";

    // A state of a caller's own over the same data takes the editor's index over.
    const std::unique_ptr<RulesState> own = pipeline.asideState(second->list);
    // Zero builds alone could mean an index that was never filled. The matching identity below
    // shows that the entries are the editor's own.
    EXPECT_EQ(own->rules().index().buildCount(), 0u);
    EXPECT_EQ(own->sharedData().sharedSelectionEntries.identity(), state->sharedData().sharedSelectionEntries.identity());
    EXPECT_EQ(pipeline.listUnderEdit(), open);
}

// Views of lists over the loaded data price them in states of their own, which take the index the
// editor built over that data instead of building one each.
TEST_F(DruForceCodeActionsTest, ViewsOverTheLoadedDataTakeTheEditorsIndexOver) {
    installSystem();
    const auto first = import(encodeDruForceCode(payload()), "First");
    const auto second = import(encodeDruForceCode(payload()), "Second");
    const auto third = import(encodeDruForceCode(payload()), "Third");
    ASSERT_TRUE(first && second && third);
    EditPipeline& pipeline = controller->pipeline();
    // The editor has to open first, as there would otherwise be no built index for the views to
    // take over.
    awaitFuture(pipeline.openForEdit(awaitFuture(controller->listStore().loadFullArmyList(first->list->id)), {.persist = false}));
    const RulesState& editor = pipeline.rulesState();
    ASSERT_GT(editor.existingEngine()->index().buildCount(), 0u);
    std::vector<std::shared_ptr<ListDocument>> views;
    for (const auto& imported : {second, third}) {
        // The vector keeps every view alive, so the second one is opened while the first still
        // exists.
        views.push_back(pipeline.documents().borrow(awaitFuture(controller->listStore().loadFullArmyList(imported->list->id))));
        ASSERT_TRUE(views.back());
        ASSERT_FALSE(views.back()->isUnderEdit());
        RulesState& state = views.back()->rulesState();
        // The view must have a state of its own, or the comparison of identities below would
        // compare the editor with itself.
        ASSERT_NE(&state, &editor);
        // Asks for the shared entries outright. A state that had merely not needed them yet would
        // have to build here, so a count of zero proves they were taken over.
        state.rules().index().populateSharedSelectionEntries();
        EXPECT_EQ(state.rules().index().buildCount(), 0u);
        EXPECT_EQ(state.sharedData().sharedSelectionEntries.identity(), editor.sharedData().sharedSelectionEntries.identity());
    }
}

TEST_F(DruForceCodeActionsTest, ACustomNameWinsAndAnEmptyForceNameFallsBackToTheFaction) {
    installSystem();
    // The given name beats the force's name and loses the blanks around it.
    EXPECT_EQ(import(encodeDruForceCode(payload()), "  My Host ")->list->name, "My Host");
    DruForcePayload unnamed = payload();
    // A zero-width space and a blank look empty to the reader, so the name counts as missing and
    // becomes the faction's name followed by "Force".
    unnamed.name = "\u200b ";
    EXPECT_EQ(import(encodeDruForceCode(unnamed))->list->name, "Iron Court Force");
}

TEST_F(DruForceCodeActionsTest, ImportsAShortLink) {
    installSystem();
    // The last part of the link is the key under which the link server holds the code.
    links.codes["Abcd1234"] = encodeDruForceCode(payload());
    const auto imported = import("https://drumvale.com/f/Abcd1234");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->list->name, "Iron Host");
}

TEST_F(DruForceCodeActionsTest, FailuresAreToldAndImportNothing) {
    // The code itself is sound; only its faction is absent from the installed data, so it gets
    // past decoding and fails afterwards.
    DruForcePayload otherFaction = payload();
    otherFaction.faction = "sea";
    struct Case {
        std::string text;
        bool installed;
        SnackbarRequest::Kind kind;
        QString title;
        QString message;
    };
    const QString failed = "Import Failed";
    // The cases fail one stage after another: an unknown link, text without a code, a newer
    // format, a code of the known format that cannot be decoded, a faction the data lacks, and no
    // installed system.
    const Case cases[] = {
        {"https://drumvale.com/f/Missing1", true, SnackbarRequest::Kind::error, failed,
         "No force is shared at this link. Check the link, or paste the force code instead."},
        {"just some words", true, SnackbarRequest::Kind::error, failed, "No force code found. A force code starts with DRU1."},
        {"DRU3.abc", true, SnackbarRequest::Kind::error, failed,
         "This code was made by a newer version of Drumvale. Update Tallyhorn to import it."},
        {"DRU1.abc", true, SnackbarRequest::Kind::error, failed, "This force code is damaged. Copy it again from where it was shared."},
        {encodeDruForceCode(otherFaction), true, SnackbarRequest::Kind::error, failed,
         "This code is for a faction this version of the game data does not have."},
        {encodeDruForceCode(payload()), false, SnackbarRequest::Kind::show, "Game System Required",
         "Add Drumvale in Add Game System first, then import the code again."},
    };
    for (const Case& c : cases) {
        // The cases share one world, so each first brings the installation into the state it needs
        // instead of relying on the case before.
        if (c.installed) {
            installSystem();
        } else {
            std::filesystem::remove_all(dataDir.filePath("BSData").toStdString());
            // Deleting the folder is not enough, because the service may still hold the systems it
            // found earlier.
            GameSystemService::invalidateDownloadedGameSystems();
        }
        EXPECT_FALSE(import(c.text)) << c.text;
        const auto shown = lastSnackbar();
        ASSERT_TRUE(shown) << c.text;
        EXPECT_EQ(shown->kind, c.kind) << c.text;
        EXPECT_EQ(shown->title, c.title) << c.text;
        // All six messages differ, so a snackbar left over from the case before cannot satisfy
        // this one.
        EXPECT_EQ(shown->message, c.message) << c.text;
    }
    // Checked once after all the cases, since a single list saved by any of them would still be
    // here.
    EXPECT_TRUE(controller->listStore().armyListMetadata().value().empty());
}

TEST_F(DruForceCodeActionsTest, AnUnreachableLinkServerIsToldApart) {
    installSystem();
    // The server answers with an error instead of saying that the link is unknown, so the message
    // speaks of the connection and not of a wrong link.
    drumvale.setFault("/api/force-links", 502);
    EXPECT_FALSE(import("https://drumvale.com/f/Abcd1234"));
    EXPECT_EQ(lastSnackbar()->message,
              "Could not reach Drumvale to open this link. Check your connection and try again, or paste the force code instead.");
}

TEST_F(DruForceCodeActionsTest, IncompleteDataAndUnbuildableForcesAreTold) {
    installSystem();
    // Only the ids are removed. The system still counts as installed, which is why the message
    // speaks of incomplete data and not of a missing game system.
    std::filesystem::remove(dataDir.filePath("BSData/drumvale_main/meta/ids.json").toStdString());
    EXPECT_FALSE(import(encodeDruForceCode(payload())));
    EXPECT_EQ(lastSnackbar()->message, "Drumvale data is incomplete. Check for game data updates and try again.");

    // The keys name a faction whose catalogue is not installed.
    installSystem();
    test::drumvale::writeFile(std::filesystem::path(dataDir.filePath("BSData/drumvale_main/meta/game.json").toStdString()),
                              R"({"factions": [{"key": "iron", "name": "Lost Court"}]})");
    EXPECT_FALSE(import(encodeDruForceCode(payload())));
    // The faction's key is known this time, so the failure appears only when the list is built and
    // gets another message than an unknown faction does.
    EXPECT_EQ(lastSnackbar()->message, "The force could not be built from this code.");
}

TEST(DruForceInstalledSystemTest, PrefersTheMainBranch) {
    struct Case {
        QStringList names;
        std::optional<QString> chosen;
    };
    // The main branch wins even when it is listed second. Without it another Drumvale branch is
    // taken, here beta ahead of dev, and systems of other games are passed over.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"wh40k-10e_main", "horus-heresy_main"}, std::nullopt},
        {{"drumvale_beta", "drumvale_main"}, "drumvale_main"},
        {{"wh40k-10e_main", "drumvale_beta", "drumvale_dev"}, "drumvale_beta"},
    };
    for (const Case& c : cases) EXPECT_EQ(DruForceCodeActions::installedSystem(c.names), c.chosen) << c.names.join(",").toStdString();
}

TEST(DruForceCodeMessagesTest, EveryErrorHasItsMessage) {
    // A code that decodes to the wrong shape is as useless to the user as a corrupt one, so both
    // share one text. A newer version needs its own, because updating helps there.
    EXPECT_EQ(DruForceCodeActions::readErrorMessage(DruForceCodeError::badShape),
              DruForceCodeActions::readErrorMessage(DruForceCodeError::corrupt));
    EXPECT_NE(DruForceCodeActions::readErrorMessage(DruForceCodeError::notACode),
              DruForceCodeActions::readErrorMessage(DruForceCodeError::newerVersion));
}

}  // namespace
}  // namespace tallyhorn
