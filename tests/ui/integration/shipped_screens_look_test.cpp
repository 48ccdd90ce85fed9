// The screens of the shipped program at 160 % text in a 1280 by 720 window, in the palettes a
// player is likeliest to pick: nothing cut, run into its neighbour or squashed past reading, on
// the screens the earlier large-text pass did not reach (the match history's side panel, the
// companion game's calculator and datasheet, the generic builder's tables).
// With TALLYHORN_SCREENSHOT_DIR set, each stop is saved as shipped_<screen>_<palette>[_160].png.
#include "ui/support/screen_audit.h"
#include "ui/support/shipped_program.h"
#include "ui/support/ui_async.h"

#include "app/games/match_history_service.h"
#include "app/base/service_registry.h"
#include "core/games/match_fixtures.h"
#include "ui/list_editor/add_unit_sheet.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/base/main_tab_shell_controller.h"
#include "app/settings/prefs.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "core/building/unit_builder.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_state.h"
#include "support/test_data.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/drumvale/calc/dru_calc_targets.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"
#include "ui/drumvale/calc/dru_calculator_screen.h"
#include "ui/games/match_history_screen.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"
#include "ui/view/view_roster_screen.h"

#include <QtCore/QDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <functional>

namespace tallyhorn::test {
namespace {

constexpr auto kLong = std::chrono::seconds(30);

// Texts drawn shrunk to fit: cut when even the fitted font runs past the label, squashed when
// larger text draws it smaller than the usual text size would.
std::vector<std::string> squashedTexts(QWidget* window) {
    std::vector<std::string> out;
    for (auto* label : window->findChildren<DruFitLabel*>()) {
        if (seenRect(label).isEmpty() || label->text().trimmed().isEmpty()) continue;
        const int width = label->contentsRect().width();
        const QFont fitted = label->fittedFont(width);
        const QFontMetricsF metrics(fitted);
        for (const QString& line : label->linesAt(width))
            if (metrics.horizontalAdvance(line) > width + 1) out.push_back(describe(label, line) + " runs past its label");
        const double size = label->font().pointSizeF(), drawn = fitted.pointSizeF();
        if (size > 0 && drawn < size / std::max(1.0, TextStyle::scale()) - 0.05)
            out.push_back(describe(label, label->shownText(width)) + " squashed to " + std::to_string(static_cast<int>(100 * drawn / size)) + " %");
        const int needed = QFontMetrics(fitted).lineSpacing() * static_cast<int>(label->linesAt(width).size());
        if (label->contentsRect().height() + 2 < needed) out.push_back(describe(label, label->text()) + " cut below");
    }
    return out;
}

// Labels side by side in one row whose drawn texts overlap: one runs into the next.
std::vector<std::string> overlappingTexts(QWidget* root) {
    std::vector<std::pair<QLabel*, QRect>> drawn;
    for (auto* label : root->findChildren<QLabel*>()) {
        if (seenRect(label).isEmpty() || label->text().trimmed().isEmpty() || label->wordWrap()) continue;
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) continue;
        if (qobject_cast<DruFitLabel*>(label)) continue;  // it fits itself, measured above
        const QFontMetrics metrics(label->font());
        const QRect inner = label->contentsRect();
        const int textWidth = metrics.horizontalAdvance(label->text());
        int left = inner.left();
        if (label->alignment() & Qt::AlignHCenter) left = inner.center().x() - textWidth / 2;
        else if (label->alignment() & Qt::AlignRight) left = inner.right() - textWidth;
        const QRect text(label->mapTo(label->window(), QPoint(left, inner.top())), QSize(textWidth, inner.height()));
        drawn.emplace_back(label, text);
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        for (std::size_t j = i + 1; j < drawn.size(); ++j) {
            const QRect overlap = drawn[i].second.intersected(drawn[j].second);
            if (overlap.width() > 2 && overlap.height() > 4)
                out.push_back(describe(drawn[i].first, drawn[i].first->text()) + " runs into " + describe(drawn[j].first, drawn[j].first->text()));
        }
    return out;
}

// Labels drawn short of their text: a plain or eliding label narrower than its text (but for an
// eliding one whose tooltip holds the whole text), a wrapping
// one lower than its lines, or one pushed past the side of a widget it sits in (a scrolling page
// may hide it above or below, never at the side). Fit labels shrink instead: measured above.
std::vector<std::string> cutLabels(QWidget* root) {
    std::vector<std::string> out;
    for (auto* label : root->findChildren<QLabel*>()) {
        if (seenRect(label).isEmpty() || label->text().trimmed().isEmpty() || qobject_cast<DruFitLabel*>(label)) continue;
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) continue;
        const QRect inner = label->contentsRect();
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 2) out.push_back(describe(label, label->text()) + " cut below");
        } else {
            const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
            // An eliding footnote that says itself whole in its tooltip is cut on purpose.
            const bool toldWhole = qobject_cast<DruElidedLabel*>(label) && label->toolTip() == label->text();
            if (needed > inner.width() + 1 && !toldWhole)
                out.push_back(describe(label, label->text()) + " needs " + std::to_string(needed) + " px, shown in " + std::to_string(inner.width()));
        }
        bool scrolls = false;  // within a scrolling page, and so in everything around it
        for (const QWidget* up = label->parentWidget(); up && up != root->parentWidget(); up = up->parentWidget()) {
            const QRect at(label->mapTo(up, QPoint(0, 0)), label->size());
            scrolls = scrolls || qobject_cast<const QAbstractScrollArea*>(up->parentWidget()) != nullptr;
            const bool outside = at.left() < -1 || at.right() > up->width() + 1 ||
                                 (!scrolls && (at.top() < -1 || at.bottom() > up->height() + 1));
            if (outside) {
                out.push_back(describe(label, label->text()) + " runs out of " + describe(up, QString()));
                break;
            }
        }
    }
    return out;
}

