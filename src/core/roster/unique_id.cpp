#include "core/roster/unique_id.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>

namespace tallyhorn {
namespace {
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string base36(std::uint64_t value) {
    std::string out;
    do {
        out.push_back(kDigits[value % 36]);
        value /= 36;
    } while (value != 0);
    std::reverse(out.begin(), out.end());
    return out;
}
}  // namespace

std::string generateUniqueId() {
    using namespace std::chrono;
    auto millis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // An ordinary generator, seeded once per thread: ids need to differ, not to be unguessable
    // (a seed per call read the system's entropy for every selection an import makes).
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> digit(0, 35);
    std::string id = base36(static_cast<std::uint64_t>(std::max<std::int64_t>(millis, 0)));
    id.push_back('-');
    id.push_back(kDigits[digit(random)]);
    id.push_back(kDigits[digit(random)]);
    id.push_back('-');
    id.push_back(kDigits[digit(random)]);
    id.push_back(kDigits[digit(random)]);
    return id;
}

}  // namespace tallyhorn
