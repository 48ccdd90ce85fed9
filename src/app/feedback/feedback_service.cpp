/*
 * Sends a user's feedback as one JSON POST and turns every outcome into a sentence for the user. A
 * submission collects client metadata (for bug reports, on request, with a masked log excerpt),
 * waits briefly for the account's user id, builds the body, and posts it with a bearer token under
 * a time limit. Metadata and user id are optional extras: trouble in getting the version, the logs
 * or the id is logged and that member is left out. Empty text and a missing token end the
 * submission before anything is sent. The clock, token, base address, log files and user id source
 * can be replaced through the dependencies.
 */
#include "app/feedback/feedback_service.h"

#include "app/account/account_session.h"
#include "app/account/network_error_utils.h"
#include "app/gamedata/http_client.h"
#include "app/logs/platform_info.h"
#include "app/base/logging_service.h"
#include "app/base/service_registry.h"
#include "app/sync/sync_lifecycle.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

// The recent part and the budget for earlier lines add up to excerptLimit: 9500 + 2500 = 12000.
// Changing one of the three means changing another.
constexpr int kRecentPartLength = 9500;
constexpr int kKeptLineLength = 300;
constexpr int kEarlierLinesBudget = 2500;
// The two heading lines of an excerpt with their line breaks, counted against the budget.
constexpr int kHeadingsLength = 51;
constexpr int kSmallestHalvedLog = 500;

const QString kEmptyMessage = QStringLiteral("Please enter your feedback first.");
const QString kConnectionMessage = QStringLiteral("Could not send feedback. Please check your connection.");
const QString kAuthMessage = QStringLiteral("Feedback could not be sent (auth error).");

// The first `n` UTF-16 units of a text, never ending inside a surrogate pair.
QString firstUnits(const QString& text, int n) {
    if (text.size() <= n) return text;
    QString out = text.left(n);
    // When the cut falls between the two halves of a pair, the lone half is dropped and the result
    // has n - 1 units.
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    return out;
}

// The last `n` UTF-16 units of a text, never starting inside a surrogate pair.
QString lastUnits(const QString& text, int n) {
    if (text.size() <= n) return text;
    QString out = text.right(n);
    if (!out.isEmpty() && out.front().isLowSurrogate()) out.remove(0, 1);
    return out;
}

// The last `n` characters, starting at a whole line when a line break stands inside them.
QString wholeLineTail(const QString& text, int n) {
    // The first, probably partial, line is dropped: the last 4 characters of "ab\ncd\nef" are
    // "d\nef", which gives "ef". A break that is the very last character is ignored, since cutting
    // there would leave nothing. A text no longer than n would lose its first line as well, so
    // callers pass longer texts.
    QString tail = lastUnits(text, n);
    const qsizetype lineBreak = tail.indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0 && lineBreak != tail.size() - 1) tail = tail.mid(lineBreak + 1);
    return tail;
}

const QRegularExpression& issueLine() {
    // Matches one token without spaces, a space and the bracketed level at the start of a line.
    // Continuation lines of a multi-line entry do not match and so are not kept as earlier issues.
    static const QRegularExpression re(QStringLiteral(R"(^\S+ \[(WARNING|SEVERE)\] )"));
    return re;
}

std::string encode(const FeedbackService::Json& json) {
    // Compact output; malformed UTF-8 is replaced where the default handler would throw. The size
    // check and the request both use this encoding, so the measured bytes are the ones the
    // metadata takes up in the body.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Settles with the work's answer, or with none after `limit`; errors give none as well.
Future<std::optional<std::string>> answerWithin(Clock& clock, Future<std::optional<std::string>> work,
                                                std::chrono::milliseconds limit) {
    Promise<std::optional<std::string>> promise;
    // Both callbacks hold the same promise. The limit ends the wait but does not stop the work,
    // whose callback may still run later and uses the clock by reference, so the clock must
    // outlive the work.
    const Clock::TimerId timer = clock.schedule(limit, [promise]() mutable { promise.setValue(std::nullopt); });
    work.onFinished([promise, work, &clock, timer]() mutable {
        clock.cancel(timer);
        if (work.hasError()) {
            LoggingService::debug([error = work.error()] { return "Could not read the current user for feedback: " + describeError(error); });
            promise.setValue(std::nullopt);
            return;
        }
        promise.setValue(work.result());
    });
    return promise.future();
}

// The answer of the request, or a TimeoutError after `limit`, when the client is closed (which
// aborts the request still in flight).
Future<HttpResponse> responseWithin(Clock& clock, Future<HttpResponse> work, std::chrono::milliseconds limit,
                                    std::shared_ptr<HttpClient> client) {
    Promise<HttpResponse> promise;
    const Clock::TimerId timer = clock.schedule(limit, [promise, client]() mutable {
        // The error is set before the client is closed, because closing aborts the request and
        // could otherwise settle the promise with the abort's error in place of the timeout.
        promise.setError(std::make_exception_ptr(TimeoutError("Feedback request timed out")));
        client->close();
    });
    work.onFinished([promise, work, &clock, timer]() mutable {
        clock.cancel(timer);
        if (work.hasError())
            promise.setError(work.error());
        else
            promise.setValue(work.result());
    });
    return promise.future();
}

Future<std::optional<std::string>> userIdOf(AccountSession& account) {
    auto pendingUser = account.restoreSession();
    const std::optional<AccountUser> user = co_await pendingUser;
    // A user without a uid counts as nobody signed in. The account is held by reference across the
    // wait and must outlive it.
    if (!user || user->uid.empty()) co_return std::nullopt;
    co_return user->uid;
}

QString trimmedBase(QString value) {
    value = value.trimmed();
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}

}  // namespace

