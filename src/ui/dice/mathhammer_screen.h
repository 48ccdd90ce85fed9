#pragma once

#include "core/dice/mathhammer_settings.h"
#include "ui/dice/mathhammer_arguments.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace tallyhorn {

template <class T>
class Future;
class MathhammerCalculation;
class MathhammerModifierStore;
class MathhammerTargetStore;
class SecureStorageService;
class SplitPane;
class SplitPaneController;
class CustomTargetEditor;
class MathhammerModifierPanel;
class MathhammerResultsSection;
class MathhammerWeaponTable;
class MonteCarloWidget;
struct EditionReferenceSource;
struct Profile;

// The attack calculator: the attackers' weapons against the built-in and custom targets. It
// starts from its route arguments or, without them, from the record it keeps in secure storage
// while open; it goes back when it has neither.
class MathHammerScreen : public QWidget {
    Q_OBJECT
public:
    explicit MathHammerScreen(const QVariant& arguments, QWidget* parent = nullptr);
    ~MathHammerScreen() override;

    bool isLoading() const { return loading_; }
    MathhammerCalculation& calculation() { return *calc_; }

    // --- actions of the controls, also driven by tests
    void setRanged(bool ranged);
    // Adds a unit picked from the candidates; false when the set refuses it.
    bool addAttacker(const MathhammerAttacker& attacker);
    // "Add unit": the picker of the candidates not yet chosen, then the pick.
    Future<void> pickAttacker();
    bool removeAttacker(const std::string& selectionId);
    // A modifier change: applied at once, stored after the debounce.
    void changeSettings(const std::function<void(MathhammerSettings&)>& change);
    void resetSettings();
    void addCustomTarget();
    // Writes the editor's text fields into the custom target with `id`; false (with the
    // "Invalid Input" snackbar) when they are not valid.
    bool saveCustomTarget(const std::string& id, const QString& name, const QString& number,
                          const QString& toughness, const QString& wounds, const QString& points);
    void toggleHide(const std::string& name, std::optional<int> customIndex);
    void unhideAll();
    void reorderTargets(int oldIndex, int newIndex);
    void deleteCustomTarget(const std::string& id);
    // Asks "Delete Custom Target" and deletes on yes; true when the target was deleted.
    Future<bool> confirmDeleteCustomTarget(int customIndex);
    // Opens the editor of the custom target at that position (null when there is none).
    CustomTargetEditor* showEditCustomTargetDialog(int customIndex);
    CustomTargetEditor* editor() const;
    void showHelpDialog();
    void showWithinRangeDialog();
    void setWithinRangeText(const QString& text);
    // Results beside the inputs (wide window with the pane shown) or at the end of the column.
    bool resultsSideBySide() const;
    MathhammerResultsSection* resultsSection() const { return results_; }
    SplitPaneController* splitPaneController() const { return split_; }
    // The candidates not yet chosen.
    std::vector<MathhammerAttacker> pickableCandidates() const;

    // --- the simulation view of one target, in place of the results
    void openMonteCarloDetail(const nlohmann::json& target);
    // Hands an open view the current inputs (new objects: the view runs again).
    void updateMonteCarloData();
    void closeMonteCarlo();
    MonteCarloWidget* monteCarloWidget() const;

    // --- weapon edits (never written to the roster)
    QWidget* showEditCharacteristicDialog(const Profile& profile, const std::string& name);
    // Validates and stores an edited value; false (with the "Invalid Input" snackbar) when rejected.
    bool saveCharacteristicEdit(const Profile& profile, const std::string& name, const QString& text);
    QWidget* showAddWeaponKeywordsDialog(const Profile& profile);
    bool addWeaponKeyword(const Profile& profile, const std::string& keyword);
    void removeWeaponKeyword(const Profile& profile, const std::string& keyword);
    // Takes a printed keyword off the weapon in the calculator (the roster keeps it).
    void removePrintedKeyword(const Profile& profile, const std::string& keyword);

    // --- custom targets from the reference datasheets of the active edition
    void addReferenceCustomTarget();
    Future<void> showReferenceTargetSearch();
    Future<void> createCustomTargetFromReference(std::string unitId, std::string unitName);

    // --- the summary export
    QWidget* showExportSummaryDialog();
    void exportSummaryImage();
    void exportSummaryText();

signals:
    // The start-up finished and the main view shows.
    void ready();

private:
    Future<void> start(QVariant arguments);
    bool readArguments(const QVariant& arguments);
    void buildMainView();
    void refresh();
    void refreshResults();
    void refreshAttackerBar();
    void refreshWeapons();
    void placeResults();
    void applySetting(const std::string& key, int value);
    Future<bool> saveEditedTarget(const std::string& id, const QString& name, const QString& number,
                                  const QString& toughness, const QString& wounds, const QString& points);
    void reloadTargets();
    void saveRecord();
    void saveTargets();
    int attackerPoints() const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool is11eRules() const;
    // The reference of the game the calculator was opened in.
    EditionReferenceSource referenceSource() const;

    std::unique_ptr<MathhammerCalculation> calc_;
    std::unique_ptr<MathhammerModifierStore> modifiers_;
    std::unique_ptr<MathhammerTargetStore> targets_;
    std::shared_ptr<SecureStorageService> secure_;
    MathhammerSelectionArgument selection_;
    MathhammerCandidatesArgument candidates_;
    bool loading_ = true;
    // The game active when the calculator was opened (its attacker's list's): a list shown later
    // in another tab may make another game the active one while this calculator stays open.
    std::string gameSystemId_;
    bool customTargetsLoaded_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QStackedWidget* stack_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* points_ = nullptr;
    QPushButton* ranged_ = nullptr;
    QPushButton* melee_ = nullptr;
    QWidget* attackerHost_ = nullptr;
    MathhammerWeaponTable* weapons_ = nullptr;
    MathhammerModifierPanel* modifierPanel_ = nullptr;
    QLabel* modifierSummary_ = nullptr;
    MathhammerResultsSection* results_ = nullptr;
    SplitPaneController* split_ = nullptr;
    SplitPane* splitPane_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> paneHolder_;
    QPointer<CustomTargetEditor> editor_;
    QPointer<QWidget> helpDialog_;
    QPointer<QWidget> rangeDialog_;
    std::optional<nlohmann::json> monteCarloData_;
    QPointer<QWidget> monteCarlo_;   // a MonteCarloWidget
    QPointer<QObject> scrollRestore_;  // a restore waiting for the content to grow back
    QPointer<QWidget> characteristicDialog_;
    QPointer<QWidget> keywordDialog_;
    QPointer<QWidget> referenceDialog_;
    QPointer<QWidget> summaryDialog_;
    QPointer<QWidget> summaryCard_;

    void placeMonteCarlo();
    // The summary card of the export dialog, on `holder`.
    QWidget* buildSummaryCard(QWidget* holder);
    // The scroll area that shows the results now (the column's, or the side pane's when wide).
    QScrollArea* resultsScrollArea() const;
    // Its offset to keep across a swap of the results region (a pending restore's target, else
    // the present offset; 0 without a scroll area).
    int rememberedResultsOffset() const;
    // Puts that scroll area back at `offset` once the swapped content has been laid out.
    void restoreResultsScroll(int offset);
    void rebuildKeywordDialog();
    std::function<void()> keywordDialogRefresh_;
};

// Puts the calculator on "/mathhammer".
void registerMathhammerScreens();

}  // namespace tallyhorn
