#pragma once

// What the list editor's files share of their helpers (list_editor_screen.cpp defines them).
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <string>

namespace tallyhorn {

class ArmyList;
class ListDocument;
class RulesState;
struct CostNames;
struct Selection;

namespace list_editor_parts {

// The rules state the editor's list is read in: its document's; none once the list is deleted.
RulesState* documentState(const std::shared_ptr<ListDocument>& document);
// The list under edit is priced in the game system of its document's rules state.
CostNames costNames(const std::shared_ptr<ListDocument>& document, const ArmyList& list);
// The name of the unit's catalogue entry, else the unit's own.
std::string entryNameOr(RulesState* state, const Selection& unit);
// The list a route's argument holds; null for any other argument.
std::shared_ptr<ArmyList> listIn(const QVariant& value);
// The unit editor shows the selected unit: the page built for a list is shown again for the next
// unit opened in it (its rows follow the selection), not built anew.
QString unitEditorReuseKey(const QVariant& args);
// The unit menu's label of an action key.
QString menuLabel(const std::string& key);
// Whether the unit takes a hobby status (not the list's configuration entries).
bool hobbyTrackable(const ArmyList& list, const Selection& unit);

}  // namespace list_editor_parts
}  // namespace tallyhorn
