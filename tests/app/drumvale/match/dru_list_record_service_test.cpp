#include "app/drumvale/match/dru_list_record_service.h"

#include "../account/dru_account_fixture.h"
#include "app/drumvale/match/dru_match_history_service.h"
#include "support/servers/drumvale_stand_in_matches.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::DruAccountFixture;
using test::DrumvaleMatchRoutes;
using test::pumpUntil;
using Ordered = nlohmann::ordered_json;
using Pins = std::map<std::string, std::string>;

// The two share no unit, so a match recorded with one cannot be mistaken for the other. The "axe"
// never reaches a match, as serverMatch sends the unit names only.
const std::vector<DruForceUnit> kHost = {{"captain", std::string("axe"), std::nullopt}, {"spearmen", std::nullopt, std::nullopt}};
const std::vector<DruForceUnit> kOther = {{"ghost", std::nullopt, std::nullopt}};

DruForcePayload payload(std::vector<DruForceUnit> units) { return {"abcdef", "Host", "iron", std::nullopt, std::move(units)}; }

// A match the user played as player 0 with the given units, a result and optionally the force id.
Ordered serverMatch(const std::string& id, int minute, const std::vector<DruForceUnit>& units, const char* winner,
                    std::optional<std::string> forceId = {}) {
    Ordered you = {{"player", 0}};
    if (forceId) you["forceId"] = *forceId;
    Ordered list = Ordered::array();
    for (const DruForceUnit& u : units) list.push_back({{"unitName", u.unit}, {"unitKey", u.unit}});
    Ordered m = {{"id", id},
                 {"you", you},
                 {"player0", {{"id", "p0"}, {"username", "Me"}}},
                 {"player1", {{"id", "p1"}, {"username", "Foe"}}},
                 {"completedAt", "2026-02-01T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00Z"},
                 {"player0ForceSnapshot", {{"factionKey", "iron"}, {"units", list}}}};
    // The winner argument picks one of three shapes: "abandoned" gives a forfeit reason and no
    // winner, an empty string gives neither and is counted as a draw, and anything else is a
    // player id. The user is p0, so p0 is a win and p1 a loss.
    if (std::string(winner) == "abandoned") m["forfeitReason"] = "double_disconnect";
    else if (*winner) m["winnerId"] = winner;
    return m;
}

