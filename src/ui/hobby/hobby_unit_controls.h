#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <string>

class QObject;
class QWidget;

namespace tallyhorn {

class ArmyList;
struct Selection;

// The list editor's hobby controls of a unit: the chip that shows the unit's share of the
// collection and the status picker behind it and behind the unit menu's "Hobby status".
class HobbyUnitControls {
public:
    // Whether unit rows show hobby chips: the "showHobbyStatus" setting is on, the list's game
    // tracks hobby progress and the hobby collection is registered.
    static bool chipsShown(const ArmyList& list);
    // The unit's chip: its most advanced allotted stage on the right half, its least advanced on
    // the left (grey while some models are untracked). Null for a unit that is not tracked.
    static QWidget* chip(const Selection& unit, const ArmyList& list, std::function<void()> onTap, QWidget* parent);
    // Whether chip() makes one for the unit.
    static bool hasChip(const Selection& unit);
    // Gives a chip made by chip() the unit's colours now, in place; false when the unit is no
    // longer tracked or `chip` is not one, and the caller makes what shows anew.
    static bool refreshChip(QWidget* chip, const Selection& unit, const ArmyList& list);
    // Opens the status picker on the unit and applies its answer; `edited` runs after an edit.
    // Without the hobby collection it only says so.
    static void openStatus(std::shared_ptr<ArmyList> list, const std::string& unitId, std::function<void()> edited);
    // The same for a unit already found in the list.
    static void openStatus(std::shared_ptr<ArmyList> list, const Selection& unit, std::function<void()> edited);
    // For an opened list: back-fills the missing points estimates and runs `changed` whenever the
    // collection changes, while `context` lives.
    static void follow(QObject* context, const ArmyList& list, std::function<void()> changed);
};

}  // namespace tallyhorn
