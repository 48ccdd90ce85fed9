// The attack calculator on the shipped program, opened from a list's view by its unit's
// calculator button: weapon values edited by clicks and by the keyboard in the shown window, and
// the expected damage following each edit to the figure the dice give.
#include "ui/road/road_steps.h"

#include "support/test_data.h"
#include "ui/dice/mathhammer_screen.h"

#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <cstdio>

namespace tallyhorn::test {
namespace {

class CalculatorRoadTest : public RoadSteps {
protected:
    MathHammerScreen* calculator() const { return program_->visible<MathHammerScreen>(); }
    // The weapon block of the table whose name begins with `weapon`.
    QWidget* weaponBlock(const QString& weapon) const {
        if (MathHammerScreen* s = calculator())
            for (QWidget* block : s->findChildren<QWidget*>(QStringLiteral("mathhammer.weapon")))
                if (auto* name = block->findChild<QLabel*>(QStringLiteral("mathhammer.weaponName"));
                    block->isVisible() && name && name->text().startsWith(weapon))
                    return block;
        return nullptr;
    }
    QWidget* cell(const QString& weapon, const QString& characteristic) const {
        if (QWidget* block = weaponBlock(weapon))
            for (QWidget* c : block->findChildren<QWidget*>(QStringLiteral("mathhammer.characteristic")))
                if (c->property("characteristic").toString() == characteristic) return c;
        return nullptr;
    }
    QString shownValue(const QString& weapon, const QString& characteristic) const {
        QWidget* c = cell(weapon, characteristic);
        auto* part = c ? c->findChild<QLabel*>(QStringLiteral("mathhammer.characteristicPart")) : nullptr;
        return part ? QTextDocumentFragment::fromHtml(part->text()).toPlainText() : QString();
    }
    // The "Avg Dmg" line of a built-in target's row.
    QString averageDamage(const QString& target) const {
        if (MathHammerScreen* s = calculator())
            for (QWidget* row : s->findChildren<QWidget*>(QStringLiteral("mathhammer.target")))
                if (auto* name = row->findChild<QLabel*>(QStringLiteral("mathhammer.targetName")); row->isVisible() && name &&
                                                                                                   name->text().startsWith(target))
                    if (auto* damage = row->findChild<QLabel*>(QStringLiteral("mathhammer.avgDamage"))) return damage->text();
        return {};
    }
    QDialog* editorDialog() const { return program_->visible<QDialog>(QStringLiteral("mathhammer.characteristicDialog")); }
};

QString damageText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "Avg Dmg: %.2f", value);
    return QString::fromLatin1(text);
}

