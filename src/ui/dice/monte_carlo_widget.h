#pragma once

#include "core/dice/monte_carlo_models.h"
#include "core/gamedata/profile.h"
#include "core/roster/insertion_ordered_map.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

// The simulation of the chosen weapons against one target: per step of an attack the mean,
// median, mode and spread of 10,000 runs and their distribution, for all weapons and for each,
// with the chance to kill the target. It runs again whenever it is handed new inputs.
class MonteCarloWidget : public QFrame {
    Q_OBJECT
public:
    // What the calculator hands the view. Objects are compared by identity: a refresh of the
    // calculator makes new ones (a new run), a plain redraw keeps them (no run).
    struct Inputs {
        std::shared_ptr<const nlohmann::json> target;
        std::shared_ptr<const std::vector<Profile>> weaponProfiles;     // edited copies
        std::shared_ptr<const InsertionOrderedMap<int>> profileCounts;
        std::shared_ptr<const nlohmann::ordered_json> modifiers;        // without "isRanged"
        bool isRanged = true;
        std::string attackerTitle;
        std::shared_ptr<const std::map<std::string, std::string>> modifiedCharacteristics;
        std::shared_ptr<const std::map<std::string, std::string>> originalProfileKeys;  // copy key -> source key
        std::function<void()> onClose;
    };

    explicit MonteCarloWidget(Inputs inputs, QWidget* parent = nullptr);
    ~MonteCarloWidget() override;

    // New inputs from the calculator; starts a run unless nothing changed.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    bool isLoading() const { return loading_; }
    const std::optional<MonteCarloResults>& results() const { return results_; }
    const std::string& selectedStep() const { return selectedStep_; }
    void selectStep(const std::string& step);
    // Runs started so far (tests count them).
    int runsStarted() const { return runsStarted_; }
    // The export dialog with its share card; null while no run has succeeded.
    QWidget* showExportSummaryDialog();
    // Captures the card of the open export dialog and puts it on the clipboard.
    void exportSummaryImage();

    // Whether two profile lists differ in what the simulation reads (names and values).
    static bool profilesChanged(const std::vector<Profile>* previous, const std::vector<Profile>* next);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isCompact() const;
    void runSimulation();
    void finishRun(int generation, std::optional<MonteCarloResults> results, const std::string& error);
    void redraw();
    QWidget* buildResults(QWidget* parent, bool compact);
    QWidget* buildTargetCard(QWidget* parent);
    QWidget* buildOverallCard(QWidget* parent);
    QWidget* buildStatistics(QWidget* parent, bool compact, const std::map<std::string, double>& stats);
    QWidget* buildExportCard(QWidget* parent);
    std::string sourceKeyOf(const Profile& profile) const;
    std::string titleText() const;

    Inputs inputs_;
    std::optional<MonteCarloResults> results_;
    bool loading_ = true;
    bool compact_ = false;
    std::string selectedStep_ = "damage";
    int generation_ = 0;
    int runsStarted_ = 0;
    std::stop_source stop_;
    QLabel* title_ = nullptr;
    QToolButton* share_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QWidget* body_ = nullptr;
    QPointer<QWidget> exportDialog_;
    QPointer<QWidget> exportCard_;
};

}  // namespace tallyhorn
