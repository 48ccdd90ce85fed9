// The Reference tab of a program started for the first time: the reference data is downloaded
// while the player opens the tab and types, and the search finds it without a restart.
#include "ui/road/road_steps.h"

#include "support/servers/reference_site_stand_in.h"
#include "support/test_data.h"
#include "ui/reference/reference_hit_list.h"

#include <QtWidgets/QLineEdit>

namespace tallyhorn::test {
namespace {

class ReferenceRoadTest : public RoadSteps {
protected:
    // The titles of the hit cards shown.
    QStringList shownHits() const {
        QStringList out;
        if (auto* hits = program_->visible<ReferenceHitList>(QStringLiteral("referenceHits")))
            for (int i = 0; i < hits->cardCount(); ++i) out << hits->card(i).title;
        return out;
    }
};

TEST_F(ReferenceRoadTest, TheFirstDownloadIsFoundBySearchWithoutARestart) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ShippedProgram::Options options;
    options.installed = {"wh40k-10e"};
    // Nothing of the reference on this device yet; the site serves it.
    options.beforeStart = [](ShippedProgram& program) {
        program.referenceSite().bundle = QByteArray::fromStdString(readFile(fixturesDir() / "reference" / "bundle.js"));
    };
    start(std::move(options));
    if (HasFatalFailure()) return;

    openTab(QStringLiteral("Reference"));
    auto* field = waitFor<QLineEdit>(QStringLiteral("referenceSearchField"));
    ASSERT_NE(field, nullptr);
    // Typed at once, as a player does: the search may well start before the download is in.
    ASSERT_TRUE(p().click(field)) << p().lastInputProblem().toStdString();
    p().type(QStringLiteral("Necrons"));
    EXPECT_TRUE(p().settle([&] { return shownHits().contains(QStringLiteral("Necrons")); }, kLong))
        << "shown: " << shownHits().join(QStringLiteral(", ")).toStdString() << "\n"
        << ShippedProgram::describe(p().window()).toStdString();

    // Another word, once the data is surely in, is found as well.
    ASSERT_TRUE(p().click(field)) << p().lastInputProblem().toStdString();
    p().key(Qt::Key_A, Qt::ControlModifier);
    p().type(QStringLiteral("Gladius"));
    EXPECT_TRUE(p().settle([&] { return shownHits().contains(QStringLiteral("Gladius Task Force")); }, kLong))
        << "shown: " << shownHits().join(QStringLiteral(", ")).toStdString();
}

}  // namespace
}  // namespace tallyhorn::test
