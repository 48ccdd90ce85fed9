/*
 * Builds the engine's parts in member order; pass_ receives reset_ before that is constructed, so
 * its constructor must not use it.
 */
#include "core/rules/rules_engine.h"

namespace tallyhorn {

RulesEngine::RulesEngine(RulesHost& controller)
    : controller_(controller),
      index_(controller),
      counts_(controller),
      conditions_(controller, index_, counts_),
      pass_(controller, index_, counts_, conditions_, reset_),
      reset_(index_, conditions_, pass_.profileModifierState) {}

}  // namespace tallyhorn
