#pragma once

#include <QtWidgets/QFrame>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

// One expandable row of the unit editor: the option's name with a control at its right, an
// optional subtitle, and content built only when the row is first opened. Widgets shown below
// the row (association rows, the loadout table) go into `below()`.
class OptionTile : public QFrame {
    Q_OBJECT
public:
    using ContentBuilder = std::function<void(QVBoxLayout* into, QWidget* host)>;

    OptionTile(const QString& name, bool blankMarker, QWidget* parent = nullptr);
    // The look of the rows and their cost chips, set once on the page that holds them (a sheet
    // per row would be parsed and polished for each).
    static QString pageStyleSheet();

    // The cost chip's text (none when empty); a later call changes it in place.
    void setCostText(const QString& text);
    // The control sits at the name's right; below the name once the threshold exceeds 0.45 of
    // the title's width (24 for checkboxes, 104 for steppers).
    void setControl(QWidget* control, int threshold = 104);
    // The parent to make the control in: made there, it is not restyled as it is put in place.
    QWidget* controlParent() const { return controlBox_; }
    void setSubtitle(QWidget* subtitle);
    void setContentBuilder(ContentBuilder builder, int indent = 0);
    // Opens or closes the row (building its content on the first opening).
    void setOpen(bool open);
    // After a change of what the row shows: an open row runs its content builder again on the
    // content it has, a closed one lets its content go and builds it when next opened.
    void refreshContent();
    bool isOpen() const { return open_; }
    QToolButton* expandButton() const { return expand_; }
    QVBoxLayout* below() const { return below_; }
    QLabel* nameLabel() const { return name_; }

    bool controlBelowName() const { return controlBelow_; }
    // Places the control for a title of that width.
    void layoutTitleFor(int width);

signals:
    void toggled(bool open);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* name_;
    QLabel* cost_ = nullptr;
    QWidget* titleRow_;
    QWidget* controlRow_ = nullptr;     // the line under the name, used on narrow titles
    QWidget* controlBox_ = nullptr;     // cost chip and control, moved between the two lines
    int threshold_ = 104;
    bool controlBelow_ = false;
    QVBoxLayout* column_;
    QToolButton* expand_;
    QWidget* content_ = nullptr;
    QVBoxLayout* below_;
    ContentBuilder builder_;
    int indent_ = 0;
    bool blankMarker_;
    bool open_ = false;
    bool built_ = false;
};

// The rounded cost text at a row's right (drawn by OptionTile::pageStyleSheet()).
// Shows a widget that its parent's next show would leave hidden (one hidden on purpose, or new
// under a parent on screen). One new under a parent not shown yet is left to show with it: showing
// it now would lay it out at a width it does not have yet.
void showWithParent(QWidget* widget);
QLabel* makeCostChip(const QString& text, QWidget* parent);

}  // namespace tallyhorn
