#pragma once

#include "support/servers/loopback_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn::test {

// The reference routes of the maker's API stand-in. "/api/reference/vuvi40v" answers the
// pointer to the 11th-edition dump, served at "/reference-files/dump.json"; "/api/reference/layouts"
// answers the layout listing whose manifest and images are served under "/reference-files/".
// Chosen answers fail: a status per file name, for a number of requests or for good.
struct ReferenceRoutes {
    // The dump. Unpublished: the pointer answers 404.
    bool dumpPublished = false;
    std::optional<std::string> etag;    // sent as given (quotes and all)
    QByteArray dump;
    int dumpStatus = 200;
    std::optional<QByteArray> rawPointer;  // replaces the pointer body when set

    // The layouts. Without a version the listing has none (not published).
    std::optional<nlohmann::json> layoutsVersion;
    QByteArray manifest;
    bool listManifest = true;
    std::vector<std::pair<QString, QByteArray>> images;   // listed in this order
    std::vector<QString> extraListedNames;                // listed with an address, never served
    // A file name answers this status the next `count` times (-1: always).
    std::map<QString, std::pair<int, int>> failing;

    // Answers the request when it is one of these routes.
    std::optional<StandInResponse> handle(const StandInRequest& request, const QString& baseUrl);
};

}  // namespace tallyhorn::test
