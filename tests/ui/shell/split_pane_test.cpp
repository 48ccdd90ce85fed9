#include "ui/support/ui_test_support.h"

#include "app/settings/prefs.h"
#include "ui/base/split_pane_controller.h"
#include "ui/base/page.h"
#include "ui/theme/app_colors.h"
#include "ui/widgets/split_pane.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

PaneEntryPtr entry(const QString& route = {}, const QVariant& args = {}) {
    return std::make_shared<PaneEntry>([]() -> QWidget* { return new QLabel(QStringLiteral("entry")); },
                                       [] { return QStringLiteral("Title"); }, nullptr, route, args);
}

class SplitPaneControllerTest : public ::testing::Test {
protected:
    void SetUp() override { resetUiState(); }
    void TearDown() override { resetUiState(); }
    PreferenceStore& store() { return PreferenceStore::to(); }
    std::optional<Json> stored(const std::string& id) { return store().entryOf(Prefs::panes, id); }
};

TEST_F(SplitPaneControllerTest, SnapGoesToTheNearestThirdOrHalf) {
    struct Case {
        double in, out;
    };
    for (const Case& c : {Case{0.4, 1.0 / 3}, Case{0.45, 0.5}, Case{0.6, 2.0 / 3}, Case{0.85, 2.0 / 3}, Case{0.15, 1.0 / 3}})
        EXPECT_DOUBLE_EQ(SplitPaneController::snap(c.in), c.out) << c.in;
}

TEST_F(SplitPaneControllerTest, StoredRatioIsTakenOnlyStrictlyInsideTheRange) {
    struct Case {
        double stored, expected;
    };
    for (const Case& c : {Case{0.9, 0.5}, Case{0.1, 0.5}, Case{0.11, 0.11}, Case{0.89, 0.89}}) {
        store().setEntry(Prefs::panes, "p.ratio", Json(c.stored)).detach();
        SplitPaneController pane(QStringLiteral("a"), QStringLiteral("p"));
        EXPECT_DOUBLE_EQ(pane.ratio(), c.expected) << c.stored;
    }
    // Values of the wrong kind are ignored.
    store().setEntry(Prefs::panes, "q.ratio", Json("0.3")).detach();
    store().setEntry(Prefs::panes, "q.visible", Json(1)).detach();
    store().setEntry(Prefs::panes, "q.tab", Json("b")).detach();
    SplitPaneController q(QStringLiteral("a"), QStringLiteral("q"));
    EXPECT_DOUBLE_EQ(q.ratio(), 0.5);
    EXPECT_TRUE(q.visible());
    EXPECT_EQ(q.activeTab(), "b");
}

TEST_F(SplitPaneControllerTest, SetRatioClampsStoresAndSkipsEqualValues) {
    SplitPaneController pane(QStringLiteral("a"), QStringLiteral("edit_roster"));
    int notified = 0;
    QObject::connect(&pane, &SplitPaneController::changed, [&] { ++notified; });
    pane.setRatio(0.95);
    processEvents();
    EXPECT_DOUBLE_EQ(pane.ratio(), 0.85);
    ASSERT_TRUE(stored("edit_roster.ratio").has_value());
    EXPECT_DOUBLE_EQ(stored("edit_roster.ratio")->get<double>(), 0.85);
    pane.setRatio(0.85);
    EXPECT_EQ(notified, 1);
}

TEST_F(SplitPaneControllerTest, AnUnhideablePaneNeverReadsOrWritesVisibility) {
    store().setEntry(Prefs::panes, "dru_calculator.visible", Json(false)).detach();
    SplitPaneController pane(QStringLiteral("results"), QStringLiteral("dru_calculator"), {}, 0.4, false);
    EXPECT_TRUE(pane.visible());
    pane.toggleVisible();
    EXPECT_TRUE(pane.visible());
}

TEST_F(SplitPaneControllerTest, AThirteenthEntryDropsTheOldest) {
    SplitPaneController pane(QStringLiteral("a"), QStringLiteral("p"));
    std::vector<Future<QVariant>> results;
    for (int i = 0; i < 13; ++i) results.push_back(pane.open(QStringLiteral("a"), entry(), false));
    EXPECT_EQ(pane.stackOf(QStringLiteral("a")).size(), 12u);
    EXPECT_TRUE(results[0].isReady());
    EXPECT_FALSE(results[0].result().isValid());
    EXPECT_FALSE(results[1].isReady());
}

