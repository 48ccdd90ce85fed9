#pragma once

#include "core/gamedata/reference_records.h"

#include <QtCore/QHash>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class ReferenceExpandTile;

// The chips that narrow a stratagem list to battle phases: one per phase that some stratagem
// falls into, none at all with fewer than two. A toggle keeps the chips where they are on screen
// while the list under them changes length.
class StratagemPhaseFilter : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const std::string& phase, bool selected)>;
    StratagemPhaseFilter(const std::vector<Stratagem>& stratagems, const std::set<std::string>& selected, OnChanged onChanged,
                         QWidget* parent = nullptr);

    void setSelected(const std::set<std::string>& selected);
    // Toggles a chip as a tap does.
    void toggle(const std::string& phase);

private:
    void changeKeepingPosition(const std::string& phase, bool selected);

    OnChanged onChanged_;
    std::vector<std::pair<std::string, QToolButton*>> chips_;
};

// The "Stratagems" card: the phase filter, then one expandable tile per visible stratagem,
// sorted by turn and name and coloured by turn. A highlighted stratagem starts open and is
// scrolled into view once; what the user opens or closes wins over the highlight on rebuild.
class StratagemsWidget : public QFrame {
    Q_OBJECT
public:
    using Cleaner = std::function<std::string(std::string_view)>;
    StratagemsWidget(std::vector<Stratagem> stratagems, Cleaner clean, std::optional<QString> highlight, QWidget* parent = nullptr);

    // Shows other stratagems; the selected phases and the open states (by id) stay.
    void setStratagems(std::vector<Stratagem> stratagems);
    void setPhase(const std::string& phase, bool selected);
    const std::set<std::string>& selectedPhases() const { return selected_; }
    StratagemPhaseFilter* filter() const { return filter_; }
    // The tiles shown now, in order.
    std::vector<ReferenceExpandTile*> tiles() const;

private:
    void rebuild();
    void applyFilter();
    // Every stratagem of the highlighted name starts open; only the first carries the anchor.
    QWidget* tileFor(const Stratagem& stratagem, bool highlighted, bool anchor);

    std::vector<Stratagem> stratagems_;
    Cleaner clean_;
    std::optional<QString> highlight_;
    QHash<QString, bool> expanded_;
    std::set<std::string> selected_;
    ReferenceExpandTile* card_ = nullptr;
    StratagemPhaseFilter* filter_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    std::vector<std::pair<std::size_t, QWidget*>> rows_;  // each tile and its stratagem's index
    bool revealed_ = false;
};

}  // namespace tallyhorn
