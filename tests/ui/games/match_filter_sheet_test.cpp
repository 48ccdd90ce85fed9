/*
 * These tests drive the match statistics screen through its real widgets: they click chips, pick
 * dropdown entries and save ranges, then check the screen's filter, its filter chips and the count
 * on its filter button. Set-up stores two matches either side of a midnight and builds the screen
 * on a fake clock, so date presets have fixed answers. A test opens the sheet first, and the range
 * picker from the sheet's custom chip. Events are pumped after user actions so that their effects
 * show before the checks.
 */
#include "ui/games/match_filter_sheet.h"

#include "app/games/match_history_service.h"
#include "app/support/fake_clock.h"
#include "core/games/match_fixtures.h"
#include "ui/games/match_range_picker.h"
#include "ui/games/match_stats_screen.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::gameWith;
using test::processEvents;

// Turns local calendar fields into a UTC instant, cutting microseconds down to the milliseconds
// that UtcTime takes. The default hour of 15 keeps the clock well inside the local day.
UtcTime localMoment(int y, int mo, int d, int h = 15) {
    return UtcTime::fromMillis(toUtc(DateTime::fromLocalFields(y, mo, d, h)).micros / 1000);
}

// The statistics screen's filter sheet and range picker on a fake clock set to 31 January.
class MatchFilterSheetTest : public test::ShellFixture {
protected:
    // The service is registered and both records are stored before the screen is built, so the
    // screen starts with its data in place. A fatal failure here skips the test body, but TearDown
    // still runs, with a null screen.
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        MatchHistoryService::Dependencies deps;
        deps.directory = dir.path();
        deps.isOnline = [] { return Future<bool>::ready(false); };
        // The registry shares ownership of the service; the fixture keeps only a plain pointer to
        // it.
        service = &ServiceRegistry::shared().put(std::make_shared<MatchHistoryService>(deps));
        GameScoreState orks = gameWith(70, 50, false, "orks");
        orks.player.faction = "Orks";
        GameScoreState elves = gameWith(40, 50, false, "elves");
        elves.player.faction = "Elves";
        elves.tags = {"Casual"};
        add(orks, DateTime::fromLocalFields(2026, 1, 10, 23, 59, 59, 500));  // the day's last second
        // One millisecond into 11 January, so only 501 ms separate the two matches, yet they fall
        // on different local days.
        add(elves, DateTime::fromLocalFields(2026, 1, 11, 0, 0, 0, 1));
        screen = new MatchStatsScreen(std::nullopt, true, nullptr, &clock);
        screen->resize(800, 600);
        screen->show();
        processEvents();
    }
    // Sheets are dismissed while the screen still exists, and the screen is deleted before the
    // base fixture shuts down. Deleting through the QPointer does nothing if the screen is already
    // gone.
    void TearDown() override {
        for (auto* sheet : root_->findChildren<BottomSheet*>()) sheet->dismiss();
        delete screen.data();
        processEvents();
        ShellFixture::TearDown();
    }
    // Waits for the write to finish, so a record is stored by the time this returns.
    void add(GameScoreState g, DateTime localWhen) { test::waitFor(service->addRecord(MatchRecord::fromGame(g, toUtc(localWhen)))); }
    // Takes only a visible sheet, because a dismissed one may still be a child of the root.
    // Returns null if none is showing, so callers assert on the result.
    MatchFilterSheet* openSheet() {
        screen->findChild<QPushButton*>("filtersButton")->click();
        processEvents();
        MatchFilterSheet* sheet = nullptr;
        for (auto* s : root_->findChildren<MatchFilterSheet*>())
            if (s->isVisible()) sheet = s;
        return sheet;
    }
    MatchRangePicker* picker() {
        processEvents();
        for (auto* p : root_->findChildren<MatchRangePicker*>())
            if (p->isVisible()) return p;
        return nullptr;
    }
    // Reads a chip by its position, counted from 0. A missing chip gives an empty string, so a
    // comparison fails instead of dereferencing null.
    QString barChip(int i) {
        auto* chip = screen->findChild<QToolButton*>(QStringLiteral("filterChip%1").arg(i));
        return chip ? chip->accessibleName() : QString();
    }
    QString buttonText() { return screen->findChild<QPushButton*>("filtersButton")->text(); }
    QStringList itemsOf(QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    // Picks an entry by its exact text as a user would. An ASSERT that fails in here leaves only
    // this helper, and the calling test carries on.
    void choose(MatchFilterSheet* sheet, const char* name, const QString& text) {
        auto* box = sheet->findChild<QComboBox*>(name);
        ASSERT_TRUE(box);
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        // Qt emits activated only for user interaction, not for setCurrentIndex, so the signal is
        // sent by hand.
        emit box->activated(i);
        processEvents();
    }

    QTemporaryDir dir;
    // The screen holds a pointer to this clock, so the clock must outlive it; TearDown deletes the
    // screen before the members are destroyed.
    test::FakeClock clock{localMoment(2026, 1, 31)};
    MatchHistoryService* service = nullptr;
    QPointer<MatchStatsScreen> screen;
};

