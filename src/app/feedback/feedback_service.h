#pragma once

#include "app/util/future.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tallyhorn {

class Clock;

// What a user sends; the name is also the value on the wire.
enum class FeedbackKind { bug, feature, freeform };

QString feedbackKindWireValue(FeedbackKind kind);

// The outcome of one submission: whether it was taken, and the sentence shown to the user.
struct FeedbackSubmitResult {
    bool ok = false;
    QString message;
};

// Where feedback goes: the base address (TALLYHORN_FEEDBACK_BASE, "https://host" without a
// trailing "/") and the bearer token the feedback service accepts (FEEDBACK_TOKEN, which the
// environment file of the build fills; never built into the program).
class FeedbackEndpoints {
public:
    static QString base();
    static QString token();
    static constexpr const char* defaultBase = "https://feedback.tallyhorn.app";
};

// What a feedback submission reaches outside itself; every member has a default.
struct FeedbackDependencies {
    QString base;                  // else FeedbackEndpoints::base()
    std::optional<QString> token;  // else FeedbackEndpoints::token()
    Clock* clock = nullptr;        // else Clock::system()
    // The signed-in account's user id, or none; else the registered sync lifecycle's account.
    std::function<Future<std::optional<std::string>>()> currentUserId;
    // The log files, newest first; else the logging service's.
    std::function<QStringList()> logFiles;
};

// Bug reports, feature requests and free feedback, posted as one JSON request to the maker's
// feedback service. Operations only; nothing is kept between calls.
class FeedbackService {
public:
    using Json = nlohmann::ordered_json;

    static constexpr int maxDetailsLength = 4000;
    static constexpr int maxTitleLength = 80;
    static constexpr std::size_t metadataByteLimit = 15500;
    static constexpr int excerptLimit = 12000;
    static constexpr qint64 logTailBytes = 524288;
    static constexpr std::chrono::seconds requestLimit{20};
    static constexpr std::chrono::seconds playerRefLimit{2};

    using Dependencies = FeedbackDependencies;

    // Sends the feedback. Never fails: every failure is a result with `ok` false, logged.
    static Future<FeedbackSubmitResult> submitFeedback(bool attachLogs, QString details, FeedbackKind kind, QString title);
    static Future<FeedbackSubmitResult> submitFeedback(bool attachLogs, QString details, FeedbackKind kind, QString title,
                                                       Dependencies deps);

    // The part of a log worth sending: the whole text up to 12000 characters, else the recent
    // part with the earlier warning and error lines in front.
    static QString buildLogExcerpt(const QString& logText);

    // "client_metadata": platform, OS version, the version when known, and the log excerpt when
    // asked for, trimmed to the size limit.
    static Json buildClientMetadata(bool includeLogs, const Dependencies& deps = Dependencies());
    // Halves "recent_logs" (keeping its newest part) until the encoded metadata fits 15500
    // bytes; drops it when 500 characters or fewer still do not fit.
    static Json trimToMetadataLimit(Json metadata);
    // The newest log text, up to 524288 bytes from the newest two files, masked and excerpted.
    static std::optional<QString> recentLogTail(const Dependencies& deps = Dependencies());
    // The last `maxBytes` bytes of a file, decoded as UTF-8 with malformed bytes replaced.
    static QString readTail(const QString& path, qint64 maxBytes);
    // The signed-in account's user id, waiting at most 2 seconds; none on any doubt.
    static Future<std::optional<std::string>> resolvePlayerRef(Dependencies deps = Dependencies());
    // The request body in its member order.
    static Json buildRequestBody(const QString& details, FeedbackKind kind, const QString& title, const Json& metadata,
                                 const std::optional<std::string>& playerRef);
    // The user's sentence and the log line for an answer's status.
    static FeedbackSubmitResult resultForStatus(int status, FeedbackKind kind);
};

}  // namespace tallyhorn
