#pragma once

#include "core/hobby/hobby_list_export.h"

#include <QtCore/QString>

class QDialog;
class QWidget;

namespace tallyhorn {

class ArmyList;

// "Built+ 3 (50%) · ~120 pts" as rich text: the label muted, the figures bold, the points muted.
QString hobbyCumulativeStatHtml(const QString& label, std::int64_t count, std::int64_t total, std::int64_t points);
// The "Built+" and "Painted+" lines of stage counts and points over a total, side by side or
// stacked; each line is a label named `objectName`.
QWidget* hobbyCumulativeStats(const HobbyCounts& counts, const HobbyCounts& points, std::int64_t total, bool stacked,
                              const QString& objectName, QWidget* parent);

// The hobby share dialog: a card with the wordmark, title, donut, one block per section and the
// totals, with "Share/Copy Text", "Share/Copy Image" and "Close". Clicking outside keeps it open.
QDialog* showHobbyExportDialog(const HobbyExportContent& content, QWidget* parent = nullptr);
// The share dialog of one list's aggregate.
QDialog* showListHobbyExportDialog(const ArmyList& list, const HobbyListAggregate& aggregate, QWidget* parent = nullptr);
// The export menu's "Hobby Status": the open list's figures, or a message when there are none.
void openListHobbyExport(const ArmyList& list, QWidget* parent = nullptr);

}  // namespace tallyhorn
