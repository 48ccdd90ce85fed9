#pragma once

#include "app/util/future.h"
#include "core/dice/mathhammer_record.h"

#include <memory>

namespace tallyhorn {

class SecureStorageService;

// The calculator's record of its attackers, kept in secure storage while a calculator screen is
// open so that a restart can restore it.
namespace MathhammerRecordStorage {

// The registered secure storage, or a process-local one in memory when none is registered
// (tests, and a start-up that has not reached it).
std::shared_ptr<SecureStorageService> storage();

// The stored record as the screen reads it; a storage failure or a stored value that is not an
// object reads as a broken record.
Future<DecodedRecord> load(std::shared_ptr<SecureStorageService> storage);
Future<void> save(std::shared_ptr<SecureStorageService> storage, const MathhammerRecord& record);
Future<void> clear(std::shared_ptr<SecureStorageService> storage);

}  // namespace MathhammerRecordStorage
}  // namespace tallyhorn
