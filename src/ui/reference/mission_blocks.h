#pragma once

#include "core/gamedata/reference_records.h"

#include <QtCore/QString>

#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace tallyhorn {

// The pieces the two mission pages share: mission texts at the fixed size 13 (curly quotes
// straightened, the game data's markup), labelled lines, captions, victory-point badges and the
// action list. Each adds to a column; `gap` adds space above only when something precedes.
namespace missionblocks {

QLabel* richText(const QString& text, int weight = -1);
// "Label: " in bold, then the text.
QLabel* labeled(const QString& label, const QString& text);
// A caption in capitals (size 11, weight 600, spaced letters).
QLabel* caption(const QString& text);
// "OR" between two alternative scoring rows.
QWidget* orSeparator();
// The badge and the criteria of one scoring row.
QWidget* scoringRow(const QString& badge, const QString& criteria);

// A column that remembers whether anything went in yet.
class Column {
public:
    explicit Column(QVBoxLayout* layout) : layout_(layout) {}
    void add(QWidget* w);
    void space(int height) { addSpacing(height); }
    void gap(int height) {
        if (any_) addSpacing(height);
    }
    bool any() const { return any_; }

private:
    void addSpacing(int height);
    QVBoxLayout* layout_;
    bool any_ = false;
};

// "ACTIONS" and each action's labelled lines ("Effect" before "Completes").
void addActions(Column& column, const std::vector<MissionAction>& actions);
// "See the mission pack for full details." when the column is still empty.
void addFallback(Column& column);

}  // namespace missionblocks
}  // namespace tallyhorn
