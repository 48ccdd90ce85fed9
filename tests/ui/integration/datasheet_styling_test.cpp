// The styling of the list view's Datasheet tab on the shipped program: a tile's click polishes the
// widgets of the unit's page, and no rule of the sheets in their reach reads a property of theirs
// (each such read searched the widget's meta-objects, some 80 names, then its dynamic properties,
// for every rule of the class: a fifth of the click went to styling).
#include "ui/support/shipped_program.h"
#include "ui/support/style_reach.h"
#include "ui/support/ui_async.h"

#include "app/reference/stratagem_service.h"
#include "core/roster/army_list.h"
#include "support/test_data.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/base/split_pane_controller.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/view/roster_panel.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/view/view_roster_screen.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tallyhorn::test {
namespace {

constexpr auto kStylingWait = std::chrono::seconds(60);

class DatasheetStylingTest : public ::testing::Test {
protected:
    void SetUp() override {
        StratagemService::shared()->setCachedData(nullptr);
        ShippedProgram::Options options;
        options.installed = {"wh40k-10e", "wh40k-11e", "gaslands", "drumvale"};
        program_ = std::make_unique<ShippedProgram>(std::move(options));
        if (!program_->started()) {
            const std::string why = program_->failure().toStdString();
            program_.reset();
            TALLYHORN_SKIP_WITHOUT_DATA() << why;
        }
        program_->window()->resize(1280, 720);
        program_->settle();
    }
    void TearDown() override { program_.reset(); }
    ShippedProgram& p() { return *program_; }

    ViewRosterScreen* view(const std::shared_ptr<ArmyList>& list) {
        NavigationService::goToAppHome();
        p().settle();
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
        ViewRosterScreen* screen = nullptr;
        EXPECT_TRUE(p().settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kStylingWait));
        if (screen) awaitValue(screen->loaded());
        p().settle();
        return screen;
    }

    bool showDatasheetTab(ViewRosterScreen* screen) {
        if (!screen->split()->visible()) screen->split()->setVisible(true);
        p().settle();
        if (screen->split()->activeTab() == QLatin1String("datasheet")) return true;
        QWidget* chip = p().visible<QWidget>(QStringLiteral("paneTabChip:Datasheet"));
        if (!chip || !p().click(chip)) screen->split()->setTab(QStringLiteral("datasheet"));
        return p().settle([&] { return screen->split()->activeTab() == QLatin1String("datasheet"); }, kStylingWait);
    }

    QAbstractButton* tileToggle(ViewRosterScreen* screen, const QString& unitName) {
        for (QWidget* tile : screen->mainPanel()->findChildren<QWidget*>(QStringLiteral("unitTile")))
            if (tile->isVisible() && tile->property("unitName").toString() == unitName)
                if (auto* toggle = tile->findChild<QAbstractButton*>(QStringLiteral("unitTileToggle"))) {
                    p().reveal(toggle);
                    return toggle;
                }
        return nullptr;
    }

    CatalogueUnitDetailScreen* datasheetOf(const QString& unitName) {
        for (QWidget* w : p().visibleWidgets())
            if (auto* page = qobject_cast<CatalogueUnitDetailScreen*>(w))
                if (page->details() && QString::fromStdString(page->unit().name) == unitName) return page;
        return nullptr;
    }

    std::unique_ptr<ShippedProgram> program_;
};

// The tiles' pages are made ahead while the window stands idle with the tab in view, then tiles
// opened in turn (each the first view of its unit, its page made ahead), one closed again (its
// kept page shown): no rule naming a Qt class reads a property the widgets polished for the pages
// do not declare (such a rule read it on every label, frame or button of the page), and a click
// polishes nothing of the page it shows. A rule of one of the program's own classes reads its
// properties on its own widgets alone.
TEST_F(DatasheetStylingTest, ATileClickPolishesNoWidgetAgainstAPropertyRuleOfAQtClass) {
    const std::vector<const char*> units{"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Scout Squad", "Terminator Squad"};
    auto list = p().buildList("View Space Marines", QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                              std::vector<std::string>(units.begin(), units.end()));
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    PolishCount ahead;
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    const auto pagesMade = [&] {
        std::set<std::string> made;
        for (auto* page : screen->findChildren<CatalogueUnitDetailScreen*>())
            if (page->details()) made.insert(page->unit().name);
        return made;
    };
    // The window stands idle a while, as before a player's tap.
    ASSERT_TRUE(p().settle([&] { return pagesMade().size() == units.size(); }, kStylingWait)) << pagesMade().size() << " pages made ahead";
    p().settle();
    std::printf("[ styling  ] pages made ahead: %d widgets polished (%d again), %d with property conditions, %d conditions read, %d by rules of a Qt class\n",
                ahead.polished(), ahead.polishedAgain(), ahead.widgetsWithLookups(), ahead.lookups(), ahead.sharedLookups());
    EXPECT_GT(ahead.polished(), 100 * static_cast<int>(units.size())) << "the pages were not polished ahead";
    EXPECT_EQ(ahead.sharedLookups(), 0) << ahead.widgetsWithLookups() << " of " << ahead.polished()
                                        << " polished widgets met property conditions: " << ahead.worst(12).toStdString();
    for (const char* name : {"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Terminator Squad", "Captain"}) {
        SCOPED_TRACE(name);
        const QString unit = QString::fromLatin1(name);
        QAbstractButton* toggle = tileToggle(screen, unit);
        ASSERT_TRUE(toggle) << ShippedProgram::describe(screen).toStdString();
        p().settle();
        CatalogueUnitDetailScreen* made = nullptr;
        for (auto* page : screen->findChildren<CatalogueUnitDetailScreen*>())
            if (page->details() && page->unit().name == name) made = page;
        PolishCount polish;
        ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return datasheetOf(unit) != nullptr; }, kStylingWait)) << "no page of " << name;
        p().settle();
        std::printf("[ styling  ] %s: %d widgets polished (%d again), %d with property conditions, %d conditions read, %d by rules of a Qt class\n",
                    name, polish.polished(), polish.polishedAgain(), polish.widgetsWithLookups(), polish.lookups(), polish.sharedLookups());
        EXPECT_EQ(datasheetOf(unit), made) << "the page made ahead was not the one shown";
        // The tile's own body and the pane's header are made before; the page, of hundreds, too.
        EXPECT_LT(polish.polished(), 20) << "the click polished the page it shows";
        EXPECT_EQ(polish.sharedLookups(), 0) << polish.widgetsWithLookups() << " of " << polish.polished()
                                             << " polished widgets met property conditions: " << polish.worst(12).toStdString();
    }
}