TEST_F(SplitPaneControllerTest, ReplaceCompletesEveryEntryBeforeThePush) {
    SplitPaneController pane(QStringLiteral("a"), QStringLiteral("p"));
    std::vector<Future<QVariant>> results;
    for (int i = 0; i < 3; ++i) results.push_back(pane.open(QStringLiteral("a"), entry(), false));
    pane.open(QStringLiteral("a"), entry(), true).detach();
    for (auto& r : results) EXPECT_TRUE(r.isReady());
    EXPECT_EQ(pane.stackOf(QStringLiteral("a")).size(), 1u);
}

TEST_F(SplitPaneControllerTest, ClosingAShownEntryReturnsToTheEarlierTabUnlessTheUserSwitched) {
    SplitPaneController pane(QStringLiteral("unit"), QStringLiteral("p"));
    pane.open(QStringLiteral("datasheet"), entry(), false, true).detach();
    EXPECT_EQ(pane.activeTab(), "datasheet");
    pane.pop(QStringLiteral("datasheet"));
    EXPECT_EQ(pane.activeTab(), "unit");

    pane.open(QStringLiteral("datasheet"), entry(), false, true).detach();
    pane.setTab(QStringLiteral("unit"));
    pane.setTab(QStringLiteral("datasheet"));
    pane.closeAll(QStringLiteral("datasheet"));
    EXPECT_EQ(pane.activeTab(), "datasheet");
}

TEST_F(SplitPaneControllerTest, PopOutOpensTheRouteFullScreenWithoutSwitchingTabs) {
    SplitPaneController pane(QStringLiteral("a"), QStringLiteral("p"));
    // No navigator at all: nothing opens and the entry completes with nothing.
    auto result = pane.open(QStringLiteral("a"), entry(QStringLiteral("/about")), false);
    pane.popOut(QStringLiteral("a"));
    EXPECT_TRUE(pane.stackOf(QStringLiteral("a")).empty());
    EXPECT_TRUE(result.isReady());
    EXPECT_EQ(pane.activeTab(), "a");
    // An entry without a route stays.
    pane.open(QStringLiteral("a"), entry(), false).detach();
    pane.popOut(QStringLiteral("a"));
    EXPECT_EQ(pane.stackOf(QStringLiteral("a")).size(), 1u);
}

// A page holding a split pane, opened on the Horn tab.
class PaneHostPage : public Page {
public:
    explicit PaneHostPage(double defaultRatio = 0.5) : Page(QStringLiteral("Pane host")) {
        QHash<QString, PaneClaim> claims;
        claims.insert(QStringLiteral("/reference-faction"),
                      PaneClaim{QStringLiteral("detail"), [](const QVariant&) { return entry(QStringLiteral("/reference-faction")); }, false});
        controller = new SplitPaneController(QStringLiteral("list"), QStringLiteral("host"), claims, defaultRatio, true, this);
        std::vector<PaneTab> tabs{
            {QStringLiteral("list"), QStringLiteral("List"), []() -> QWidget* { return new QLabel(QStringLiteral("list base")); }, false},
            {QStringLiteral("detail"), QStringLiteral("Detail"), []() -> QWidget* { return new QLabel(QStringLiteral("detail base")); }, false}};
        primary = new QLabel(QStringLiteral("primary"));
        pane = new SplitPane(controller, primary, std::move(tabs));
        body()->setContentsMargins(0, 0, 0, 0);
        body()->addWidget(pane);
    }
    SplitPaneController* controller;
    SplitPane* pane;
    QLabel* primary;
};

