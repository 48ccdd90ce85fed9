#pragma once

#include <QtCore/QVariant>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/games/game_score_state.h"
#include "core/gamedata/reference_records.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tallyhorn {

class BottomSheet;

// The warning colour of values above a cap, return buttons and risky choices.
QColor gameWarningColour();

// The look of a choice chip ("You" / "Opponent", the round chips): the palette's secondary
// surface with a card border while not selected; selected, an accent fill (`filled`) or an accent
// tint, with bolder text. A disabled chip shows muted text; the focused one keeps its ring.
enum class ChipLook { accentFill, accentTint };
void styleChoiceChip(QPushButton* chip, bool selected, ChipLook look);

// The frame every score sheet shares: drag handle, title, optional subtitle and a body, in a
// bottom sheet over the window. Enter presses the main button; Escape dismisses (no value).
class GameSheet : public QWidget {
public:
    static GameSheet* open(const QString& title, const std::optional<QString>& subtitle = std::nullopt);
    // Over the screen that holds `context` (the page area of its navigator); without a context,
    // or outside any navigator, over the whole window.
    static GameSheet* open(QWidget* context, const QString& title, const std::optional<QString>& subtitle = std::nullopt);

    QVBoxLayout* body() const { return body_; }
    Future<QVariant> result() const;
    // Closes the sheet with a value (none: nothing chosen).
    void finish(const QVariant& value = {});
    // The button Enter presses.
    void setMainButton(QPushButton* button) { main_ = button; }
    // Where focus goes when the sheet opens (the value it edits).
    void setFocusTarget(QWidget* widget);
    BottomSheet* sheet() const { return sheet_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    GameSheet(const QString& title, const std::optional<QString>& subtitle);

    QVBoxLayout* body_;
    QPushButton* main_ = nullptr;
    BottomSheet* sheet_ = nullptr;
};

// The large minus / value / plus editor with its cap line. Arrow keys, "+" and "-" step it.
class BigValueEditor : public QWidget {
public:
    BigValueEditor(std::optional<std::int64_t> cap, std::int64_t value, std::function<void(std::int64_t)> onChanged,
                   QWidget* parent = nullptr);
    std::int64_t value() const { return value_; }
    void setCap(std::optional<std::int64_t> cap);
    void setValue(std::int64_t value);
    void increment();
    void decrement();
    bool canRaise() const { return !cap_ || value_ < *cap_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    std::optional<std::int64_t> cap_;
    std::int64_t value_;
    std::function<void(std::int64_t)> onChanged_;
    QPushButton* minus_;
    QPushButton* plus_;
    QLabel* label_;
    QLabel* capLine_;
};

// Shared sheet buttons.
QPushButton* doneButton(const QString& label, std::function<void()> action, bool enabled = true);
QPushButton* outlinedSheetButton(const QString& label, std::function<void()> action);
QPushButton* returnSheetButton(std::function<void()> action);
QPushButton* cancelSheetButton(GameSheet* sheet);
// A tappable row: points badge, criteria as mission text and a small "+".
QWidget* scoreOptionRow(const QString& pointsLabel, const QString& criteria, std::function<void()> action);
// The actions block of a mission tile; null when there are no actions.
QWidget* missionActionWidgets(const std::vector<MissionAction>& actions);

struct StepperSheetOptions {
    std::optional<std::int64_t> cap;
    std::function<void()> onReturn;
    std::optional<std::int64_t> moveRound;
    std::function<std::int64_t(std::int64_t round)> moveBudgetFor;
    std::function<void(std::int64_t round)> onMoveRound;
};
Future<void> showScoreStepperSheet(const QString& title, const std::optional<QString>& subtitle, std::int64_t value,
                                   std::function<void(std::int64_t)> onConfirm, StepperSheetOptions options = {});
Future<void> showScoreStepperSheet(QWidget* context, const QString& title, const std::optional<QString>& subtitle, std::int64_t value,
                                   std::function<void(std::int64_t)> onConfirm, StepperSheetOptions options = {});

struct PrimarySheetArgs {
    std::int64_t roundCap = 15;
    std::int64_t jointRoom = 15;
    std::int64_t roundScore = 0;
    std::int64_t endOfBattleScore = 0;
    PrimaryMission mission;
    std::function<void(std::int64_t)> onRoundScore;
    std::function<void(std::int64_t)> onEndOfBattleScore;
    std::int64_t round = 1;
};
Future<void> showPrimaryScoreSheet(PrimarySheetArgs args);
Future<void> showPrimaryScoreSheet(QWidget* context, PrimarySheetArgs args);

struct SecondaryScoreResult {
    std::int64_t points = 0;
    bool keepInHand = true;
};
Future<std::optional<SecondaryScoreResult>> showSecondaryScoreSheet(SecondaryApproach approach, std::int64_t alreadyThisRound,
                                                                    std::int64_t limit, const SecondaryMission& mission);
Future<std::optional<SecondaryScoreResult>> showSecondaryScoreSheet(QWidget* context, SecondaryApproach approach, std::int64_t alreadyThisRound,
                                                                    std::int64_t limit, const SecondaryMission& mission);

enum class DiscardChoice { discard, discardGainCp };
enum class RecycleChoice { recycle, recycleSpendCp };
Future<std::optional<bool>> showFinalizeConfirmSheet(const std::string& cardName, std::int64_t points);
Future<std::optional<DiscardChoice>> showDiscardConfirmSheet(const std::string& cardName, bool cpChoiceAllowed);
Future<std::optional<RecycleChoice>> showRecycleConfirmSheet(const std::string& cardName, bool cpChoiceAllowed);
Future<std::optional<bool>> showReturnConfirmSheet(const std::string& cardName);
Future<std::optional<SecondaryCardEntry>> showDiscardPileSheet(std::vector<SecondaryCardEntry> pile);
Future<std::optional<std::vector<std::string>>> showRecordDrawSheet(std::vector<SecondaryMission> candidates);
Future<std::optional<std::vector<std::string>>> showFixedSecondaryPicker(std::vector<std::string> chosen,
                                                                         std::vector<SecondaryMission> fixedMissions);
// The same card sheets over the screen that holds `context`.
Future<std::optional<bool>> showFinalizeConfirmSheet(QWidget* context, const std::string& cardName, std::int64_t points);
Future<std::optional<DiscardChoice>> showDiscardConfirmSheet(QWidget* context, const std::string& cardName, bool cpChoiceAllowed);
Future<std::optional<RecycleChoice>> showRecycleConfirmSheet(QWidget* context, const std::string& cardName, bool cpChoiceAllowed);
Future<std::optional<bool>> showReturnConfirmSheet(QWidget* context, const std::string& cardName);
Future<std::optional<SecondaryCardEntry>> showDiscardPileSheet(QWidget* context, std::vector<SecondaryCardEntry> pile);
Future<std::optional<std::vector<std::string>>> showRecordDrawSheet(QWidget* context, std::vector<SecondaryMission> candidates);
// `forOpponent` words the sheet for the opponent's missions.
Future<std::optional<std::vector<std::string>>> showFixedSecondaryPicker(QWidget* context, std::vector<std::string> chosen,
                                                                         std::vector<SecondaryMission> fixedMissions, bool forOpponent = false);

// The names the end of a game gives the two sides (player's, opponent's): their labels, and in
// a mirror match, where both carry the same one, the label with the side it names.
std::pair<std::string, std::string> gameSideNames(const std::string& playerLabel, const std::string& opponentLabel);

// (player's score, opponent's score). `opponentConceded`: none for final scores.
Future<std::optional<std::pair<std::int64_t, std::int64_t>>> showConcessionSheet(std::optional<bool> opponentConceded,
                                                                                 std::int64_t opponentScore, std::int64_t playerScore,
                                                                                 const std::string& opponentLabel,
                                                                                 const std::string& playerLabel);
Future<void> showNotesSheet(const std::optional<std::string>& notes, std::function<void(const std::string&)> onSave);
Future<void> showTagEditorSheet(const std::vector<std::string>& tags, std::function<void(const std::vector<std::string>&)> onSave,
                                std::vector<std::string> suggestions);
// The same over the screen that holds `context`.
Future<std::optional<std::pair<std::int64_t, std::int64_t>>> showConcessionSheet(QWidget* context, std::optional<bool> opponentConceded,
                                                                                 std::int64_t opponentScore, std::int64_t playerScore,
                                                                                 const std::string& opponentLabel,
                                                                                 const std::string& playerLabel);
Future<void> showNotesSheet(QWidget* context, const std::optional<std::string>& notes, std::function<void(const std::string&)> onSave);
Future<void> showTagEditorSheet(QWidget* context, const std::vector<std::string>& tags,
                                std::function<void(const std::vector<std::string>&)> onSave, std::vector<std::string> suggestions);

// The small views the panel is made of. A missing action hides or disables its control.
class StepperControl : public QWidget {
public:
    StepperControl(const QString& valueText, int minValueWidth, const QString& decrementIcon, std::function<void()> onDecrement,
                   const QString& incrementIcon, std::function<void()> onIncrement, QWidget* parent = nullptr);
    QPushButton* decrementButton() const { return dec_; }
    QPushButton* incrementButton() const { return inc_; }
    QLabel* valueLabel() const { return value_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* dec_;
    QPushButton* inc_;
    QLabel* value_;
};

class ApproachToggle : public QWidget {
public:
    ApproachToggle(std::optional<SecondaryApproach> selected, std::function<void(SecondaryApproach)> onPicked, QWidget* parent = nullptr);
};

QLabel* heroTotal(std::int64_t shownTotal);

class SecondaryCardTile : public QFrame {
public:
    struct Actions {
        std::function<void()> onReturnCard{}, onRecycleCard{}, onDiscardCard{}, onSendOff{}, onScoreCard{};
    };
    SecondaryCardTile(SecondaryCardEntry card, std::optional<SecondaryMission> mission, Actions actions, bool expanded = false,
                      std::function<void(bool)> onExpanded = {}, QWidget* parent = nullptr);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

private:
    void showBody();

