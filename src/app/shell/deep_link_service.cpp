/*
 * Turns link texts received through SingleInstance into a join code passed to a callback, or into
 * an import text and list name held in two cells until they are consumed. Once onInit has
 * connected the delivery, receiveLink drops blank or malformed text and handleUri tries the
 * live-game form before the import form, so one link never does both.
 */
#include "app/shell/deep_link_service.h"

#include "app/shell/deep_link_parser.h"
#include "app/shell/single_instance.h"
#include "app/shell/url_scheme_registration.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

#include <fmt/format.h>

namespace tallyhorn {

DeepLinkService::DeepLinkService() = default;

DeepLinkService::~DeepLinkService() { onClose(); }

void DeepLinkService::onInit(UrlSchemeRegistration* registration, SingleInstance* delivery) {
    if (registration) registration->registerAsync().detach();
    if (!delivery) {
        Log::warning("Deep link listener unavailable: no link delivery");
        return;
    }
    linkSubscription_ = connect(delivery, &SingleInstance::linkReceived, this, &DeepLinkService::receiveLink);
}

// May run more than once: the destructor calls it again, and the cleared connection makes the
// repeat do nothing.
void DeepLinkService::onClose() {
    if (linkSubscription_) disconnect(linkSubscription_);
    linkSubscription_ = {};
}

void DeepLinkService::receiveLink(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    // Strict mode makes malformed text invalid, where Qt's tolerant mode would try to repair it.
    const QUrl uri(trimmed, QUrl::StrictMode);
    if (!uri.isValid()) {
        Log::error("Deep link stream error: not a valid link");
        return;
    }
    handleUri(uri);
}

void DeepLinkService::handleUri(const QUrl& uri) {
    Log::info("Deep link received (scheme=" + uri.scheme().toStdString() + ", host=" + uri.host().toStdString() + ")");
    if (const auto code = DeepLinkParser::liveCodeFromUri(uri)) {
        if (joinCodeSink_) joinCodeSink_(*code);
        return;
    }
    if (!DeepLinkParser::isImportUri(uri)) {
        Log::debug("Deep link ignored: not an import link");
        return;
    }
    try {
        // Throws before either cell is written, so a rejected link leaves an earlier staged import
        // in place.
        const QString text = DeepLinkParser::importTextFromUri(uri);
        const auto source = DeepLinkParser::sourceOf(uri);
        Log::info(fmt::format("Import link staged (src={}, {} chars)", source ? source->toStdString() : std::string("unknown"),
                              text.size()));
        // The name must be in place before the text arrives: the home screen takes both when
        // the text changes.
        pendingImportListName.assign(DeepLinkParser::listNameFromUri(uri));
        pendingImportText.assign(text);
    } catch (const FormatError& e) {
        Log::error(std::string("Import link rejected: ") + e.what());
        if (errorNotice_)
            errorNotice_(QStringLiteral("Invalid Import Link"),
                         QStringLiteral("This import link could not be read. Please try again from the source site."));
    }
}

// Copies the value out before clearing the cell, so a second call yields nothing until another
// link is staged. The list name is cleared separately, by its own consume call.
std::optional<QString> DeepLinkService::consumePendingImportText() {
    auto text = pendingImportText.value();
    pendingImportText.set(std::nullopt);
    return text;
}

std::optional<QString> DeepLinkService::consumePendingImportListName() {
    auto name = pendingImportListName.value();
    pendingImportListName.set(std::nullopt);
    return name;
}

}  // namespace tallyhorn
