#pragma once

#include "core/reference/reference_unit.h"
#include "ui/drumvale/calc/dru_calc_session.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tallyhorn {

template <class T>
class Future;
class DruArtIndex;
class DruCalcIcons;
class DruCalcStore;
class PreferenceStore;
class DruArtService;
class SplitPaneController;

// How the calculator picks a target from the reference and how one is typed in; swapped by tests.
struct DruCalcPickers {
    using PickUnit = std::function<Future<std::optional<Unit>>(QWidget* context, std::vector<Unit> units, std::string gameSystemId)>;
    using TypeTarget = std::function<Future<std::optional<DruCalcTarget>>(QWidget* context, std::optional<DruCalcTarget> editing,
                                                                         std::string gameSystemId)>;
    PickUnit pickUnit;
    TypeTarget typeTarget;
};

// The damage calculator of one unit of a Drumvale list: its weapons or damaging abilities
// against the example targets and the targets the player added, with live results. All the
// working state is the session's; this screen lays it out and rebuilds on every change.
class DruCalculatorScreen : public QWidget {
    Q_OBJECT
public:
    using Pickers = DruCalcPickers;
    // Empty pickers bring back the real sheet and editor.
    static void setPickers(Pickers pickers);
    static Pickers& pickers();

    // `preferences` null: the calculator's store in the registered preference store.
    explicit DruCalculatorScreen(const QVariant& arguments, PreferenceStore* preferences = nullptr, QWidget* parent = nullptr);
    ~DruCalculatorScreen() override;

    const DruCalcSession& session() const { return session_; }
    bool isLoading() const { return loading_; }
    bool modifiersShown() const { return modifiersShown_; }

    // The actions of the controls, also driven by tests.
    void setMode(DruAttackMode mode);
    void choose(int index);
    void setHealthLost(int lost);
    void setModifiers(const DruCalcModifiers& modifiers);
    void toggleModifiers();
    Future<void> pickTarget();
    Future<void> typeTarget(std::optional<DruCalcTarget> editing);
    void putTarget(const DruCalcTarget& target, const std::optional<std::string>& replacing);
    void setAdded(std::vector<DruCalcTarget> targets);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Future<void> load();
    Future<void> loadArt(DruArtService* art);
    void matchAbilities();
    std::optional<std::string> factionKey() const;
    std::optional<QColor> accent() const;
    // The icons of this build: the loaded art index and the attacker's faction.
    DruCalcIcons icons() const;
    void rebuild();
    QWidget* message(const QString& text);
    QWidget* attackerCard();
    QWidget* modeSwitch();
    QWidget* attackCard();
    QWidget* modifiersCard();
    QWidget* targetsCard();
    QWidget* scrolled(std::vector<QWidget*> parts, const QString& name);

    DruCalcSession session_;
    std::unique_ptr<DruCalcStore> store_;
    std::shared_ptr<const DruArtIndex> art_;
    std::optional<std::string> faction_;
    bool loading_ = true;
    bool modifiersShown_ = false;
    bool started_ = false;
    bool wide_ = false;
    std::shared_ptr<std::set<std::string>> openRows_ = std::make_shared<std::set<std::string>>();
    SplitPaneController* split_ = nullptr;
    QWidget* host_ = nullptr;
    QVBoxLayout* hostLayout_ = nullptr;
    QPointer<QWidget> content_;
};

void registerDruCalculatorScreen();

}  // namespace tallyhorn