// Scroll areas that hide part of their page to the right with no way to scroll to it.
std::vector<std::string> cutAtTheRight(QWidget* window) {
    std::vector<std::string> out;
    for (auto* scroll : window->findChildren<QScrollArea*>()) {
        if (seenRect(scroll).isEmpty() || !scroll->widget()) continue;
        const int hidden = scroll->widget()->width() - scroll->viewport()->width();
        if (hidden > 1 && scroll->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            out.push_back(describe(scroll, QString()) + " hides " + std::to_string(hidden) + " px at the right");
        else if (hidden > 1 && scroll->horizontalScrollBar()->maximum() > 0)
            out.push_back(describe(scroll, QString()) + " scrolls sideways by " + std::to_string(hidden) + " px");
    }
    return out;
}

class ShippedScreensLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShippedProgram::Options options;
        options.installed = {"wh40k-10e", "gaslands", "drumvale"};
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
    AppController& controller() { return p().controller(); }

    // A list of the named units, built and saved as the editor would.

    std::shared_ptr<ArmyList> buildList(const QString& repository, const QString& catalogue, const std::string& gameSystemId,
                                        const std::vector<std::string>& units) {
        return program_->buildList("Look " + catalogue.toStdString(), repository, catalogue, gameSystemId, units);
    }

    ViewRosterScreen* view(const std::shared_ptr<ArmyList>& list) {
        NavigationService::goToAppHome();
        p().settle();
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
        ViewRosterScreen* screen = nullptr;
        EXPECT_TRUE(p().settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kLong));
        if (screen) awaitValue(screen->loaded());
        p().settle();
        return screen;
    }

    void setTextScale(double scale) {
        awaitValue(controller().preferences().set(Prefs::fontSizeMultiplier, scale));
        p().settle();
    }

    std::vector<std::string> audit(const std::string& stop) {
        std::vector<std::string> found;
        QWidget* window = p().window();
        for (auto* check : {&cutOrCovered, &squashedTexts, &cutAtTheRight})
            for (const std::string& f : (*check)(window))
                // A fit label narrower than its natural text shrinks it: measured by squashedTexts.
                if (f.find("DruFitLabel#") == std::string::npos || f.find("cut at the side") == std::string::npos)
                    found.push_back(stop + ": " + f);
        for (const std::string& f : overlappingTexts(window)) found.push_back(stop + ": " + f);
        return found;
    }

    static void report(const std::vector<std::string>& findings) {
        std::string all;
        for (std::size_t i = 0; i < findings.size() && i < 200; ++i) all += "\n  " + findings[i];
        EXPECT_TRUE(findings.empty()) << findings.size() << " found:" << all;
    }

    std::unique_ptr<ShippedProgram> program_;
};

