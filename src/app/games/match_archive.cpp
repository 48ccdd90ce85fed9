/*
 * Finds the archive through the shared service registry at each call.
 */
#include "app/games/match_archive.h"

#include "app/base/service_registry.h"

namespace tallyhorn {

MatchArchive* MatchArchive::registered() { return ServiceRegistry::shared().find<MatchArchive>(); }

}  // namespace tallyhorn
