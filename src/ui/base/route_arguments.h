#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include <memory>

namespace tallyhorn {
class ArmyList;
}

// Lists travel as route arguments ("/edit-roster", "/view-roster") by shared pointer.
Q_DECLARE_METATYPE(std::shared_ptr<tallyhorn::ArmyList>)

namespace tallyhorn {

// The route arguments that carry one list.
QVariant armyListArgument(std::shared_ptr<ArmyList> list);
// The list the arguments carry: the list itself, or a map's "armyList"; null otherwise.
std::shared_ptr<ArmyList> armyListFromArguments(const QVariant& arguments);

}  // namespace tallyhorn
