#pragma once

#include <memory>

#include "app/util/future.h"
#include "core/homebrew/homebrew_list_repair.h"

namespace tallyhorn {

class ArmyList;
class ListEditing;
class RulesHost;
class SnackbarRequests;

// Brings a list built on a compiled homebrew catalogue in line with its pack when the pack
// changed since the list was last opened: repairs it, runs the list update again (a plain reload
// when only the revisions changed), which saves it, and tells the user which units changed.
// The repair reads the game data of the host the list is opened in. The repair's report; an
// empty one when nothing was due.
Future<HomebrewListRepairReport> repairHomebrewListOnOpen(ListEditing& editing, RulesHost& host, SnackbarRequests& notices,
                                                          std::shared_ptr<ArmyList> list);

}  // namespace tallyhorn