QString feedbackKindWireValue(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::bug: return QStringLiteral("bug");
        case FeedbackKind::feature: return QStringLiteral("feature");
        case FeedbackKind::freeform: return QStringLiteral("freeform");
    }
    // Reached only by a value outside the enum. The switch has no default, which lets the compiler
    // warn when a new kind lacks a case.
    return QStringLiteral("freeform");
}

QString FeedbackEndpoints::base() {
    // Read from the environment on each call. A variable that is set but blank, or holds only
    // slashes, counts as unset.
    const QString set = trimmedBase(qEnvironmentVariable("TALLYHORN_FEEDBACK_BASE"));
    return set.isEmpty() ? QString::fromLatin1(defaultBase) : set;
}

QString FeedbackEndpoints::token() { return qEnvironmentVariable("FEEDBACK_TOKEN").trimmed(); }

QString FeedbackService::buildLogExcerpt(const QString& logText) {
    if (logText.size() <= excerptLimit) return logText;
    const QString recent = wholeLineTail(logText, kRecentPartLength);
    // The recent part is a suffix of the log, so this is exactly the rest and no line can appear
    // in both sections.
    const QString earlier = logText.left(logText.size() - recent.size());
    const QStringList lines = earlier.split(QLatin1Char('\n'));
    QStringList kept;
    // The headings and their breaks take 52 characters. Each kept line below is charged one break,
    // but join writes one fewer, so starting at 51 makes the count exact.
    int count = kHeadingsLength;
    // Walks from the newest earlier line back and stops at the first issue line that no longer
    // fits; prepending restores the log's order. Lines cut to 300 cost 301 each, so eight fit (51
    // + 8 * 301 = 2459) and a ninth would not.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!issueLine().match(lines[i]).hasMatch()) continue;
        const QString line = firstUnits(lines[i], kKeptLineLength);
        if (count + line.size() + 1 > kEarlierLinesBudget) break;
        count += static_cast<int>(line.size()) + 1;
        kept.prepend(line);
    }
    // With no earlier issue to show, the headings and their budget are not needed and the recent
    // part may fill the whole limit.
    if (kept.isEmpty()) return wholeLineTail(logText, excerptLimit);
    return QStringLiteral("--- earlier warnings/errors ---\n") + kept.join(QLatin1Char('\n')) +
           QStringLiteral("\n--- recent log ---\n") + recent;
}

QString FeedbackService::readTail(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
    const qint64 length = file.size();
    // A file no longer than maxBytes is read from its start. The read below is bounded too, so a
    // log that grows after its size was taken cannot exceed the limit.
    if (length > maxBytes && !file.seek(length - maxBytes)) throw std::runtime_error("cannot seek in " + path.toStdString());
    const QByteArray bytes = file.read(maxBytes);
    // QFile closes itself on every path out of here.
    return QString::fromUtf8(bytes);
}

