// Rosters built from real catalogues (their profile and rule texts carry bullets, glyphs, quotes,
// markup and line breaks) travel through the list sync between two devices unchanged, byte for
// byte; a truncated one is never uploaded and never replaces the server's copy.
#include "core/gamedata/xml_reading.h"
#include "core/roster/army_list_parser.h"
#include "support/test_data.h"
#include "sync_test_support.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::Device;
using test::waitFor;

// A roster holding the first `limit` profiles and rules of a real catalogue.
std::string rosterFrom(const std::filesystem::path& file, const std::string& id, std::size_t limit) {
    const auto text = test::readFile(file);
    pugi::xml_document doc;
    xml::parseDocument(doc, text, "catalogue");
    const std::string catalogue = file.stem().string();
    ArmyList list(id, catalogue + " – “sync” <test> & more", "wh40k-10e");
    list.catalogue = catalogue;
    auto force = std::make_shared<Force>("f-" + id, "Army Roster", "cat", catalogue, "1");
    std::size_t n = 0;
    for (auto node : doc.select_nodes("//profile")) {
        if (n == limit) break;
        auto s = std::make_unique<Selection>("p" + std::to_string(n++), "Holder", "entry", 1);
        s->profiles = std::vector<Profile>{Profile::fromXml(node.node())};
        force->addSelection(std::move(s));
    }
    std::vector<Rule> rules;
    for (auto node : doc.select_nodes("//rule")) {
        if (rules.size() == limit) break;
        rules.push_back(Rule::fromXml(node.node()));
    }
    auto holder = std::make_unique<Selection>("rules", "Rules", "entry", 1);
    holder->rules = SharedList<Rule>(std::move(rules));
    force->addSelection(std::move(holder));
    list.addForce(force);
    return ArmyListParser::generateXml(list);
}

class ListSyncRealRostersTest : public ::testing::Test {
protected:
    void SetUp() override { stand.installEnvironment(); }
    void syncAll(Device& d) {
        clock.advance(11s);
        waitFor(d.service->syncAll(true, false));
    }
    test::FakeClock clock;
    test::MirrorStandIn stand;
};

TEST_F(ListSyncRealRostersTest, RealRostersRoundTripByteForByteAndTruncatedOnesNeverUpload) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const std::vector<std::string> catalogues = {"Imperium - Space Marines.cat", "Aeldari - Craftworlds.cat",
                                                 "Chaos - Death Guard.cat", "Tyranids.cat"};
    std::map<std::string, std::string> texts;
    int n = 0;
    for (const auto& name : catalogues) {
        if (!std::filesystem::exists(dir / name)) continue;
        const std::string id = "real-" + std::to_string(n++);
        texts[id] = rosterFrom(dir / name, id, 300);
    }
    ASSERT_GE(texts.size(), 3u);

    Device a("u1", clock);
    Device b("u1", clock);
    for (const auto& [id, text] : texts) a.save(clock, id, text, true);
    syncAll(a);
    syncAll(b);
    for (const auto& [id, text] : texts) {
        ASSERT_EQ(stand.sync().account("u1").lists.count(id), 1u) << id;
        EXPECT_TRUE(stand.sync().account("u1").lists[id].rosterData == text) << id << ": the server holds the text as saved";
        const auto got = b.read(id);
        ASSERT_TRUE(got) << id;
        // Compared as a flag: the documents are long.
        EXPECT_TRUE(*got == text) << id << ": the second device got " << got->size() << " bytes of " << text.size();
        EXPECT_TRUE(*a.read(id) == text) << id;
    }

    // A file cut short (a crash in a writer that is not ours, a full disk) never reaches the server.
    const std::string& victim = texts.begin()->first;
    const std::string& whole = texts.begin()->second;
    a.save(clock, victim, whole.substr(0, whole.size() * 6 / 10));
    syncAll(a);
    EXPECT_TRUE(stand.sync().account("u1").lists[victim].rosterData == whole) << "the server's copy stays whole";
    EXPECT_EQ(stand.sync().account("u1").lists[victim].version, 1) << "nothing was accepted in its place";
    syncAll(b);
    EXPECT_TRUE(*b.read(victim) == whole) << "the other device keeps the whole list";
}

}  // namespace
}  // namespace tallyhorn