class SplitPaneViewTest : public ShellFixture {
protected:
    PaneHostPage* openHost(double defaultRatio = 0.5) {
        RouteTables::setScreen(QStringLiteral("/about"), [defaultRatio](const QString&, const QVariant&) { return new PaneHostPage(defaultRatio); });
        tab(1)->pushNamed(QStringLiteral("/about")).detach();
        processEvents();
        return static_cast<PaneHostPage*>(tab(1)->topPage());
    }
    void drag(SplitPane* pane, int dx) {
        PaneDivider* d = pane->divider();
        const QPoint c(d->width() / 2, d->height() / 2);
        sendMouse(d, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
        sendMouse(d, QEvent::MouseMove, c + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
        processEvents();
    }
    void release(SplitPane* pane) {
        PaneDivider* d = pane->divider();
        sendMouse(d, QEvent::MouseButtonRelease, QPoint(d->width() / 2, d->height() / 2), Qt::LeftButton, Qt::NoButton);
        processEvents();
    }
};

TEST_F(SplitPaneViewTest, DraggingTheDividerStopsAtTheLimitAndSnapsOnRelease) {
    PaneHostPage* page = openHost();
    SplitPane* pane = page->pane;
    ASSERT_TRUE(page->controller->isShown());
    const int w = pane->splitWidth();
    EXPECT_NEAR(pane->primaryHost()->width(), w * 0.5, 1);

    drag(pane, 5000);
    ASSERT_TRUE(pane->dragRatio().has_value());
    EXPECT_DOUBLE_EQ(*pane->dragRatio(), 0.85);
    EXPECT_NEAR(pane->primaryHost()->width(), w - 320, 1) << "the primary side stops at W - 320";
    EXPECT_DOUBLE_EQ(page->controller->ratio(), 0.5) << "nothing is stored while dragging";
    release(pane);
    EXPECT_FALSE(pane->dragRatio().has_value());
    EXPECT_DOUBLE_EQ(page->controller->ratio(), 2.0 / 3);
    EXPECT_NEAR(pane->primaryHost()->width(), w * 2.0 / 3, 1);
    auto stored = PreferenceStore::to().entryOf(Prefs::panes, "host.ratio");
    ASSERT_TRUE(stored.has_value());
    EXPECT_DOUBLE_EQ(stored->get<double>(), 2.0 / 3);

    // A small drag to the left of the middle snaps to a third.
    drag(pane, -static_cast<int>(w * 0.28));
    release(pane);
    EXPECT_DOUBLE_EQ(page->controller->ratio(), 1.0 / 3);
}

TEST_F(SplitPaneViewTest, DoubleClickReturnsToTheUsualSplitWithoutSnapping) {
    PaneHostPage* page = openHost(0.6);
    page->controller->setRatio(0.3);
    PaneDivider* d = page->pane->divider();
    sendMouse(d, QEvent::MouseButtonDblClick, QPoint(4, 10), Qt::LeftButton, Qt::LeftButton);
    processEvents();
    EXPECT_DOUBLE_EQ(page->controller->ratio(), 0.6);
}

TEST_F(SplitPaneViewTest, NarrowSplitsGiveBothSidesHalfAndSidesSeeTheirOwnWidth) {
    PaneHostPage* page = openHost();
    page->controller->setRatio(0.2);
    // 1400 wide window: the split width is the page width less the divider.
    resizeWindow(1400);
    const int w = page->pane->splitWidth();
    page->controller->setRatio(0.5);
    processEvents();
    EXPECT_NEAR(screenWidthAt(page->primary), w / 2.0, 0.5);
    EXPECT_FALSE(isWideLayout(page->primary)) << "a side narrower than 900 gets the narrow forms";
    // Now a split width of 600 exactly.
    page->pane->setFixedWidth(609);
    processEvents();
    EXPECT_EQ(page->pane->splitWidth(), 600);
    for (double r : {0.15, 0.5, 0.85}) {
        page->controller->setRatio(r);
        processEvents();
        EXPECT_EQ(page->pane->primaryHost()->width(), 300) << r;
        EXPECT_EQ(page->pane->companion()->width(), 300) << r;
    }
}

TEST_F(SplitPaneViewTest, ClaimedRoutesOpenInThePaneOnlyWhileItIsShown) {
    PaneHostPage* page = openHost();
    auto opened = NavigationService::toNamed(QStringLiteral("/reference-faction"), QStringLiteral("Orks"));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(tab(1)->depth(), 2) << "nothing pushed";
    EXPECT_EQ(page->controller->activeTab(), "detail");
    ASSERT_NE(page->pane->tabContent(QStringLiteral("detail")), nullptr);
    EXPECT_EQ(static_cast<QLabel*>(page->pane->tabContent(QStringLiteral("detail")))->text(), "entry");

    // Hiding the pane discards its pages after the frame.
    page->controller->setVisible(false);
    processEvents();
    EXPECT_TRUE(opened->isReady());
    EXPECT_EQ(page->controller->topOf(QStringLiteral("detail")), nullptr);
    page->controller->setVisible(true);
    processEvents();
    EXPECT_EQ(static_cast<QLabel*>(page->pane->tabContent(QStringLiteral("detail")))->text(), "detail base");

    // In a narrow window the same route opens full screen on the tab.
    resizeWindow(800);
    NavigationService::toNamed(QStringLiteral("/reference-faction"), QStringLiteral("Orks"));
    EXPECT_EQ(tab(1)->depth(), 3);
    EXPECT_EQ(tab(1)->topRouteName(), "/reference-faction");
}

TEST_F(SplitPaneViewTest, TheToggleButtonShowsOnlyInWideLayoutsForHideablePanes) {
    PaneHostPage* page = openHost();
    auto* button = new SplitPaneToggleButton(page->controller);
    page->addHeaderAction(button);
    button->show();
    processEvents();
    EXPECT_GT(button->width(), 0);
    EXPECT_EQ(button->toolTip(), "Hide side panel");
    button->click();
    EXPECT_FALSE(page->controller->visible());
    EXPECT_EQ(button->toolTip(), "Show side panel");
    resizeWindow(800);
    EXPECT_EQ(button->width(), 0);
}

// The layout of a page in the pane, noting every width it lays the page out at, and a button
// that counts its restyles.
class PlaceProbe : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    void setGeometry(const QRect& rect) override {
        widths.push_back(rect.width());
        QVBoxLayout::setGeometry(rect);
    }
    std::vector<int> widths;
};

class StyleChangeCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleChange) ++count;
        return false;
    }
};

