/*
 * Supplies the default answers of the reference data operations: each getter defined here ignores
 * its arguments and returns an already completed future holding an empty value. A provider
 * therefore needs its own version only of the operations it has data for, and callers can await
 * the others without special handling. A single shared instance of the empty provider is created
 * at the end.
 */
#include "app/reference/reference_data_provider.h"

namespace tallyhorn {

// The null answers of the operations whose defaults need more than one line.
namespace {
// T{} value-initialises the answer, so a list is empty and a record has its default members; T
// must be default-constructible. The future is ready at once and carries no error, so a caller
// cannot tell "not supported" from "nothing found".
template <class T>
Future<T> none() {
    return Future<T>::ready(T{});
}
}  // namespace

Future<std::vector<Unit>> ReferenceDataProvider::getUnitsByFaction(std::string, bool) { return none<std::vector<Unit>>(); }
Future<std::vector<std::pair<Unit, std::vector<std::string>>>> ReferenceDataProvider::getUnitsWithFactions() {
    return none<std::vector<std::pair<Unit, std::vector<std::string>>>>();
}
Future<std::vector<std::pair<std::string, std::vector<std::string>>>> ReferenceDataProvider::getUnitKeywordsIndex() {
    return none<std::vector<std::pair<std::string, std::vector<std::string>>>>();
}
// The one answer here that is not a list: callers get a default-constructed record, not a sign
// that the unit is unknown.
Future<UnitDetails> ReferenceDataProvider::getUnitDetails(std::string) { return none<UnitDetails>(); }
Future<std::vector<std::string>> ReferenceDataProvider::getDetachmentsByFaction(std::string) { return none<std::vector<std::string>>(); }
Future<std::vector<std::pair<std::string, std::string>>> ReferenceDataProvider::getDetachmentsWithFactions() {
    return none<std::vector<std::pair<std::string, std::string>>>();
}
Future<std::vector<DetachmentRule>> ReferenceDataProvider::getDetachmentRules(std::string) {
    return none<std::vector<DetachmentRule>>();
}
Future<std::vector<std::string>> ReferenceDataProvider::getDetachmentUniqueKeywords(std::string) {
    return none<std::vector<std::string>>();
}
// The empty list means that no points are known; it holds no entry with a value of 0.
Future<std::vector<std::pair<std::string, std::int64_t>>> ReferenceDataProvider::getDetachmentPoints(std::string) {
    return none<std::vector<std::pair<std::string, std::int64_t>>>();
}
Future<std::vector<std::string>> ReferenceDataProvider::getDispositionsForDetachmentName(std::string) {
    return none<std::vector<std::string>>();
}
Future<std::vector<std::pair<std::string, std::vector<std::string>>>> ReferenceDataProvider::getDetachmentDispositionLabels() {
    return none<std::vector<std::pair<std::string, std::vector<std::string>>>>();
}
Future<std::vector<ArmyRule>> ReferenceDataProvider::getArmyRulesByFaction(std::string) { return none<std::vector<ArmyRule>>(); }
Future<std::vector<ArmyRule>> ReferenceDataProvider::getArmyRules(std::string, std::vector<std::string>, std::vector<std::string>,
                                                                  bool) {
    return none<std::vector<ArmyRule>>();
}
Future<std::vector<Stratagem>> ReferenceDataProvider::getStratagemsByDetachment(std::string) {
    return none<std::vector<Stratagem>>();
}
Future<std::vector<Enhancement>> ReferenceDataProvider::getEnhancementsByDetachment(std::string) {
    return none<std::vector<Enhancement>>();
}
Future<std::vector<std::pair<std::string, std::string>>> ReferenceDataProvider::getWeaponAbilities() {
    return none<std::vector<std::pair<std::string, std::string>>>();
}
// The optional argument makes no difference here: with or without a value the answer is the same
// empty list.
Future<std::vector<RuleSection>> ReferenceDataProvider::getCoreRuleSections(std::optional<std::string>) {
    return none<std::vector<RuleSection>>();
}
Future<std::vector<RuleSection>> ReferenceDataProvider::getChapterApprovedSections(std::optional<std::string>) {
    return none<std::vector<RuleSection>>();
}
Future<std::vector<RuleContainer>> ReferenceDataProvider::getSectionContainers(std::string) {
    return none<std::vector<RuleContainer>>();
}
Future<std::vector<CoreRuleSearchEntry>> ReferenceDataProvider::getCoreRulesSearchIndex() {
    return none<std::vector<CoreRuleSearchEntry>>();
}
Future<std::vector<CoreRuleSearchEntry>> ReferenceDataProvider::getChapterApprovedSearchIndex() {
    return none<std::vector<CoreRuleSearchEntry>>();
}

}  // namespace tallyhorn

namespace tallyhorn {

const std::shared_ptr<EmptyReferenceProvider>& EmptyReferenceProvider::shared() {
    // Created on the first call, and the language guarantees a single initialisation even when
    // threads race for it. Callers receive a reference to this one pointer; a copy of it shares
    // ownership, so the object outlives the static for as long as a copy is held.
    static const std::shared_ptr<EmptyReferenceProvider> instance = std::make_shared<EmptyReferenceProvider>();
    return instance;
}

}  // namespace tallyhorn