struct RecordFixture {
    RecordFixture() {
        f.link.addLink("uA");
        f.make();
        f.run(f.service->connect());
        DruMatchHistoryService::Dependencies hd;
        hd.account = f.service.get();
        hd.clock = &f.clock;
        hd.directory = dir.path();
        history = std::make_unique<DruMatchHistoryService>(hd);
    }
    // records holds a plain pointer to history, so it goes first. Pumping events afterwards lets
    // work that was already queued run while the account and the directory still exist.
    ~RecordFixture() {
        records.reset();
        history.reset();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    DruListRecordService& make() {
        DruListRecordService::Dependencies deps;
        deps.account = f.service.get();
        deps.history = history.get();
        deps.directory = dir.path();
        deps.wait = std::chrono::milliseconds(5);
        deps.lists = [this] {
            ++listReads;
            if (failLists) return Future<std::vector<DruSyncList>>::failed(std::make_exception_ptr(std::runtime_error("no")));
            return Future<std::vector<DruSyncList>>::ready(lists);
        };
        // Tying the connection to context makes Qt drop it when context is destroyed, so the
        // listener is not called after that.
        deps.changes = [this](QObject* context, std::function<void()> listener) {
            return QObject::connect(&listsChanged, &RxValueCellBase::changed, context, std::move(listener));
        };
        records = std::make_unique<DruListRecordService>(deps);
        return *records;
    }
    // Brings the server's matches into the history and waits for the pass that follows.
    void refreshHistory() {
        // Needs make() first, because settle() uses records. Handling the link status only starts
        // the refresh, hence the further wait for busy to fall before the pass is awaited.
        history->start();
        f.run(history->statusHandled());
        EXPECT_TRUE(pumpUntil([&] { return !history->busy.value(); }));
        settle();
    }
    void settle() {
        // Waiting for the schedule to empty comes first: settled() asked earlier could answer for
        // the time before the delayed pass has begun.
        EXPECT_TRUE(pumpUntil([&] { return !records->scheduled(); }));
        f.run(records->settled());
    }
    void changeLists(std::vector<DruSyncList> now) {
        // The new lists must be in place before the signal, since the pass it sets off reads them.
        // refresh() signals without a new int being set.
        lists = std::move(now);
        listsChanged.refresh();
        settle();
    }
    static DruSyncList list(std::string id, std::vector<DruForceUnit> units, std::optional<std::string> tieId = {}) {
        DruSyncList l{std::move(id), payload(std::move(units)), std::nullopt, std::nullopt};
        if (tieId) l.tie = DruForceTie{*tieId, 1, *l.payload, "acc-uA"};
        return l;
    }
    QString pinsPath() const { return QDir(dir.path()).filePath(DruListRecordService::fileName); }
    Ordered pinsFile() const {
        QFile file(pinsPath());
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return Ordered::parse(file.readAll().toStdString());
    }
    void writePins(const Ordered& content) {
        QFile file(pinsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(content.dump()));
    }

    DruAccountFixture f;
    DrumvaleMatchRoutes matches{f.dru, f.link};
    QTemporaryDir dir;
    std::unique_ptr<DruMatchHistoryService> history;
    std::unique_ptr<DruListRecordService> records;
    std::vector<DruSyncList> lists;
    RxValueCell<int> listsChanged;
    bool failLists = false;
    int listReads = 0;
};

TEST(DruListRecords, AttributesRecordsAndPinsWhatItFound) {
    RecordFixture r;
    r.lists = {RecordFixture::list("A", kHost, "f1"), RecordFixture::list("B", kOther)};
    auto& held = r.matches.matches["uA"];
    // m1 has both the force id and the units of A. m2 to m5 have no force id and reach B by their
    // units, and m6 has a unit of no list, so it gets no pin: five pins from six matches.
    held = {serverMatch("m1", 1, kHost, "p0", "f1"), serverMatch("m2", 2, kOther, "p1"), serverMatch("m3", 3, kOther, ""),
            serverMatch("m4", 4, kOther, "abandoned"), serverMatch("m5", 5, kOther, "p0"),
            serverMatch("m6", 6, {{"nobody", std::nullopt, std::nullopt}}, "p0")};
    r.make().start();
    r.refreshHistory();

    EXPECT_EQ(r.records->listOf.value(), (Pins{{"m1", "A"}, {"m2", "B"}, {"m3", "B"}, {"m4", "B"}, {"m5", "B"}}));
    const auto& records = r.records->records.value();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.at("A"), (DruRecord{1, 0, 0}));
    // m5 is the win, m3 without a winner the draw and m2 the loss; m4 is pinned to B but left out
    // of the count.
    EXPECT_EQ(records.at("B"), (DruRecord{1, 1, 1})) << "the abandoned match adds nothing";

    const Ordered saved = r.pinsFile();
    std::vector<std::string> keys;
    for (auto it = saved.begin(); it != saved.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "linkId", "pins"}));
    EXPECT_EQ(saved["schema"], 1);
    EXPECT_EQ(saved["linkId"], *r.history->linkId());
    EXPECT_EQ(saved["pins"].size(), 5u);
}

TEST(DruListRecords, PinsKeepMatchesOfEditedListsUntilTheListGoes) {
    RecordFixture r;
    // There is no tie and no force id here, so the first pass can find A by units only. Once A is
    // edited, the pin is all that still leads m1 to it.
    r.lists = {RecordFixture::list("A", kHost), RecordFixture::list("B", kOther)};
    r.matches.matches["uA"] = {serverMatch("m1", 1, kHost, "p0")};
    r.make().start();
    r.refreshHistory();
    ASSERT_EQ(r.records->listOf.value(), (Pins{{"m1", "A"}}));

    // A is edited to other units: the pin keeps the match.
    r.changeLists({RecordFixture::list("A", {{"ghost", std::nullopt, std::nullopt}, {"ghost", std::nullopt, std::nullopt}}),
                   RecordFixture::list("B", kOther)});
    EXPECT_EQ(r.records->listOf.value(), (Pins{{"m1", "A"}}));

    // A is deleted: the pin goes, and no other list has the recorded force.
    r.changeLists({RecordFixture::list("B", kOther)});
    EXPECT_TRUE(r.records->listOf.value().empty());
    EXPECT_TRUE(r.records->pins().empty());
    EXPECT_TRUE(r.pinsFile()["pins"].empty());
}

TEST(DruListRecords, BurstsOfTriggersMakeOnePass) {
    RecordFixture r;
    r.make().start();
    // The pass that start() sets off has to be over before the count is taken. The five signals
    // then come with no event loop turn between them, so they fall into one pass.
    r.settle();
    const int before = r.records->passes();
    for (int i = 0; i < 5; ++i) r.listsChanged.refresh();
    r.settle();
    EXPECT_EQ(r.records->passes(), before + 1);
}

