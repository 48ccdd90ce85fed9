#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <memory>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "ui/games/game_services.h"

class QLabel;

namespace tallyhorn {

class ArmyList;
class LiveGameService;

// Starting, joining and watching a live game from the user's side.
class LiveGameFlows {
public:
    // The chooser between showing a code and entering one; true when a game started or was joined.
    static Future<bool> showLiveGameStart(std::shared_ptr<const ArmyList> list, GameServices services = GameServices::registered());
    // Hosts a lobby and, once the guest's list is stored, runs the game start flow.
    static Future<bool> hostLiveGame(std::shared_ptr<const ArmyList> list, GameServices services = GameServices::registered());
    // Asks for a code (typed or a pasted link) and joins with it.
    static Future<bool> showJoinLiveGameDialog(std::shared_ptr<const ArmyList> list, GameServices services = GameServices::registered());
    // Joins with a code; `list` null: the player picks one. True when the game began here.
    static Future<bool> joinLiveGame(QString code, std::shared_ptr<const ArmyList> list, bool confirm = false,
                                     GameServices services = GameServices::registered());
    // The join code inside a live-game link, else the text unchanged.
    static QString liveCodeFromScan(const QString& text);
    // The state of the live link, with "Stop sharing" or "Leave live game".
    static Future<void> showLiveGameSheet();
    // No link and no game in progress; otherwise says so and answers false.
    static bool canStartLiveGame(const GameServices& services = GameServices::registered());
    // The join result's snackbar title and message (empty for a join).
    static std::pair<QString, QString> joinResultText(int result);
};

// The live link's state above the tracking panel: empty without a link, a tap opens the sheet.
class LiveGameBanner : public QWidget {
    Q_OBJECT
public:
    explicit LiveGameBanner(QWidget* parent = nullptr);
    QString text() const;
    bool isLive() const { return live_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QString iconStyle() const;
    QLabel* icon_;
    QLabel* label_;
    bool live_ = false;
};

}  // namespace tallyhorn
