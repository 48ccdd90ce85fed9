#pragma once

#include "support/servers/loopback_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tallyhorn::test {

// The maker's feedback service on 127.0.0.1: "POST /v1/feedback" with "Authorization: Bearer
// <token>" and a JSON object holding at least "body" (non-empty), "kind" ("bug", "feature" or
// "freeform") and "client_metadata" (an object) answers 201 {"id": <n>}. A wrong or missing
// token gets 401, a body that is not such an object 422, one over `maxBodyBytes` 413; another
// path 404. `status` forces an answer, `hang` never answers.
class FeedbackStandIn {
public:
    // The 40-character token the stand-in accepts.
    static constexpr const char* acceptedToken = "th-feedback-stand-in-token-0123456789abc";

    FeedbackStandIn();
    // Points TALLYHORN_FEEDBACK_BASE at this server and sets FEEDBACK_TOKEN; the destructor
    // puts both back.
    void installEnvironment();
    ~FeedbackStandIn();
    QString baseUrl() const { return server_.baseUrl(); }
    LoopbackServer& server() { return server_; }

    std::optional<int> status;  // answer every request with this status
    bool hang = false;
    qsizetype maxBodyBytes = 64 * 1024;
    // The bodies of the accepted submissions, in order.
    std::vector<QByteArray> accepted;

private:
    StandInResponse handle(const StandInRequest& request);
    LoopbackServer server_;
    bool installed_ = false;
    QByteArray savedBase_;
    QByteArray savedToken_;
    bool hadBase_ = false;
    bool hadToken_ = false;
};

}  // namespace tallyhorn::test
