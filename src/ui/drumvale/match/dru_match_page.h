#pragma once

#include "ui/drumvale/style/dru_style.h"

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>
#include <string>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace tallyhorn {

enum class DruMatchResult;

// What the Drumvale match pages share: the page frame, a scrolling column of readable width,
// labels in the look's type styles, the result colours and the faction emblems.
namespace DruMatchPage {

// The page around `content`: inside a Drumvale page alone when embedded (a pane page), else a
// full page in the Drumvale colours with a back button and the centred title.
QWidget* frame(QWidget* content, bool embedded, const QString& title, QWidget* parent = nullptr);
// A scrolling column whose content stays at most `maxWidth` wide, centred; its layout in `column`.
QWidget* scrollColumn(int maxWidth, QVBoxLayout** column, QWidget* parent = nullptr);
QLabel* text(const QString& value, const DruTextStyle& style, QWidget* parent, const QString& objectName = {});
QColor resultColour(DruMatchResult result);
// The rating-change tag: the loss colour for a fall, the win colour otherwise.
QWidget* ratingTag(const QString& change, QWidget* parent);
// The installed Drumvale system's id, for art.
std::optional<std::string> artSystem();
// A faction's emblem at `size`; blank while loading, a small muted diamond without a picture.
QWidget* emblem(const std::string& faction, double size, QWidget* parent);

// Two columns side by side when there is room for 720, else the second under the first.
class PairRow : public QWidget {
public:
    // `spacing` between the columns; none keeps the layout's own.
    PairRow(QWidget* first, QWidget* second, std::optional<int> spacing = std::nullopt, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(bool sideBySide);

    QWidget* first_;
    QWidget* second_;
    QGridLayout* grid_;
    bool sideBySide_ = false;
    bool placed_ = false;
};

}  // namespace DruMatchPage

}  // namespace tallyhorn
