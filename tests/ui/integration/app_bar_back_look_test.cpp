// The way back in a page's app bar is drawn alike on every page that draws it as an icon: the
// match statistics' arrow once came at the tool button's small default size, two thirds of the
// list editor's, and stayed that small at 160 % text.
#include "ui/road/road_steps.h"

#include "app/settings/prefs.h"
#include "app/shell/app_controller.h"
#include "core/roster/army_list.h"
#include "support/test_data.h"
#include "ui/base/navigation_service.h"
#include "ui/list_editor/list_editor_screen.h"

#include <QtGui/QImage>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tallyhorn::test {
namespace {

// The box of what the button draws on its own background (its corner's colour).
QRect inkOf(QWidget* button) {
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ground = image.pixel(1, 1);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (std::abs(qRed(c) - qRed(ground)) + std::abs(qGreen(c) - qGreen(ground)) + std::abs(qBlue(c) - qBlue(ground)) > 120)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

class AppBarBackLookTest : public RoadSteps {};

TEST_F(AppBarBackLookTest, TheMatchStatisticsBackArrowIsDrawnAsTheListEditorsIsAtEachTextSize) {
    ShippedProgram::Options options;
    options.installed = {"wh40k-10e"};
    program_ = std::make_unique<ShippedProgram>(std::move(options));
    if (!program_->started()) {
        const std::string why = program_->failure().toStdString();
        program_.reset();
        TALLYHORN_SKIP_WITHOUT_DATA() << why;
    }
    p().window()->resize(1280, 720);
    const auto list = p().buildList("Back arrows", QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"),
                                    "wh40k-10e", {"Captain"});
    ASSERT_TRUE(list);
    for (const double scale : {1.0, 1.6}) {
        SCOPED_TRACE("text at " + std::to_string(scale));
        awaitValue(p().controller().preferences().set(Prefs::fontSizeMultiplier, scale));
        NavigationService::goToAppHome();
        p().settle();
        NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list));
        QWidget* editorBack = waitShown(QStringLiteral("editRosterBack"));
        ASSERT_NE(editorBack, nullptr);
        const QRect editorArrow = inkOf(editorBack);
        ASSERT_FALSE(editorArrow.isEmpty());

        // The statistics as a player reaches them: the Play tab, then its Stats button.
        openTab(QStringLiteral("Play"));
        clickNamed(QStringLiteral("matchStatsButton"));
        QWidget* statsBack = waitShown(QStringLiteral("statsBack"));
        ASSERT_NE(statsBack, nullptr);
        const QRect statsArrow = inkOf(statsBack);
        EXPECT_NEAR(statsArrow.width(), editorArrow.width(), 1) << "the statistics' back arrow, against the list editor's";
        EXPECT_NEAR(statsArrow.height(), editorArrow.height(), 1) << "the statistics' back arrow, against the list editor's";
        // Back to the Play tab's first page for the next size.
        ASSERT_TRUE(p().click(statsBack)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("statsBack")) == nullptr; }, kLong));
        openTab(QStringLiteral("Horn"));
    }
}

}  // namespace
}  // namespace tallyhorn::test
