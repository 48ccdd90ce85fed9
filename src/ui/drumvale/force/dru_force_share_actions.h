#pragma once

#include "app/util/future.h"

#include <memory>

namespace tallyhorn {

class ArmyList;
class DruForceLinkApi;
class PlatformService;

// The export dialog's force entries for Drumvale lists: the force code to the clipboard, and
// the force link to the share dialog.
class DruForceShareActions {
public:
    static void copyCode(const ArmyList& list);
    // The short link when the server makes one, else the code's web page.
    static Future<void> shareLink(std::shared_ptr<const ArmyList> list, std::shared_ptr<DruForceLinkApi> links = nullptr,
                                  PlatformService* platform = nullptr);
};

}  // namespace tallyhorn
