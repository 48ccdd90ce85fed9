/*
 * Builds the form for one enhancement of a homebrew pack and writes changes straight into that
 * object through raw pointers, so the pack and the enhancement have to outlive the page. Text and
 * number fields just store their value, while switches, name lists, stat changes and weapon grants
 * end in redraw, which asks formItems for a fresh set of widgets. The name lists share one path:
 * nameSection shows the rows, its Choose button starts chooseNames, and that waits for the picker
 * before it replaces the list and redraws.
 */
#include "ui/homebrew/homebrew_enhancement_editor.h"

#include "app/util/qt_text.h"
#include "ui/homebrew/homebrew_detachment_editor.h"
#include "ui/homebrew/homebrew_form_dialogs.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/homebrew/homebrew_stat_mods.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtCore/QPointer>

#include <algorithm>

namespace tallyhorn {

HomebrewEnhancementEditorScreen::HomebrewEnhancementEditorScreen(HomebrewRouteArgs args, QWidget* parent)
    : HbEditorScreen(std::move(args), parent) {
    setObjectName(QStringLiteral("homebrewEnhancementEditor"));
    // redraw calls the virtual title and formItems. In this constructor body they resolve to this
    // class; the same call in the base constructor would hit pure virtuals.
    redraw();
}

// Read while redraw builds the app bar, so a name typed into the form shows up there at the next
// redraw, not on each keystroke.
QString HomebrewEnhancementEditorScreen::title() const {
    return enh()->name.empty() ? QStringLiteral("New enhancement") : toQString(enh()->name);
}

std::vector<std::string> HomebrewEnhancementEditorScreen::leaderOptions() const {
    return hbUnitChoices(*args_.pack, args_.context.get());
}

std::vector<std::string> HomebrewEnhancementEditorScreen::keywordOptions() const {
    // Unit names stand among the keywords: a restriction may name a unit ("WARBOSS model only").
    std::vector<std::string> extra = args_.pack->keywords;
    for (const HbUnit& unit : args_.pack->units)
        if (!unit.name.empty()) extra.push_back(unit.name);
    if (args_.context)
        for (const auto& entry : args_.context->rootUnitIds) extra.push_back(entry.first);
    // The sources may overlap, for example a pack keyword and a unit of the same name;
    // hbKeywordChoices sorts them and returns each once.
    return hbKeywordChoices(args_.context.get(), extra);
}

// A coroutine: options and title are taken by value so that its frame owns them while the picker
// is open. The list is a pointer into the enhancement and must still exist when the answer comes.
Future<void> HomebrewEnhancementEditorScreen::chooseNames(std::vector<std::string>* list, std::vector<std::string> options,
                                                          QString pickerTitle, bool hideLegends) {
    QPointer<HomebrewEnhancementEditorScreen> self(this);
    Future<std::optional<std::vector<std::string>>> picking = hbPickNames(this, options, *list, pickerTitle, true, hideLegends);
    const std::optional<std::vector<std::string>> picked = co_await picking;
    // The page may be gone by the time the picker answers, so it is checked before anything is
    // touched. A cancelled picker leaves the list alone, whereas an empty answer is a real one and
    // clears it.
    if (!self || !picked) co_return;
    *list = *picked;
    redraw();
}

QWidget* HomebrewEnhancementEditorScreen::nameSection(const QString& title, const QString& help, std::vector<std::string>* list,
                                                      const QString& pickerTitle, bool leaders) {
    std::vector<QWidget*> rows;
    // Each row captures its own copy of the name, because erasing from the list shifts or destroys
    // the strings that the loop variable refers to.
    for (const std::string& name : *list)
        rows.push_back(new HbRow(toQString(name), {}, {}, [this, list, name] {
            // Only the first occurrence goes.
            auto at = std::find(list->begin(), list->end(), name);
            if (at != list->end()) list->erase(at);
            redraw();
        }));
    return new HbSection(title, help, rows, [this, list, pickerTitle, leaders] {
        // The options are gathered at the click, so they reflect the pack as it is then. The
        // leaders flag picks the unit names and also makes the picker hide Legends entries at
        // first.
        chooseNames(list, leaders ? leaderOptions() : keywordOptions(), pickerTitle, leaders).detach();
    }, QStringLiteral("Choose"));
}

std::vector<QWidget*> HomebrewEnhancementEditorScreen::formItems() {
    HbEnhancement* e = enh();
    std::vector<QWidget*> items;
    // The name is trimmed, so one of blanks alone is stored as empty and the title falls back to
    // "New enhancement".
    items.push_back(new HbField(QStringLiteral("Name"), toQString(e->name), [e](const QString& t) { e->name = toStdString(t.trimmed()); }));
    items.push_back(new HbIntField(QStringLiteral("Points"), e->pts, [e](std::int64_t v) { e->pts = v; }));
    items.push_back(new HbSwitchRow(QStringLiteral("Unit upgrade"),
                                    QStringLiteral("Taken by a unit instead of a character (11e UPGRADE): offered on every unit matching "
                                                   "the keyword restriction below, once per unit, up to three units per army."),
                                    e->isUpgrade, [this, e](bool on) {
                                        e->isUpgrade = on;
                                        // The "One per army" row exists only for upgrades, so the
                                        // form has to be rebuilt when this switch flips.
                                        redraw();
                                    }));
    // Turning the upgrade off merely hides this row; onePerArmy keeps its value and shows again
    // when the upgrade is turned back on.
    if (e->isUpgrade)
        items.push_back(new HbSwitchRow(QStringLiteral("One per army"),
                                        QStringLiteral("Printed \"(ONE PER ARMY)\": a single unit can take this upgrade instead of three."),
                                        e->onePerArmy, [this, e](bool on) {
                                            e->onePerArmy = on;
                                            redraw();
                                        }));
    items.push_back(new HbField(QStringLiteral("Text (include the restriction, e.g. \"ORKS model only.\")"), toQString(e->description),
                                [e](const QString& t) { e->description = toStdString(t); }, 5));
    items.push_back(new HbColumnBreak);
    items.push_back(nameSection(QStringLiteral("Keyword restriction"),
                                QStringLiteral("The bearer must have every keyword listed here (e.g. Infantry). The enhancement is hidden "
                                               "on other models."),
                                &e->requiredKeywords, QStringLiteral("Required keywords"), false));
    items.push_back(nameSection(QStringLiteral("Any-of keywords"),
                                QStringLiteral("The bearer must have at least one keyword listed here (e.g. \"INFANTRY/MOUNTED unit only\")."),
                                &e->anyKeywords, QStringLiteral("Any-of keywords"), false));
    items.push_back(nameSection(QStringLiteral("Excluded keywords"),
                                QStringLiteral("The bearer must have none of the keywords listed here (e.g. \"excluding TERMINATOR units\")."),
                                &e->excludedKeywords, QStringLiteral("Excluded keywords"), false));
    items.push_back(new HbStatModSection(&e->statMods, [this] { redraw(); }));
    // No unit or keyword choices are passed, so the grants have no target line here.
    items.push_back(new HbWeaponBuffSection(&e->weaponBuffs, QStringLiteral("Keyword grants for the bearer's weapons (and the unit it leads)."),
                                            [this] { redraw(); }));
    items.push_back(nameSection(QStringLiteral("Extra units the bearer can lead"), QStringLiteral("Optional: widens the bearer's Leader eligibility."),
                                &e->extraLeaderTargets, QStringLiteral("Extra units"), true));
    return items;
}

}  // namespace tallyhorn
