/*
 * Answers the overlay's HTTP requests from the settings and list state it holds. startServer hands
 * OverlayHttpServer two callbacks into this object, one that judges a Host header and one,
 * handle(), that answers a request through answer(). Settings are read from the preference store
 * once at onInit and written back by updateSettings, while the state is asked for anew at each
 * state request.
 */
#include "app/overlay/overlay_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <exception>
#include <nlohmann/json.hpp>

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/overlay/overlay_http_server.h"
#include "app/overlay/overlay_pages.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// Methods other than OPTIONS are answered as a GET, which changes nothing here.
QByteArray methodName(const QByteArray& method) { return method == "OPTIONS" ? QByteArrayLiteral("OPTIONS") : QByteArrayLiteral("GET"); }

void noCache(OverlayService::Reply& reply) {
    reply.headers.emplace_back("Cache-Control", "no-cache, no-store, must-revalidate");
    reply.headers.emplace_back("Pragma", "no-cache");
    reply.headers.emplace_back("Expires", "0");
}

}  // namespace

OverlayService::OverlayService() = default;

OverlayService::~OverlayService() {
    // The registry's end of life stops the server.
    if (running_) stopServer().detach();
}

OverlayService& OverlayService::registered() {
    if (auto* found = ServiceRegistry::shared().find<OverlayService>()) return *found;
    auto& service = ServiceRegistry::shared().put<OverlayService>(std::make_shared<OverlayService>());
    service.onInit();
    return service;
}

void OverlayService::onInit() {
    Log::info("OverlayService initialized");
    loadSettings();
}

void OverlayService::loadSettings() {
    try {
        const Json stored = PreferenceStore::to().get(Prefs::overlaySettings.record());
        // An empty record or one that is not an object leaves the settings as they are. The stored
        // value goes through text because fromJson is given a nlohmann::json.
        if (stored.is_object() && !stored.empty()) settings_ = OverlaySettings::fromJson(nlohmann::json::parse(stored.dump()));
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading overlay settings: ") + e.what());
        settings_ = OverlaySettings{};
    }
}

Future<bool> OverlayService::startServer(int port) {
    if (running_) {
        Log::warning("Overlay server already running");
        return Future<bool>::ready(true);
    }
    // Set before listening, since isOwnHost and serverUrl build on it from the first request on.
    // It keeps the new number even if listening fails.
    port_ = port;
    try {
        auto server = std::make_unique<OverlayHttpServer>(
            [this](const OverlayHttpServer::Request& request) { return handle(request); },
            [this](const QByteArray& host) { return isOwnHost(host); });
        // Loopback only: the pages are for streaming software on this computer.
        const bool bound = port > 0 && port < 65536 && server->listen(static_cast<quint16>(port));
        if (!bound) throw std::runtime_error("could not listen on 127.0.0.1:" + std::to_string(port));
        // The member takes a server that is already listening; one that failed is deleted with the
        // local pointer as the exception leaves the block.
        server_ = std::move(server);
        running_ = true;
        // A new value at each start, put into the pages, while the logo itself may stay in a
        // browser's cache for an hour.
        logoVersion_ = std::to_string(QDateTime::currentMSecsSinceEpoch());
        Log::info("Overlay server started on " + serverUrl());
        return Future<bool>::ready(true);
    } catch (const std::exception& e) {
        Log::error(std::string("Failed to start overlay server: ") + e.what());
        running_ = false;
        return Future<bool>::ready(false);
    }
}

Future<void> OverlayService::stopServer() {
    if (!running_) return Future<void>::ready();
    try {
        // Deleting the server closes its listener and every open connection.
        server_.reset();
        running_ = false;
        logoVersion_.clear();
        Log::info("Overlay server stopped");
    } catch (const std::exception& e) {
        Log::error(std::string("Error stopping overlay server: ") + e.what());
    }
    return Future<void>::ready();
}

Future<void> OverlayService::updateSettings(OverlaySettings settings) {
    // Takes effect before the store is awaited, so requests answered meanwhile use the new look,
    // and it stays in effect if storing fails.
    settings_ = std::move(settings);
    std::exception_ptr failure;
    try {
        auto pendingSet = PreferenceStore::to().set(Prefs::overlaySettings.record(), settings_.toJson());
        co_await lifetime_.guard(pendingSet);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            Log::error(std::string("Error saving overlay settings: ") + e.what());
        } catch (...) {
            Log::error("Error saving overlay settings: unknown error");
        }
    }
}

