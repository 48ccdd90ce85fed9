#pragma once

#include "core/gamedata/profile.h"
#include "core/gamedata/rule.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

class QDialog;
class QPushButton;
class QWidget;

namespace tallyhorn {

struct Selection;

// The rule dialog and rule chips that the reference screens, the roster view and the editors
// share.
class UIUtils {
public:
    // The dialog's body as rich text: "No description available." for an empty description,
    // typographic quotes made straight, the game data's light markup turned into styled runs.
    static QString ruleDialogHtml(const QString& description);
    // A text of the game data as a button's label: a button reads "&" as the mark of its shortcut
    // letter ("Reroll 1s & 2s" showed as "Reroll 1s_2s"); doubled, it shows as written.
    static QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }
    // Opens the rule dialog (dismissible by a click outside or Escape) and returns at once.
    static QDialog* showRuleDialog(QWidget* parent, const QString& description, const QString& name);
    // A wrapping row of one chip per rule; tapping a chip opens its rule dialog. An empty
    // list gives an empty box.
    static QWidget* buildRules(const std::vector<Rule>& rules, QWidget* parent = nullptr);

    // Finds the selection a chip describes when it is tapped (the tree may have changed since
    // the chip was built); null when it is gone or there is none.
    using SelectionResolver = std::function<const Selection*()>;
    // The shared rules of the game data the chip's list is built in, read at the tap; null when
    // there are none by then.
    using SharedRulesResolver = std::function<const std::vector<Rule>*()>;

    // A wrapping row of one chip per keyword of the characteristic (marked when a modifier
    // changed it); no keywords give an empty box.
    static QWidget* buildKeywordChips(const Characteristic& characteristic, const Profile* profile, SelectionResolver selection,
                                      SharedRulesResolver sharedRules, QWidget* parent = nullptr);
    // One keyword chip; tapping it shows the keyword's description, found in the selection and
    // the shared rules resolved at the tap.
    static QPushButton* buildKeywordChip(const std::string& keyword, const QString& label, const Profile* profile,
                                         SelectionResolver selection, SharedRulesResolver sharedRules,
                                         QWidget* parent = nullptr);
    // The keyword's description: the rules of the selection holding the profile, then those of
    // the whole tree, then the shared rules; else a sentence saying none is available.
    static QString getKeywordDescription(const std::string& keyword, const Selection* selection, const Profile* profile,
                                         const std::vector<Rule>& sharedRules);
    // The selection at or below `selection` that holds the profile (same id, or same name and
    // type name), depth-first with the outer one first; null when none does.
    static const Selection* findSelectionContainingProfile(const Selection& selection, const Profile& profile);
};

}  // namespace tallyhorn
