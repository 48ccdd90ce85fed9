#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tallyhorn {

class ArmyList;
class OpponentListStore;
class ReferenceDataProvider;

// Whom the player plays: an opponent list (from a share code, pasted text or one of the
// player's own lists), a faction with detachments and disposition, or a live game in which the
// opponent's device sends its list. What is chosen is stored in the opponent store, and only
// when the choice succeeded.
class SetOpponentDialog : public QDialog {
    Q_OBJECT
public:
    enum Way { shareCode = 0, faction = 1, text = 3, ownList = 4, live = 5 };

    // Before a game: use the stored opponent, set a new one or play live; true to go on.
    static Future<bool> confirm(OpponentListStore& store, std::shared_ptr<const ArmyList> playerList);
    // The dialog; true when an opponent was stored, or the live flow's result.
    static Future<bool> show(OpponentListStore& store, std::shared_ptr<const ArmyList> playerList = nullptr);
    // The text describing the stored opponent.
    static QString describe(const OpponentListStore& store);
    // Whether the live way is offered for this list.
    static bool livePlayAllowed(const ArmyList* playerList);
    // The reference of the faction way (tests install their own).
    static void setProviderForTests(std::shared_ptr<ReferenceDataProvider> provider);

    SetOpponentDialog(OpponentListStore& store, std::shared_ptr<const ArmyList> playerList, QWidget* parent = nullptr);

    // ---- What the controls do (tests drive them too) -------------------------------------
    std::vector<int> offeredWays() const { return ways_; }
    int way() const { return way_; }
    void setWay(int way);
    bool isBusy() const { return busy_; }
    QString actionLabel() const;
    void pressAction();
    void pressCancel();
    QLineEdit* shareField() const { return shareField_; }
    QPlainTextEdit* textField() const { return textField_; }
    QStringList factions() const;
    void chooseFaction(const QString& faction);
    // The detachment rows' titles, as shown.
    QStringList detachmentTitles() const;
    void setTicked(const QString& detachment, bool ticked);
    void chooseDisposition(const QString& detachment, const QString& label);
    std::optional<std::string> disposition() const { return disposition_; }
    Future<void> pickOwnList();
    Future<bool> result() const { return result_.future(); }
    std::optional<QString> liveChoice() const { return liveChoice_; }

protected:
    void reject() override;

private:
    static Future<void> loadFactions(QPointer<SetOpponentDialog> self);
    static Future<void> loadDetachments(QPointer<SetOpponentDialog> self, std::string faction);
    static Future<void> importShare(QPointer<SetOpponentDialog> self);
    static Future<void> importText(QPointer<SetOpponentDialog> self);
    static Future<void> pickOwn(QPointer<SetOpponentDialog> self);
    void pickDispositionFrom(const std::optional<std::string>& detachment);
    void setBusy(bool busy);
    void close(bool stored);
    void rebuildDetachments();
    void refreshControls();
    std::shared_ptr<ReferenceDataProvider> provider() const;

    OpponentListStore& store_;
    std::shared_ptr<const ArmyList> playerList_;
    std::vector<int> ways_;
    int way_ = shareCode;
    bool busy_ = false;
    bool closed_ = false;
    std::optional<QString> liveChoice_;
    std::vector<std::string> factions_;
    bool loadingFactions_ = false;
    std::optional<std::string> faction_;
    std::vector<std::string> detachments_;
    std::vector<std::string> ticked_;
    std::map<std::string, std::int64_t> points_;
    std::map<std::string, std::vector<std::string>> dispositions_;
    std::optional<std::string> dispositionSource_;
    std::optional<std::string> disposition_;

    QComboBox* selector_;
    QStackedWidget* bodies_;
    QLineEdit* shareField_;
    QPlainTextEdit* textField_;
    QComboBox* factionBox_;
    QWidget* detachmentList_;
    QVBoxLayout* detachmentLayout_;
    QPushButton* action_;
    QPushButton* cancel_;
    QLabel* busyLabel_;
    Promise<bool> result_;
};

}  // namespace tallyhorn
