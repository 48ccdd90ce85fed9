#pragma once

#include "app/drumvale/account/dru_link_status.h"
#include "core/roster/army_list_metadata.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace tallyhorn {

class GameDataService;
class ListStore;
class DruAccountService;
class LinkOpener;

// The card through which the user links, watches and ends the Drumvale account link: the three
// link states with their texts and buttons, the pending code with a copy button and the way to
// the approval page, and the service's message line. It holds no state of its own and rebuilds
// whenever the service's status, busy flag or message, or the controller's installed game
// systems or saved lists change.
class DruAccountSection : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Shown even when nothing about Drumvale concerns the user (the settings screen).
        bool always = true;
        LinkOpener* opener = nullptr;  // else the desktop's browser
    };

    // The installed systems and the saved lists, which say whether the section concerns the user;
    // without them it reads as none of either.
    struct Services {
        GameDataService* gameData = nullptr;
        ListStore* store = nullptr;
        static Services registered();
        explicit operator bool() const { return gameData && store; }
    };

    DruAccountSection(DruAccountService& service, Services services, Options options, QWidget* parent = nullptr);

    // Whether a host that does not always show the section shows it: a Drumvale game system is
    // installed, a saved list is a Drumvale one, or a link or pending attempt exists.
    static bool concernsUser(const DruLinkStatus& status, const QStringList& installedSystems,
                             const std::vector<ArmyListMetadata>& lists);
    static bool isDru(const std::string& gameSystemId);

    // Redraws from the observed values.
    void rebuild();

private:
    QWidget* unlinked(QWidget* parent);
    QWidget* linking(const DruLinking& pending, QWidget* parent);
    QWidget* linked(const DruLinked& link, QWidget* parent);
    void open(const QString& address);
    void confirmDisconnect();

    DruAccountService* service_;  // both live as long as the process
    Services services_;
    Options options_;
    QVBoxLayout* layout_;
    QPointer<QWidget> body_;
};

}  // namespace tallyhorn