std::optional<QString> FeedbackService::recentLogTail(const Dependencies& deps) {
    try {
        LoggingService::flush();
        const QStringList files = deps.logFiles ? deps.logFiles() : LoggingService::exportLogFiles();
        if (files.isEmpty()) return std::nullopt;
        QString text = readTail(files[0], logTailBytes);
        // The second file supplies only what the newest left over, and goes in front because it is
        // older. With 100000 characters from the first, up to 424288 bytes are read from the
        // second.
        if (text.size() < logTailBytes && files.size() > 1) text = readTail(files[1], logTailBytes - text.size()) + text;
        // Masking runs on the whole text before the excerpt is cut, so that a cut cannot split a
        // passage the masking has to recognise.
        return buildLogExcerpt(LoggingService::redact(text));
    } catch (const std::exception& e) {
        LoggingService::debug([message = std::string(e.what())] { return "Could not read logs for feedback: " + message; });
        // Unreadable logs do not stop the feedback; it goes out without an excerpt.
        return std::nullopt;
    }
}

FeedbackService::Json FeedbackService::trimToMetadataLimit(Json metadata) {
    while (metadata.contains("recent_logs")) {
        // Measured in encoded bytes, since escapes and non-ASCII characters take more room than
        // the character count shows. The loop ends because the log shrinks each round: 12000,
        // 6000, 3000, 1500, 750, 375, and then it is dropped. Metadata without logs is returned
        // unmeasured.
        if (encode(metadata).size() <= metadataByteLimit) break;
        const QString logs = QString::fromStdString(metadata["recent_logs"].get<std::string>());
        if (logs.size() <= kSmallestHalvedLog) {
            metadata.erase("recent_logs");
            break;
        }
        // The newest half stays.
        metadata["recent_logs"] = lastUnits(logs, static_cast<int>(logs.size() - logs.size() / 2)).toStdString();
    }
    return metadata;
}

FeedbackService::Json FeedbackService::buildClientMetadata(bool includeLogs, const Dependencies& deps) {
    Json metadata = Json::object();
    metadata["platform"] = PlatformInfo::platformName().toStdString();
    metadata["os_version"] = PlatformInfo::osVersion().toStdString();
    // When the version cannot be read both keys stay absent, and buildRequestBody then leaves out
    // "build_version" as well.
    try {
        const AppVersionInfo info = AppVersionSource::read();
        metadata["app_version"] = info.version.toStdString();
        metadata["build_number"] = info.buildNumber.toStdString();
    } catch (const std::exception& e) {
        LoggingService::debug([message = std::string(e.what())] { return "No version information for feedback: " + message; });
    }
    if (includeLogs) {
        const std::optional<QString> excerpt = recentLogTail(deps);
        if (excerpt && !excerpt->isEmpty()) metadata["recent_logs"] = excerpt->toStdString();
    }
    return trimToMetadataLimit(std::move(metadata));
}

Future<std::optional<std::string>> FeedbackService::resolvePlayerRef(Dependencies deps) {
    Clock& clock = deps.clock ? *deps.clock : Clock::system();
    Future<std::optional<std::string>> work;
    // This catches what is thrown while the lookup is being started; an error that arrives through
    // the future is handled in answerWithin. Both end as no user id.
    try {
        if (deps.currentUserId) {
            work = deps.currentUserId();
        } else {
            // The account the running application signs in with, registered with the controller.
            SyncLifecycle* lifecycle = ServiceRegistry::shared().find<SyncLifecycle>();
            if (!lifecycle) return Future<std::optional<std::string>>::ready(std::nullopt);
            work = userIdOf(lifecycle->account());
        }
    } catch (const std::exception& e) {
        LoggingService::debug([message = std::string(e.what())] { return "Could not read the current user for feedback: " + message; });
        return Future<std::optional<std::string>>::ready(std::nullopt);
    }
    return answerWithin(clock, std::move(work), playerRefLimit);
}

FeedbackService::Json FeedbackService::buildRequestBody(const QString& details, FeedbackKind kind, const QString& title,
                                                        const Json& metadata, const std::optional<std::string>& playerRef) {
    // The ordered JSON type keeps insertion order, so the order of these statements is the order
    // on the wire.
    Json body = Json::object();
    // Trimmed before the cut, so surrounding white space does not use up the 4000 units.
    body["body"] = firstUnits(details.trimmed(), maxDetailsLength).toStdString();
    body["kind"] = feedbackKindWireValue(kind).toStdString();
    const QString subject = title.trimmed();
    if (!subject.isEmpty()) body["subject"] = firstUnits(subject, maxTitleLength).toStdString();
    if (metadata.contains("app_version")) body["build_version"] = metadata["app_version"];
    if (playerRef && !playerRef->empty()) body["player_ref"] = *playerRef;
    body["client_metadata"] = metadata;
    return body;
}

