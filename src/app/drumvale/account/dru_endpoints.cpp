/*
 * Resolves the two base addresses anew on each call: each comes from its own environment variable
 * through one shared helper, or from the built-in default when that is unset or refused.
 */
#include "app/drumvale/account/dru_endpoints.h"

#include "app/gamedata/game_data_endpoints.h"
#include "core/util/log.h"

#include <QtCore/QUrl>
#include <QtCore/QtGlobal>

namespace tallyhorn {
namespace {

std::string setting(const char* variable, const char* fallback) {
    QString value = qEnvironmentVariable(variable).trimmed();
    while (value.endsWith('/')) value.chop(1);
    if (value.isEmpty()) return fallback;
    const QUrl url(value);
    // Trailing slashes are off by now, so a lone "/" does no harm, while a path such as "/v1"
    // brings the default back.
    if (!GameDataEndpoints::isAllowedUrl(url) || !url.path().isEmpty() || url.hasQuery()) {
        Log::warning(std::string("[DruAccount] ") + variable + " is not a secure base address; using the default");
        return fallback;
    }
    return value.toStdString();
}

}  // namespace

std::string DruEndpoints::serverBase() { return setting("TALLYHORN_DRUMVALE_BASE", defaultServerBase); }

std::string DruEndpoints::webSite() { return setting("TALLYHORN_DRUMVALE_SITE", defaultWebSite); }

}  // namespace tallyhorn
