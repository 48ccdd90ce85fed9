#pragma once

#include "app/gamedata/http_client.h"
#include "app/util/future.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tallyhorn {

// Why a short force link gave no code.
enum class DruForceLinkFailure { notFound, unreachable };

// A resolved link: the force code or the failure, never both.
struct DruForceLinkRead {
    std::optional<std::string> code;
    std::optional<DruForceLinkFailure> failure;
};

// Pasted text made ready for the code reader: the text to read, or the failure of the link it held.
struct DruForceImportText {
    std::optional<DruForceLinkFailure> failure;
    std::optional<std::string> text;
};

// The Drumvale server's force-link endpoints, called without credentials: making a short link for
// a force code, and resolving one back to its code. It never fails: reads fall back to a failure
// kind, making a link to nothing, and a link to share is at least the web page of the code.
class DruForceLinkApi {
public:
    // Performs one request; the default sends through an HTTP client of the API's own.
    using Send = std::function<Future<HttpResponse>(QByteArray method, QUrl url, HttpHeaders headers,
                                                    std::optional<QByteArray> body, std::chrono::milliseconds timeout)>;

    static constexpr std::chrono::milliseconds keepTimeout{4000};
    static constexpr std::chrono::milliseconds readTimeout{8000};

    // The server's base address (`DruEndpoints::serverBase`: TALLYHORN_DRUMVALE_BASE, else production).
    static QString defaultBase();
    // The staging server: TALLYHORN_DRUMVALE_STAGE_BASE, else its built-in address.
    static QString stagingBase();

    explicit DruForceLinkApi(QString base = defaultBase(), Send send = {});

    const QString& base() const { return state_->base; }
    // The web site that belongs to the server: TALLYHORN_DRUMVALE_SITE when set, else the staging
    // site for the staging server and the production site otherwise.
    QString site() const;

    Future<DruForceImportText> importText(std::string text) const;
    Future<DruForceLinkRead> read(std::string id) const;
    Future<std::optional<std::string>> keep(std::string code) const;
    Future<std::string> linkFor(std::string code) const;

private:
    struct State {
        QString base;
        Send send;
        std::shared_ptr<HttpClient> http;
    };
    std::shared_ptr<State> state_;  // shared with requests in flight
};

}  // namespace tallyhorn