TEST_F(SplitPaneViewTest, APageOpenedInThePaneIsLaidOutOnlyAtItsPlace) {
    PaneHostPage* page = openHost();
    page->controller->setVisible(true);  // an earlier test may have hidden it
    processEvents();
    ASSERT_TRUE(page->controller->isShown());
    QPointer<QWidget> opened;
    PlaceProbe* layout = nullptr;
    auto probe = std::make_shared<PaneEntry>(
        [&opened, &layout]() -> QWidget* {
            opened = new QWidget();
            layout = new PlaceProbe(opened);
            auto* text = new QLabel(QStringLiteral("A page long enough to wrap when the pane is narrow."), opened);
            text->setWordWrap(true);
            layout->addWidget(text);
            return opened;
        },
        [] { return QStringLiteral("Probe"); });
    page->controller->open(QStringLiteral("detail"), probe, false).detach();
    processEvents();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->isVisible());
    const QWidget* body = opened->parentWidget();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(opened->geometry(), body->contentsRect());
    // A page shown at a new widget's size first lays out all it holds at that size.
    ASSERT_FALSE(layout->widths.empty());
    for (int width : layout->widths) EXPECT_EQ(width, body->contentsRect().width());
}

TEST_F(SplitPaneViewTest, TheToggleButtonIsRestyledOnlyWhenItsLookChanges) {
    PaneHostPage* page = openHost();
    page->controller->setVisible(true);  // an earlier test may have hidden it
    auto* button = new SplitPaneToggleButton(page->controller);
    page->addHeaderAction(button);
    button->show();
    processEvents();
    const QString shownLook = button->styleSheet();
    StyleChangeCounter restyles;
    button->installEventFilter(&restyles);
    // Pages opened in the pane change the pane, not the button.
    for (int i = 0; i < 3; ++i) page->controller->open(QStringLiteral("detail"), entry(), false).detach();
    processEvents();
    EXPECT_EQ(restyles.count, 0);
    EXPECT_EQ(button->toolTip(), "Hide side panel");
    // Hiding the pane changes its look, and showing it again brings the first one back.
    button->click();
    processEvents();
    EXPECT_EQ(button->toolTip(), "Show side panel");
    EXPECT_NE(button->styleSheet(), shownLook);
    EXPECT_GT(restyles.count, 0);
    button->click();
    processEvents();
    EXPECT_EQ(button->toolTip(), "Hide side panel");
    EXPECT_EQ(button->styleSheet(), shownLook);
}

