#pragma once

#include <QtCore/QDate>
#include <QtWidgets/QDialog>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/games/match_record.h"
#include "core/util/date_time.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tallyhorn {

class MatchNotesField;
class PublicMatchSwitch;
class ReferenceDataProvider;
class TagEditor;

// How the match ended, as the editor offers it.
enum class MatchOutcome { played, finalScores, youConceded, opponentConceded };

// Everything the editor changes, on copies taken from the record when it opens; nothing reaches
// the record before "Save".
struct MatchEditorValues {
    QString name;
    QString notes;
    GameScoreState game;                       // the round editors replace it
    DateTime date;                             // local wall-clock time
    std::optional<bool> playerDeployedFirst;   // true: you; unset: neither
    std::optional<bool> playerWentFirst;
    std::optional<std::string> playerDisposition;
    std::optional<std::string> opponentDisposition;
    std::string listId;                        // "": not linked
    bool wtcScoring = false;
    bool isEvent = false;
    bool isPublic = false;
    std::vector<std::string> tags;
    MatchOutcome outcome = MatchOutcome::played;

    static MatchEditorValues of(const MatchRecord& record);
    // The working game with every value but the outcome and the name applied.
    GameScoreState editedGame() const;
};

// The game with the outcome applied: "played" clears the final scores and the concession; the
// others take the (player, opponent) scores entered for them.
GameScoreState withOutcome(GameScoreState game, MatchOutcome outcome,
                           const std::optional<std::pair<std::int64_t, std::int64_t>>& scores);
// The working date with its day replaced by `day`, keeping the time of day to the second.
DateTime withPickedDay(const DateTime& date, const QDate& day);
// The first and last days the date picker offers, for the moment `now` (local).
std::pair<QDate, QDate> pickerRange(const DateTime& now);
// The day the picker opens on: the date's own, or the nearest allowed one.
QDate pickerStartDay(const DateTime& date, const DateTime& now);
// "Mar 7, 2025".
QString matchDateLabel(const DateTime& localDate);

// "Edit match": corrects everything the tracker recorded about a finished match. Its answer is
// the working values on "Save", nothing on "Cancel" or dismissal.
class MatchEditorDialog : public QDialog {
    Q_OBJECT
public:
    MatchEditorDialog(const MatchRecord& record, std::vector<std::string> dispositionOptions,
                      std::vector<std::string> tagSuggestions, QWidget* parent = nullptr);

    const MatchEditorValues& values() const { return values_; }
    Future<std::optional<MatchEditorValues>> result() const { return result_.future(); }

    // What the controls do (tests drive them too).
    void pressSave();
    void pressCancel();
    Future<void> pickDate();
    Future<void> pickList();
    Future<void> editRoundScores();
    Future<void> editCommandPoints();
    // The linked list's name as shown.
    QString linkedListText() const;

    // The reference whose disposition labels the editor offers (tests install their own).
    static void setProviderForTests(std::shared_ptr<ReferenceDataProvider> provider);
    static std::shared_ptr<ReferenceDataProvider> provider();

protected:
    void reject() override;

private:
    void build(const std::vector<std::string>& dispositionOptions, const std::vector<std::string>& tagSuggestions);
    void refresh();
    void finish(std::optional<MatchEditorValues> values);

    MatchEditorValues values_;
    std::string recordName_;
    std::vector<std::pair<QPushButton*, std::function<bool()>>> chips_;
    QLineEdit* nameField_ = nullptr;
    QLabel* nameCounter_ = nullptr;
    QPushButton* dateButton_ = nullptr;
    QCheckBox* eventSwitch_ = nullptr;
    QComboBox* playerDisposition_ = nullptr;
    QComboBox* opponentDisposition_ = nullptr;
    QPushButton* listButton_ = nullptr;
    QPushButton* unlinkButton_ = nullptr;
    QLabel* scoreLine_ = nullptr;
    TagEditor* tags_ = nullptr;
    MatchNotesField* notes_ = nullptr;
    PublicMatchSwitch* publicSwitch_ = nullptr;
    Promise<std::optional<MatchEditorValues>> result_;
    bool finished_ = false;
};

// The disposition options of a record: the active reference's labels, both sides of every stored
// record and of this one, sorted.
Future<std::vector<std::string>> matchDispositionOptions(MatchRecord record);

// Opens "Edit match" for the record and, on "Save" while `context` still exists, stores the
// new version through the match history. True when a version was stored.
Future<bool> runMatchEditor(QWidget* context, MatchRecord record);

// The history screen's hook: opens the editor and returns at once.
void openMatchEditor(QWidget* context, const MatchRecord& record);

}  // namespace tallyhorn