TEST_F(MatchFilterSheetTest, PresetsOnThirtyFirstJanuaryAndAfterADay) {
    MatchFilterSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(MatchFilterSheet::isChipSelected(sheet->dateChip("All time")));
    static_cast<QPushButton*>(sheet->dateChip("This year"))->click();
    processEvents();
    EXPECT_EQ(screen->filter().from, DateTime::fromLocalFields(2026, 1, 1));
    EXPECT_TRUE(MatchFilterSheet::isChipSelected(sheet->dateChip("This year")));
    EXPECT_TRUE(MatchFilterSheet::isChipSelected(sheet->dateChip("30 days"))) << "1 January is also 30 days ago";
    EXPECT_FALSE(MatchFilterSheet::isChipSelected(sheet->dateChip("All time")));
    // Two presets match the same start date, and the bar names the 30-day one.
    EXPECT_EQ(barChip(0), "Last 30 days");

    // Ten days on, "30 days" starts on 11 January; a day later it is a range of its own.
    clock.advance(std::chrono::hours(24 * 10));
    static_cast<QPushButton*>(sheet->dateChip("30 days"))->click();
    processEvents();
    EXPECT_EQ(barChip(0), "Last 30 days");
    // From 10 February at 15:00, 25 hours lead to 11 February, when 30 days back is 12 January.
    // The stored start stays at 11 January and so no longer fits the preset.
    clock.advance(std::chrono::hours(25));
    sheet->refresh();
    // Passing the same filter back makes the screen label it again under the new date without
    // changing its contents.
    screen->setFilter(screen->filter());
    EXPECT_TRUE(MatchFilterSheet::isChipSelected(sheet->dateChip(QString::fromUtf8("Custom\u2026"))));
    EXPECT_FALSE(MatchFilterSheet::isChipSelected(sheet->dateChip("30 days")));
    EXPECT_EQ(barChip(0), "Since 11 Jan 2026");
    static_cast<QPushButton*>(sheet->dateChip("All time"))->click();
    processEvents();
    EXPECT_FALSE(screen->filter().from);
    EXPECT_EQ(buttonText(), "Filters");
}

TEST_F(MatchFilterSheetTest, DropdownsApplyAtOnceAndKeepTheirOptions) {
    MatchFilterSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(itemsOf(sheet->findChild<QComboBox*>("filterPlayerFaction")), (QStringList{"All", "Elves", "Orks"}));
    EXPECT_EQ(itemsOf(sheet->findChild<QComboBox*>("filterConceded")),
              (QStringList{"Include (all games)", "Exclude conceded", "Conceded only"}));
    choose(sheet, "filterPlayerFaction", "Orks");
    EXPECT_EQ(screen->filter().playerFaction, std::optional<std::string>("Orks"));
    EXPECT_EQ(barChip(0), "Faction: Orks");
    // With Orks chosen, Elves must still be listed, or the user could not switch straight to it.
    EXPECT_EQ(itemsOf(sheet->findChild<QComboBox*>("filterPlayerFaction")), (QStringList{"All", "Elves", "Orks"}))
        << "options come from all records";
    EXPECT_EQ(sheet->findChild<QComboBox*>("filterPlayerFaction")->currentText(), "Orks");
    choose(sheet, "filterConceded", "Exclude conceded");
    // The field has three states: false leaves out conceded games, and an empty value applies no
    // condition.
    EXPECT_EQ(screen->filter().conceded, std::optional<bool>(false));
    EXPECT_EQ(buttonText(), "Filters (2)");
    choose(sheet, "filterPlayerFaction", "All");
    EXPECT_FALSE(screen->filter().playerFaction) << "the first entry clears the field";
    // The conceded choice is still set at this point, so the button has something to clear.
    sheet->findChild<QPushButton*>("sheetClearAll")->click();
    processEvents();
    EXPECT_EQ(screen->filter(), MatchStatsFilter{});
    sheet->findChild<QPushButton*>("filterDone")->click();
    processEvents();
    EXPECT_FALSE(openSheet() == nullptr) << "the sheet opens again";
}

