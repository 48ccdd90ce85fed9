/*
 * Exercises the simulation screen from outside, through the inputs it is given, its named child
 * widgets and their dynamic properties. A test builds an Inputs value from gun(), targetOf() and
 * inputs(), gives it to a widget and calls settle(), directly or through open(), before it reads
 * results, labels or pixels. Runs finish asynchronously, so anything read before settle() may
 * belong to no run or to an older one. The inputs are shared pointers to const data, and the tests
 * pin down when a new pointer counts as a change and when equal content does not.
 */
#include "ui/dice/monte_carlo_widget.h"

#include "core/dice/monte_carlo_view.h"
#include "core/gamedata/game_data_ids.h"
#include "ui/dice/monte_carlo_chart.h"
#include "ui/theme/app_colors.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QtCharts/QAbstractBarSeries>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtCore/QMimeData>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// Range, BS and AP are fixed, so a test varies just attacks, strength and damage. The values are
// strings because a characteristic can be a dice expression such as "D6".
Profile gun(const std::string& name, const std::string& a, const std::string& s, const std::string& d, bool hidden = false) {
    Profile p;
    p.name = name;
    p.hidden = hidden;
    // The order matters: the rerun test changes characteristics[1] and relies on that being "A".
    for (auto [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"Range", "24\""}, {"A", a}, {"BS", "3+"}, {"S", s}, {"AP", "-1"}, {"D", d}, {"Keywords", "-"}})
        p.characteristics.emplace_back(n, "", v);
    return p;
}

// A save of 7 cannot be rolled on a six-sided die, so it stands for a target without a save. The
// invulnerable save is fixed at 0, which the screen prints as "-". Each call makes a new object,
// and the widget takes a new target object as a reason to run again.
std::shared_ptr<const nlohmann::json> targetOf(int number, int toughness, int wounds, int save, const std::string& name = "Squad") {
    return std::make_shared<const nlohmann::json>(nlohmann::json{
        {"name", name}, {"number", number}, {"toughness", toughness}, {"wounds", wounds}, {"save", save}, {"invul", 0},
        {"keywords", {"Infantry"}}});
}

class MonteCarloWidgetTest : public ShellFixture {
protected:
    Profile rifle = gun("Rifle", "2", "4", "1");
    Profile cannon = gun("Cannon", "1", "9", "3");
    int closes = 0;

    // Only the first profile gets a count, 5, so a second weapon also covers the path where no
    // count is stored. The list must not be empty, because front() is read without a check.
    MonteCarloWidget::Inputs inputs(std::vector<Profile> profiles, std::shared_ptr<const nlohmann::json> target) {
        MonteCarloWidget::Inputs in;
        in.target = std::move(target);
        auto counts = std::make_shared<InsertionOrderedMap<int>>();
        // The key has to be taken here, before the vector is moved away two lines further down.
        counts->set(profileKey(profiles.front()), 5);
        in.profileCounts = counts;
        in.weaponProfiles = std::make_shared<const std::vector<Profile>>(std::move(profiles));
        in.modifiers = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"hitModifier", 0}});
        in.attackerTitle = "Intercessors";
        in.modifiedCharacteristics = std::make_shared<const std::map<std::string, std::string>>();
        in.originalProfileKeys = std::make_shared<const std::map<std::string, std::string>>();
        // The callback captures the fixture. Widgets are locals of the test body, so they are gone
        // before the fixture is.
        in.onClose = [this] { ++closes; };
        return in;
    }

    // The caller owns the widget although window_ is its parent. Destroying it at the end of the
    // test body takes it out of the parent, so the window does not delete it again. The default
    // width of 900 gives the wide layout.
    std::unique_ptr<MonteCarloWidget> open(MonteCarloWidget::Inputs in, int width = 900) {
        auto w = std::make_unique<MonteCarloWidget>(std::move(in), window_.get());
        w->resize(width, 900);
        w->show();
        settle(*w);
        return w;
    }

    // A timeout records a failure but does not end the test. The events are processed after
    // loading ends so that the widgets have caught up with the new state when the test looks at
    // them.
    static void settle(MonteCarloWidget& w) {
        EXPECT_TRUE(waitUntil([&] { return !w.isLoading(); }, std::chrono::seconds(30)));
        processEvents();
    }

    // findChildren also returns hidden labels, so those are filtered out. isVisibleTo(&w) asks
    // whether the label would show if w did, which keeps the answer independent of the windows
    // above w.
    static std::vector<QLabel*> named(QWidget& w, const char* name) {
        std::vector<QLabel*> out;
        for (QLabel* l : w.findChildren<QLabel*>(QString::fromLatin1(name)))
            if (l->isVisibleTo(&w)) out.push_back(l);
        return out;
    }
};