// The companion game's calculator, opened from the roster's calculator button, and its
// datasheet: column headings whole ("AVG DAMAGE", not "ıVG DAMAG"), stat names apart, and no
// label of the calculator cut or run out of its card.
TEST_F(ShippedScreensLookTest, TheCompanionGamesCalculatorAndDatasheetReadWholeAtLargeText) {
    auto list = buildList(QStringLiteral("drumvale"), QStringLiteral("Wilds"), "drumvale", {"Pike Line", "Shield Guard", "Old Knight"});
    ASSERT_TRUE(list);
    setTextScale(1.6);
    std::vector<std::string> findings;
    for (const char* theme : {"standard_dark", "cream"}) {
        AppColors::applyTheme(QString::fromLatin1(theme));
        ASSERT_TRUE(view(list)) << theme;
        for (const std::string& f : audit(std::string("datasheet/") + theme)) findings.push_back(f);
        saveShot(p().window(), QStringLiteral("shipped_dru_view_%1_160").arg(theme));
        QAbstractButton* calc = nullptr;
        // The companion game's unit tiles carry the calculator among their actions.
        ASSERT_TRUE(p().settle([&] {
            for (QWidget* w : p().visibleWidgets(QStringLiteral("druAction")))
                if (w->toolTip() == QLatin1String("Damage calculator")) calc = qobject_cast<QAbstractButton*>(w);
            return calc != nullptr;
        }, kLong))
            << ShippedProgram::describe().toStdString();
        p().reveal(calc);
        ASSERT_TRUE(p().click(calc)) << p().lastInputProblem().toStdString();
        DruCalculatorScreen* screen = nullptr;
        QWidget* results = nullptr;
        // The results pane of a wide window is made on a later turn than the loaded screen: the
        // player waits for the table to show.
        ASSERT_TRUE(p().settle([&] {
            if (!(screen = p().visible<DruCalculatorScreen>()) || screen->isLoading()) return false;
            results = nullptr;
            for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("dru-calc-results")))
                if (w->isVisible()) results = w;
            return results != nullptr;
        }, kLong)) << ShippedProgram::describe(screen).toStdString();
        // The results table's headings (the rest of the calculator is measured by its own tests).
        for (const std::string& f : squashedTexts(results)) findings.push_back(std::string("calculator/") + theme + ": " + f);
        // Every other label of the calculator: the attacker's stats, the attack kinds, the
        // modifiers and the targets' names whole.
        for (const std::string& f : cutLabels(screen)) findings.push_back(std::string("calculator/") + theme + ": " + f);
        saveShot(p().window(), QStringLiteral("shipped_dru_calculator_%1_160").arg(theme));
    }
    report(findings);
}