OverlayState OverlayService::stateForRequest() const {
    if (stateProvider_) {
        try {
            return stateProvider_();
        } catch (const std::exception& e) {
            // A provider that throws is passed over: the request gets the pushed state, or an
            // empty one if nothing was pushed.
            Log::error(std::string("Error getting overlay state: ") + e.what());
            Log::error("Stack trace: (not available)");
        }
    }
    if (currentState_) return *currentState_;
    return OverlayState{};
}

OverlayService::Reply OverlayService::answer(const QByteArray& method, const QString& path, const QString& query,
                                             const QByteArray& host, const QByteArray& origin) const {
    Reply reply;
    const QByteArray portText = QByteArray::number(port_);
    const QByteArray localhost = "localhost:" + portText;
    const QByteArray loopback = "127.0.0.1:" + portText;
    // A request under a foreign host name ends here with 403 and no headers or body, before any
    // state is read.
    if (!isOwnHost(host)) {
        reply.status = 403;
        return reply;
    }
    // Only the overlay's own pages (loaded under either name) may read the answers.
    if (origin == "http://" + localhost || origin == "http://" + loopback) {
        reply.headers.emplace_back("Access-Control-Allow-Origin", origin);
        reply.headers.emplace_back("Vary", "Origin");
    }
    reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, OPTIONS");
    reply.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    // A browser's preflight question needs just the headers above, so it ends with status 200 and
    // an empty body.
    if (method == "OPTIONS") return reply;

    auto html = [&reply](const std::string& page) {
        reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
        noCache(reply);
        reply.body = QByteArray::fromStdString(page);
    };
    if (path == QLatin1String("/api/state")) {
        reply.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        noCache(reply);
        reply.body = QByteArray::fromStdString(stateForRequest().toJsonText());
    } else if (path == QLatin1String("/api/settings")) {
        reply.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        noCache(reply);
        reply.body = QByteArray::fromStdString(settings_.toJsonText());
    } else if (path == QLatin1String("/overlay.html")) {
        html(OverlayPages::combinedPage(settings_, port_, logoVersion_));
    } else if (path.startsWith(QLatin1String("/overlay-")) && path.endsWith(QLatin1String(".html"))) {
        QString section = path;
        // "/overlay-units.html?side=opponent" gives section "units" and side "opponent". Without a
        // side the player's is shown. Both come from the request as decoded text, and sectionPage
        // escapes them.
        section.remove(QStringLiteral("/overlay-")).remove(QStringLiteral(".html"));
        QString side = QStringLiteral("player");
        const QUrlQuery params(query);
        if (params.hasQueryItem(QStringLiteral("side"))) side = params.queryItemValue(QStringLiteral("side"), QUrl::FullyDecoded);
        html(OverlayPages::sectionPage(settings_, port_, logoVersion_, section.toStdString(), side.toStdString()));
    } else if (path == QLatin1String("/logo.png") || path == QLatin1String("/logo-overlay.png")) {
        QFile logo(QStringLiteral(":/overlay/tallyhorn_logo_overlay.png"));
        if (!logo.open(QIODevice::ReadOnly)) {
            Log::error("Error serving logo image: " + logo.errorString().toStdString());
            reply.status = 404;
            return reply;
        }
        reply.headers.emplace_back("Content-Type", "image/png");
        reply.headers.emplace_back("Cache-Control", "public, max-age=3600");
        reply.body = logo.readAll();
    } else {
        reply.status = 404;
    }
    return reply;
}

bool OverlayService::isOwnHost(const QByteArray& host) const {
    // A page of another site that renamed itself to 127.0.0.1 (DNS rebinding) still sends its
    // own name as the host: it gets nothing.
    const QByteArray portText = QByteArray::number(port_);
    // Host names ignore letter case, so "LOCALHOST:8080" matches on port 8080. The port must be
    // there: a bare "localhost" does not match.
    const QByteArray hostName = host.toLower();
    return hostName == "localhost:" + portText || hostName == "127.0.0.1:" + portText;
}

OverlayHttpServer::Response OverlayService::handle(const OverlayHttpServer::Request& request) const {
    Reply reply;
    try {
        reply = answer(methodName(request.method), request.path, request.query, request.host, request.origin);
    } catch (const std::exception& e) {
        Log::error(std::string("Error handling overlay request: ") + e.what());
        // An exception must not leave the handler, so it becomes a plain 500 without headers or
        // body.
        reply = Reply{500, {}, {}};
    }
    return OverlayHttpServer::Response{reply.status, std::move(reply.headers), std::move(reply.body)};
}

}  // namespace tallyhorn