FeedbackSubmitResult FeedbackService::resultForStatus(int status, FeedbackKind kind) {
    // Only 200 and 201 count as taken; every status without a case of its own, 204 included, gives
    // `ok` false. The sentences are fixed texts, and nothing from the server's answer is shown.
    switch (status) {
        case 200:
        case 201:
            LoggingService::info("Feedback submitted (" + feedbackKindWireValue(kind).toStdString() + ")");
            return {true, QStringLiteral("Thanks! Your feedback has been sent.")};
        case 401:
            LoggingService::error("Feedback token rejected (401)");
            return {false, kAuthMessage};
        case 403:
            LoggingService::warning("Feedback endpoint not accepting submissions (403)");
            return {false, QStringLiteral("Feedback is not being accepted at the moment.")};
        case 413:
            LoggingService::warning("Feedback payload too large (413)");
            return {false, QStringLiteral("Your message is too long. Please shorten it.")};
        case 422:
            LoggingService::warning("Feedback payload rejected (422)");
            return {false, QStringLiteral("Your message could not be sent. Please try again.")};
        case 429:
            LoggingService::warning("Feedback rate-limited (429)");
            return {false, QStringLiteral("You are sending feedback too quickly. Please try again shortly.")};
        default:
            LoggingService::error("Feedback submit failed (" + std::to_string(status) + ")");
            return {false, QStringLiteral("Could not send feedback. Please try again later.")};
    }
}

Future<FeedbackSubmitResult> FeedbackService::submitFeedback(bool attachLogs, QString details, FeedbackKind kind, QString title) {
    const Dependencies standard;
    return submitFeedback(attachLogs, std::move(details), kind, std::move(title), standard);
}

// The parameters are taken by value because the coroutine still needs them after its waits, when
// the caller's own objects may be gone.
Future<FeedbackSubmitResult> FeedbackService::submitFeedback(bool attachLogs, QString details, FeedbackKind kind, QString title,
                                                             Dependencies deps) {
    const QString trimmedDetails = details.trimmed();
    if (trimmedDetails.isEmpty()) {
        FeedbackSubmitResult empty{false, kEmptyMessage};
        co_return empty;
    }
    // Logs go only with bug reports, even when the caller asks for them with another kind.
    const bool includeLogs = attachLogs && kind == FeedbackKind::bug;
    Clock& clock = deps.clock ? *deps.clock : Clock::system();
    std::string failure;
    try {
        const Json metadata = buildClientMetadata(includeLogs, deps);
        // This wait and the request follow each other, so with both limits reached a submission
        // takes about 2 + 20 seconds.
        auto pendingRef = resolvePlayerRef(deps);
        const std::optional<std::string> playerRef = co_await pendingRef;
        const Json body = buildRequestBody(trimmedDetails, kind, title, metadata, playerRef);

        // A token given in the dependencies is final: a blank one counts as missing and does not
        // fall back to the environment.
        const QString token = deps.token ? deps.token->trimmed() : FeedbackEndpoints::token();
        if (token.isEmpty()) {
            // Without the service's token the request could only be refused; nothing is sent.
            LoggingService::error("Feedback token not configured; feedback not sent");
            FeedbackSubmitResult refused{false, kAuthMessage};
            co_return refused;
        }
        const QString base = deps.base.isEmpty() ? FeedbackEndpoints::base() : trimmedBase(deps.base);
        HttpClient::Request request;
        request.method = "POST";
        request.url = QUrl(base + QStringLiteral("/v1/feedback"));
        request.headers = {{"Authorization", "Bearer " + token.toStdString()}, {"Content-Type", "application/json"}};
        request.body = QByteArray::fromStdString(encode(body));
        // The client's own limits back up the whole-exchange limit below.
        request.headTimeout = std::chrono::milliseconds(requestLimit);
        request.bodyTimeout = std::chrono::milliseconds(requestLimit);
        // One client per submission, so closing it on timeout aborts this request alone. It is
        // shared because the timer's callback needs it as well as this coroutine.
        auto client = std::make_shared<HttpClient>();
        auto pendingSend = client->send(std::move(request));
        auto limited = responseWithin(clock, std::move(pendingSend), requestLimit, client);
        const HttpResponse response = co_await limited;
        FeedbackSubmitResult result = resultForStatus(response.status, kind);
        co_return result;
    } catch (...) {
        // Described inside the handler, while the exception is still the current one. Timeouts,
        // transport errors and anything thrown while preparing the request end here and give the
        // same connection message.
        failure = describeCurrentError();
    }
    LoggingService::error("Error submitting feedback", failure);
    FeedbackSubmitResult failed{false, kConnectionMessage};
    co_return failed;
}

}  // namespace tallyhorn
