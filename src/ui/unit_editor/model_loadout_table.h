#pragma once

#include <QtWidgets/QFrame>

#include "core/edit/model_edits.h"

#include <functional>
#include <memory>
#include <string>

class QVBoxLayout;

namespace tallyhorn {

struct LoadoutSlot;
struct Selection;

// Which models of a stack carry which options: one row per model, one column per option pool.
// Tapping two cells of one column swaps those models' loadouts; "Concentrate", "Spread" and
// "Reset to automatic" rearrange the whole stack. The table changes nothing itself: each
// rearrangement goes to the owner, which applies it to the list and draws the table again.
class ModelLoadoutTable : public QFrame {
    Q_OBJECT
public:
    // Kept by the owner per stack id, so that rebuilding the editor keeps the table as it was.
    struct State {
        bool expanded = false;
        std::string selectedKey;        // slot key of the selected cell; empty: none
        std::int64_t selectedIndex = -1;
    };
    using SlotTitle = std::function<QString(const LoadoutSlot&)>;
    using Rearrange = std::function<void(const ArrangeLoadoutEdit::Change&)>;

    ModelLoadoutTable(Selection& stack, std::shared_ptr<State> state, SlotTitle slotTitle, Rearrange onRearrange,
                      QWidget* parent = nullptr);

    const State& state() const { return *state_; }
    // Shows the stack as it is now (a redraw's tree may hold it anew): the rows are made again
    // only when what they show differs (then true).
    bool follow(Selection& stack);
    const std::string& stackId() const;
    // A tap on the cell of model `index` in the slot.
    void tapCell(const std::string& slotKey, std::int64_t index);
    void toggleExpanded();
    // "Concentrate", "Spread" or "Reset to automatic".
    void runAction(const QString& label);
    QString statusText() const;

private:
    void rebuild();
    QWidget* buildContent();
    void edit(const ArrangeLoadoutEdit::Change& change);
    // Everything the rows show, as one text.
    QString look() const;

    Selection* stack_;
    QString shownLook_;
    std::shared_ptr<State> state_;
    SlotTitle slotTitle_;
    Rearrange onRearrange_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace tallyhorn
