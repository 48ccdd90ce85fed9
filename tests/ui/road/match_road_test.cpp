// A game tracked on the shipped program from a list's view to its end, then found in the Play
// tab's match history with its result: every step a click or typing at the visible widgets.
#include "ui/road/road_steps.h"

#include "support/test_data.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

class MatchRoadTest : public RoadSteps {
protected:
    // The visible button of that text (the first), waited for.
    QAbstractButton* buttonLabelled(const QString& text) {
        QAbstractButton* found = nullptr;
        EXPECT_TRUE(p().settle([&] {
            found = nullptr;
            for (QWidget* w : p().visibleWidgets())
                if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == text && b->isEnabled()) found = b;
            return found != nullptr;
        }, kLong)) << "no button '" << text.toStdString() << "'\n" << ShippedProgram::describe().toStdString();
        return found;
    }
    void press(const QString& text) {
        QAbstractButton* b = buttonLabelled(text);
        ASSERT_NE(b, nullptr);
        p().reveal(b);
        ASSERT_TRUE(p().click(b)) << text.toStdString() << ": " << p().lastInputProblem().toStdString();
    }
};

TEST_F(MatchRoadTest, AGameTrackedToItsEndIsInTheMatchHistoryWithItsResult) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    ShippedProgram::Options options;
    options.installed = {"wh40k-11e"};
    start(std::move(options));
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Road Swarm"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;

    // The list's view and its Track button; the list plays itself, chosen from "My Lists".
    clickNamed(QStringLiteral("viewRosterButton"));
    clickNamed(QStringLiteral("trackGameButton"));
    auto* ways = waitFor<QComboBox>(QStringLiteral("opponentWaySelector"));
    ASSERT_NE(ways, nullptr);
    ASSERT_TRUE(p().choose(ways, QStringLiteral("My Lists"))) << p().lastInputProblem().toStdString();
    clickNamed(QStringLiteral("chooseOwnList"));
    QLabel* own = nullptr;
    ASSERT_TRUE(p().settle([&] {
        own = nullptr;
        for (QWidget* w : p().visibleWidgets(QStringLiteral("listTileTitle")))
            if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == QStringLiteral("Road Swarm")) own = l;
        return own != nullptr;
    }, kLong)) << ShippedProgram::describe().toStdString();
    ASSERT_TRUE(p().click(own)) << p().lastInputProblem().toStdString();

    // The setup guide, when it shows, read and continued; the new game's name typed over the
    // suggested one, then Start.
    ASSERT_TRUE(p().settle([&] {
        return p().visible<QWidget>(QStringLiteral("guideContinue")) || p().visible<QWidget>(QStringLiteral("matchNameField"));
    }, std::chrono::seconds(30))) << ShippedProgram::describe().toStdString();
    if (p().visible<QWidget>(QStringLiteral("guideContinue"))) clickNamed(QStringLiteral("guideContinue"));
    auto* name = waitFor<QLineEdit>(QStringLiteral("matchNameField"), std::chrono::seconds(30));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(p().click(name)) << p().lastInputProblem().toStdString();
    p().key(Qt::Key_A, Qt::ControlModifier);
    p().type(QStringLiteral("Road Final"));
    clickNamed(QStringLiteral("dialogButton:Start"));

    // The game is tracked; it ends with the final scores entered: 72 to 55.
    clickNamed(QStringLiteral("actionEndGame"));
    clickNamed(QStringLiteral("endGameChoice:1"));
    const std::pair<const char*, const char*> scores[] = {{"concessionPlayerScore", "72"}, {"concessionOpponentScore", "55"}};
    for (const auto& [field, score] : scores) {
        auto* edit = waitFor<QLineEdit>(QString::fromLatin1(field));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(p().click(edit)) << p().lastInputProblem().toStdString();
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(QString::fromLatin1(score));
        EXPECT_EQ(edit->text(), QString::fromLatin1(score));
    }
    press(QStringLiteral("Confirm final scores"));

    // The Play tab's history shows the game, won 72 to 55.
    openTab(QStringLiteral("Play"));
    QWidget* tile = nullptr;
    ASSERT_TRUE(p().settle([&] {
        tile = nullptr;
        for (QWidget* w : p().visibleWidgets())
            if (w->objectName().startsWith(QStringLiteral("matchTile_"))) tile = w;
        return tile != nullptr;
    }, kLong)) << ShippedProgram::describe().toStdString();
    const auto textOf = [&](const char* name) {
        auto* l = tile->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    };
    EXPECT_EQ(textOf("resultLabel"), QStringLiteral("WIN"));
    EXPECT_EQ(textOf("resultScore"), QString::fromUtf8("72\u201355"));
    EXPECT_EQ(tile->accessibleName(), QStringLiteral("Road Final"));
}

}  // namespace
}  // namespace tallyhorn::test