// Target and modifiers are compared by object, so an equal copy starts a run. Profiles are
// compared by content with the hidden flag left out, so an equal copy does not.
TEST_F(MonteCarloWidgetTest, ANewRunOnlyForNewObjectsOrChangedProfiles) {
    auto w = open(inputs({rifle, cannon}, targetOf(5, 4, 2, 3)));
    ASSERT_EQ(w->runsStarted(), 1);
    ASSERT_TRUE(w->results());

    struct Case {
        const char* what;
        std::function<void(MonteCarloWidget::Inputs&)> change;
        bool runs;
    };
    // The cases build on each other: each starts from the inputs that the one before left in the
    // widget. Reordering them changes what is being compared.
    const Case cases[] = {
        {"the same objects", [](MonteCarloWidget::Inputs&) {}, false},
        {"an equal new list of equal profiles",
         [&](MonteCarloWidget::Inputs& in) { in.weaponProfiles = std::make_shared<const std::vector<Profile>>(*in.weaponProfiles); }, false},
        {"profiles that differ only in hidden flags",
         [&](MonteCarloWidget::Inputs& in) {
             // The shared list is const, so a change means copying it, editing the copy and
             // publishing that as a new list.
             auto list = *in.weaponProfiles;
             list[0].hidden = true;
             in.weaponProfiles = std::make_shared<const std::vector<Profile>>(list);
         },
         false},
        {"an equal but new target", [](MonteCarloWidget::Inputs& in) { in.target = std::make_shared<const nlohmann::json>(*in.target); }, true},
        {"one characteristic value changed",
         [&](MonteCarloWidget::Inputs& in) {
             auto list = *in.weaponProfiles;
             // This is the Cannon's "A" value, which goes from "1" to "2".
             list[1].characteristics[1].value = "2";
             in.weaponProfiles = std::make_shared<const std::vector<Profile>>(list);
         },
         true},
        {"the weapon type", [](MonteCarloWidget::Inputs& in) { in.isRanged = !in.isRanged; }, true},
        {"new modifiers", [](MonteCarloWidget::Inputs& in) {
             in.modifiers = std::make_shared<const nlohmann::ordered_json>(*in.modifiers); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter runs on over all cases, so each one is judged by the difference it makes.
        const int before = w->runsStarted();
        MonteCarloWidget::Inputs next = w->inputs();
        c.change(next);
        w->setInputs(std::move(next));
        settle(*w);
        EXPECT_EQ(w->runsStarted() - before, c.runs ? 1 : 0);
    }
}

TEST_F(MonteCarloWidgetTest, ASupersededRunNeverReplacesTheCurrentResults) {
    // Everything dies to the first target; nothing gets through the second.
    auto w = std::make_unique<MonteCarloWidget>(inputs({cannon}, targetOf(1, 1, 1, 7)), window_.get());
    // The first run is deliberately not waited for, so the new inputs arrive while it may still be
    // working.
    MonteCarloWidget::Inputs second = w->inputs();
    // Five cannons with one attack of 3 damage can do 15 damage at most, less than the 30 wounds
    // here. The kill probability is therefore exactly 0, while the first target would give a high
    // one.
    second.target = targetOf(1, 12, 30, 2);
    w->setInputs(std::move(second));
    settle(*w);
    // Gives a late answer of the first run time to arrive, which is when it could overwrite the
    // newer results.
    processEvents(300);
    ASSERT_TRUE(w->results());
    // One run comes from the constructor and one from setInputs().
    EXPECT_EQ(w->runsStarted(), 2);
    EXPECT_LT(w->results()->getStatisticsForStep("damage").at("mean"), 3.0);
    EXPECT_EQ(w->results()->killProbability, 0.0);
}

TEST_F(MonteCarloWidgetTest, AFailedRunShowsTheErrorAndNoResults) {
    // A target without its numbers cannot be simulated.
    auto w = open(inputs({rifle}, std::make_shared<const nlohmann::json>(nlohmann::json{{"name", "Broken"}})));
    EXPECT_FALSE(w->results());
    // Only the prefix is compared, because the rest is the text of the underlying error.
    EXPECT_TRUE(snackbarText().startsWith(QStringLiteral("Error running simulation: "))) << snackbarText().toStdString();
    ASSERT_EQ(named(*w, "monteCarlo.error").size(), 1u);
    EXPECT_EQ(named(*w, "monteCarlo.error")[0]->text(), QStringLiteral("Error loading simulation results"));
    EXPECT_FALSE(w->findChild<QToolButton*>("monteCarlo.share")->isEnabled());
    // Without results there is nothing to export, so the call gives null instead of an empty
    // dialog.
    EXPECT_EQ(w->showExportSummaryDialog(), nullptr);
}

TEST_F(MonteCarloWidgetTest, StepsChooseWhatIsShownWithoutARun) {
    auto w = open(inputs({rifle, cannon}, targetOf(5, 4, 2, 3)));
    EXPECT_EQ(w->findChild<QLabel*>("monteCarlo.title")->text(), QStringLiteral("Simulation: Intercessors vs Squad (Ranged)"));
    EXPECT_TRUE(w->findChild<QToolButton*>("monteCarlo.share")->isEnabled());
    // Collected afresh on each call, because choosing a step changes which sections exist.
    auto headings = [&] {
        QStringList out;
        for (QLabel* l : named(*w, "monteCarlo.sectionHeading")) out << l->text();
        return out;
    };
    EXPECT_EQ(headings(), (QStringList{"All Weapons", "Rifle", "Cannon"}));
    EXPECT_NE(w->findChild<QWidget*>("monteCarlo.overall"), nullptr);
    // Covers both ways a save is printed: 3 becomes "3+", and the invulnerable save of 0 becomes
    // "-".
    EXPECT_EQ(named(*w, "monteCarlo.targetItems")[0]->text(), QStringLiteral("T: 4, W: 2, Sv: 3+, Inv: -, 5 models"));
    // The simulation is random, so the expected label is derived from the median of this very run
    // and not written as a fixed number.
    const double median = w->results()->getStatisticsForStep("damage").at("median");
    EXPECT_EQ(w->findChild<QWidget*>("monteCarlo.overall")->findChild<QLabel*>("monteCarlo.medianChance")->property("figure").toString(),
              QString::fromStdString(chanceAtOrAboveMedianLabel("damage", median)));

    // The step buttons share one object name, so the "step" property tells them apart.
    for (QPushButton* b : w->findChildren<QPushButton*>("monteCarlo.step"))
        if (b->property("step") == QStringLiteral("hits")) b->click();
    processEvents();
    EXPECT_EQ(w->selectedStep(), "hits");
    EXPECT_EQ(headings(), (QStringList{"Rifle", "Cannon"}));
    // findChild also finds hidden widgets, so null means the overall block is gone and not merely
    // hidden.
    EXPECT_EQ(w->findChild<QWidget*>("monteCarlo.overall"), nullptr);
    w->selectStep("damage");
    processEvents();
    EXPECT_EQ(headings(), (QStringList{"All Weapons", "Rifle", "Cannon"}));
    // Both ways of changing the step, the button and selectStep(), reuse the results of the first
    // run.
    EXPECT_EQ(w->runsStarted(), 1);
}

TEST_F(MonteCarloWidgetTest, ChartSeriesAxesAndTrackball) {
    auto w = open(inputs({rifle}, targetOf(5, 4, 2, 3)));
    MonteCarloChart* chart = nullptr;
    // The screen can hold a chart per weapon as well. The one with scope "all" covers the whole
    // attack.
    for (MonteCarloChart* c : w->findChildren<MonteCarloChart*>())
        if (c->property("scope") == QStringLiteral("all")) chart = c;
    ASSERT_NE(chart, nullptr);
    const std::vector<int>& runs = w->results()->getDistributionForStep("damage");
    // The range is inclusive: results from 0 to 10 would need 11 points, including values that no
    // run produced.
    const auto [low, high] = std::minmax_element(runs.begin(), runs.end());
    // Every whole value from the lowest to the highest is a category.
    ASSERT_EQ(chart->points().size(), static_cast<std::size_t>(*high - *low + 1));
    QStringList names;
    for (QAbstractSeries* s : chart->chart()->series()) names << s->name();
    EXPECT_EQ(names, (QStringList{"Distribution", "Cumulative"}));
    auto* line = qobject_cast<QLineSeries*>(chart->chart()->series().at(1));
    ASSERT_NE(line, nullptr);
    QValueAxis* left = nullptr;
    QValueAxis* right = nullptr;
    // The axes are told apart by their side. The cumulative line uses the left one, fixed at 0 to
    // 100, and the columns use the right one.
    for (QAbstractAxis* a : chart->chart()->axes(Qt::Vertical)) {
        if (a->alignment() == Qt::AlignLeft) left = qobject_cast<QValueAxis*>(a);
        if (a->alignment() == Qt::AlignRight) right = qobject_cast<QValueAxis*>(a);
    }
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->min(), 0);
    EXPECT_EQ(left->max(), 100);
    EXPECT_TRUE(line->attachedAxes().contains(left));
    EXPECT_TRUE(chart->chart()->series().at(0)->attachedAxes().contains(right));
    // Cumulative means "this value or more", so the lowest value is reached by all runs and the
    // line starts at 100.
    EXPECT_NEAR(line->at(0).y(), 100.0, 1e-6);

    // The columns are our own rounded ones: 0.8 of the slot wide on each category, corners of
    // radius 4 (the corner pixel shows the background, a pixel just inside it the column).
    const auto tallest = std::max_element(chart->points().begin(), chart->points().end(),
                                          [](const ChartDataPoint& a, const ChartDataPoint& b) { return a.percentage < b.percentage; });
    // The tallest column is used because the pixel checks need room around the corners. The size
    // assertions below make sure there is enough of it for a probe 6 pixels in.
    const int k = static_cast<int>(tallest - chart->points().begin());
    const QRectF column = chart->columnRect(k);
    ASSERT_FALSE(column.isEmpty());
    ASSERT_GT(column.height(), 12);
    ASSERT_GT(column.width(), 12);
    const double slot = chart->chart()->plotArea().width() / static_cast<double>(chart->points().size());
    EXPECT_NEAR(column.width(), 0.8 * slot, 2);
    // Category k lies at x = k on the line's axis. The position goes from chart to scene to view
    // coordinates, the same ones columnRect() is compared in.
    const QPointF onLine = chart->mapFromScene(chart->chart()->mapToScene(chart->chart()->mapToPosition(QPointF(k, 0), line)));
    EXPECT_NEAR(column.center().x(), onLine.x(), 2);
    line->setVisible(false);  // keep the cumulative line out of the pixels read below
    processEvents();
    const QImage pixels = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    line->setVisible(true);
    // On a high-density screen the grabbed image has more pixels than the widget has units, so
    // positions are scaled before a pixel is read.
    const double ratio = pixels.devicePixelRatio();
    const auto colourAt = [&](double x, double y) { return QColor(pixels.pixel(QPoint(int(x * ratio), int(y * ratio)))); };
    // The sum of the three channel differences, from 0 to 765. Under 12 counts as the same colour,
    // over 60 as a clearly different one.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const QColor bar = AppColors::yourTurnStratagem();
    EXPECT_LT(distance(colourAt(column.left() + 6, column.top() + 6), bar), 12);
    EXPECT_LT(distance(colourAt(column.center().x(), column.top() + 1.5), bar), 12);
    // The arc's centre is 4 in from both edges, so this point is about 3.5 * 1.41 = 4.9 away from
    // it. That is beyond the radius of 4 and must show the background.
    EXPECT_GT(distance(colourAt(column.left() + 0.5, column.top() + 0.5), bar), 60) << "the top-left corner is rounded";
    EXPECT_GT(distance(colourAt(column.right() - 0.5, column.top() + 0.5), bar), 60) << "the top-right corner is rounded";

    // The argument is the index of a point, not its value. One text is expected per series, in
    // series order.
    chart->showTrackballAt(0);
    const ChartDataPoint& p = chart->points().front();
    const QString value = QStringLiteral("Damage: ") + QString::number(static_cast<int>(p.value));
    EXPECT_EQ(chart->trackballTexts(),
              (QStringList{value + "\nDistribution: " + QString::number(p.percentage, 'f', 1) + "%", value + "\nCumulative: 100.0%"}));
}

// The two widths lie on either side of the switch to the compact layout; the exact limit is not
// pinned down here.
TEST_F(MonteCarloWidgetTest, NarrowWidthGivesTheCompactLayout) {
    auto wide = open(inputs({rifle}, targetOf(5, 4, 2, 3)), 900);
    EXPECT_FALSE(wide->findChild<QWidget*>("monteCarlo.results")->property("compact").toBool());
    auto narrow = open(inputs({rifle}, targetOf(5, 4, 2, 3)), 500);
    EXPECT_TRUE(narrow->findChild<QWidget*>("monteCarlo.results")->property("compact").toBool());
}

TEST_F(MonteCarloWidgetTest, TheShareCardPutsATwiceWidePngOnTheClipboard) {
    MonteCarloWidget::Inputs in = inputs({gun("➤ Launcher - frag", "D6", "4", "1"), cannon}, targetOf(10, 4, 1, 4));
    auto counts = std::make_shared<InsertionOrderedMap<int>>();
    // Replaces the count of 5 set by inputs(). The key comes from the decorated name, while the
    // card prints the name without its leading arrow.
    counts->set(profileKey(in.weaponProfiles->front()), 3);
    in.profileCounts = counts;
    in.modifiers = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"criticalHitOn", 5}});
    // The key is the profile key, "::" and the characteristic's name. The Cannon's own strength is
    // 9, so the "10*" in its row proves that the changed value is shown and marked.
    in.modifiedCharacteristics = std::make_shared<const std::map<std::string, std::string>>(
        std::map<std::string, std::string>{{profileKey(cannon) + "::S", "10"}});
    auto w = open(std::move(in));
    QWidget* dialog = w->showExportSummaryDialog();
    ASSERT_NE(dialog, nullptr);
    processEvents();
    QWidget* card = dialog->findChild<QWidget*>("monteCarlo.exportCard");
    ASSERT_NE(card, nullptr);
    QStringList rows;
    for (QWidget* r : card->findChildren<QWidget*>("monteCarlo.exportWeapon")) rows << r->property("cells").toStringList().join("|");
    // The cells are name, A, BS, S, AP and D. The Cannon has no stored count, so its name carries
    // no "(x...)".
    EXPECT_EQ(rows, (QStringList{"Launcher - frag (x3)|D6|3+|4|-1|1", "Cannon|1|3+|10*|-1|3"}));
    EXPECT_NE(card->findChild<QWidget*>("monteCarlo.exportModifiers"), nullptr);
    bool modelsKilled = false;
    // The median in the middle of the label varies from run to run, so only its two ends are
    // compared.
    for (QLabel* l : card->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("Chance \u2265 Median (")) && l->text().endsWith(QStringLiteral(" Models Killed)"))) modelsKilled = true;
    EXPECT_TRUE(modelsKilled);

    // Emptied first, so that an image found afterwards must come from the click.
    QGuiApplication::clipboard()->clear();
    dialog->findChild<QToolButton*>("monteCarlo.exportShare")->click();
    processEvents();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasFormat("image/png"));
    const QImage image = QImage::fromData(mime->data("image/png"), "PNG");
    EXPECT_EQ(image.width(), card->width() * 2);
    EXPECT_EQ(snackbarTitle(), QStringLiteral("Copied"));
}

TEST_F(MonteCarloWidgetTest, BackCallsTheCloseAction) {
    auto w = open(inputs({rifle}, targetOf(1, 4, 2, 3)));
    w->findChild<QToolButton*>("monteCarlo.back")->click();
    processEvents();
    // Exactly one call: the count would also reveal a close action that fires twice.
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace tallyhorn::test