TEST(DruListRecords, EndingTheLinkForgetsEverything) {
    RecordFixture r;
    r.lists = {RecordFixture::list("A", kHost)};
    r.matches.matches["uA"] = {serverMatch("m1", 1, kHost, "p0")};
    r.make().start();
    r.refreshHistory();
    ASSERT_FALSE(r.records->records.value().empty());
    ASSERT_TRUE(QFile::exists(r.pinsPath()));

    r.f.run(r.f.service->disconnect());
    r.f.run(r.history->statusHandled());
    r.settle();
    EXPECT_TRUE(r.records->listOf.value().empty());
    EXPECT_TRUE(r.records->records.value().empty());
    EXPECT_FALSE(r.records->linkId());
    EXPECT_FALSE(QFile::exists(r.pinsPath()));
}

TEST(DruListRecords, SavedPinsAreAdoptedOnlyForTheirLink) {
    struct Case {
        const char* what;
        std::function<Ordered(const std::string& linkId)> file;
        Pins pins;
        bool fileStays;
    };
    // Each file is built from the link id, which is known only once the row's fixture is
    // connected. A wrong link or schema costs the whole file, while a bad entry costs only itself:
    // in the first row m2 has a number for a list id and is dropped, m1 stays.
    const std::vector<Case> cases = {
        {"this link's pins", [](const std::string& id) { return Ordered{{"schema", 1}, {"linkId", id}, {"pins", {{"m1", "A"}, {"m2", 7}}}}; },
         {{"m1", "A"}}, true},
        {"another link's pins are deleted",
         [](const std::string&) { return Ordered{{"schema", 1}, {"linkId", "elsewhere"}, {"pins", {{"m1", "A"}}}}; }, {}, false},
        {"another schema is deleted", [](const std::string& id) { return Ordered{{"schema", 2}, {"linkId", id}, {"pins", {{"m1", "A"}}}}; },
         {}, false},
        {"pins not an object: none, the file stays",
         [](const std::string& id) { return Ordered{{"schema", 1}, {"linkId", id}, {"pins", "m1"}}; }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordFixture r;
        const std::string linkId = std::get<DruLinked>(r.f.service->status.value()).linkId;
        r.writePins(c.file(linkId));
        // A list the pin points to, whose units the (absent) matches could not decide.
        r.lists = {RecordFixture::list("A", kHost)};
        // The file has to be written before this, as saved pins are adopted from the start. The
        // history is never started here, so the pins seen can come from the file alone.
        r.make().start();
        r.settle();
        EXPECT_EQ(r.records->pins(), c.pins);
        EXPECT_EQ(QFile::exists(r.pinsPath()), c.fileStays);
    }
}

TEST(DruListRecords, AFailedPassKeepsTheLastRecords) {
    RecordFixture r;
    r.lists = {RecordFixture::list("A", kHost)};
    r.matches.matches["uA"] = {serverMatch("m1", 1, kHost, "p0")};
    r.make().start();
    r.refreshHistory();
    ASSERT_EQ(r.records->records.value().size(), 1u);
    r.failLists = true;
    r.listsChanged.refresh();
    r.settle();
    // Taking the failed read for an empty set of lists would have removed A's record.
    EXPECT_EQ(r.records->records.value().size(), 1u);
    bool warned = false;
    for (const std::string& line : r.f.lines)
        warned = warned || line.rfind("[DruListRecords] could not work out the list records: ", 0) == 0;
    EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

TEST(DruListRecords, PendingFilterIsTakenOnce) {
    DruListRecordService service;
    EXPECT_FALSE(service.takePendingFilter()) << "nothing asked";
    int idChanges = 0;
    QObject::connect(&service.pendingListId, &RxValueCellBase::changed, [&] { ++idChanges; });
    service.pendingListName.set(std::string("Iron Host"));
    service.pendingListId.set(std::string("A"));
    // Taking clears both cells. That is the second id change counted below, and the reason why B,
    // set without a name, does not inherit "Iron Host".
    const auto taken = service.takePendingFilter();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->listId, "A");
    EXPECT_EQ(taken->listName, "Iron Host");
    EXPECT_FALSE(service.pendingListId.value());
    EXPECT_FALSE(service.pendingListName.value());
    EXPECT_EQ(idChanges, 2) << "set, then cleared";
    EXPECT_FALSE(service.takePendingFilter()) << "taken once";

    service.pendingListId.set(std::string("B"));
    const auto unnamed = service.takePendingFilter();
    ASSERT_TRUE(unnamed);
    EXPECT_FALSE(unnamed->listName);
}

}  // namespace
}  // namespace tallyhorn
