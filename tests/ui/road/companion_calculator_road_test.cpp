// The companion game's damage calculator on the shipped program, opened from a unit of a list's
// view: its "Pick a unit" offers the units of the game installed on this device. The game is the
// tests' own small one, installed before the start as a download leaves it.
#include "road_steps.h"

#include "app/gamedata/system_dir_utils.h"
#include "support/test_data.h"
#include "ui/drumvale/calc/dru_calc_targets.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

class CompanionCalculatorRoadTest : public RoadSteps {};

TEST_F(CompanionCalculatorRoadTest, PickAUnitOffersTheInstalledGamesUnits) {
    ShippedProgram::Options options;
    options.beforeStart = [](ShippedProgram&) {
        const QString source = QString::fromUtf8(TALLYHORN_TEST_FIXTURES) + QStringLiteral("/drumvale/drumvale");
        const QString target = systemDirPath(QStringLiteral("drumvale_main"));
        QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString to = target + file.mid(source.size());
            QDir().mkpath(QFileInfo(to).path());
            ASSERT_TRUE(QFile::copy(file, to)) << to.toStdString();
        }
    };
    start(std::move(options));
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Road Warband"), QStringLiteral("Wilds"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Pike Line"));
    if (HasFatalFailure()) return;

    // The list's view; the unit's "Damage calculator" action; "Pick a unit".
    clickNamed(QStringLiteral("viewRosterButton"));
    QToolButton* calculator = nullptr;
    ASSERT_TRUE(p().settle([&] {
        calculator = nullptr;
        for (QWidget* w : p().visibleWidgets(QStringLiteral("druAction")))
            if (auto* b = qobject_cast<QToolButton*>(w); b && b->toolTip() == QStringLiteral("Damage calculator")) calculator = b;
        return calculator != nullptr;
    }, kLong)) << ShippedProgram::describe().toStdString();
    p().reveal(calculator);
    ASSERT_TRUE(p().click(calculator)) << p().lastInputProblem().toStdString();
    clickNamed(QStringLiteral("dru-calc-add-reference"));
    auto* sheet = waitFor<DruCalcDefenderSheet>(QStringLiteral("dru-calc-defender-sheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(p().settle({}, kLong));
    EXPECT_EQ(p().visible<QWidget>(QStringLiteral("dru-calc-target-none")), nullptr) << "the sheet offers no unit";
    const QStringList offered = sheet->shownNames();
    for (const char* unit : {"Pike Line", "Shield Guard", "Old Knight"})
        EXPECT_TRUE(offered.contains(QString::fromLatin1(unit))) << unit << " is not offered; offered: " << offered.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
}  // namespace tallyhorn::test
