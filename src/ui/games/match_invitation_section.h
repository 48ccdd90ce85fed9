#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/games/match_history_api_service.h"

#include <vector>

class QVBoxLayout;

namespace tallyhorn {

class MatchHistoryService;

// The invitations that opponents sent, above the match history: "Pending from opponents", then
// one tile per invitation with "Accept" and a dismiss button, at most 260 high and scrolling
// inside itself beyond that.
class MatchInvitationSection : public QWidget {
    Q_OBJECT
public:
    // `screen`: the history screen; answers that arrive after it has gone show nothing.
    MatchInvitationSection(MatchHistoryService* service, const std::vector<MatchInvite>& invites, QWidget* screen,
                           QWidget* parent = nullptr);

    static constexpr int maxListHeight = 260;

    // "From <name>", or "From Another player" without a name.
    static QString senderLine(const MatchInvite& invite);

private:
    QWidget* tile(const MatchInvite& invite, int index);
    void accept(const MatchInvite& invite);
    void dismiss(const MatchInvite& invite);

    MatchHistoryService* service_;
    QPointer<QWidget> screen_;
};

}  // namespace tallyhorn
