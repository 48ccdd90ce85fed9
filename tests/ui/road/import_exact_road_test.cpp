// Real 11th-edition lists whose units' models come in option bundles, pasted into the home
// screen's import dialog of the shipped program in a fresh data folder: the list the closing
// dialog's "Edit" opens holds each unit's models once, at the text's points.
#include "ui/road/road_steps.h"

#include "core/textimport/real_list_texts.h"
#include "core/textimport/text_format_registry.h"

namespace tallyhorn::test {
namespace {

class ImportExactRoadTest : public RoadSteps {
protected:
    // Pastes the text into the import dialog under the name and takes the list to the editor:
    // true when the editor shows it. The warnings the program showed go to `warned`.
    bool importToEditor(const std::string& text, const QString& name, QString& warned) {
        EXPECT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, kRoadWait)) << snackbarTitle().toStdString();
        clickNamed(QStringLiteral("homeAddButton"));
        clickNamed(QStringLiteral("importListOption"));
        if (!waitShown(QStringLiteral("importListDialog"))) return false;
        clickNamed(QStringLiteral("importMode:text"));
        clickNamed(QStringLiteral("importListNameField"));
        p().type(name);
        clickNamed(QStringLiteral("importListTextField"));
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        p().key(Qt::Key_V, Qt::ControlModifier);
        clearSnackbars();
        clickNamed(QStringLiteral("dialogButton:Import"));
        const auto titled = [&](const QString& title) -> QWidget* {
            for (QWidget* d : p().visibleWidgets(QStringLiteral("messageDialog"))) {
                auto* label = d->findChild<QLabel*>(QStringLiteral("dialogTitle"));
                if (label && label->text() == title) return d;
            }
            return nullptr;
        };
        QWidget* done = nullptr;
        if (!p().settle([&] { return titled(QStringLiteral("Imported with Warnings")) || (done = titled(QStringLiteral("Import Complete"))); },
                        kRoadWait)) {
            ADD_FAILURE() << "no answer to the import\n" << snackbarTitle().toStdString() << " " << snackbarText().toStdString();
            return false;
        }
        if (QWidget* warnings = titled(QStringLiteral("Imported with Warnings"))) {
            warned = warnings->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text();
            pressButton(warnings, QStringLiteral("OK"));
            if (!p().settle([&] { return (done = titled(QStringLiteral("Import Complete"))) != nullptr; }, kRoadWait)) return false;
        }
        pressButton(done, QStringLiteral("Edit"));
        return p().settle([&] { return editor() != nullptr && openList() && openList()->name == name.toStdString(); }, kRoadWait);
    }
};

TEST_F(ImportExactRoadTest, BundleUnitsOfRealListsComeInOnceThroughTheImportDialog) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    int imported = 0;
    for (const auto& real : realLists()) {
        if (real.models.empty()) continue;
        SCOPED_TRACE(real.what);
        const auto parsed = parseTextFormat(real.text);
        ASSERT_TRUE(parsed);
        QString warned;
        const QString name = QStringLiteral("Bundles %1").arg(++imported);
        ASSERT_TRUE(importToEditor(real.text, name, warned)) << ShippedProgram::describe().toStdString();
        auto got = modelsOf(*openList());
        auto want = real.models;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << warned.toStdString();
        EXPECT_EQ(openList()->points, parsed->first.claimedPoints.value_or(-1)) << warned.toStdString();
        EXPECT_FALSE(warned.contains(QStringLiteral("requires"))) << warned.toStdString();
        for (const auto& want : real.gear) {
            const auto arrow = want.find(" > "), colon = want.rfind(": ");
            EXPECT_EQ(gearCount(*openList(), want.substr(0, arrow), want.substr(arrow + 3, colon - arrow - 3)),
                      std::stoll(want.substr(colon + 2)))
                << want;
        }
        clickNamed(QStringLiteral("editRosterBack"));
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(imported, 4);
}

}  // namespace
}  // namespace tallyhorn::test
