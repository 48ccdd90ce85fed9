#pragma once

#include "app/util/future.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace tallyhorn {

// A credential store's refusal by the user (a prompt cancelled, access denied): asking again
// would only put the same question to the user again.
class SecureStorageRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a store can be used without putting a question to the user.
enum class StoreReadiness {
    open,         // it answers at once: unlocked, or nothing to unlock
    needsUser,    // locked, not made yet, or not started: using it would ask the user
    unavailable,  // nothing there to keep values in (no session bus, no credential service)
};

// One platform credential store: a text per key. Every call may fail.
class SecureStorageBackend {
public:
    virtual ~SecureStorageBackend() = default;

    // Found out without a prompt and without waiting on the user; stores that never ask are open.
    virtual Future<StoreReadiness> readiness() { return Future<StoreReadiness>::ready(StoreReadiness::open); }

    virtual Future<std::optional<std::string>> read(std::string key) = 0;
    virtual Future<void> write(std::string key, std::string value) = 0;
    virtual Future<void> remove(std::string key) = 0;
    // Whether values outlive the process.
    virtual bool isPersistent() const = 0;
};

// Values in memory for the life of the object: the stand-in when no credential service works
// (never a file in the clear), and the store of tests.
class MemorySecureStorageBackend : public SecureStorageBackend {
public:
    Future<std::optional<std::string>> read(std::string key) override {
        const auto it = values_.find(key);
        return Future<std::optional<std::string>>::ready(it == values_.end() ? std::nullopt : std::optional(it->second));
    }
    Future<void> write(std::string key, std::string value) override {
        values_[std::move(key)] = std::move(value);
        return Future<void>::ready();
    }
    Future<void> remove(std::string key) override {
        values_.erase(key);
        return Future<void>::ready();
    }
    bool isPersistent() const override { return false; }

private:
    std::map<std::string, std::string> values_;
};

}  // namespace tallyhorn
