/*
 * Turns a username with blanks into a valid and available one and saves it. Candidates are made up
 * front and checked one at a time in order; the first available one is written to the profile
 * service, then passed to the document update and the announcement where these are set. An invalid
 * name, a failed check or no available candidate gives an empty result before anything is written.
 * Failed writes are only logged, and the chosen name is still returned.
 */
#include "ui/settings/username_repair.h"

#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

namespace tallyhorn {
namespace {

constexpr std::size_t kMaxLength = 30;
constexpr int kVariants = 100;

}  // namespace

// "jo smith" gives jo_smith, then jo_smith_1 up to jo_smith_99, 100 candidates in all. "a b!"
// gives nothing, as only blanks are replaced and the exclamation mark stays invalid.
std::optional<std::vector<std::string>> UsernameRepair::candidates(const std::string& name) {
    std::string base = name;
    for (char& c : base)
        if (c == ' ') c = '_';
    static const QRegularExpression valid(QStringLiteral("^[a-zA-Z0-9_.\\-]{3,30}$"));
    if (!valid.match(QString::fromStdString(base)).hasMatch()) {
        Log::warning("Username \"" + base + "\" is still invalid after replacing blanks; left as it is");
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(kVariants);
    out.push_back(base);
    for (int i = 1; i < kVariants; ++i) {
        const std::string suffix = "_" + std::to_string(i);
        // The base is shortened, never the suffix, so the numbers stay distinct: a 30-character
        // base keeps 28 characters before "_7" and 27 before "_42".
        std::string candidate = base + suffix;
        // The pattern admits only ASCII, so bytes are characters here.
        if (candidate.size() > kMaxLength) candidate = base.substr(0, kMaxLength - suffix.size()) + suffix;
        out.push_back(std::move(candidate));
    }
    return out;
}

// Both parameters are taken by value because the coroutine still needs them after it suspends,
// when the caller's own objects may be gone.
Future<std::optional<std::string>> UsernameRepair::fix(std::string name, Services services) {
    const std::optional<std::vector<std::string>> offers = candidates(name);
    if (!offers) co_return std::nullopt;
    if (!services.directory) {
        Log::warning("No public profile service to check usernames; \"" + name + "\" left as it is");
        co_return std::nullopt;
    }
    std::optional<std::string> chosen;
    bool checkFailed = false;
    for (const std::string& candidate : *offers) {
        bool available = false;
        try {
            auto check = services.directory->checkUsername(candidate);
            available = co_await check;
        } catch (...) {
            Log::warning("Username check failed for \"" + candidate + "\": " + describeCurrentError());
            checkFailed = true;
        }
        // A failed check says nothing about the name, so the search ends here instead of treating
        // it as taken and moving on to the next number.
        if (checkFailed) co_return std::nullopt;
        if (available) {
            chosen = candidate;
            break;
        }
    }
    if (!chosen) {
        Log::warning("No available username variant found for \"" + name + "\"");
        co_return std::nullopt;
    }
    try {
        auto update = services.directory->updateUsername(*chosen);
        co_await update;
    } catch (...) {
        const std::string error = describeCurrentError();
        // The profile service answers 404 for an account without a public profile yet.
        if (error.find("404") == std::string::npos) Log::warning("Backend username update failed: " + error);
    }
    if (services.updateDocument) {
        try {
            auto update = services.updateDocument(*chosen);
            co_await update;
        } catch (...) {
            Log::warning("Firestore username update failed: " + describeCurrentError());
        }
    }
    // Runs after both writes have finished or failed, so listeners hear of the name only once the
    // attempts to save it are over.
    if (services.announce) services.announce(*chosen);
    Log::info("Username auto-fixed from \"" + name + "\" to \"" + *chosen + "\"");
    co_return chosen;
}

}  // namespace tallyhorn
