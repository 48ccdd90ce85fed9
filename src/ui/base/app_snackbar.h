#pragma once

#include <QtCore/QString>

#include <chrono>

namespace tallyhorn {

// The program's short messages at the bottom of the window. Both do nothing when there is no
// root to show them in (before it is shown, during shutdown) and never throw.
class AppSnackbar {
public:
    static void show(const QString& title, const QString& message,
                     std::chrono::milliseconds duration = std::chrono::seconds(4));
    static void error(const QString& title, const QString& message,
                      std::chrono::milliseconds duration = std::chrono::seconds(4));
    // The plain message of the routing layer (no palette styling of its own beyond the basics).
    static void plain(const QString& title, const QString& message,
                      std::chrono::milliseconds duration = std::chrono::seconds(3));
    // A message is shown or waiting.
    static bool isActive();
    static void dismissAll();
};

}  // namespace tallyhorn