TEST_F(MatchFilterSheetTest, ACustomRangeEndsAtTheEndDaysLastMicrosecond) {
    MatchFilterSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    static_cast<QPushButton*>(sheet->dateChip(QString::fromUtf8("Custom\u2026")))->click();
    MatchRangePicker* p = picker();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->startCalendar()->minimumDate(), QDate(2016, 1, 1)) << "ten years back";
    EXPECT_EQ(p->startCalendar()->maximumDate(), QDate(2026, 1, 31)) << "up to today";
    // With no range set yet, both ends start on the clock's today.
    EXPECT_EQ(p->range(), (MatchRangePicker::Range{QDate(2026, 1, 31), QDate(2026, 1, 31)}));
    p->setRange(QDate(2026, 1, 5), QDate(2026, 1, 10));
    p->findChild<QPushButton*>("rangeSave")->click();
    processEvents(20);
    ASSERT_TRUE(screen->filter().from && screen->filter().to);
    EXPECT_EQ(*screen->filter().from, DateTime::fromLocalFields(2026, 1, 5));
    EXPECT_EQ(*screen->filter().to, DateTime::fromLocalFields(2026, 1, 10, 23, 59, 59, 999, 999));
    EXPECT_TRUE(MatchFilterSheet::isChipSelected(sheet->dateChip(QString::fromUtf8("Custom\u2026"))));
    EXPECT_EQ(barChip(0), QString::fromUtf8("5 Jan 2026 \u2013 10 Jan 2026"));
    // The match in the end day's last second passes; the next day's does not.
    std::size_t passing = 0;
    for (const auto& r : service->records.value()) passing += screen->filter().matches(r) ? 1 : 0;
    EXPECT_EQ(passing, 1u);
    choose(sheet, "filterPlayerFaction", "Orks");
    // The range fills both from and to but adds one to the count, and the faction adds the other.
    EXPECT_EQ(buttonText(), "Filters (2)") << "the range counts once";

    // The picker opens on the current range; Cancel keeps it; an end before the start follows it.
    static_cast<QPushButton*>(sheet->dateChip(QString::fromUtf8("Custom\u2026")))->click();
    p = picker();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->range(), (MatchRangePicker::Range{QDate(2026, 1, 5), QDate(2026, 1, 10)}));
    // Moving the start from 5 to 20 January passes the end on the 10th, which is pulled along to
    // the 20th.
    p->startCalendar()->setSelectedDate(QDate(2026, 1, 20));
    EXPECT_EQ(p->range().second, QDate(2026, 1, 20)) << "the last day never comes before the first";
    p->findChild<QPushButton*>("rangeCancel")->click();
    processEvents(20);
    // Had the cancelled edit leaked into the filter, the start would now be 20 January.
    EXPECT_EQ(*screen->filter().from, DateTime::fromLocalFields(2026, 1, 5));
}

// The picker outlives the sheet that opened it. The sheets are dismissed and pending deletes
// settled before Save is clicked, so the answer arrives with no sheet to receive it. An untouched
// picker offers today, so an applied answer would show up as a start date.
TEST_F(MatchFilterSheetTest, APickerAnsweredAfterTheSheetHasGoneChangesNothing) {
    MatchFilterSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    static_cast<QPushButton*>(sheet->dateChip(QString::fromUtf8("Custom\u2026")))->click();
    MatchRangePicker* p = picker();
    ASSERT_TRUE(p);
    for (auto* s : root_->findChildren<BottomSheet*>()) s->dismiss();
    test::settleDeletes();
    processEvents(20);
    p->findChild<QPushButton*>("rangeSave")->click();
    processEvents(20);
    EXPECT_FALSE(screen->filter().from);
}

// Each end is clamped on its own: 1970 rises to the first allowed day in 2016, and 2030 drops to
// the last, 31 January 2026. The picker is built directly, without the sheet.
TEST_F(MatchFilterSheetTest, ARangeOutsideTheAllowedDaysOpensOnTheNearest) {
    MatchRangePicker out(QDate(2016, 1, 1), QDate(2026, 1, 31), MatchRangePicker::Range{QDate(1970, 1, 1), QDate(2030, 1, 1)});
    EXPECT_EQ(out.range(), (MatchRangePicker::Range{QDate(2016, 1, 1), QDate(2026, 1, 31)}));
}

}  // namespace
}  // namespace tallyhorn
