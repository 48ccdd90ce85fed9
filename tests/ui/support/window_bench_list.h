#pragma once

// The list the whole-window benchmark times, made in the running program the way a player makes
// one: the create dialog's call (`createRoster` with the system's first force entry, the data
// just loaded), then real units of the catalogue added through the edit pipeline until it holds
// about 2,000 points. The road test that checks it has what the dialog's list has uses the same.
#include <memory>
#include <string>

namespace tallyhorn {
class AppController;
class ArmyList;
}  // namespace tallyhorn

namespace tallyhorn::test {

// A saved Space Marines list of the 10th edition (installed as "wh40k-10e_main"); null when the
// data is not there.
std::shared_ptr<ArmyList> makeWindowBenchList(AppController& controller, const std::string& name);

}  // namespace tallyhorn::test
