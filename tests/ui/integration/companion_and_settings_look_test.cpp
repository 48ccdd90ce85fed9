// The shipped program's look where players saw it break: the companion game's stat captions, the
// Appearance card across a theme switch and the list view's VS pane's phase filter.
#include "ui/support/program_window.h"
#include "ui/support/screen_audit.h"
#include "ui/road/road_steps.h"

#include "app/base/service_registry.h"
#include "app/games/opponent_list_store.h"
#include "app/settings/prefs.h"
#include "app/shell/list_library.h"
#include "app/shell/app_controller.h"
#include "core/building/unit_builder.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/rules_state.h"
#include "support/servers/reference_site_stand_in.h"
#include "support/test_data.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/base/split_pane_controller.h"
#include "ui/drumvale/kit/dru_tap_area.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/view/view_roster_screen.h"

#include <QtCore/QDir>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tallyhorn::test {
namespace {

class ShippedLookFaultsTest : public RoadSteps {
protected:
    void startWith(std::vector<std::string> installed) {
        ShippedProgram::Options options;
        options.installed = std::move(installed);
        options.beforeStart = [](ShippedProgram& program) {
            program.referenceSite().bundle = QByteArray::fromStdString(readFile(fixturesDir() / "reference" / "bundle.js"));
        };
        program_ = std::make_unique<ShippedProgram>(std::move(options));
        if (!program_->started()) {
            const std::string why = program_->failure().toStdString();
            program_.reset();
            TALLYHORN_SKIP_WITHOUT_DATA() << why;
        }
        p().window()->resize(1280, 720);
        p().settle();
    }
    // A list made as the create dialog makes it, with those units added.
    std::shared_ptr<ArmyList> buildList(const QString& repository, const QString& catalogue, const std::string& gameSystemId,
                                        const std::vector<std::string>& units) {
        return program_->buildList("Look " + catalogue.toStdString(), repository, catalogue, gameSystemId, units);
    }
    ViewRosterScreen* view(const std::shared_ptr<ArmyList>& list) {
        NavigationService::goToAppHome();
        p().settle();
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
        ViewRosterScreen* screen = nullptr;
        if (!p().settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kLong)) return nullptr;
        awaitValue(screen->loaded());
        p().settle();
        return screen;
    }
    void setTextSize(double scale) {
        awaitValue(p().controller().preferences().set(Prefs::fontSizeMultiplier, scale));
        p().settle();
    }
};

// The captions over the companion game's stat values each keep their own size and stand apart
// from the next one (DURABILITY ran into ARMOR), at the normal text size and at 160 %.
TEST_F(ShippedLookFaultsTest, TheCompanionGamesStatCaptionsKeepTheirSizeAndStandApart) {
    startWith({"drumvale"});
    if (!program_) return;
    auto list = buildList(QStringLiteral("drumvale"), QStringLiteral("Wilds"), "drumvale", {"Pike Line"});
    ASSERT_TRUE(list);
    for (const double scale : {1.0, 1.6}) {
        SCOPED_TRACE("text at " + std::to_string(scale));
        setTextSize(scale);
        ASSERT_TRUE(view(list));
        // The unit's tile opened as a player opens it.
        std::vector<QWidget*> captions = p().visibleWidgets(QStringLiteral("druCellName"));
        if (captions.empty()) {
            QWidget* tile = p().visible<QWidget>(QStringLiteral("unitTileToggle"));
            ASSERT_TRUE(tile) << ShippedProgram::describe().toStdString();
            p().reveal(tile);
            ASSERT_TRUE(p().click(tile)) << p().lastInputProblem().toStdString();
            ASSERT_TRUE(p().settle([&] { return !p().visibleWidgets(QStringLiteral("druCellName")).empty(); }, kLong))
                << ShippedProgram::describe().toStdString();
            captions = p().visibleWidgets(QStringLiteral("druCellName"));
        }
        saveShot(p().window(), QStringLiteral("companion_captions_%1").arg(std::lround(scale * 100)));
        std::vector<std::pair<QRectF, DruFittedLine*>> drawn;
        for (QWidget* w : captions) {
            auto* line = dynamic_cast<DruFittedLine*>(w);
            ASSERT_TRUE(line);
            const QFont fitted = line->fittedFont();
            EXPECT_EQ(fitted, line->font()) << line->text().toStdString() << " drawn smaller than the other captions";
            // Its value stays within its cell, clear of the next one.
            QWidget* cell = line->parentWidget();
            auto* value = cell ? cell->findChild<QLabel*>(QStringLiteral("druCellValue")) : nullptr;
            ASSERT_TRUE(value);
            EXPECT_LE(value->sizeHint().width(), cell->width()) << "the value '" << value->text().toStdString() << "' overflows its cell";
            const double width = QFontMetricsF(fitted).horizontalAdvance(line->text());
            const QPoint at = line->mapTo(p().window(), QPoint(0, 0));
            drawn.emplace_back(QRectF(at.x(), at.y(), width, line->height()), line);
        }
        ASSERT_GE(drawn.size(), 5u);
        std::sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) {
            return std::pair(a.first.top(), a.first.left()) < std::pair(b.first.top(), b.first.left());
        });
        for (std::size_t i = 1; i < drawn.size(); ++i) {
            const auto& [before, left] = drawn[i - 1];
            const auto& [after, right] = drawn[i];
            if (std::abs(before.top() - after.top()) > 1) continue;  // another row
            EXPECT_GE(after.left() - before.right(), 12.0)
                << left->text().toStdString() << " runs into " << right->text().toStdString();
        }
    }
}


