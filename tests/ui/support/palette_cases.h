#pragma once

// A table of screens and dialogs read as the player meets them, in each palette: each case is
// brought up in each of the eight palettes and read with the contrast audit; then, with it still
// shown, the palette is switched to the next one and it is read again (also for colours kept
// from the palette it was made in) before it is left. One shipped program per case, with the
// 11th edition installed and a list of it built.
#include "app/base/service_registry.h"
#include "support/test_data.h"
#include "ui/base/main_tab_shell_controller.h"
#include "app/games/opponent_list_store.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/support/screen_audit.h"
#include "ui/support/shipped_program.h"
#include "ui/support/ui_async.h"
#include "ui/theme/app_colors.h"
#include "ui/view/view_roster_screen.h"

#include <QtCore/QDir>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn::test {

class PaletteCaseTest : public ::testing::TestWithParam<int> {
protected:
    static constexpr std::chrono::seconds kWait{20};

    struct Case {
        const char* name;
        // Brings it to the player as they come to it and answers the window to read (null when it
        // did not come).
        std::function<QWidget*()> open;
        // Leaves it the way the player leaves it.
        std::function<void(QWidget*)> close;
        // Only these controls of the window are read (empty: all of it): the main window holds
        // more than the case is about.
        std::vector<QString> only = {};
        // The main window is read too (what a dialog's screen shows beside it).
        bool withWindow = false;
    };

    // The shipped program at 1280x720 with a list of these 11th-edition Necron units; the test
    // is skipped (or, where data is required, fails) without the data.
    void startWithList(const char* listName, const std::vector<std::string>& units,
                       std::function<void(ShippedProgram&)> beforeStart = {}, const std::vector<std::string>& alsoInstalled = {}) {
        ShippedProgram::Options options;
        options.installed = {"wh40k-11e"};
        options.installed.insert(options.installed.end(), alsoInstalled.begin(), alsoInstalled.end());
        options.beforeStart = std::move(beforeStart);
        program_ = std::make_unique<ShippedProgram>(std::move(options));
        if (!program_->started()) {
            const std::string why = program_->failure().toStdString();
            program_.reset();
            TALLYHORN_SKIP_WITHOUT_DATA() << why;
        }
        p().window()->resize(1280, 720);
        list_ = p().buildList(listName, QStringLiteral("wh40k-11e"), QStringLiteral("Necrons"), "wh40k-11e", units);
        ASSERT_TRUE(list_) << p().failure().toStdString();
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        program_.reset();
    }
    ShippedProgram& p() { return *program_; }

