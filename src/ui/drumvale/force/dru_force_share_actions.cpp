/*
 * A list is turned into its force code, which goes to the clipboard directly or to the platform's
 * share function as a link. Both ways stop quietly when the list gives no code.
 */
#include "ui/drumvale/force/dru_force_share_actions.h"

#include "app/drumvale/force/force_code_actions.h"
#include "app/drumvale/force/force_link_api.h"
#include "app/base/service_registry.h"
#include "core/roster/army_list.h"
#include "core/util/log.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/platform_service.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace tallyhorn {

void DruForceShareActions::copyCode(const ArmyList& list) {
    const std::optional<std::string> code = DruForceCodeActions::codeFor(list);
    // Without a code the clipboard keeps its content and no snackbar appears.
    if (!code) return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(*code));
    AppSnackbar::show(QStringLiteral("Force Code Copied"), QStringLiteral("Paste it into Import in Drumvale, or send it to a friend."));
}

// The shared pointers are taken by value, so the coroutine holds the list and the link API while
// it waits.
Future<void> DruForceShareActions::shareLink(std::shared_ptr<const ArmyList> list, std::shared_ptr<DruForceLinkApi> links,
                                             PlatformService* platform) {
    if (!list) co_return;
    const std::optional<std::string> code = DruForceCodeActions::codeFor(*list);
    if (!code) co_return;
    if (!links) links = std::make_shared<DruForceLinkApi>();
    Future<std::string> making = links->linkFor(*code);
    const std::string link = co_await making;
    // Looked up only after the wait, and only when the caller passed no platform.
    if (!platform) platform = ServiceRegistry::shared().find<PlatformService>();
    if (!platform) {
        Log::warning("Force link not shared: no platform service");
        co_return;
    }
    platform->shareText(QString::fromStdString(link));
}

}  // namespace tallyhorn