// The Appearance card keeps its width when a theme is picked on it (it narrowed: the selector is
// made again on every switch), at the normal text size and at 160 %.
TEST_F(ShippedLookFaultsTest, TheAppearanceCardKeepsItsWidthAcrossThemeSwitches) {
    startWith({"wh40k-10e"});
    if (!program_) return;
    for (const double scale : {1.0, 1.6}) {
        SCOPED_TRACE("text at " + std::to_string(scale));
        setTextSize(scale);
        openTab(QStringLiteral("Settings"));
        QWidget* tile = nullptr;
        ASSERT_TRUE(p().settle([&] {
            for (QWidget* w : p().visibleWidgets(QStringLiteral("settingsRailTile")))
                if (static_cast<QAbstractButton*>(w)->text() == QLatin1String("Appearance")) tile = w;
            return tile != nullptr;
        }, kLong)) << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().click(tile)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(waitFor(QStringLiteral("themeSelector")));
        const auto card = [this]() -> QWidget* {
            QWidget* selector = p().visible<QWidget>(QStringLiteral("themeSelector"));
            for (QWidget* up = selector; up; up = up->parentWidget())
                if (up->objectName() == QLatin1String("settingsSection")) return up;
            return nullptr;
        };
        ASSERT_TRUE(card());
        const QSize before = card()->size();
        const int selectorBefore = p().visible<QWidget>(QStringLiteral("themeSelector"))->width();
        saveShot(p().window(), QStringLiteral("appearance_before_%1").arg(std::lround(scale * 100)));
        for (const char* theme : {"cream", "ocean", "standard_dark"}) {
            SCOPED_TRACE(theme);
            QWidget* swatch = waitFor(QStringLiteral("themeSwatch:") + QString::fromLatin1(theme));
            ASSERT_TRUE(swatch);
            p().reveal(swatch);
            ASSERT_TRUE(p().click(swatch)) << p().lastInputProblem().toStdString();
            ASSERT_TRUE(p().settle([&] { return AppColors::currentThemeName() == QLatin1String(theme); }, kLong));
            p().settle();
            ASSERT_TRUE(card());
            saveShot(p().window(), QStringLiteral("appearance_after_%1_%2").arg(theme).arg(std::lround(scale * 100)));
            EXPECT_EQ(card()->width(), before.width()) << "the card narrowed or widened";
            EXPECT_EQ(p().visible<QWidget>(QStringLiteral("themeSelector"))->width(), selectorBefore);
        }
    }
}

// The VS pane's phase filter: with an opponent whose stratagems fall in several phases, the
// filter's choices are drawn as chips (a fill and an outline of their own) in every palette,
// not as loose text on the pane.
TEST_F(ShippedLookFaultsTest, TheVsPanesPhaseFilterIsDrawnAsChipsInEveryPalette) {
    startWith({"wh40k-10e"});
    if (!program_) return;
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e", {"Intercessor Squad", "Captain"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    awaitValue(screen->opponentStore().saveFactionDetachment("Space Marines", {"Gladius Task Force"}, ""));
    screen = view(list);
    ASSERT_TRUE(screen);
    QWidget* vsTab = nullptr;
    for (QWidget* w : p().visibleWidgets())
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == QLatin1String("VS") && b->objectName().contains(QStringLiteral("Tab"))) vsTab = b;
    if (vsTab) ASSERT_TRUE(p().click(vsTab)) << p().lastInputProblem().toStdString();
    else screen->split()->setTab(QStringLiteral("vs"));
    p().settle();
    // Found again after each switch: the pane may make its chips again.
    std::vector<QWidget*> chips;
    const auto found = [&] {
        chips.clear();
        for (QWidget* w : p().visibleWidgets())
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && (b->text() == QLatin1String("Command") || b->text() == QLatin1String("Shooting")))
                chips.push_back(w);
        return chips.size() >= 2;
    };
    ASSERT_TRUE(p().settle(found, kLong)) << ShippedProgram::describe().toStdString();
    for (const char* theme : AppColors::themeNames()) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        p().settle();
        ASSERT_TRUE(p().settle(found, kLong));
        saveShot(p().window(), QStringLiteral("vs_pane_%1").arg(theme));
        for (QWidget* chip : chips) {
            // The chip's edge against the pane beside it: a chip's outline stands out along most
            // of its length, loose text has none.
            const QImage shot = p().window()->grab().toImage();
            const QRect at(chip->mapTo(p().window(), QPoint(0, 0)), chip->size());
            const QColor outside = shot.pixelColor(std::max(0, at.left() - 3), at.center().y());
            // An outline a player makes out: 3:1 against the pane, as for any control's edge.
            const auto differs = [&](int x, int y) { return AppTheme::contrast(shot.pixelColor(x, y), outside) >= 3.0; };
            int differing = 0, edge = 0;
            for (int x = at.left() + 8; x < at.right() - 8; ++x) {
                ++edge;
                bool seen = false;
                for (int y = at.top(); y < at.top() + 3 && !seen; ++y) seen = differs(x, y);
                differing += seen;
            }
            EXPECT_GT(differing, edge / 2) << static_cast<QAbstractButton*>(chip)->text().toStdString() << " is drawn as loose text; at "
                                           << at.x() << "," << at.y() << " " << at.width() << "x" << at.height() << " beside " << AppTheme::css(outside).toStdString()
                                           << " edge " << AppTheme::css(shot.pixelColor(at.center().x(), at.top())).toStdString() << " shot " << shot.width();
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
