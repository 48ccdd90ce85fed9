#pragma once

#include "core/gamedata/rule.h"

#include <QtCore/QString>

#include <vector>

class QDialog;
class QWidget;

namespace tallyhorn {

// The rule dialog and rule chips that the reference screens, the roster view and the editors
// share.
class UIUtils {
public:
    // The dialog's body as rich text: "No description available." for an empty description,
    // typographic quotes made straight, the game data's light markup turned into styled runs.
    static QString ruleDialogHtml(const QString& description);
    // Opens the rule dialog (dismissible by a click outside or Escape) and returns at once.
    static QDialog* showRuleDialog(QWidget* parent, const QString& description, const QString& name);
    // A wrapping row of one chip per rule; tapping a chip opens its rule dialog. An empty
    // list gives an empty box.
    static QWidget* buildRules(const std::vector<Rule>& rules, QWidget* parent = nullptr);
};

}  // namespace tallyhorn
