/*
 * Checks feedback submissions as a service would and keeps the bodies it accepts, in order.
 * Installing the environment saves two variables once and overwrites them, and the destructor
 * restores each on its own, since one may have been set and the other not.
 */
#include "support/servers/feedback_stand_in.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QtGlobal>

namespace tallyhorn::test {

FeedbackStandIn::FeedbackStandIn() : server_([this](const StandInRequest& request) { return handle(request); }) {}

FeedbackStandIn::~FeedbackStandIn() {
    if (!installed_) return;
    if (hadBase_) qputenv("TALLYHORN_FEEDBACK_BASE", savedBase_);
    else qunsetenv("TALLYHORN_FEEDBACK_BASE");
    if (hadToken_) qputenv("FEEDBACK_TOKEN", savedToken_);
    else qunsetenv("FEEDBACK_TOKEN");
}

void FeedbackStandIn::installEnvironment() {
    if (!installed_) {
        hadBase_ = qEnvironmentVariableIsSet("TALLYHORN_FEEDBACK_BASE");
        savedBase_ = qgetenv("TALLYHORN_FEEDBACK_BASE");
        hadToken_ = qEnvironmentVariableIsSet("FEEDBACK_TOKEN");
        savedToken_ = qgetenv("FEEDBACK_TOKEN");
        installed_ = true;
    }
    qputenv("TALLYHORN_FEEDBACK_BASE", server_.baseUrl().toUtf8());
    qputenv("FEEDBACK_TOKEN", acceptedToken);
}

StandInResponse FeedbackStandIn::handle(const StandInRequest& request) {
    // Comes before the path check, so requests to unknown paths hang as well.
    if (hang) return StandInResponse::hanging();
    if (request.method != "POST" || request.path != QStringLiteral("/v1/feedback"))
        return StandInResponse::text(404, R"({"error":"not found"})");
    // A forced status applies only to a POST on the feedback path; other requests have already got
    // their 404.
    if (status) return StandInResponse::text(*status, R"({"error":"forced"})");
    if (request.header("authorization") != std::string("Bearer ") + acceptedToken)
        return StandInResponse::text(401, R"({"error":"unauthorized"})");
    // A body of exactly maxBodyBytes still passes.
    if (request.body.size() > maxBodyBytes) return StandInResponse::text(413, R"({"error":"too large"})");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    const QJsonObject object = document.object();
    const QString kind = object.value(QStringLiteral("kind")).toString();
    // Failed parsing leaves an empty object, so the lookups are harmless. toString gives an empty
    // string for values of another type, which means a numeric "body" is refused like a missing
    // one.
    const bool valid = error.error == QJsonParseError::NoError && document.isObject() &&
                       request.header("content-type").rfind("application/json", 0) == 0 &&
                       !object.value(QStringLiteral("body")).toString().isEmpty() &&
                       (kind == QStringLiteral("bug") || kind == QStringLiteral("feature") || kind == QStringLiteral("freeform")) &&
                       object.value(QStringLiteral("client_metadata")).isObject();
    if (!valid) return StandInResponse::text(422, R"({"error":"invalid"})");
    accepted.push_back(request.body);
    // The id is the count after storing, so the first submission gets 1.
    return StandInResponse::text(201, QByteArray(R"({"id":)") + QByteArray::number(static_cast<qsizetype>(accepted.size())) + "}");
}

}  // namespace tallyhorn::test
