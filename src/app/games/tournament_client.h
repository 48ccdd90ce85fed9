#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/json.h"

#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

namespace tallyhorn {

class ArmyList;

// One of the user's lists as submitted to a tournament of the tournament platform.
struct TournamentSubmission {
    // The fields the home screen shows first, in the order its tiles were written against.
    int id = 0;
    QString shareId{};                     // the server's shared copy
    QString tournamentName{};
    bool isLocked = false;               // false when the server gives none
    QString listName{};
    std::optional<QString> catalogue{};
    std::optional<QString> detachment{};
    int points = 0;
    std::optional<QString> sourceListId{};  // the local list that was submitted
    QString tournamentId{};
    std::optional<QString> tournamentStart{};  // the server's texts, not parsed
    std::optional<QString> tournamentEnd{};
    std::optional<QString> lockedAt{};
    std::optional<int> resultRank{};
    std::optional<int> resultWins{};
    std::optional<int> resultLosses{};
    std::optional<int> resultDraws{};
    std::optional<QString> resultReceivedAt{};
    QString createdAt{};

    bool operator==(const TournamentSubmission&) const = default;

    // Throws when a text or flag key holds another type or the value is not an object.
    static TournamentSubmission fromJson(const Json& json);
    // All nineteen keys, nothing written as null.
    Json toJson() const;
};

// What the home screen needs of the tournament platform's client. This base class is the
// do-nothing client: the platform stays hidden, there are no submissions and no shared copies.
// A real client derives from it and is registered under this type in the service registry.
class TournamentClient {
public:
    virtual ~TournamentClient() = default;

    // The platform's remote visibility flag; the section is shown only while it is on.
    RxValueCell<bool> platformVisible{false};
    // The user's submissions, in the server's order.
    RxValueCell<std::vector<TournamentSubmission>> submissions;

    // Refreshes `submissions`; does nothing while the platform is hidden.
    virtual Future<void> fetchMySubmissions() { return Future<void>::ready(); }
    // The server's shared copy of a list, or null when there is none.
    virtual Future<std::shared_ptr<ArmyList>> loadSharedList(QString /*shareId*/) {
        return Future<std::shared_ptr<ArmyList>>::ready(nullptr);
    }
};

}  // namespace tallyhorn