TEST_F(CalculatorRoadTest, WeaponValuesEditedByMouseAndKeyboardMoveTheExpectedDamage) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ShippedProgram::Options options;
    options.installed = {"wh40k-10e"};
    start(std::move(options));
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Calculator Marines"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Intercessor Squad"));
    if (HasFatalFailure()) return;

    // The list's view, then the squad's calculator button.
    clickNamed(QStringLiteral("viewRosterButton"));
    QToolButton* open = nullptr;
    ASSERT_TRUE(p().settle([&] {
        for (QWidget* tile : p().visibleWidgets(QStringLiteral("unitTile"))) {
            auto* toggle = tile->findChild<QAbstractButton*>(QStringLiteral("unitTileToggle"));
            if (toggle && toggle->text().contains(QStringLiteral("Intercessor Squad")))
                open = tile->findChild<QToolButton*>(QStringLiteral("calculatorButton"));
        }
        return open != nullptr && open->isVisible();
    }, kLong)) << ShippedProgram::describe().toStdString();
    p().reveal(open);
    ASSERT_TRUE(p().click(open)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] { return cell(QStringLiteral("Bolt Rifle"), QStringLiteral("A")) != nullptr; }, kLong))
        << ShippedProgram::describe(calculator()).toStdString();

    // The squad's bolt rifles as printed, five of them; the pistols are left out with their box.
    const std::pair<const char*, const char*> printed[] = {{"Range", "24\""}, {"A", "2"}, {"BS", "3+"}, {"S", "4"}, {"AP", "-1"}, {"D", "1"}};
    for (const auto& [name, value] : printed)
        EXPECT_EQ(shownValue(QStringLiteral("Bolt Rifle"), QString::fromLatin1(name)), QString::fromUtf8(value)) << name;
    ASSERT_NE(weaponBlock(QStringLiteral("Bolt Rifle")), nullptr);
    EXPECT_EQ(weaponBlock(QStringLiteral("Bolt Rifle"))->findChild<QLabel*>(QStringLiteral("mathhammer.weaponName"))->text(),
              QStringLiteral("Bolt Rifle (x5)"));
    for (const QString& other : {QStringLiteral("Bolt pistol")}) {
        QWidget* block = weaponBlock(other);
        if (!block) continue;
        auto* include = block->findChild<QCheckBox*>(QStringLiteral("mathhammer.include"));
        ASSERT_NE(include, nullptr);
        p().reveal(include);
        ASSERT_TRUE(p().click(include)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] {
            QWidget* again = weaponBlock(other);
            auto* box = again ? again->findChild<QCheckBox*>(QStringLiteral("mathhammer.include")) : nullptr;
            return box && !box->isChecked();
        }, kLong));
    }

    // Into a Heavy Vehicle (T12, W18, Sv2+, no invulnerable save): every hit, wound and failed
    // save is worked out by hand, and no total reaches the vehicle's 18 wounds, so the average is
    // the product. 10 shots x 2/3 hit x 1/6 wound x 1/3 unsaved.
    const QString target = QStringLiteral("Heavy Vehicle");
    ASSERT_TRUE(p().settle([&] { return averageDamage(target) == damageText(10.0 * 2 / 3 / 6 / 3); }, kLong))
        << averageDamage(target).toStdString();

    // Each edit by a click on the value, its editor's field typed over and Save clicked; the
    // expected damage after it. A 1: 5 shots; BS 2 (stored 2+): 5/6 hit; S 13 against T12: 3+;
    // AP 2 (stored -2): the 2+ save becomes 4+; D 3.
    struct Edit {
        const char* name;
        const char* typed;
        const char* shown;
        double damage;
    };
    const Edit edits[] = {
        {"A", "1", "1*", 5.0 * 2 / 3 / 6 / 3},
        {"BS", "2", "2+*", 5.0 * 5 / 6 / 6 / 3},
        {"S", "13", "13*", 5.0 * 5 / 6 * 2 / 3 / 3},
        {"AP", "2", "-2*", 5.0 * 5 / 6 * 2 / 3 / 2},
        {"D", "3", "3*", 5.0 * 5 / 6 * 2 / 3 / 2 * 3},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const QString name = QString::fromLatin1(edit.name);
        QWidget* value = cell(QStringLiteral("Bolt Rifle"), name);
        ASSERT_NE(value, nullptr);
        p().reveal(value);
        ASSERT_TRUE(p().click(value)) << p().lastInputProblem().toStdString();
        QDialog* dialog = nullptr;
        ASSERT_TRUE(p().settle([&] { return (dialog = editorDialog()) != nullptr; }, kLong)) << "a click on the value opens its editor";
        // The field has the keyboard with its text selected: typing replaces it.
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("mathhammer.characteristicField"));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(p().settle([&] { return QApplication::focusWidget() == field; }, kLong)) << "the editor's field has not the keyboard";
        p().type(QString::fromLatin1(edit.typed));
        EXPECT_EQ(field->text(), QString::fromLatin1(edit.typed));
        clickNamed(QStringLiteral("mathhammer.characteristicSave"));
        ASSERT_TRUE(p().settle([&] { return editorDialog() == nullptr; }, kLong));
        EXPECT_TRUE(p().settle([&] { return shownValue(QStringLiteral("Bolt Rifle"), name) == QString::fromLatin1(edit.shown); }, kLong))
            << shownValue(QStringLiteral("Bolt Rifle"), name).toStdString();
        EXPECT_TRUE(p().settle([&] { return averageDamage(target) == damageText(edit.damage); }, kLong))
            << averageDamage(target).toStdString() << ", expected " << damageText(edit.damage).toStdString();
    }

    // From the keyboard: Tab, as often as it takes, reaches the D value; Enter opens its editor,
    // the typed value is saved with Enter. D 1 is the printed value: the edit and its mark go.
    const auto dValue = [&] { return cell(QStringLiteral("Bolt Rifle"), QStringLiteral("D")); };
    for (int tabs = 0; tabs < 100 && (!dValue() || QApplication::focusWidget() != dValue()); ++tabs) p().key(Qt::Key_Tab);
    ASSERT_TRUE(p().settle([&] { return dValue() && QApplication::focusWidget() == dValue(); }, kLong))
        << "Tab never reached the D value; the keyboard is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    p().key(Qt::Key_Return);
    ASSERT_TRUE(p().settle([&] {
        QDialog* d = editorDialog();
        return d && QApplication::focusWidget() == d->findChild<QLineEdit*>(QStringLiteral("mathhammer.characteristicField"));
    }, kLong)) << "Enter opened no editor with the keyboard in its field";
    p().key(Qt::Key_A, Qt::ControlModifier);
    p().type(QStringLiteral("1"));
    p().key(Qt::Key_Return);
    ASSERT_TRUE(p().settle([&] { return editorDialog() == nullptr; }, kLong));
    EXPECT_TRUE(p().settle([&] { return shownValue(QStringLiteral("Bolt Rifle"), QStringLiteral("D")) == QStringLiteral("1"); }, kLong));
    EXPECT_TRUE(p().settle([&] { return averageDamage(target) == damageText(5.0 * 5 / 6 * 2 / 3 / 2); }, kLong))
        << averageDamage(target).toStdString();
}

}  // namespace
}  // namespace tallyhorn::test