// The screens a player walks through, each in three palettes at the usual size and at 160 %:
// at 160 % nothing cut, squashed or hidden at the right. The pictures are what the eye checks.
TEST_F(ShippedScreensLookTest, TheScreensOfAWalkThroughReadWholeAtLargeText) {
    auto marines = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                             {"Intercessor Squad", "Captain", "Terminator Squad"});
    auto cars = buildList(QStringLiteral("gaslands"), QStringLiteral("Gaslands"), "gaslands", {"Car", "Buggy"});
    auto dru = buildList(QStringLiteral("drumvale"), QStringLiteral("Wilds"), "drumvale", {"Pike Line", "Old Knight"});
    ASSERT_TRUE(marines && cars && dru);
    // Games in the history, so that the Play tab shows its list and the side panel its statistics.
    auto* history = ServiceRegistry::shared().find<MatchHistoryService>();
    ASSERT_TRUE(history);
    for (int n = 0; n < 3; ++n) {
        GameScoreState g = gameWith(60 + 5 * n, 50 - 4 * n, false, "g" + std::to_string(n));
        g.player.faction = "Imperium - Space Marines";
        g.opponent.faction = n == 0 ? "Chaos - Chaos Space Marines" : "Xenos - Leagues of Votann";
        awaitValue(history->addRecord(MatchRecord::fromGame(g, utc(2026, 3, 1 + n))));
    }
    const auto tab = [this](int index) {
        NavigationService::goToAppHome();
        p().settle();
        ServiceRegistry::shared().find<MainTabShellController>()->setIndex(index);
        return p().settle();
    };
    const auto editor = [this](const std::shared_ptr<ArmyList>& list, bool addUnits) {
        NavigationService::goToAppHome();
        p().settle();
        NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list));
        ListEditorScreen* screen = nullptr;
        if (!p().settle([&] { return (screen = p().visible<ListEditorScreen>()) && screen->loaded().isReady(); }, kLong)) return false;
        if (!addUnits) return true;
        screen->openAddUnitBrowser();
        return p().settle([&] {
            for (AddUnitSheet* sheet : p().window()->findChildren<AddUnitSheet*>())
                if (sheet->isVisible() && !sheet->shown().empty()) return true;
            return false;
        }, kLong);
    };
    struct Stop {
        const char* name;
        std::function<bool()> open;
    };
    const std::vector<Stop> stops = {
        {"home", [&] { return tab(0); }},
        {"list_editor", [&] { return editor(marines, false); }},
        {"add_units", [&] { return editor(marines, true); }},
        {"view_roster", [&] { return view(marines) != nullptr; }},
        {"reference", [&] { return tab(1); }},
        {"play", [&] { return tab(2); }},
        {"settings", [&] { return tab(4); }},
        {"gaslands_view", [&] { return view(cars) != nullptr; }},
        {"gaslands_editor", [&] { return editor(cars, false); }},
        {"dru_view", [&] { return view(dru) != nullptr; }},
    };
    std::vector<std::string> findings;
    for (const double scale : {1.0, 1.6}) {
        setTextScale(scale);
        for (const char* theme : {"standard_dark", "cream", "matrix"}) {
            if (scale > 1 && std::string(theme) == "matrix") continue;  // two palettes are enough for the sizes
            AppColors::applyTheme(QString::fromLatin1(theme));
            for (const Stop& stop : stops) {
                ASSERT_TRUE(stop.open()) << stop.name << "\n" << ShippedProgram::describe().toStdString();
                p().settle();
                const QString shot = QStringLiteral("shipped_%1_%2%3").arg(QString::fromLatin1(stop.name), QString::fromLatin1(theme),
                                                                           scale > 1 ? QStringLiteral("_160") : QString());
                saveShot(p().window(), shot);
                if (scale > 1)
                    for (const std::string& f : audit(std::string(stop.name) + "/" + theme)) findings.push_back(f);
            }
        }
    }
    report(findings);
}

// The calculator opened from a companion-game list's view: its "Pick a unit" offers the units of
// the game installed on this device (the loader is handed the installed folder, not the list).
TEST_F(ShippedScreensLookTest, TheCompanionCalculatorsPickAUnitOffersTheInstalledGamesUnits) {
    auto list = buildList(QStringLiteral("drumvale"), QStringLiteral("Wilds"), "drumvale", {"Pike Line"});
    ASSERT_TRUE(list);
    ASSERT_TRUE(view(list));
    QAbstractButton* calc = nullptr;
    ASSERT_TRUE(p().settle([&] {
        for (QWidget* w : p().visibleWidgets(QStringLiteral("druAction")))
            if (w->toolTip() == QLatin1String("Damage calculator")) calc = qobject_cast<QAbstractButton*>(w);
        return calc != nullptr;
    }, kLong))
        << ShippedProgram::describe().toStdString();
    p().reveal(calc);
    ASSERT_TRUE(p().click(calc)) << p().lastInputProblem().toStdString();
    DruCalculatorScreen* screen = nullptr;
    QWidget* pick = nullptr;
    // The button stands in the results pane, which a wide window makes a turn after the screen loads.
    ASSERT_TRUE(p().settle([&] {
        return (screen = p().visible<DruCalculatorScreen>()) && !screen->isLoading() &&
               (pick = p().visible<QWidget>(QStringLiteral("dru-calc-add-reference"))) != nullptr;
    }, kLong)) << ShippedProgram::describe().toStdString();
    ASSERT_TRUE(p().click(pick)) << p().lastInputProblem().toStdString();
    DruCalcDefenderSheet* sheet = nullptr;
    ASSERT_TRUE(p().settle([&] { return (sheet = p().visible<DruCalcDefenderSheet>()) != nullptr; }, kLong))
        << ShippedProgram::describe().toStdString();
    p().settle();
    EXPECT_EQ(p().visible<QWidget>(QStringLiteral("dru-calc-target-none")), nullptr) << "the sheet offers no unit";
    const QStringList offered = sheet->shownNames();
    for (const char* unit : {"Pike Line", "Shield Guard", "Old Knight"})
        EXPECT_TRUE(offered.contains(QString::fromLatin1(unit))) << unit << " is not offered; offered: " << offered.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
}  // namespace tallyhorn::test
