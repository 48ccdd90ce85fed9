/*
 * Reads the generic stratagems from two reference providers, turns each record into JSON and hands
 * the two lists to the cloud service under the labels "10e" and "11e". The sources can be the
 * default ones or a pair the caller puts together. Control runs strictly in sequence: read,
 * convert and send one edition, then do the same for the other, so nothing of the second is read
 * while the first is still under way.
 */
#include "app/reference/generic_stratagems_publisher.h"

#include "app/account/firebase_rest_service.h"
#include "app/reference/reference_data_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/reference/stratagem_service.h"
#include "core/gamedata/game_data_ids.h"
#include "core/reference/edition_reference_source.h"
#include "core/gamedata/reference_records.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

// The provider is taken by value, so the coroutine holds its own share of it while the read is
// pending. A null provider gives an empty list rather than an error, and the order of the
// provider's records is kept.
Future<std::vector<Json>> stratagemsOf(std::shared_ptr<ReferenceDataProvider> provider) {
    std::vector<Json> out;
    if (!provider) co_return out;
    Future<std::vector<Stratagem>> pending = provider->getGenericStratagems();
    const std::vector<Stratagem> stratagems = co_await pending;
    out.reserve(stratagems.size());
    for (const Stratagem& stratagem : stratagems) out.push_back(GenericStratagemsPublisher::toJson(stratagem));
    co_return out;
}

}  // namespace

GenericStratagemsPublisher::Sources GenericStratagemsPublisher::defaultSources() {
    Sources sources;
    sources.tenth = StratagemService::shared();
    sources.eleventh = ReferenceSourceResolver::providerOf(EditionReferenceSource::forSystemId(std::string(Edition::eleventh().systemId)));
    return sources;
}

Json GenericStratagemsPublisher::toJson(const Stratagem& stratagem) {
    Json json = Json::object();
    json["name"] = stratagem.name;
    // Only this cost is converted to text; the secondary effect's extra cost below is passed on as
    // the record holds it.
    json["cpCost"] = std::to_string(stratagem.cpCost);
    json["whenRules"] = stratagem.whenRules;
    json["targetRules"] = stratagem.targetRules;
    json["effectRules"] = stratagem.effectRules;
    json["restrictionRules"] = stratagem.restrictionRules;
    json["key"] = stratagem.key;
    json["secondaryEffect"] = stratagem.secondaryEffect;
    json["secondaryEffectAdditionalCpCost"] = stratagem.secondaryEffectAdditionalCpCost;
    return json;
}

Future<void> GenericStratagemsPublisher::publish(FirebaseRestService* identity, Sources sources) {
    if (!identity) throw std::runtime_error("The cloud identity service is not available");
    Future<std::vector<Json>> pendingTenth = stratagemsOf(sources.tenth);
    std::vector<Json> tenth = co_await pendingTenth;
    Future<void> sentTenth = identity->updateGenericStratagemsConfig(std::move(tenth), "10e");
    co_await sentTenth;
    // Reading starts only once the first upload has ended, so an error while reading this edition
    // also leaves the first one sent.
    Future<std::vector<Json>> pendingEleventh = stratagemsOf(sources.eleventh);
    std::vector<Json> eleventh = co_await pendingEleventh;
    Future<void> sentEleventh = identity->updateGenericStratagemsConfig(std::move(eleventh), "11e");
    co_await sentEleventh;
}

}  // namespace tallyhorn
