/*
 * Holds the one shared set of section builders, created on first use.
 */
#include "ui/settings/settings_content.h"

namespace tallyhorn {

SettingsContent& SettingsContent::shared() {
    static SettingsContent content;
    return content;
}

}  // namespace tallyhorn