    std::optional<SecondaryMission> mission_;
    bool expanded_;
    std::function<void(bool)> onExpanded_;
    QWidget* body_ = nullptr;
};

class PrimaryMissionBlock : public QFrame {
public:
    PrimaryMissionBlock(const QString& caption, std::optional<PrimaryMission> mission, std::function<void()> onScorePrimary,
                        bool expanded = false, std::function<void(bool)> onExpanded = {}, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showBody();

    std::optional<PrimaryMission> mission_;
    bool expanded_;
    std::function<void(bool)> onExpanded_;
    QWidget* body_ = nullptr;
};

QWidget* battleLogList(const std::vector<GameEvent>& events, const std::string& playerLabel, const std::string& opponentLabel,
                       std::function<void(const GameEvent&)> onDeleteEvent);

// The battle log: a heading per round (ascending) and the round's events in logged order. Rows
// are kept by event id, so handing it a new log builds only the rows of new or changed events.
class BattleLogList : public QWidget {
public:
    BattleLogList(const std::vector<GameEvent>& events, const std::string& playerLabel, const std::string& opponentLabel,
                  std::function<void(const GameEvent&)> onDeleteEvent, QWidget* parent = nullptr);
    ~BattleLogList() override;

    // True when rows came, went or moved (not when only their texts changed).
    bool setEvents(const std::vector<GameEvent>& events, const std::string& playerLabel, const std::string& opponentLabel);

private:
    struct Row;
    QWidget* rowFor(const std::string& key, const GameEvent& event, const std::string& playerLabel, const std::string& opponentLabel);
    QWidget* headingFor(std::int64_t round);

    std::function<void(const GameEvent&)> onDeleteEvent_;
    QVBoxLayout* column_;
    std::map<std::string, std::unique_ptr<Row>> rows_;       // by event id
    std::map<std::int64_t, QWidget*> headings_;              // by round
    std::vector<QWidget*> shown_;                            // the layout's widgets, top to bottom
};

}  // namespace tallyhorn
