#pragma once

#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

namespace tallyhorn {

class SettingsScreenState;

// The content of the "Admin Tools" section, offered only to the configured administrator
// account: one button that publishes the edition-wide stratagems of both editions' reference
// data as the server's configuration.
class AdminToolsSection : public QWidget {
    Q_OBJECT
public:
    explicit AdminToolsSection(QWidget* parent = nullptr);

    // The section's content while the signed-in e-mail address is the administrator's, else
    // null (the screen then shows no section).
    static QWidget* build(SettingsScreenState& state, QWidget* parent);

    // Publishes the 10th-edition list, then the 11th-edition one, and reports the outcome at the
    // bottom of the window.
    static Future<void> updateGenericStratagems();
};

}  // namespace tallyhorn
