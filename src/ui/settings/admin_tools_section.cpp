/*
 * Builds a one-button section for the administrator and runs the publishing behind that button.
 * The address check happens once, in build; after that a click starts updateGenericStratagems, a
 * static coroutine that uses no member of the section. It therefore keeps working when the
 * settings screen closes before the publishing ends. Success and failure both end in a message at
 * the bottom of the window, and a failure is also logged.
 */
#include "ui/settings/admin_tools_section.h"

#include "app/account/firebase_rest_service.h"
#include "app/reference/generic_stratagems_publisher.h"
#include "app/settings/administrator_account.h"
#include "app/base/service_registry.h"
#include "app/util/error_text.h"
#include "core/util/log.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/base/app_snackbar.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

AdminToolsSection::AdminToolsSection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("adminToolsSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(QStringLiteral("Update Generic Stratagems"), this);
    button->setObjectName(QStringLiteral("updateGenericStratagemsButton"));
    button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    // A slot cannot await, so the future is detached and the click returns at once.
    connect(button, &QPushButton::clicked, this, [] { updateGenericStratagems().detach(); });
}

QWidget* AdminToolsSection::build(SettingsScreenState& state, QWidget* parent) {
    // The address is read at build time only; a later change of account shows here when the
    // section is built again.
    if (!AdministratorAccount::matches(state.email.value())) return nullptr;
    return new AdminToolsSection(parent);
}

Future<void> AdminToolsSection::updateGenericStratagems() {
    // Nobody awaits the detached future, so every exception has to end here, including one thrown
    // before the first suspension. Otherwise the user would see no outcome.
    try {
        FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
        Future<void> published = GenericStratagemsPublisher::publish(identity, GenericStratagemsPublisher::defaultSources());
        co_await published;
        AppSnackbar::show(QStringLiteral("Success"), QStringLiteral("Generic stratagems updated (10e + 11e)"));
    } catch (...) {
        const std::string error = describeCurrentError();
        Log::error("Error updating generic stratagems: " + error);
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to update generic stratagems: ") + QString::fromStdString(error));
    }
}

}  // namespace tallyhorn
