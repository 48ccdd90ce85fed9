#pragma once

#include "app/util/future.h"
#include "core/reference/edition_reference_source.h"
#include "core/gamedata/reference_records.h"

#include <QtCore/QString>

#include <functional>
#include <string>

class QDialog;
class QWidget;

namespace tallyhorn {

// The description of a game term (a keyword, a characteristic, an ability) tapped anywhere, for
// games whose reference is built from their catalogues.
class GameTermDescription {
public:
    // True when a description dialog opened; false (at once for other references) lets the caller
    // fall back to its own behaviour, such as searching for the term.
    static Future<bool> show(QWidget* context, const QString& term, const EditionReferenceSource& source);
    // The program's own dialog: the cleaned title, the text as markup prose, "Close".
    static QDialog* showDialog(QWidget* context, const RuleContainer& description);

    // A game with pages of its own shows the terms tapped on them in its own dialog: the hook
    // answers true when it showed the term for that caller. Installed by that game's pages, so the
    // reference needs to know nothing of them.
    using CompanionDialog =
        std::function<bool(QWidget* caller, const RuleContainer& term, const std::string& gameSystemId)>;
    static void setCompanionDialog(CompanionDialog dialog);
};

// Shows the Reference tab's description of a term; true when one was shown.
Future<bool> describeReferenceTerm(QWidget* context, const QString& term);

}  // namespace tallyhorn
