/*
 * Supplies the rows of control hints and the widget that lays them out in titled sections. The
 * free functions return plain rows chosen by layout width or input kind, and rebuild() turns them
 * into labels. The constructor adds just an empty layout: each show event rebuilds the content,
 * and later resizes rebuild it when a layout choice changes. The choices made by the last rebuild
 * are kept in wide_ and twoColumns_, which resizeEvent compares with the current size.
 */
#include "ui/widgets/controls_help.h"
#include "ui/theme/role_widgets.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {
QString mod(const QString& key) { return QStringLiteral("Ctrl+") + key; }
}  // namespace

// Row order here is display order. A narrow layout gets 8 rows; a wide one gets 10, with Ctrl+5
// and the side panel shortcut placed between the shared rows, which is why the list is built step
// by step.
std::vector<HintRow> keyboardHints(bool wide) {
    std::vector<HintRow> rows;
    rows.push_back({mod("1") + " to " + mod("4"), "Horn, Reference, Play, Profile. The tab you are on goes back to its first screen."});
    if (wide) rows.push_back({mod("5"), "Settings"});
    rows.push_back({mod("F"), "Search on this screen (Reference, Match History, Add units)."});
    if (wide) rows.push_back({mod("\\"), "Show or hide the side panel."});
    rows.push_back({"Up / Down", "Move between units, lists or matches. Home and End jump to the first and last."});
    rows.push_back({"Enter", wide ? "Open the highlighted row (beside the list when the side panel is shown)." : "Open the highlighted row."});
    rows.push_back({"Esc", wide ? "Leave a text field, then close the side panel's open page, then close a menu or dialog."
                                : "Leave a text field, or close a menu or dialog."});
    rows.push_back({"Alt+Left", "Back, as the system back button. Leaving a list editor saves it."});
    rows.push_back({"Tab", "Move between buttons and fields."});
    rows.push_back({mod("N"), "New list (on the home screen)."});
    return rows;
}

// Touch gives 8 rows and the mouse 7, since "Pull down" is left out for the mouse. The two "Drag"
// rows in the middle keep their wording in both cases.
std::vector<HintRow> gestureHints(bool mouse) {
    const QString verb = mouse ? QStringLiteral("Drag") : QStringLiteral("Swipe");
    std::vector<HintRow> rows = {
        {verb + " a list right", "View it."},
        {verb + " a list left", "Delete it (asks first)."},
        {verb + " a unit left", "Remove it from the list (asks first). Notes and counters too."},
        {verb + " a unit right", "Duplicate it, when Swipe to Duplicate is on (Settings, List Building)."},
        {"Hold and drag", "Reorder the lists in a folder (by the handle on the left) and Mathhammer targets."},
        {"Drag a handle", "Reorder your hobby states."},
    };
    if (!mouse) rows.push_back({"Pull down", "Refresh the community feed and Drumvale matches."});
    rows.push_back({"Lock (view list)", QStringLiteral("Stops ") + (mouse ? "drags" : "swipes") + " and back from leaving the list during a game."});
    return rows;
}

std::vector<HintRow> mouseHints() {
    std::vector<HintRow> rows = {{"Right-click", "The menu of a list, a unit or a match."}};
    // Takes the mouse wording, so these rows say "Drag" and the result has 8 rows with the
    // right-click one.
    for (auto& r : gestureHints(true)) rows.push_back(r);
    return rows;
}

std::vector<HintRow> sidePanelHints() {
    return {
        {"Drag the divider", "Resize the side panel. It snaps to a third, a half or two thirds, and each screen remembers its size."},
        {"Double-click the divider", "Back to the screen's usual split."},
        {"Side panel button", "Show or hide the side panel (the split icon in the top bar). Each screen remembers it."},
        {"Click a unit", "Shows it in the side panel: its datasheet when the Datasheet tab is open, else its editor."},
    };
}

ControlsHelp::ControlsHelp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("controlsHelp"));
    new QVBoxLayout(this);
}

// Reflects the last rebuild, so it is empty until the widget has been shown once.
QStringList ControlsHelp::sectionTitles() const { return titles_; }

void ControlsHelp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
}

// Does nothing before the first show, as built_ is still false. Afterwards it rebuilds only when a
// choice flips: growing from 500 to 530 pixels crosses 520 and switches to two columns, while 530
// to 600 keeps the labels unless isWideLayout() changes its answer.
void ControlsHelp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (built_ && (isWideLayout(this) != wide_ || (width() >= 520) != twoColumns_)) rebuild();
}

// Stores the layout choices first, because the sections and the row grids below read them and
// resizeEvent compares against them.
void ControlsHelp::rebuild() {
    built_ = true;
    wide_ = isWideLayout(this);
    twoColumns_ = width() >= 520;
    // The cast relies on the constructor having installed a QVBoxLayout; another layout type there
    // would break it.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // takeAt() hands the item over, so it is deleted here, but deleting a layout item does not
    // delete its widget. The widget goes separately through deleteLater(), which removes its child
    // labels with it. Spacings and the final stretch have no widget.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    std::vector<std::pair<QString, std::vector<HintRow>>> sections = {{"Keyboard", keyboardHints(wide_)}};
    if (wide_) sections.push_back({"Side panels", sidePanelHints()});
    sections.push_back({"Mouse", mouseHints()});
    titles_.clear();
    for (const auto& [title, rows] : sections) {
        titles_ << title;
        layout->addSpacing(12);
        auto* heading = new QLabel(title, this);
        TextStyle::apply(heading, 15, QFont::Bold);
        layout->addWidget(heading);
        layout->addSpacing(6);
        for (const HintRow& row : rows) {
            auto* host = new QWidget(this);
            auto* grid = new QGridLayout(host);
            grid->setContentsMargins(0, 4, 0, 4);
            auto* keys = new QLabel(row.keys, host);
            keys->setObjectName(QStringLiteral("hintKeys"));
            AppTheme::styleWith(keys, [] {
                return QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 4px; padding: 3px 8px; }")
                    .arg(AppTheme::css(AppColors::secondaryBackground()), AppTheme::css(AppColors::cardBorder()));
            });
            TextStyle::apply(keys, 12, QFont::DemiBold);
            keys->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
            auto* action = new SecondaryLabel(row.action, host);
            action->setProperty("secondary", true);
            action->setWordWrap(true);
            TextStyle::apply(action, 13);
            // With two columns the key labels get at least 200 pixels, so the texts start at a
            // common edge from row to row although each row has its own grid; the text column
            // takes the remaining width. Otherwise the text goes below its keys.
            if (twoColumns_) {
                grid->setColumnMinimumWidth(0, 200);
                grid->setHorizontalSpacing(12);
                grid->addWidget(keys, 0, 0, Qt::AlignLeft | Qt::AlignTop);
                grid->addWidget(action, 0, 1, Qt::AlignTop);
                grid->setColumnStretch(1, 1);
            } else {
                grid->setVerticalSpacing(4);
                grid->addWidget(keys, 0, 0, Qt::AlignLeft);
                grid->addWidget(action, 1, 0);
            }
            layout->addWidget(host);
        }
    }
    // Keeps the rows at the top when the widget is taller than they need.
    layout->addStretch(1);
}

}  // namespace tallyhorn
