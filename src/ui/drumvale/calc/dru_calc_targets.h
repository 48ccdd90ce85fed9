#pragma once

#include "core/drumvale/combat/dru_calculator.h"
#include "core/reference/reference_unit.h"
#include "ui/drumvale/calc/dru_calc_figures.h"
#include "ui/drumvale/calc/dru_calc_icons.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace tallyhorn {

template <class T>
class Future;
class DruArtIndex;

// The look of the calculator's text fields: the dark fill, a hairline outline that turns cyan
// while focused, and a leading icon when given.
void druStyleField(QLineEdit* field, const QString& hint, const QString& icon = {});

// A searchable list of the game's reference units; a tap on one reports it.
class DruCalcDefenderSheet : public QWidget {
    Q_OBJECT
public:
    DruCalcDefenderSheet(std::vector<Unit> units, std::string gameSystemId, std::shared_ptr<const DruArtIndex> art,
                         std::function<void(const Unit&)> onPicked, QWidget* parent = nullptr);
    QLineEdit* searchField() const { return search_; }
    // The names of the units shown for the present search.
    QStringList shownNames() const;

private:
    void rebuildList();
    std::vector<Unit> units_;
    std::string gameSystemId_;
    std::shared_ptr<const DruArtIndex> art_;
    std::function<void(const Unit&)> onPicked_;
    QLineEdit* search_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
};

// Opens the sheet over the window of `context`; resolves to the picked unit, or nothing when
// it is closed any other way.
Future<std::optional<Unit>> showDruCalcDefenderSheet(QWidget* context, std::vector<Unit> units, std::string gameSystemId,
                                                     std::shared_ptr<const DruArtIndex> art);

// The fields of a typed target: its name, five stats, points and three flags.
class DruCalcTargetEditor : public QWidget {
    Q_OBJECT
public:
    // The stat steppers lead with the stat icons the art service has already loaded for the system.
    explicit DruCalcTargetEditor(std::optional<DruCalcTarget> editing, std::string gameSystemId = {}, QWidget* parent = nullptr);
    const DruTargetEdit& edit() const { return edit_; }
    QLineEdit* nameField() const { return name_; }
    // The target the fields make now.
    DruCalcTarget saved() const;

private:
    void buildSteppers();
    std::optional<DruCalcTarget> editing_;
    std::string gameSystemId_;
    std::optional<DruCalcIcons> icons_;  // made on first use
    QWidget* steppers_ = nullptr;
    DruTargetEdit edit_;
    QLineEdit* name_ = nullptr;
};

// The editor in a dialog: resolves to the saved target, or nothing when cancelled.
Future<std::optional<DruCalcTarget>> showDruCalcTargetEditor(QWidget* context, std::optional<DruCalcTarget> editing,
                                                            std::string gameSystemId);

}  // namespace tallyhorn
