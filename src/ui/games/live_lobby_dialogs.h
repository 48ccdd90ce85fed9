#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tallyhorn {

class ArmyList;
class GameTrackingController;
class LiveGameService;
class QrCodeImage;

// The host's lobby: opens a lobby, shows its code as text, QR image and link, and closes with
// true once the guest's list has been stored as the opponent; "Cancel" closes it with false.
// Neither Escape nor a click outside closes it.
class HostLobbyDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int expirySeconds = 600;

    HostLobbyDialog(LiveGameService& service, std::shared_ptr<const ArmyList> playerList, QWidget* parent = nullptr);
    ~HostLobbyDialog() override;
    static Future<bool> show(std::shared_ptr<const ArmyList> playerList, LiveGameService& service);

    Future<bool> result() const { return result_.future(); }
    std::optional<std::string> code() const { return code_; }
    bool isOpening() const { return opening_; }
    bool isExpired() const { return expired_; }
    // The body's text now (tests).
    QString bodyText() const;
    QrCodeImage* qrImage() const;

protected:
    void reject() override {}
    void keyPressEvent(QKeyEvent* event) override;

private:
    static Future<void> openLobby(QPointer<HostLobbyDialog> self);
    static Future<void> newCode(QPointer<HostLobbyDialog> self);
    void finish(bool value);
    void onExpiry();
    void startExpiry();
    void stopExpiry();
    void rebuild();

    LiveGameService& service_;
    std::shared_ptr<const ArmyList> list_;
    std::optional<std::string> code_;
    bool opening_ = true;
    bool expired_ = false;
    bool finished_ = false;
    std::uint64_t expiryTimer_ = 0;  // on the live service's clock
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_;
    Promise<bool> result_;
};

// The guest's lobby: what the host is doing and the set-up proposed, with "Confirm" and "Ask
// for a Change" in the confirm step. Closes with true when the host's game was adopted here,
// with false on "Leave" or when the link ends.
class GuestLobbyDialog : public QDialog {
    Q_OBJECT
public:
    GuestLobbyDialog(LiveGameService& service, GameTrackingController& controller, QWidget* parent = nullptr);
    static Future<bool> show(LiveGameService& service, GameTrackingController& controller);

    Future<bool> result() const { return result_.future(); }
    QString statusText() const;
    // The label and value rows shown, "label: value" each.
    QStringList setupRows() const;
    // Presses a button by its text; false when it is not shown.
    bool press(const QString& button);

protected:
    void reject() override {}
    void keyPressEvent(QKeyEvent* event) override;

private:
    void check();
    void respond(bool accept);
    void finish(bool value);
    void rebuild();

    LiveGameService& service_;
    GameTrackingController& controller_;
    std::optional<bool> answer_;
    bool closed_ = false;
    QLabel* title_;
    QLabel* status_;
    QWidget* rows_;
    QWidget* buttons_;
    Promise<bool> result_;
};

}  // namespace tallyhorn