// The datasheet tab's page and the tile's body in each of the eight themes, after a switch with
// the page open: each role's widgets keep their role's colour (texts their ink, cards, rows and
// panels their fill, as the sheet gives them to the widget's palette), whatever the sheets name
// them by.
TEST_F(DatasheetStylingTest, TheDatasheetsRolesKeepTheirColoursInEveryTheme) {
    auto list = p().buildList("View Space Marines", QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                              {"Captain", "Intercessor Squad"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    QAbstractButton* toggle = tileToggle(screen, QStringLiteral("Captain"));
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] { return datasheetOf(QStringLiteral("Captain")) != nullptr; }, kStylingWait));
    const QString before = AppColors::currentThemeName();
    struct Role {
        const char* name;
        const char* mark;  // the property the role's widgets carry
        bool text;         // the ink of a label, else the fill of a frame
        QColor (*colour)();
    };
    const Role roles[] = {
        {"card", "referenceCardFrame", false, [] { return AppColors::cardBackground(); }},
        {"row", "referenceRow", false, [] { return AppColors::listItemBackground(); }},
        {"panel", "referencePanel", false, [] { return AppColors::secondaryBackground(); }},
        {"title on a row", "onListItem", true, [] { return AppTheme::unitCardText(); }},
        {"muted text", "muted", true, [] { return AppTheme::mutedTextOnAny(); }},
        {"secondary text", "secondary", true, [] { return AppTheme::secondaryTextOnAny(); }},
    };
    for (const char* theme : AppColors::themeNames()) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        p().settle();
        CatalogueUnitDetailScreen* page = datasheetOf(QStringLiteral("Captain"));
        ASSERT_TRUE(page) << "no page after the switch";
        QList<QWidget*> shown;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->isVisible() && w->width() > 0 && w->height() > 0) shown << w;
        for (QWidget* w : screen->mainPanel()->findChildren<QWidget*>())
            if (w->isVisible() && w->width() > 0 && w->height() > 0) shown << w;
        for (const Role& role : roles) {
            SCOPED_TRACE(role.name);
            int seen = 0;
            QStringList wrong;
            for (QWidget* w : shown) {
                if (!w->property(role.mark).toBool()) continue;
                if (role.text && !qobject_cast<QLabel*>(w)) continue;
                // A tile's arrow takes its own tile's ink.
                if (w->objectName() == QLatin1String("referenceTileArrow")) continue;
                ++seen;
                const QColor drawn = w->palette().color(role.text ? w->foregroundRole() : w->backgroundRole());
                if (drawn.rgb() != role.colour().rgb() && wrong.size() < 4)
                    wrong << w->objectName() + QLatin1Char(' ') + drawn.name() + QStringLiteral(" not ") + role.colour().name();
            }
            EXPECT_EQ(wrong.join(QStringLiteral(", ")).toStdString(), "");
            // The datasheet shows cards, rows, panels and rows' titles; the muted and secondary
            // texts are the profile tables' and the tile's, when it shows any.
            if (std::string_view(role.mark) == "referenceCardFrame" || std::string_view(role.mark) == "referencePanel" ||
                std::string_view(role.mark) == "onListItem") {
                EXPECT_GT(seen, 0) << "none shown";
            }
        }
    }
    AppColors::applyTheme(before);
    p().settle();
}

}  // namespace
}  // namespace tallyhorn::test
