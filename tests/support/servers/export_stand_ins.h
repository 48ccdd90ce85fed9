#pragma once

#include "support/servers/loopback_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::test {

// The maker's API server's routes of the web share that the mirror stand-in hands on:
// "GET /health" (200 with {"status":"ok"}, or the chosen status, or no answer at all).
struct MirrorExportRoutes {
    int healthStatus = 200;
    bool hangHealth = false;
    int healthRequests = 0;
    std::string lastUserAgent;

    std::optional<StandInResponse> handle(const StandInRequest& request);
};

// Auspex Array's share endpoint on 127.0.0.1: "POST /api/share-roster" takes {"attacker":
// {filename, contents, encoding "utf8"}, "defender"?} and answers 201 {"url": "<base>/s/<n>"}.
// A malformed request gets 400 {"error": ...}, another method 405. The chosen answer replaces
// that: "busy" (500 {"error":"busy"}), "empty" (500, no body), "noUrl" (200 {"url":""}),
// "plainHttpLink" (201 with an http link to an outside host), "hang" (no answer).
class AuspexArrayStandIn {
public:
    AuspexArrayStandIn();
    // Points TALLYHORN_AUSPEX_BASE at this server.
    void installEnvironment() const;
    QString baseUrl() const { return server_.baseUrl(); }
    LoopbackServer& server() { return server_; }

    std::string mode;  // empty: answer normally
    std::vector<QByteArray> accepted;  // the bodies of the accepted shares, in order

private:
    StandInResponse handle(const StandInRequest& request);
    LoopbackServer server_;
};

// YellowScribe's upload endpoint on 127.0.0.1: "POST /makeArmyAndReturnCode?filename=<x>.rosz"
// with "Content-Type: application/octet-stream" and a zip of exactly one ".ros" entry answers
// 200 {"code": "<code>"}. A request without the filename, of another content type or with a
// body that is no such zip gets a 200 whose "err" says why (the service reports refusals so);
// "failStatus" answers that status with a plain-text body, and "hang" never answers.
class YellowScribeStandIn {
public:
    YellowScribeStandIn();
    // Points TALLYHORN_YELLOWSCRIBE_BASE at this server.
    void installEnvironment() const;
    QString baseUrl() const { return server_.baseUrl(); }
    LoopbackServer& server() { return server_; }

    std::string code = "TS-1234";
    std::optional<std::string> err;  // a 200 answer carrying this "err" (and the code)
    int failStatus = 0;              // 0: none
    bool hang = false;

    // What the last accepted upload held.
    struct Upload {
        QString filename;             // the query value, decoded
        std::vector<std::string> entryNames;  // UTF-8
        std::string content;          // the entry's text
    };
    std::vector<Upload> uploads;

    // The entries of a zip archive (stored or deflated), name and content; nothing when the
    // bytes are no zip.
    static std::optional<std::vector<std::pair<std::string, std::string>>> unzip(const QByteArray& bytes);

private:
    StandInResponse handle(const StandInRequest& request);
    LoopbackServer server_;
};

}  // namespace tallyhorn::test
