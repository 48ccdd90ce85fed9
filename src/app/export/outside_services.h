#pragma once

#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace tallyhorn {

class HttpClient;
enum class OutsideViewer;

// Where the outside services of the export live. Each base address ("https://host", no
// trailing "/") is a setting that an environment variable overrides: TALLYHORN_AUSPEX_BASE,
// TALLYHORN_YELLOWSCRIBE_BASE, TALLYHORN_VIEWER_<KEY>_BASE for each viewer (GAME_DATACARDS,
// ADEPTUS_MINIMUS, DAIMON, FIND_MY_LIST, WAR40K, ARMY_ASSIST) and TALLYHORN_API_BASE for the
// maker's server (its "/health" probe).
class OutsideServices {
public:
    static QString auspexArrayBase();
    static QString yellowScribeBase();
    static QString viewerBase(OutsideViewer viewer);
    static QString apiBase();

    // A link as the log may show it: its scheme and host and its length, never the path or
    // query that carry share ids and payloads.
    static std::string describeLink(std::string_view link);
    // A share id or join code as the log may show it: its length only.
    static std::string describeId(std::string_view id);
    // Whether a link that a server handed us may be opened or fetched: https, or plain http to
    // a loopback address (the tests' stand-ins).
    static bool isSafeLink(const QUrl& url);
};

// A refused or failed upload, with the text shown to the user.
class UploadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The two uploads of the export and the share service probe, over one HTTP client. Both
// uploads are limited to 30 seconds and then fail with "... timed out".
class OutsideUploads {
public:
    static constexpr std::chrono::seconds uploadLimit{30};
    static constexpr std::chrono::seconds probeLimit{5};

    OutsideUploads();
    ~OutsideUploads();

    // POST "/api/share-roster" of Auspex Array: the share link, which must be https (loopback
    // http in tests). Fails with the server's "error", "HTTP " + status, "Missing share URL from
    // Auspex Array." or "Auspex Array share timed out".
    Future<std::string> createAuspexArrayShareUrl(std::string requestJson);
    // POST "/makeArmyAndReturnCode?filename=<name>.rosz" of YellowScribe with the zip bytes: the
    // code. Fails with "Failed to upload roster: " + body, the service's "err", or
    // "YellowScribe upload timed out".
    Future<std::string> uploadYellowScribe(std::string sanitizedName, QByteArray zipBytes);
    // GET "/health" of the maker's server with the program's User-Agent; fails with "Share
    // service endpoint not reachable" on any status but 200, a failure or 5 seconds.
    Future<void> probeShareService();

private:
    std::unique_ptr<HttpClient> http_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
