// The Configuration card of the list editor in the shipped program: a click on a list counter's
// "+" builds the card again, and each widget of its new rows (the configuration units, the
// notes, the counters) is made in the place it stays, so nothing of them is restyled after it was
// made (a widget made apart and then moved in is styled again as a whole).
#include "ui/road/road_steps.h"

#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "core/edit/detail_edits.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <map>
#include <string>

namespace tallyhorn::test {
namespace {

// The widgets made while it watches, with the restyles each was sent after it was made.
class RestylesAfterMaking : public QObject {
public:
    RestylesAfterMaking() { QCoreApplication::instance()->installEventFilter(this); }
    ~RestylesAfterMaking() override { QCoreApplication::instance()->removeEventFilter(this); }
    struct Made {
        QPointer<QWidget> widget;
        int styleChanges = 0;
        int polishRequests = 0;  // one is posted as it is made
    };
    std::map<const QObject*, Made> made;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        if (event->type() == QEvent::Create) {
            made[watched] = Made{static_cast<QWidget*>(watched)};
            return false;
        }
        const auto it = made.find(watched);
        if (it == made.end()) return false;
        if (event->type() == QEvent::StyleChange) ++it->second.styleChanges;
        if (event->type() == QEvent::PolishRequest) ++it->second.polishRequests;
        return false;
    }
};

class ConfigurationRowsRoadTest : public RoadSteps {};

TEST_F(ConfigurationRowsRoadTest, TheCardsNewRowsAreNotRestyledAfterTheyAreMade) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Notes And Counters"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    ListEditorScreen* screen = editor();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->document(), nullptr);
    // A note and a counter of the list, as their dialogs apply them.
    awaitValue(screen->document()->session().apply(NamedNoteEdit::set("Plan", "Hold the middle\nthen push")));
    awaitValue(screen->document()->session().apply(CounterEdit::set(std::string(), "Command points", 0)));
    QWidget* plus = nullptr;
    const auto counterPlus = [&]() -> QWidget* {
        QWidget* card = p().visible<QWidget>(QStringLiteral("categoryCard:Configuration"));
        QWidget* row = card ? card->findChild<QWidget*>(QStringLiteral("counter_0_Command points")) : nullptr;
        return plus = row ? row->findChild<QWidget*>(QStringLiteral("counterPlus")) : nullptr;
    };
    ASSERT_TRUE(p().settle([&] { return counterPlus() != nullptr; }, kRoadWait)) << ShippedProgram::describe(screen).toStdString();
    p().reveal(plus);
    ASSERT_TRUE(p().settle({}, kRoadWait));

    RestylesAfterMaking watch;
    ASSERT_TRUE(p().click(plus)) << p().lastInputProblem().toStdString();
    const auto shownValue = [&]() -> QString {
        QWidget* card = p().visible<QWidget>(QStringLiteral("categoryCard:Configuration"));
        QWidget* row = card ? card->findChild<QWidget*>(QStringLiteral("counter_0_Command points")) : nullptr;
        auto* value = row ? row->findChild<QLabel*>(QStringLiteral("counterValue")) : nullptr;
        return value ? value->text() : QString();
    };
    ASSERT_TRUE(p().settle([&] { return shownValue() == QStringLiteral("1"); }, kRoadWait)) << "the counter shows " << shownValue().toStdString();
    ASSERT_TRUE(p().settle({}, kRoadWait));

    QWidget* card = p().visible<QWidget>(QStringLiteral("categoryCard:Configuration"));
    ASSERT_NE(card, nullptr);
    // Which of the card's rows a widget belongs to.
    const auto rowOf = [&](QWidget* w) -> std::string {
        for (QWidget* at = w; at && at != card; at = at->parentWidget()) {
            const QString name = at->objectName();
            if (name.startsWith(QStringLiteral("note_"))) return "note";
            if (name.startsWith(QStringLiteral("counter_"))) return "counter";
            if (name.startsWith(QStringLiteral("selection_"))) return "unit";
        }
        return {};
    };
    std::map<std::string, int> madePerRow;
    for (const auto& [key, m] : watch.made) {
        QWidget* w = m.widget;
        if (!w || !card->isAncestorOf(w)) continue;
        const std::string row = rowOf(w);
        if (row.empty()) continue;
        ++madePerRow[row];
        const std::string what = row + " row: " + w->metaObject()->className() + " " + w->objectName().toStdString();
        EXPECT_EQ(m.styleChanges, 0) << what << " restyled after it was made";
        EXPECT_LE(m.polishRequests, 1) << what << " asked to be polished again";
    }
    // The card was built again: the configuration units, the note and the counter are new rows.
    EXPECT_GT(madePerRow["unit"], 0);
    EXPECT_GT(madePerRow["note"], 0);
    EXPECT_GT(madePerRow["counter"], 0);
}

}  // namespace
}  // namespace tallyhorn::test
