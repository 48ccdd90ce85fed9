#pragma once

#include <QtWidgets/QLabel>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

#include <functional>
#include <optional>
#include <string>

namespace tallyhorn {

class MessageDialog;

// The user-facing side of list freezing (the rules are ListFreezeService's): the badge text of
// a frozen list, the confirmation dialog that toggles the state, and the badge label of list
// tiles and the roster panel.
class ListFreezeDialog {
public:
    // Stores the new state of a list; the freeze logic installs it (the default loads, stamps
    // and saves the list through the application controller).
    using FreezeHandler = std::function<Future<void>(std::string listId, bool frozen)>;
    static void setFreezeHandler(FreezeHandler handler);
    static FreezeHandler freezeHandler();

    // "Frozen <weekday, month day>" of a stamp, or "Frozen" when it is absent or unreadable.
    static QString label(const std::optional<std::string>& frozenAt);
    // The dialog's body for a list.
    static QString bodyText(bool isFrozen, const QString& listName);
    // Shows the dialog; the confirm button stores the toggled state, then calls `onChanged`.
    static MessageDialog* confirmToggle(bool isFrozen, const std::string& listId, const QString& listName,
                                        std::function<void()> onChanged = {});
};

// The badge of a frozen list ("Frozen Mon, Mar 3"); hidden for a list that is not frozen.
class FrozenBadge : public QLabel {
    Q_OBJECT
public:
    explicit FrozenBadge(const std::optional<std::string>& frozenAt, QWidget* parent = nullptr);
    void setFrozenAt(const std::optional<std::string>& frozenAt);
};

}  // namespace tallyhorn