// Entries of a reuse key show the page built for the key before, while it is among the last six
// kept; a page that failed to load, and every kept page at a palette switch, are built again.
TEST_F(SplitPaneViewTest, PagesOfAReuseKeyAreShownAgainWhileKeptAndBuiltAgainOtherwise) {
    PaneHostPage* page = openHost();
    page->controller->setVisible(true);  // an earlier test may have hidden it
    processEvents();
    ASSERT_TRUE(page->controller->isShown());
    std::map<QString, int> builds;
    std::map<QString, QPointer<QWidget>> built;
    const auto show = [&](const QString& key, bool fails = false) {
        auto e = std::make_shared<PaneEntry>(
            [&builds, &built, key, fails]() -> QWidget* {
                ++builds[key];
                auto* w = new QLabel(key);
                if (fails) w->setProperty("paneReusable", false);
                built[key] = w;
                return w;
            },
            [key] { return key; });
        e->reuseKey = key;
        page->controller->open(QStringLiteral("detail"), e, true).detach();
        processEvents();
        return built[key] && built[key]->isVisible();
    };
    struct Step {
        const char* key;
        int builds;  // of the key, after it is shown
        bool fails = false;
    };
    const Step steps[] = {
        {"a", 1}, {"b", 1}, {"a", 1},                       // back to a: its page
        {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1},   // a, b kept still (six kept at most)
        {"b", 1}, {"h", 1}, {"i", 1}, {"j", 1}, {"a", 2},   // a was the oldest kept: built again
        {"x", 1, true}, {"y", 1}, {"x", 2, true},           // a failed page is not kept
    };
    for (const Step& step : steps) {
        const QString key = QString::fromLatin1(step.key);
        ASSERT_TRUE(show(key, step.fails)) << step.key;
        EXPECT_EQ(builds[key], step.builds) << "after showing " << step.key;
    }
    // A palette switch lets the kept pages go; the shown one stays.
    const QPointer<QWidget> kept = built[QStringLiteral("y")];
    ASSERT_TRUE(kept);
    const QString theme = AppColors::currentThemeName();
    AppColors::applyTheme(theme == QLatin1String("cream") ? QStringLiteral("standard_dark") : QStringLiteral("cream"));
    processEvents();
    AppColors::applyTheme(theme);
    EXPECT_FALSE(kept) << "a kept page was restyled";
    EXPECT_TRUE(built[QStringLiteral("x")]);
    ASSERT_TRUE(show(QStringLiteral("y")));
    EXPECT_EQ(builds[QStringLiteral("y")], 2);
}

// What reaches a page's widgets: resizes, polishes and layout passes, from its making on.
class PageEvents : public QObject {
public:
    explicit PageEvents(QWidget* page) : page_(page) { QCoreApplication::instance()->installEventFilter(this); }
    ~PageEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    int resizes = 0;
    int polishes = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!page_ || !watched->isWidgetType() || (watched != page_ && !page_->isAncestorOf(static_cast<QWidget*>(watched)))) return false;
        if (event->type() == QEvent::Resize) ++resizes;
        if (event->type() == QEvent::Polish) ++polishes;
        return false;
    }

private:
    QPointer<QWidget> page_;
};