    static QWidget* shownWindow(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == name) return w;
        return nullptr;
    }
    QWidget* waitShown(const QString& name) {
        QWidget* found = nullptr;
        p().settle([&] { return (found = shownWindow(name)) != nullptr; }, kWait);
        return found;
    }
    void waitGone(const QString& name) {
        p().settle([&] { return shownWindow(name) == nullptr; }, kWait);
    }
    QWidget* waitVisible(const QString& name) {
        QWidget* found = nullptr;
        p().settle([&] { return (found = p().visible<QWidget>(name)) != nullptr; }, kWait);
        return found;
    }
    void pressButton(QWidget* dialog, const QString& text) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == text) {
                EXPECT_TRUE(p().click(b)) << text.toStdString() << ": " << p().lastInputProblem().toStdString();
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString() << "\n" << ShippedProgram::describe(dialog).toStdString();
    }
    // Leaves a dialog by that button and waits until the window of that name is gone.
    std::function<void(QWidget*)> closedBy(const QString& button, const QString& name) {
        return [this, button, name](QWidget* d) {
            pressButton(d, button);
            waitGone(name);
        };
    }
    std::function<void(QWidget*)> cancelled(const QString& name) { return closedBy(QStringLiteral("Cancel"), name); }
    bool clickNamed(const QString& name) {
        QWidget* target = waitVisible(name);
        if (!target) {
            ADD_FAILURE() << "no " << name.toStdString() << "\n" << ShippedProgram::describe().toStdString();
            return false;
        }
        p().reveal(target);  // scrolled to, as the player scrolls
        const bool clicked = p().click(target);
        EXPECT_TRUE(clicked) << name.toStdString() << ": " << p().lastInputProblem().toStdString();
        return clicked;
    }
    void tab(int index) {
        NavigationService::goToAppHome();
        p().settle();
        ServiceRegistry::shared().find<MainTabShellController>()->setIndex(index);
        p().settle();
    }

    // The list's view, opened from the Lists tab unless it is shown, with an opponent chosen
    // before (a faction, no list).
    ViewRosterScreen* view() {
        if (!ViewRosterScreen::current() || !ViewRosterScreen::current()->isVisible()) {
            tab(0);
            NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list_));
        }
        ViewRosterScreen* screen = nullptr;
        if (!p().settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kWait)) return nullptr;
        awaitValue(screen->loaded());
        if (screen->opponentStore().faction.empty())
            awaitValue(screen->opponentStore().saveFactionDetachment("Orks", {"Waaagh"}, "Hold"));
        return screen;
    }

    // The case of the test's parameter read in each palette; fails the test with what it found.
    void readsInEachPalette(const std::vector<Case>& all) {
        if (!program_) return;
        ASSERT_LT(static_cast<std::size_t>(GetParam()), all.size());
        const Case& c = all[static_cast<std::size_t>(GetParam())];
        const auto& themes = AppColors::themeNames();
        std::vector<std::string> findings;
        const auto read = [&](const std::string& when, std::vector<std::string> found) {
            for (std::string& f : kept(c, std::move(found))) findings.push_back(when + f);
        };
        AppColors::applyTheme(QString::fromLatin1(themes.front()));
        p().settle();
        for (std::size_t i = 0; i < themes.size(); ++i) {
            const char* theme = themes[i];
            const char* next = themes[(i + 1) % themes.size()];
            QWidget* shown = c.open();
            ASSERT_TRUE(shown) << c.name << " did not come in " << theme << "\n" << ShippedProgram::describe().toStdString();
            const std::string opened = std::string("in ") + theme + ": ";
            read(opened, lowContrast(shown));
            picture(shown, std::string(c.name) + "-" + theme);
            if (c.withWindow) read(opened + "(window) ", lowContrast(p().window()));
            const std::set<std::uint32_t> builtIn = paletteColours();
            AppColors::applyTheme(QString::fromLatin1(next));
            p().settle();
            const std::string switched = std::string("switched ") + theme + " to " + next + ": ";
            read(switched, lowContrast(shown));
            read(switched, staleColours(shown, builtIn));
            picture(shown, std::string(c.name) + "-" + theme + "-to-" + next);
            if (c.withWindow) read(switched + "(window) ", lowContrast(p().window()));
            c.close(shown);
        }
        std::string listed;
        for (const std::string& f : findings) listed += "\n  " + f;
        EXPECT_TRUE(findings.empty()) << c.name << ": " << findings.size() << " texts below their contrast or colours kept from another palette:" << listed;
    }

    std::unique_ptr<ShippedProgram> program_;
    std::shared_ptr<ArmyList> list_;

private:
    // With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the window that shows the case, for a
    // person to look at what the contrast figures say.
    static void picture(QWidget* shown, const std::string& name) {
        const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
        if (folder.isEmpty() || !shown) return;
        QDir().mkpath(folder);
        shown->window()->grab().save(folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png"));
    }
    // What the case reads: the whole window, or only the named controls and what they hold.
    static std::vector<std::string> kept(const Case& c, std::vector<std::string> findings) {
        if (c.only.empty()) return findings;
        std::vector<std::string> out;
        for (std::string& f : findings)
            for (const QString& name : c.only)
                if (f.find("#" + name.toStdString()) != std::string::npos) {
                    out.push_back(std::move(f));
                    break;
                }
        return out;
    }
};

}  // namespace tallyhorn::test
