/*
 * Reads, writes and clears the calculator's record through secure storage, on the service that
 * storage() picks. A failure while loading becomes a broken record in the result; save() and
 * clear() catch nothing.
 */
#include "app/dice/mathhammer_record_storage.h"

#include "app/account/secure_storage_service.h"
#include "app/base/service_registry.h"

#include <nlohmann/json.hpp>

namespace tallyhorn::MathhammerRecordStorage {

std::shared_ptr<SecureStorageService> storage() {
    // The empty owner makes this a plain pointer in shared_ptr form: it neither deletes the
    // registered service nor keeps it alive, so it must not be used once that service is gone.
    if (SecureStorageService* registered = ServiceRegistry::shared().find<SecureStorageService>())
        return std::shared_ptr<SecureStorageService>(std::shared_ptr<SecureStorageService>{}, registered);
    static const std::shared_ptr<SecureStorageService> local = std::make_shared<SecureStorageService>();
    return local;
}

Future<DecodedRecord> load(std::shared_ptr<SecureStorageService> storage) {
    std::optional<nlohmann::json> stored;
    try {
        stored = co_await storage->loadMathhammerData();
    } catch (const std::exception& e) {
        DecodedRecord broken;
        broken.problem = RecordProblem::broken;
        broken.error = e.what();
        co_return broken;
    }
    co_return decodeMathhammerRecord(stored ? std::optional<std::string>(stored->dump()) : std::nullopt);
}

Future<void> save(std::shared_ptr<SecureStorageService> storage, const MathhammerRecord& record) {
    // The codec writes the record's fields; the storage adds its own time stamp.
    nlohmann::json fields = nlohmann::json::parse(encodeMathhammerRecord(record, 0));
    // Whatever else the codec wrote is dropped here. A field it left out arrives as null, because
    // [] on a non-const object adds the key.
    return storage->saveMathhammerData(std::move(fields["selection"]), std::move(fields["weaponProfiles"]),
                                       std::move(fields["profileCounts"]));
}

Future<void> clear(std::shared_ptr<SecureStorageService> storage) { return storage->clearMathhammerData(); }

}  // namespace tallyhorn::MathhammerRecordStorage