// A page asked for ahead is made hidden in its tab, laid out where it will stand (at the pane's
// width, under the header its entry will get), and the open of an entry of its key only shows it:
// nothing made, polished or resized. One page a key; at most the pane's number of pages ahead; a
// page that failed is not kept; nothing for a tab not shown; a palette switch lets them go.
TEST_F(SplitPaneViewTest, APageMadeAheadIsLaidOutWhereItShowsAndItsOpenOnlyShowsIt) {
    PaneHostPage* page = openHost();
    page->controller->setVisible(true);  // an earlier test may have hidden it
    page->controller->setTab(QStringLiteral("detail"));
    processEvents();
    ASSERT_TRUE(page->controller->isShown());
    ASSERT_TRUE(page->controller->stackOf(QStringLiteral("detail")).empty());
    std::map<QString, int> builds;
    std::map<QString, QPointer<QWidget>> built;
    std::map<QString, PlaceProbe*> layouts;
    const auto entryOf = [&](const QString& key, bool fails = false) {
        auto e = std::make_shared<PaneEntry>(
            [&, key, fails]() -> QWidget* {
                ++builds[key];
                auto* w = new QWidget();
                auto* layout = new PlaceProbe(w);
                auto* text = new QLabel(QStringLiteral("A page long enough to wrap when the pane is narrow: ") + key, w);
                text->setWordWrap(true);
                layout->addWidget(text);
                layout->addWidget(new QLabel(QStringLiteral("below"), w));
                if (fails) w->setProperty("paneReusable", false);
                built[key] = w;
                layouts[key] = layout;
                return w;
            },
            [key] { return key; }, nullptr, QStringLiteral("/somewhere"));
        e->reuseKey = key;
        return e;
    };

    page->controller->prepare(QStringLiteral("detail"), entryOf(QStringLiteral("a")));
    processEvents();
    ASSERT_EQ(builds[QStringLiteral("a")], 1);
    QWidget* ahead = built[QStringLiteral("a")];
    ASSERT_TRUE(ahead);
    EXPECT_FALSE(ahead->isVisible());
    const QWidget* body = ahead->parentWidget();
    ASSERT_TRUE(body);
    EXPECT_EQ(ahead->width(), body->contentsRect().width());
    ASSERT_FALSE(layouts[QStringLiteral("a")]->widths.empty()) << "not laid out ahead";
    const QRect placed = ahead->geometry();
    const QRect textPlaced = ahead->findChild<QLabel*>()->geometry();
    EXPECT_GT(textPlaced.height(), 0);
    // Asked again, or for a key already made: nothing more is made.
    page->controller->prepare(QStringLiteral("detail"), entryOf(QStringLiteral("a")));
    processEvents();
    EXPECT_EQ(builds[QStringLiteral("a")], 1);

    {
        PageEvents events(ahead);
        const std::size_t widthsBefore = layouts[QStringLiteral("a")]->widths.size();
        page->controller->open(QStringLiteral("detail"), entryOf(QStringLiteral("a")), true).detach();
        processEvents();
        EXPECT_EQ(builds[QStringLiteral("a")], 1) << "the open made the page again";
        EXPECT_TRUE(ahead->isVisible());
        EXPECT_EQ(ahead->geometry(), placed) << "made at another place than where it shows";
        EXPECT_EQ(ahead->findChild<QLabel*>()->geometry(), textPlaced);
        EXPECT_EQ(events.resizes, 0) << "the open resized the page's widgets";
        EXPECT_EQ(events.polishes, 0) << "the open polished the page's widgets";
        EXPECT_EQ(layouts[QStringLiteral("a")]->widths.size(), widthsBefore) << "the open laid the page out again";
    }
    // The shown page's key is not made again.
    page->controller->prepare(QStringLiteral("detail"), entryOf(QStringLiteral("a")));
    processEvents();
    EXPECT_EQ(builds[QStringLiteral("a")], 1);

    // At most the pane's number; the first ones stay.
    for (std::size_t i = 0; i < SplitPane::pagesMadeAhead + 2; ++i)
        page->controller->prepare(QStringLiteral("detail"), entryOf(QStringLiteral("p%1").arg(i)));
    processEvents();
    for (std::size_t i = 0; i < SplitPane::pagesMadeAhead + 2; ++i)
        EXPECT_EQ(builds[QStringLiteral("p%1").arg(i)], i < SplitPane::pagesMadeAhead ? 1 : 0) << i;
    const QPointer<QWidget> first = built[QStringLiteral("p0")];
    page->controller->open(QStringLiteral("detail"), entryOf(QStringLiteral("p0")), true).detach();
    processEvents();
    EXPECT_EQ(builds[QStringLiteral("p0")], 1);
    EXPECT_TRUE(first && first->isVisible());
    // The page shown made room for one more.
    const QString next = QStringLiteral("p%1").arg(SplitPane::pagesMadeAhead);
    page->controller->prepare(QStringLiteral("detail"), entryOf(next));
    processEvents();
    EXPECT_EQ(builds[next], 1);

    // A tab not shown gets nothing; a page that failed is not kept.
    page->controller->prepare(QStringLiteral("list"), entryOf(QStringLiteral("other")));
    processEvents();
    EXPECT_EQ(builds[QStringLiteral("other")], 0);
    page->controller->open(QStringLiteral("detail"), entryOf(QStringLiteral("p1")), true).detach();
    processEvents();
    page->controller->prepare(QStringLiteral("detail"), entryOf(QStringLiteral("x"), true));
    processEvents();
    EXPECT_FALSE(built[QStringLiteral("x")]) << "a page that failed was kept";

    // A palette switch lets the pages made ahead go.
    const QPointer<QWidget> kept = built[QStringLiteral("p2")];
    ASSERT_TRUE(kept);
    const QString theme = AppColors::currentThemeName();
    AppColors::applyTheme(theme == QLatin1String("cream") ? QStringLiteral("standard_dark") : QStringLiteral("cream"));
    processEvents();
    AppColors::applyTheme(theme);
    EXPECT_FALSE(kept) << "a page made ahead was restyled";
    page->controller->closeAll(QStringLiteral("detail"));
    processEvents();
}

}  // namespace
}  // namespace tallyhorn::test
