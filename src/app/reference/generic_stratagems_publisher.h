#pragma once

#include "app/util/future.h"
#include "app/util/json.h"

#include <memory>

namespace tallyhorn {

class FirebaseRestService;
class ReferenceDataProvider;
struct Stratagem;

// Publishes the edition-wide ("generic") stratagems of the 10th- and 11th-edition reference data
// as the server configuration that other clients read: the administrator tools' one action.
class GenericStratagemsPublisher {
public:
    // Where the stratagems of each edition come from.
    struct Sources {
        std::shared_ptr<ReferenceDataProvider> tenth;
        std::shared_ptr<ReferenceDataProvider> eleventh;
    };
    // The 10th-edition reference service and the provider of the 11th edition's reference source.
    static Sources defaultSources();

    // The stratagem as the configuration holds it: name, cost as text, the rule texts, key and
    // secondary effect with its extra cost, in that order.
    static Json toJson(const Stratagem& stratagem);

    // Sends the 10th edition's list, then the 11th edition's, each only after the one before
    // was accepted. An empty list (reference data not downloaded) is sent too. Fails with the
    // first error (no identity service, no token, a refused request); a failure of the 11th
    // edition leaves the 10th edition's upload in place.
    static Future<void> publish(FirebaseRestService* identity, Sources sources);
};

}  // namespace tallyhorn
