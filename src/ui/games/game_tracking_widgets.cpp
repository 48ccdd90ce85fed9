/*
 * Builds the bottom sheets, tiles and log list through which a game is scored. A sheet function
 * opens a GameSheet, fills its body with controls bound to a shared working state, and returns a
 * future at once. A button or Cancel then calls finish(), whose QVariant comes back through
 * result() and is turned into a typed answer, or nothing if the sheet was dismissed. Stepper,
 * primary, notes and tag sheets report through callbacks before they close; the others answer
 * through the future. Tiles draw the data handed to them and call back on a tap, while
 * BattleLogList keeps its row widgets between updates.
 */
#include "ui/games/game_tracking_widgets.h"

#include "app/util/qt_text.h"
#include "core/games/game_tracking_rules.h"
#include "core/games/secondary_deck_service.h"
#include "ui/games/match_controls.h"
#include "ui/games/tag_editor.h"
#include "ui/reference/mission_rich_text.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/theme/warning_ink.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/base/navigator.h"
#include "ui/widgets/ui_utils.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tallyhorn {
namespace {

// Wraps by default, so callers that need a single line switch wrapping off afterwards. Without
// `colour` the label keeps the ink it inherits; with one, followInk is given the colour instead of
// a fixed style sheet being set here.
QLabel* text(const QString& value, double size, int weight = QFont::Normal, std::optional<QColor> colour = std::nullopt) {
    auto* label = new QLabel(value);
    label->setWordWrap(true);
    TextStyle::apply(label, size, weight);
    if (colour) AppTheme::followInk(label, *colour);
    return label;
}

QWidget* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    AppTheme::styleWith(line, [] { return QStringLiteral("color:%1;").arg(AppColors::cardBorder().name()); });
    return line;
}

// The 720 stands in when there is no root window, so that the shares taken by limitedScroll still
// give a usable height instead of zero.
int windowHeight() {
    AppRoot* root = AppRoot::current();
    return root ? root->height() : 720;
}

// Caps a list at a share of the window height and lets a short list take just what it needs. With
// a height of 720 and a share of 0.25 the limit is 180: a list of 120 gets a minimum of 120, while
// one of 500 gets minimum and maximum 180 and scrolls. The size hint is read here, once, so
// `content` must already hold its rows. The scroll area takes ownership of `content`.
QScrollArea* limitedScroll(QWidget* content, double share) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->setMaximumHeight(static_cast<int>(windowHeight() * share));
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), static_cast<int>(windowHeight() * share)));
    return scroll;
}

// vpText(5) gives "5 VP" and vpText(5, 10) gives "5 VP (max 10)". The cap is text here and limits
// nothing; the sheets apply their own limits when a row is tapped.
QString vpText(std::int64_t points, std::optional<std::int64_t> cap = std::nullopt) {
    if (cap) return QStringLiteral("%1 VP (max %2)").arg(points).arg(*cap);
    return QStringLiteral("%1 VP").arg(points);
}

// A bare column for a sheet's list of rows; the caller puts it in a scroll area or a card.
std::pair<QWidget*, QVBoxLayout*> rowColumn() {
    // The widget has no parent yet, so the caller must place it somewhere or delete it, as the
    // secondary score sheet does when it turns out to have no rows. The layout belongs to the
    // widget and goes with it.
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    return {list, column};
}

// An objective's name in bold and its "When" line, each only when it has text (`blank`: a text
// of blanks counts as none).
void addObjectiveHeading(QVBoxLayout* column, const std::string& name, const std::string& when, bool blank) {
    // The secondary score sheet passes `blank` as true, so a name of two spaces adds no heading
    // there. The tile bodies pass false and drop a text only when it is truly empty.
    auto shown = [blank](const std::string& t) { return blank ? !TextUtils::trim(t).empty() : !t.empty(); };
    if (shown(name)) column->addWidget(MissionRichText::rich(toQString(name), 13, std::nullopt, 700));
    if (shown(when)) column->addWidget(MissionRichText::labeled(QStringLiteral("When"), toQString(when)));
}

// One objective's scoring rows, each made by `make`, with "OR" before every exclusive row but
// the first: the one rule the score sheets and the mission tiles share.
template <class Row, class Make>
void addScoringRows(const std::vector<Row>& rows, Make make, const std::function<void(QWidget*)>& add) {
    // The separator is handed to `add` just before its row, so whatever collects the rows must
    // keep their order. For rows A, B and C where B and C are exclusive, the result is A, OR, B,
    // OR, C; an exclusive first row gets no separator, as nothing precedes it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].isMutuallyExclusive && i > 0) add(MissionRichText::orSeparator());
        add(make(rows[i]));
    }
}

// A check row of a mission list (record draw, fixed picker), named by its mission id.
QCheckBox* missionCheckRow(const SecondaryMission& mission, const QString& namePrefix) {
    auto* box = new QCheckBox(toQString(mission.name));
    box->setObjectName(namePrefix + toQString(mission.id));
    TextStyle::apply(box, 14);
    return box;
}

// Turns a sheet's closing value into an optional. An invalid QVariant means the sheet closed
// without an answer and becomes nullopt, which stays distinct from a valid false or 0. The future
// is taken by value so that it lives in the coroutine's frame after the caller has returned.
template <class T>
Future<std::optional<T>> typed(Future<QVariant> closed) {
    const QVariant value = co_await closed;
    if (!value.isValid()) co_return std::nullopt;
    co_return value.value<T>();
}

// For sheets that have already reported through their callbacks: the caller learns that the sheet
// has closed, but not whether it was confirmed or dismissed.
Future<void> voided(Future<QVariant> closed) { (void)co_await closed; }

// Makes the small icon buttons of the tiles, the discard pile and the log. The tooltip doubles as
// the accessible name and the icon's fallback text. `action` is called without a check, so it must
// not be empty; the card tile tests its optional actions before it comes here.
QPushButton* iconButton(const QString& icon, const QString& tooltip, const QColor& colour, std::function<void()> action,
                        const QString& objectName) {
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton{padding:4px;}"));  // compact, the shell's focus ring kept
    // The icon's role is asked again on every palette switch and moved until it reads on what the
    // game's tiles stand on (the stratagem green of "Confirm and send off" read 2.3:1 on a light
    // secondary card, and a colour taken once stayed the old palette's after a switch).
    std::function<QColor()> role = colour == AppColors::eitherPlayerStratagem() ? std::function<QColor()>(&AppColors::eitherPlayerStratagem)
                                                                                : AppTheme::inkRole(colour);
    // Each surface may move the ink, and a move made for a later surface can undo the contrast
    // reached on an earlier one, so the four surfaces are gone through twice. The role is a
    // function rather than a colour so that each redraw starts again from the current palette.
    AppIcons::attach(button, icon, [role = std::move(role)] {
        QColor ink = role();
        const QColor surfaces[] = {AppColors::secondaryCardBackground(), AppColors::cardBackground(), AppColors::modalBackground(),
                                   AppColors::primaryBackground()};
        for (int round = 0; round < 2; ++round)
            for (const QColor& surface : surfaces) ink = AppTheme::readable(ink, surface, 3.0);
        return ink;
    }, tooltip);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

// A focusable row that runs its action on a click, Enter or Space.
class TapRow : public QFrame {
public:
    explicit TapRow(std::function<void()> action) : action_(std::move(action)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepting the press makes this row the receiver of the matching release, where the action
    // runs. The base class would ignore the press and pass it on to the parent.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && action_) action_();
    }
    // A handled key stops here. Otherwise Enter would travel up to GameSheet::keyPressEvent and
    // press the main button, so that choosing a scoring row would also confirm the sheet. Without
    // an action the key is passed on as usual.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && action_) {
            action_();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> action_;
};

}  // namespace

// The unadjusted amber. Text and borders drawn with it go through warningInk first, and the tile's
// discard icon through iconButton, because the plain colour does not stand out on each background.
QColor gameWarningColour() { return QColor(0xFF, 0x98, 0x00); }

namespace {

// Builds the whole sheet from the current palette, so it has to be called again after a palette
// switch. An unselected chip looks the same in both looks; `look` matters just for a selected one.
// Border plus padding stays constant on focus: 1 + 5 equals 2 + 4 vertically, and 1 + 13 equals 2
// + 12 horizontally.
QString choiceChipSheet(bool selected, ChipLook look) {
    const QColor surface = AppColors::secondaryBackground();
    QColor fill = surface;
    QColor border = AppColors::cardBorder();
    QColor colour = AppTheme::secondaryTextOn(surface);
    if (selected) {
        border = AppColors::accentColor();
        if (look == ChipLook::accentFill) {
            fill = AppColors::accentColor();
            // White does not read on a light accent (Cream's, 3.6:1).
            colour = AppTheme::readable(QColor(Qt::white), fill);
        } else {
            fill = AppColors::accentColor();
            // The tint lets the sheet show through at 22 percent accent, so the label can keep the
            // primary text colour instead of one fitted to a solid accent.
            fill.setAlphaF(0.22);
            colour = AppColors::primaryText();
        }
    }
    // The border grows into the padding when focused, so the ring never moves the layout.
    return QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:14px;padding:5px 13px;font-weight:%4;}"
                          "QPushButton:focus{border:2px solid %5;padding:4px 12px;}"
                          "QPushButton:disabled{background:%1;color:%6;border-color:%3;}")
        .arg(AppTheme::css(fill), AppTheme::css(colour), AppTheme::css(border), selected ? QStringLiteral("600") : QStringLiteral("400"),
             AppTheme::css(selected && look == ChipLook::accentFill ? AppTheme::filledButtonRing() : AppTheme::focusRing()),
             AppTheme::css(AppTheme::mutedTextOn(surface)));
}

}  // namespace

// May be called as often as the state changes; the round picker does so for each chip on each step
// of the value. The state is kept in properties on the chip because the restyle handler,
// registered once, has to read the latest selection and not the one it was registered with.
void styleChoiceChip(QPushButton* chip, bool selected, ChipLook look) {
    chip->setProperty("chipSelected", selected);
    chip->setProperty("chipLook", static_cast<int>(look));
    chip->setStyleSheet(choiceChipSheet(selected, look));
    // Made again on a switch from the chip's last state (a sheet left open kept the palette it
    // was opened in); one registration per chip.
    if (chip->property("chipFollows").toBool()) return;
    // Set before the handler is registered and never cleared, so later calls return above and do
    // not pile up handlers on the same chip.
    chip->setProperty("chipFollows", true);
    QPointer<QPushButton> target = chip;
    AppTheme::onRestyle(chip, [target] {
        if (target)
            target->setStyleSheet(choiceChipSheet(target->property("chipSelected").toBool(), static_cast<ChipLook>(target->property("chipLook").toInt())));
    });
}

// ---- sheet frame ----

GameSheet::GameSheet(const QString& title, const std::optional<QString>& subtitle) {
    // Lays out handle, title and optional subtitle, then an empty body layout. Callers add their
    // controls through body(), so these always land below the heading, in the order in which they
    // are added.
    setObjectName(QStringLiteral("gameSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(8);
    auto* handle = new QWidget;
    handle->setFixedSize(36, 4);
    AppTheme::styleWith(handle, [] { return QStringLiteral("background:%1;border-radius:2px;").arg(AppColors::cardBorder().name()); });
    column->addWidget(handle, 0, Qt::AlignHCenter);
    QLabel* heading = text(title, 17, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("gameSheetTitle"));
    column->addWidget(heading);
    if (subtitle) {
        QLabel* sub = text(*subtitle, 13, QFont::Normal, AppColors::secondaryText());
        sub->setObjectName(QStringLiteral("gameSheetSubtitle"));
        column->addWidget(sub);
    }
    body_ = new QVBoxLayout;
    body_->setSpacing(8);
    column->addLayout(body_);
}

GameSheet* GameSheet::open(const QString& title, const std::optional<QString>& subtitle) { return open(nullptr, title, subtitle); }

// `context` decides where the sheet appears: with a navigator around it the sheet covers that
// navigator's pages; with null, or outside a navigator, the host is null and BottomSheet gets no
// page area. The returned pointer is not owned by the caller, and the sheet functions keep it in a
// QPointer for use in button handlers.
GameSheet* GameSheet::open(QWidget* context, const QString& title, const std::optional<QString>& subtitle) {
    auto* content = new GameSheet(title, subtitle);
    // Over the page area of the caller's navigator (a tab's pages, not the tab bar), as a sheet
    // of that screen; the root still knows it is open, so back and Escape close it first.
    Navigator* host = context ? Navigator::of(context) : nullptr;
    // sheet_ has to be set before the sheet is handed out, since result() and finish() both work
    // through it. The root is told separately just for a sheet with a host.
    content->sheet_ = BottomSheet::open(content, host);
    if (AppRoot* root = AppRoot::current(); root && host) root->addModal(content->sheet_, true);
    return content;
}

// Can be called only once open() has set sheet_: finish() checks for null, this does not. The
// sheet functions call it last, after the body is filled.
Future<QVariant> GameSheet::result() const { return sheet_->result(); }

// Closes the sheet with `value` as its answer. Without a sheet_ the call does nothing, so a
// handler that fires late is harmless here.
void GameSheet::finish(const QVariant& value) {
    if (sheet_) sheet_->dismiss(value);
}

// Null is allowed and leaves the focus where it is; the discard pile sheet passes null when the
// pile is empty.
void GameSheet::setFocusTarget(QWidget* widget) {
    if (!widget) return;
    QPointer<QWidget> target = widget;
    // After the sheet has taken focus itself on opening.
    QMetaObject::invokeMethod(widget, [target] {
        if (target) target->setFocus(Qt::PopupFocusReason);
    }, Qt::QueuedConnection);
    // Focus is asked for twice: now, and again from the event loop through the queued call above,
    // which wins over whatever took the focus while the sheet was opening.
    widget->setFocus();
}

// Receives the keys that the focused child did not use. With the value editor focused, Enter goes
// through its default branch, is ignored by QWidget and arrives here, where it clicks the main
// button. A disabled main button lets Enter pass on. Escape closes the sheet without an answer.
void GameSheet::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && main_ && main_->isEnabled()) {
        main_->click();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- buttons ----

QPushButton* doneButton(const QString& label, std::function<void()> action, bool enabled) {
    // The label becomes part of the object name, so changing a caption changes the name too. On
    // the concession sheet it even varies with the winner, as in "sheetDone:Confirm Player wins".
    // An empty action is accepted and makes the click do nothing.
    auto* button = new QPushButton(label);
    button->setObjectName(QStringLiteral("sheetDone:") + label);
    button->setEnabled(enabled);
    // The label reads on the accent of every palette (white does not on a light accent), and both
    // follow a palette switch while the sheet is open.
    AppTheme::styleWith(button, [] {
        return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;padding:10px;font-weight:600;}"
                              "QPushButton:disabled{background:%3;color:%4;}")
            .arg(AppColors::accentColor().name(), AppTheme::readable(QColor(Qt::white), AppColors::accentColor()).name(),
                 AppColors::secondaryBackground().name(), AppTheme::mutedTextOnAny().name());
    });
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

QPushButton* outlinedSheetButton(const QString& label, std::function<void()> action) {
    auto* button = new QPushButton(label);
    button->setObjectName(QStringLiteral("sheetOutlined:") + label);
    // A transparent button takes the sheet's text colour, not the filled button's label colour,
    // which is made for the filled background.
    AppTheme::styleWith(button, [] {
        return QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;border-radius:8px;padding:10px;}")
            .arg(AppTheme::readable(AppColors::primaryText(), AppColors::modalBackground()).name(), AppColors::accentColor().name());
    });
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

QPushButton* returnSheetButton(std::function<void()> action) {
    // The handler just runs `action`; closing the sheet is left to the caller, as the stepper
    // sheet does after its own callback.
    auto* button = new QPushButton(QStringLiteral("Return to hand"));
    button->setObjectName(QStringLiteral("sheetReturn"));
    // A transparent button on the sheet: the amber moved to read there in every palette.
    AppIcons::follow(button, QStringLiteral("undo"), [] { return warningInk(gameWarningColour(), true); },
                     [button](const QIcon& icon) { button->setIcon(icon); });
    AppTheme::styleWith(button, [] {
        return QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %1;border-radius:8px;padding:10px;}")
            .arg(AppTheme::css(warningInk(gameWarningColour(), true)));
    });
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

// Ends the sheet with no value, which the typed results report as nullopt. Sheets with callbacks
// simply close without calling them.
QPushButton* cancelSheetButton(GameSheet* sheet) {
    auto* button = new QPushButton(QStringLiteral("Cancel"));
    button->setObjectName(QStringLiteral("sheetCancel"));
    button->setFlat(true);
    AppTheme::styleWith(button, [] { return QStringLiteral("color:%1;").arg(AppTheme::secondaryTextOn(AppColors::modalBackground()).name()); });
    // The sheet is held weakly, as in all the button handlers here, because the button must not
    // keep using a sheet that has already been destroyed.
    QPointer<GameSheet> target = sheet;
    QObject::connect(button, &QPushButton::clicked, button, [target] {
        if (target) target->finish();
    });
    return button;
}

// ---- value editor ----

BigValueEditor::BigValueEditor(std::optional<std::int64_t> cap, std::int64_t value, std::function<void(std::int64_t)> onChanged,
                               QWidget* parent)
    : QWidget(parent), cap_(cap), value_(value), onChanged_(std::move(onChanged)) {
    // The editor itself takes the focus and the two buttons refuse it, so that after a click on
    // plus or minus the arrow keys still reach keyPressEvent. The labels and buttons must all
    // exist before the first refresh(), which touches them without checks. Building the editor
    // does not call `onChanged`.
    setObjectName(QStringLiteral("bigValueEditor"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    minus_ = new QPushButton(QStringLiteral("\u2212"));
    minus_->setObjectName(QStringLiteral("valueMinus"));
    minus_->setFocusPolicy(Qt::NoFocus);
    plus_ = new QPushButton(QStringLiteral("+"));
    plus_->setObjectName(QStringLiteral("valuePlus"));
    plus_->setFocusPolicy(Qt::NoFocus);
    for (QPushButton* b : {minus_, plus_}) {
        b->setFixedSize(48, 48);
        TextStyle::apply(b, 22, QFont::Bold);
        // Round outlined steps, as the panel's steppers; muted while the cap holds plus back.
        AppTheme::styleWith(b, [] {
            return QStringLiteral("QPushButton{background:transparent;color:%1;border:2px solid %2;border-radius:24px;padding:0;}"
                                  "QPushButton:disabled{color:%3;border-color:%4;background:transparent;}")
                .arg(AppTheme::css(AppColors::primaryText()), AppTheme::css(AppColors::accentColor()),
                     AppTheme::css(AppTheme::mutedTextOn(AppColors::modalBackground())), AppTheme::css(AppColors::cardBorder()));
        });
    }
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("valueText"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setMinimumWidth(72);
    TextStyle::apply(label_, 34, QFont::Bold);
    row->addStretch(1);
    row->addWidget(minus_);
    row->addWidget(label_);
    row->addWidget(plus_);
    row->addStretch(1);
    column->addLayout(row);
    capLine_ = new QLabel;
    capLine_->setObjectName(QStringLiteral("valueCapLine"));
    capLine_->setAlignment(Qt::AlignCenter);
    TextStyle::apply(capLine_, 12);
    column->addWidget(capLine_);
    // The value's and the cap's colours follow a palette switch with the sheet open.
    AppTheme::onRestyle(this, [this] { refresh(); });
    connect(minus_, &QPushButton::clicked, this, [this] { decrement(); });
    connect(plus_, &QPushButton::clicked, this, [this] { increment(); });
    refresh();
}

// Does not clamp the value. If the cap drops from 15 to 10 while the value is 12, the 12 stays, is
// shown as above the cap, and is left to the player to lower.
void BigValueEditor::setCap(std::optional<std::int64_t> cap) {
    cap_ = cap;
    refresh();
}

// Like setCap, this does not call `onChanged`. The primary sheet relies on that: its change
// handler sets caps on both editors, and a callback from here would run back into the handler.
// Whoever sets the value must therefore update its own copy too, as the tapped rows do.
void BigValueEditor::setValue(std::int64_t value) {
    value_ = value;
    refresh();
}

void BigValueEditor::increment() {
    // A value already above the cap is never raised; otherwise never past it.
    if (!canRaise()) return;
    value_ += 1;
    refresh();
    if (onChanged_) onChanged_(value_);
}

// Stops at 0: a value of 0 becomes max(0, -1), which is 0 again, and `onChanged` is still called
// with it. A value above the cap comes down one step at a time, from 17 to 16 with a cap of 15,
// and is not pulled to the cap.
void BigValueEditor::decrement() {
    value_ = std::max<std::int64_t>(0, value_ - 1);
    refresh();
    if (onChanged_) onChanged_(value_);
}

// Brings text, colours, the plus button and the cap line in line with value_ and cap_. The
// setters, the steps and a palette switch all end here, so a new display rule belongs here and not
// in the callers.
void BigValueEditor::refresh() {
    // Equal to the cap is not above it: with a cap of 15, 15 shows "Cap: 15" and 16 shows "Above
    // the cap of 15". Without a cap this is false and the cap line is hidden.
    const bool above = cap_ && value_ > *cap_;
    label_->setText(QString::number(value_));
    label_->setProperty("aboveCap", above);
    // Above the cap the amber, moved to read on the sheet in every palette.
    const QColor warning = warningInk(gameWarningColour(), true);
    label_->setStyleSheet(above ? QStringLiteral("color:%1;").arg(AppTheme::css(warning)) : QString());
    plus_->setEnabled(canRaise());
    capLine_->setVisible(cap_.has_value());
    if (cap_) {
        capLine_->setText(above ? QStringLiteral("Above the cap of %1").arg(*cap_) : QStringLiteral("Cap: %1").arg(*cap_));
        capLine_->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(above ? warning : AppTheme::secondaryTextOnAny())));
    }
}

// Both arrow axes work the value, so an arrow key does not move the focus while the editor has it.
// Enter and Escape fall to the base class and from there to the sheet.
void BigValueEditor::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Plus:
        increment();
        return;
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Minus:
        decrement();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// ---- rows and blocks ----

QWidget* scoreOptionRow(const QString& pointsLabel, const QString& criteria, std::function<void()> action) {
    // The whole row is the tap target; the "+" at its end is just a label. The row adds nothing
    // itself: its action has to update both the working value and the editor.
    auto* row = new TapRow(std::move(action));
    row->setObjectName(QStringLiteral("scoreOptionRow"));
    row->setProperty("points", pointsLabel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(MissionRichText::vpBadge(pointsLabel), 0, Qt::AlignTop);
    layout->addWidget(MissionRichText::rich(criteria), 1);
    auto* plus = text(QStringLiteral("+"), 14, QFont::Bold);
    plus->setWordWrap(false);
    // The accent as it is was 3:1 on a light sheet: fitted to the sheet it is drawn on.
    AppTheme::styleWith(plus, [] { return QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::accentTextOn(AppColors::modalBackground()))); });
    layout->addWidget(plus, 0, Qt::AlignTop);
    return row;
}

// Returns null for a mission without actions, so that callers can leave out the spacing as well as
// the widget. The result has no parent until the caller adds it.
QWidget* missionActionWidgets(const std::vector<MissionAction>& actions) {
    if (actions.empty()) return nullptr;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("missionActions"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(MissionRichText::modeLabel(QStringLiteral("Actions")));
    for (const MissionAction& action : actions) {
        column->addSpacing(4);
        if (!action.name.empty()) column->addWidget(MissionRichText::rich(toQString(action.name), 13, std::nullopt, 700));
        // Fixes the order of the lines for each action; fields with no text are left out below.
        // The pointers refer to the action of the current loop pass and are not kept beyond it.
        const std::pair<const char*, const std::string*> lines[] = {{"Starts", &action.startsText},       {"Units", &action.unitsText},
                                                                    {"Use limit", &action.useLimitText},  {"Restrictions", &action.restrictionText},
                                                                    {"Effect", &action.effectText},       {"Completes", &action.completesText}};
        for (const auto& [label, value] : lines)
            if (!value->empty()) column->addWidget(MissionRichText::labeled(QString::fromUtf8(label), toQString(*value)));
    }
    return box;
}

// ---- score stepper sheet ----

Future<void> showScoreStepperSheet(QWidget* context, const QString& title, const std::optional<QString>& subtitle, std::int64_t value,
                                   std::function<void(std::int64_t)> onConfirm, StepperSheetOptions options) {
    // The function returns while the sheet is still open, so whatever the handlers need later is
    // copied into them or held in shared pointers. References to locals would dangle by the first
    // tap.
    GameSheet* sheet = GameSheet::open(context, title, subtitle);
    struct Working {
        std::int64_t value;
        std::int64_t round;
    };
    auto working = std::make_shared<Working>(Working{value, options.moveRound.value_or(1)});
    // The picker needs both the round being edited and a function to move the score. Without
    // either, `chips` stays empty, and the loop in refreshChips, which dereferences moveRound, has
    // nothing to run over.
    const bool picker = options.onMoveRound && options.moveRound;
    auto chips = std::make_shared<std::vector<QPushButton*>>();
    auto refreshChips = [working, chips, options] {
        for (std::size_t i = 0; i < chips->size(); ++i) {
            const std::int64_t round = static_cast<std::int64_t>(i) + 1;
            QPushButton* chip = (*chips)[i];
            const std::optional<std::int64_t> budget =
                options.moveBudgetFor ? std::optional<std::int64_t>(options.moveBudgetFor(round)) : std::nullopt;
            // Whether a round is offered depends on the value as well as on the round, so this is
            // asked again for each chip after each step of the editor. The budget is passed as
            // nullopt when the caller has set no budget function.
            const bool enabled = moveRoundOffered(round, *options.moveRound, budget, working->value);
            const bool selected = round == working->round;
            chip->setEnabled(enabled);
            // The chip is checkable, so a click on the selected one has just unchecked it. Writing
            // the state back from working->round keeps exactly the chosen round marked.
            chip->setChecked(selected);
            styleChoiceChip(chip, selected, ChipLook::accentTint);
        }
    };
    // Changing the number refreshes the chips too, since a round may become available or not with
    // the new value. The chips are filled in later; the handler sees them because it shares the
    // vector.
    auto* editor = new BigValueEditor(options.cap, value, [working, refreshChips](std::int64_t v) {
        working->value = v;
        refreshChips();
    });
    sheet->body()->addWidget(editor);
    if (picker) {
        QLabel* caption = text(QStringLiteral("Scored in round"), 13);
        caption->setAlignment(Qt::AlignCenter);
        sheet->body()->addWidget(caption);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        for (int r = 1; r <= 5; ++r) {
            auto* chip = new QPushButton(QStringLiteral("R%1").arg(r));
            chip->setObjectName(QStringLiteral("roundChip:%1").arg(r));
            chip->setCheckable(true);
            QObject::connect(chip, &QPushButton::clicked, chip, [working, refreshChips, r] {
                working->round = r;
                refreshChips();
            });
            chips->push_back(chip);
            row->addWidget(chip);
        }
        row->addStretch(1);
        sheet->body()->addLayout(row);
        refreshChips();
    }
    QPointer<GameSheet> guard = sheet;
    // With a score of 5 in round 2 and the chip R3 chosen, this calls onConfirm(5) and then
    // onMoveRound(3). If R2 is still chosen the move is skipped. The sheet is looked at last,
    // through the guard, in case a callback has already destroyed it.
    QPushButton* confirm = doneButton(QStringLiteral("Confirm"), [guard, working, onConfirm, options, picker] {
        if (onConfirm) onConfirm(working->value);
        // Set in the round it was scored in first, then moved with that value.
        if (picker && working->round != *options.moveRound) options.onMoveRound(working->round);
        if (guard) guard->finish(true);
    });
    sheet->body()->addWidget(confirm);
    sheet->setMainButton(confirm);
    // Returning the card closes the sheet without calling onConfirm, so a value changed in the
    // editor before that is dropped.
    if (options.onReturn)
        sheet->body()->addWidget(returnSheetButton([guard, onReturn = options.onReturn] {
            onReturn();
            if (guard) guard->finish(true);
        }));
    sheet->body()->addWidget(cancelSheetButton(sheet));
    sheet->setFocusTarget(editor);
    return voided(sheet->result());
}

// ---- primary score sheet ----

Future<void> showPrimaryScoreSheet(QWidget* context, PrimarySheetArgs args) {
    // A reference into this function's own copy of `args`; it is good while the sheet is being
    // built, but the handlers that outlive the call must not capture it. They take their own copy
    // of `args` instead.
    const PrimaryMission& mission = args.mission;
    // Decides the whole shape of the sheet: whether there is a second list and editor, whether
    // end-of-battle rows are kept apart, and whether the second score is reported on confirm.
    const bool endShown = primarySheetShowsEndOfBattle(mission, args.round);
    GameSheet* sheet = GameSheet::open(context, QStringLiteral("Score Primary"),
                                       QStringLiteral("Round %1 \u00B7 %2").arg(args.round).arg(toQString(mission.name)));
    struct Working {
        std::int64_t round;
        std::int64_t end;
        BigValueEditor* roundEditor = nullptr;
        BigValueEditor* endEditor = nullptr;
    };
    // One state shared by the tapped rows, both editors and the confirm button. The editor
    // pointers start as null and are filled in further down, which is why the handlers check them.
    // The state holds no handlers itself, so sharing it with them makes no ownership cycle.
    auto w = std::make_shared<Working>(Working{args.roundScore, args.endOfBattleScore});
    // The two caps depend on each other: the round's cap is worked out from the current end score
    // and the end cap from the current round score. They are functions so that each use sees the
    // latest numbers.
    auto roundCap = [w, endShown, args] { return primaryRoundCap(endShown, args.roundCap, args.jointRoom, w->end); };
    auto endCap = [w, args] { return primaryEndOfBattleCap(args.jointRoom, w->round); };
    // Has to run after any change of either score, because raising one can alter the room left for
    // the other. setCap does not call back, so this cannot start a loop.
    auto refreshCaps = [w, roundCap, endCap] {
        if (w->roundEditor) w->roundEditor->setCap(roundCap());
        if (w->endEditor) w->endEditor->setCap(endCap());
    };

    // Groups of the round's rows by their when text, in first-seen order; end-of-battle rows apart.
    std::vector<std::pair<std::string, std::vector<QWidget*>>> groups;
    std::vector<QWidget*> endRows;
    for (const MissionObjective& objective : mission.objectives) {
        if (!primaryObjectiveVisibleInRound(objective, args.round) || objective.scorings.empty()) continue;
        // An end-of-battle objective is set apart just when the second editor is shown. Otherwise
        // its rows join the round's list, so they are not lost and `endRows` stays empty.
        const bool toEnd = endShown && primaryObjectiveIsEndOfBattle(objective);
        std::vector<QWidget*>* target = &endRows;
        if (!toEnd) {
            // Trimming makes texts that differ in outer blanks one group. Objectives with the
            // texts "A", "B" and " A" give two groups, A and B, with the third objective's rows
            // added to A.
            const std::string when(TextUtils::trim(objective.whenText));
            auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == when; });
            if (at == groups.end()) {
                groups.emplace_back(when, std::vector<QWidget*>{});
                at = std::prev(groups.end());
            }
            // Points into the vector, which a later emplace_back may move. It is safe to use
            // because the rows are added within this same pass, before another group can be
            // created.
            target = &at->second;
        }
        // Captures by reference because it runs at once in addScoringRows. The action it makes
        // runs much later, so that one captures its values by copy. A tap writes the working score
        // first and then the editor, since setValue does not report back.
        auto make = [&](const MissionScoring& row) {
            const std::int64_t points = row.victoryPoints;
            return scoreOptionRow(vpText(points), toQString(row.scoringCriteria), [w, toEnd, points, roundCap, endCap, refreshCaps] {
                if (toEnd) {
                    w->end = addTappedPoints(w->end, points, endCap());
                    if (w->endEditor) w->endEditor->setValue(w->end);
                } else {
                    w->round = addTappedPoints(w->round, points, roundCap());
                    if (w->roundEditor) w->roundEditor->setValue(w->round);
                }
                refreshCaps();
            });
        };
        addScoringRows(objective.scorings, make, [target](QWidget* row) { target->push_back(row); });
    }
    // A round with no scoring rows gets no list, hint or divider, and the score is entered in the
    // editor alone.
    if (!groups.empty()) {
        sheet->body()->addWidget(text(QStringLiteral("Tap to add"), 12));
        auto [list, column] = rowColumn();
        bool first = true;
        for (auto& [when, rows] : groups) {
            if (!when.empty()) {
                if (!first) column->addSpacing(6);
                column->addWidget(MissionRichText::labeled(QStringLiteral("When"), toQString(when)));
            }
            for (QWidget* row : rows) column->addWidget(row);
            first = false;
        }
        // The list gives up height when the end-of-battle part also has to fit. At a window height
        // of 720 it is limited to 288 on its own, or to 180 beside an end list limited to 144.
        sheet->body()->addWidget(limitedScroll(list, endShown ? 0.25 : 0.4));
        sheet->body()->addWidget(divider());
    }
    if (endShown) sheet->body()->addWidget(text(QStringLiteral("Round %1 score").arg(args.round), 12));
    // Created after the rows that use it; they reach it through the shared state at the time of a
    // tap. The handler covers changes made by the buttons and keys, while taps on rows update the
    // state themselves.
    w->roundEditor = new BigValueEditor(roundCap(), w->round, [w, refreshCaps](std::int64_t v) {
        w->round = v;
        refreshCaps();
    });
    w->roundEditor->setObjectName(QStringLiteral("primaryRoundEditor"));
    sheet->body()->addWidget(w->roundEditor);
    if (endShown) {
        sheet->body()->addWidget(divider());
        sheet->body()->addWidget(text(QStringLiteral("END OF THE BATTLE"), 13, QFont::Bold));
        sheet->body()->addWidget(text(QStringLiteral("Not limited by the 15 VP round cap. Tap to add"), 12));
        auto [list, column] = rowColumn();
        for (QWidget* row : endRows) column->addWidget(row);
        sheet->body()->addWidget(limitedScroll(list, 0.2));
        sheet->body()->addWidget(text(QStringLiteral("End of battle score"), 12));
        w->endEditor = new BigValueEditor(endCap(), w->end, [w, refreshCaps](std::int64_t v) {
            w->end = v;
            refreshCaps();
        });
        w->endEditor->setObjectName(QStringLiteral("primaryEndEditor"));
        sheet->body()->addWidget(w->endEditor);
    }
    QPointer<GameSheet> guard = sheet;
    // Reports both scores whether or not they changed, the round first. The end score is left out
    // when its editor was not shown, so a stored one is not written back from a sheet that did not
    // show it.
    QPushButton* set = doneButton(QStringLiteral("Set primary score"), [guard, w, endShown, args] {
        if (args.onRoundScore) args.onRoundScore(w->round);
        if (endShown && args.onEndOfBattleScore) args.onEndOfBattleScore(w->end);
        if (guard) guard->finish(true);
    });
    sheet->body()->addWidget(set);
    sheet->setMainButton(set);
    sheet->setFocusTarget(w->roundEditor);
    return voided(sheet->result());
}

// ---- secondary score sheet ----

Future<std::optional<SecondaryScoreResult>> showSecondaryScoreSheet(QWidget* context, SecondaryApproach approach, std::int64_t already,
                                                                    std::int64_t limit, const SecondaryMission& mission) {
    // One cap, worked out once from the caller's limit and the card's own cap for this approach,
    // serves the subtitle, the taps and the editor alike. It does not change while the sheet is
    // open.
    const std::int64_t cap = secondaryCapInForce(limit, SecondaryDeckService::capForCard(deckMissionOf(mission), approach));
    GameSheet* sheet = GameSheet::open(context, QStringLiteral("Score: ") + toQString(mission.name), QStringLiteral("Up to %1 VP").arg(cap));
    // Starts at what the card has already scored, so the sheet edits a total and not an addition.
    // With 3 already scored, confirming without a change answers 3 again; the caller must replace
    // the old score and not add to it.
    auto value = std::make_shared<std::int64_t>(already);
    // A shared slot for the editor, because the rows are made before it. Each row looks into the
    // slot when tapped, by which time it has been filled.
    auto editor = std::make_shared<BigValueEditor*>(nullptr);
    if (already > 0)
        sheet->body()->addWidget(text(QStringLiteral("Showing the %1 VP already scored on this card this round. Adjust the total and confirm to correct it.")
                                          .arg(already),
                                      12));
    auto [list, column] = rowColumn();
    bool any = false;
    for (const SecondaryObjective& objective : mission.objectives) {
        const std::vector<SecondaryScoring> rows = secondaryRowsFor(objective, approach);
        // An objective with neither rows for this approach nor a name is skipped. One with a name
        // still gets its heading, even if it has no rows to tap.
        if (rows.empty() && TextUtils::trim(objective.name).empty()) continue;
        if (any) column->addSpacing(8);
        any = true;
        addObjectiveHeading(column, objective.name, objective.whenText, true);
        auto make = [&](const SecondaryScoring& row) {
            const std::int64_t points = row.victoryPoints;
            return scoreOptionRow(vpText(points, row.victoryPointsCap), toQString(row.scoringCriteria), [value, editor, points, cap] {
                *value = addTappedPoints(*value, points, cap);
                if (*editor) (*editor)->setValue(*value);
            });
        };
        addScoringRows(rows, make, [column = column](QWidget* row) { column->addWidget(row); });
    }
    if (any) {
        sheet->body()->addWidget(text(QStringLiteral("Tap to add"), 12));
        sheet->body()->addWidget(limitedScroll(list, 0.4));
        sheet->body()->addWidget(divider());
    } else {
        // Nothing was put into the list and it has no parent, so no sheet would clean it up; its
        // layout goes with it.
        delete list;
    }
    *editor = new BigValueEditor(cap, already, [value](std::int64_t v) { *value = v; });
    sheet->body()->addWidget(*editor);
    QPointer<GameSheet> guard = sheet;
    QPushButton* score = doneButton(QStringLiteral("Score"), [guard, value] {
        // The answer is a pair of numbers: the total, then 1 for a plain score or 0 for "Score and
        // discard". Both buttons and the decoding at the end of this function must agree on that
        // order.
        if (guard) guard->finish(QVariant::fromValue(QList<qint64>{*value, 1}));
    });
    sheet->body()->addWidget(score);
    sheet->setMainButton(score);
    if (approach == SecondaryApproach::tactical)
        sheet->body()->addWidget(outlinedSheetButton(QStringLiteral("Score and discard"), [guard, value] {
            if (guard) guard->finish(QVariant::fromValue(QList<qint64>{*value, 0}));
        }));
    sheet->setFocusTarget(*editor);
    // The lambda captures nothing on purpose: it is a temporary that is gone once the future is
    // returned, and its captures would go with it. The parameter is kept in the coroutine's frame
    // and survives until the sheet closes.
    return [](Future<QVariant> closed) -> Future<std::optional<SecondaryScoreResult>> {
        const QVariant v = co_await closed;
        if (!v.isValid()) co_return std::nullopt;
        // value(i) gives 0 for a missing entry instead of reading outside the list, so a short
        // answer would decode as zeros.
        const QList<qint64> parts = v.value<QList<qint64>>();
        co_return SecondaryScoreResult{parts.value(0), parts.value(1) != 0};
    }(sheet->result());
}

// ---- card sheets ----

namespace {

// The common start of the card sheets: title, card name as subtitle, and a line of explanation.
// The caller still has to add buttons, set the main one and give the focus.
GameSheet* confirmSheet(QWidget* context, const QString& title, const std::string& cardName, const QString& explanation) {
    GameSheet* sheet = GameSheet::open(context, title, toQString(cardName));
    sheet->body()->addWidget(text(explanation, 13, QFont::Normal, AppColors::secondaryText()));
    return sheet;
}

}  // namespace

// The confirm button answers true and Cancel gives nullopt. No button here answers false, so
// callers should test for true and not merely for a value.
Future<std::optional<bool>> showFinalizeConfirmSheet(QWidget* context, const std::string& cardName, std::int64_t points) {
    GameSheet* sheet = confirmSheet(context, QStringLiteral("Send off card"), cardName,
                                    QStringLiteral("Send off %1? It keeps its %2 VP and leaves your hand.").arg(toQString(cardName)).arg(points));
    QPointer<GameSheet> guard = sheet;
    QPushButton* ok = doneButton(QStringLiteral("Confirm and send off"), [guard] { if (guard) guard->finish(true); });
    sheet->body()->addWidget(ok);
    sheet->setMainButton(ok);
    sheet->body()->addWidget(cancelSheetButton(sheet));
    sheet->setFocusTarget(ok);
    return typed<bool>(sheet->result());
}

// When the CP choice is not allowed its button stays visible but disabled, and plain "Discard"
// becomes both the Enter button and the focus target. Otherwise Enter would have nothing to press.
Future<std::optional<DiscardChoice>> showDiscardConfirmSheet(QWidget* context, const std::string& cardName, bool cpChoiceAllowed) {
    GameSheet* sheet = confirmSheet(context, QStringLiteral("Discard card"), cardName, QStringLiteral("Discard this card without scoring it."));
    QPointer<GameSheet> guard = sheet;
    QPushButton* gain = doneButton(QStringLiteral("Discard + gain 1 CP"), [guard] { if (guard) guard->finish(int(DiscardChoice::discardGainCp)); },
                                   cpChoiceAllowed);
    QPushButton* plain = outlinedSheetButton(QStringLiteral("Discard"), [guard] { if (guard) guard->finish(int(DiscardChoice::discard)); });
    sheet->body()->addWidget(gain);
    sheet->body()->addWidget(plain);
    sheet->body()->addWidget(cancelSheetButton(sheet));
    sheet->setMainButton(cpChoiceAllowed ? gain : plain);
    sheet->setFocusTarget(cpChoiceAllowed ? gain : plain);
    // The choice travels as an int inside the QVariant and is cast back here. Validity is tested
    // first, because an invalid QVariant also reads as 0 and could pass for a real choice.
    return [](Future<QVariant> closed) -> Future<std::optional<DiscardChoice>> {
        const QVariant v = co_await closed;
        if (!v.isValid()) co_return std::nullopt;
        co_return static_cast<DiscardChoice>(v.toInt());
    }(sheet->result());
}

// Works like the discard sheet, with a CP spent instead of gained: the CP button leads if it is
// allowed, and plain "Recycle" takes over Enter and focus if it is not.
Future<std::optional<RecycleChoice>> showRecycleConfirmSheet(QWidget* context, const std::string& cardName, bool cpChoiceAllowed) {
    GameSheet* sheet = confirmSheet(context, QStringLiteral("Recycle card"), cardName,
                                    QStringLiteral("Shuffle this card back into the deck and draw a new one."));
    QPointer<GameSheet> guard = sheet;
    QPushButton* spend = doneButton(QStringLiteral("Recycle + spend 1 CP"),
                                    [guard] { if (guard) guard->finish(int(RecycleChoice::recycleSpendCp)); }, cpChoiceAllowed);
    QPushButton* plain = outlinedSheetButton(QStringLiteral("Recycle"), [guard] { if (guard) guard->finish(int(RecycleChoice::recycle)); });
    sheet->body()->addWidget(spend);
    sheet->body()->addWidget(plain);
    sheet->body()->addWidget(cancelSheetButton(sheet));
    sheet->setMainButton(cpChoiceAllowed ? spend : plain);
    sheet->setFocusTarget(cpChoiceAllowed ? spend : plain);
    return [](Future<QVariant> closed) -> Future<std::optional<RecycleChoice>> {
        const QVariant v = co_await closed;
        if (!v.isValid()) co_return std::nullopt;
        co_return static_cast<RecycleChoice>(v.toInt());
    }(sheet->result());
}

Future<std::optional<bool>> showReturnConfirmSheet(QWidget* context, const std::string& cardName) {
    GameSheet* sheet = confirmSheet(context, QStringLiteral("Return card"), cardName,
                                    QStringLiteral("Shuffle this card back into the deck without drawing a new one (for an accidental draw)."));
    QPointer<GameSheet> guard = sheet;
    QPushButton* ok = doneButton(QStringLiteral("Return to deck"), [guard] { if (guard) guard->finish(true); });
    sheet->body()->addWidget(ok);
    sheet->setMainButton(ok);
    sheet->body()->addWidget(cancelSheetButton(sheet));
    sheet->setFocusTarget(ok);
    return typed<bool>(sheet->result());
}

// Answers with a copy of the picked entry. The sheet sets no main button, so Enter has no default
// card to return. An empty pile shows just the explanation and Cancel.
Future<std::optional<SecondaryCardEntry>> showDiscardPileSheet(QWidget* context, std::vector<SecondaryCardEntry> pile) {
    GameSheet* sheet = GameSheet::open(context, QStringLiteral("Discarded cards"));
    sheet->body()->addWidget(text(QStringLiteral("Return a card to the hand if it was discarded or scored by mistake. Returning a scored card "
                                                 "removes the VP it scored when it left the hand. Any CP gained for a discard is not removed "
                                                 "automatically."),
                                  13, QFont::Normal, AppColors::secondaryText()));
    auto [list, column] = rowColumn();
    QPointer<GameSheet> guard = sheet;
    QWidget* first = nullptr;
    // The row's index is what the sheet answers with, so the pile must keep its order until the
    // answer is read. Names are not used for this, as the same card may appear twice.
    for (std::size_t i = 0; i < pile.size(); ++i) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("discardPileRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        auto* texts = new QVBoxLayout;
        texts->addWidget(text(toQString(pile[i].name), 14));
        const std::string sub = discardPileSubtitle(pile[i]);
        if (!sub.empty()) {
            QLabel* s = text(toQString(sub), 12, QFont::Normal, AppColors::secondaryText());
            s->setObjectName(QStringLiteral("discardPileSubtitle"));
            texts->addWidget(s);
        }
        h->addLayout(texts, 1);
        QPushButton* back = iconButton(QStringLiteral("undo"), QStringLiteral("Return to hand"), AppColors::accentColor(),
                                       [guard, i] { if (guard) guard->finish(static_cast<int>(i)); }, QStringLiteral("discardPileReturn"));
        if (!first) first = back;
        h->addWidget(back);
        column->addWidget(row);
    }
    sheet->body()->addWidget(limitedScroll(list, 0.5));
    sheet->body()->addWidget(cancelSheetButton(sheet));
    sheet->setFocusTarget(first);
    // The pile is moved into the coroutine, which keeps it until the sheet closes. This comes
    // after the loop above has read the entries, and the handlers hold indexes and not references,
    // so the move does not disturb them.
    return [](Future<QVariant> closed, std::vector<SecondaryCardEntry> cards) -> Future<std::optional<SecondaryCardEntry>> {
        const QVariant v = co_await closed;
        // The index is checked against the pile before use, so a number outside it counts as no
        // answer.
        if (!v.isValid() || v.toInt() < 0 || v.toInt() >= static_cast<int>(cards.size())) co_return std::nullopt;
        co_return cards[static_cast<std::size_t>(v.toInt())];
    }(sheet->result(), std::move(pile));
}

namespace {

QStringList toList(const std::vector<std::string>& ids) {
    QStringList out;
    for (const std::string& id : ids) out << toQString(id);
    return out;
}

// Keeps an empty choice apart from a dismissed sheet. "Done" with nothing checked gives an empty
// list, which clears the picks, while closing without an answer gives nullopt, which should leave
// them alone.
Future<std::optional<std::vector<std::string>>> idsOf(Future<QVariant> closed) {
    const QVariant v = co_await closed;
    if (!v.isValid()) co_return std::nullopt;
    std::vector<std::string> out;
    for (const QString& id : v.toStringList()) out.push_back(id.toStdString());
    co_return out;
}

}  // namespace

Future<std::optional<std::vector<std::string>>> showRecordDrawSheet(QWidget* context, std::vector<SecondaryMission> candidates) {
    // Sorts the function's own copy by name without regard to case; cards with equal names keep
    // the order they came in.
    std::stable_sort(candidates.begin(), candidates.end(), [](const SecondaryMission& a, const SecondaryMission& b) {
        return QString::fromStdString(a.name).toLower() < QString::fromStdString(b.name).toLower();
    });
    GameSheet* sheet = GameSheet::open(context, QStringLiteral("Record draw"), QStringLiteral("Select up to 2 cards you drew."));
    auto checked = std::make_shared<std::vector<std::string>>();
    auto boxes = std::make_shared<std::vector<std::pair<std::string, QCheckBox*>>>();
    QPointer<GameSheet> guard = sheet;
    // Made before the rows because the refresh function below needs it, though it is added to the
    // sheet after them. It starts disabled, as nothing is selected yet.
    QPushButton* draw = doneButton(QStringLiteral("Draw selected"), [guard, checked] { if (guard) guard->finish(toList(*checked)); }, false);
    // Writes the list of checked ids back to all the boxes, so that list is the one truth and the
    // boxes just show it. If toggleRecordDraw changes more than the tapped card, the other boxes
    // follow.
    auto refresh = [checked, boxes, draw] {
        for (auto& [id, box] : *boxes) {
            const bool on = std::find(checked->begin(), checked->end(), id) != checked->end();
            // Without the block, setChecked would emit toggled, and the handler would toggle the
            // same id again and undo or repeat the player's choice.
            box->blockSignals(true);
            box->setChecked(on);
            box->blockSignals(false);
            box->setEnabled(recordDrawRowEnabled(*checked, id));
        }
        draw->setEnabled(!checked->empty());
    };
    // With no candidates the sheet still opens with a message; the draw button stays disabled and
    // Cancel is the way out.
    if (candidates.empty()) {
        sheet->body()->addWidget(text(QStringLiteral("No cards available to draw."), 13, QFont::Normal, AppColors::secondaryText()));
    } else {
        auto [list, column] = rowColumn();
        for (const SecondaryMission& mission : candidates) {
            QCheckBox* box = missionCheckRow(mission, QStringLiteral("recordDraw:"));
            const std::string id = mission.id;
            // The box's new state is ignored: toggleRecordDraw decides from the list and the id,
            // and refresh() then sets the box to match.
            QObject::connect(box, &QCheckBox::toggled, box, [checked, id, refresh](bool) {
                toggleRecordDraw(*checked, id);
                refresh();
            });
            boxes->emplace_back(id, box);
            column->addWidget(box);
        }
        sheet->body()->addWidget(limitedScroll(list, 0.5));
        sheet->setFocusTarget(boxes->front().second);
    }
    sheet->body()->addWidget(draw);
    sheet->setMainButton(draw);
    sheet->body()->addWidget(cancelSheetButton(sheet));
    // Sets the first state of the boxes and the button through the same path as later changes.
    refresh();
    return idsOf(sheet->result());
}

Future<std::optional<std::vector<std::string>>> showFixedSecondaryPicker(QWidget* context, std::vector<std::string> chosen,
                                                                         std::vector<SecondaryMission> fixedMissions, bool forOpponent) {
    GameSheet* sheet = GameSheet::open(context, QStringLiteral("Fixed missions"),
                                       forOpponent ? QStringLiteral("Choose your opponent's fixed secondaries (uncheck to remove).")
                                                   : QStringLiteral("Choose your fixed secondaries (uncheck to remove)."));
    // Ids in `chosen` that have no row in `fixedMissions` stay in the list and are returned with
    // the rest. New picks go to the end: from {a, b}, unchecking a and checking c gives {b, c}.
    auto working = std::make_shared<std::vector<std::string>>(std::move(chosen));
    auto [list, column] = rowColumn();
    QWidget* first = nullptr;
    for (const SecondaryMission& mission : fixedMissions) {
        QCheckBox* box = missionCheckRow(mission, QStringLiteral("fixedMission:"));
        // Done before the handler is connected, so filling in the present choice does not count as
        // a change.
        box->setChecked(std::find(working->begin(), working->end(), mission.id) != working->end());
        const std::string id = mission.id;
        // The list is searched first in both directions, so an id already present is not added
        // twice and a missing one is not erased. Changes stay in the working copy until "Done".
        QObject::connect(box, &QCheckBox::toggled, box, [working, id](bool on) {
            const auto at = std::find(working->begin(), working->end(), id);
            if (on && at == working->end()) working->push_back(id);
            if (!on && at != working->end()) working->erase(at);
        });
        if (!first) first = box;
        column->addWidget(box);
    }
    sheet->body()->addWidget(limitedScroll(list, 0.5));
    QPointer<GameSheet> guard = sheet;
    QPushButton* done = doneButton(QStringLiteral("Done"), [guard, working] { if (guard) guard->finish(toList(*working)); });
    sheet->body()->addWidget(done);
    sheet->setMainButton(done);
    sheet->setFocusTarget(first ? first : done);
    return idsOf(sheet->result());
}

// ---- concession, notes, tags ----

std::pair<std::string, std::string> gameSideNames(const std::string& playerLabel, const std::string& opponentLabel) {
    // Equal labels would make the two sides impossible to tell apart: "Player" and "Player" become
    // "Player (you)" and "Player (opponent)". The comparison is exact, so labels that differ only
    // in case are left alone.
    if (playerLabel != opponentLabel) return {playerLabel, opponentLabel};
    return {playerLabel + " (you)", opponentLabel + " (opponent)"};
}

// Mind the order: the opponent's score and label come before the player's in the arguments, but
// the answer holds the player's score first. `opponentConceded` is true or false for a concession
// by the opponent or the player, and nullopt when both sides just confirm the final scores.
Future<std::optional<std::pair<std::int64_t, std::int64_t>>> showConcessionSheet(QWidget* context, std::optional<bool> opponentConceded,
                                                                                 std::int64_t opponentScore, std::int64_t playerScore,
                                                                                 const std::string& opponentLabel,
                                                                                 const std::string& playerLabel) {
    const bool concession = opponentConceded.has_value();
    const std::pair<std::string, std::string> sideNames = gameSideNames(playerLabel, opponentLabel);
    const std::string playerName = sideNames.first;
    const std::string opponentName = sideNames.second;
    // Without a concession the && is false and both names fall to their second branch. That does
    // no harm, since they are used just in texts for a concession.
    const std::string conceder = concession && *opponentConceded ? opponentName : playerName;
    const std::string winner = concession && *opponentConceded ? playerName : opponentName;
    GameSheet* sheet = concession ? GameSheet::open(context, QStringLiteral("Confirm concession"), toQString(conceder + " concedes, " + winner + " wins"))
                                  : GameSheet::open(context, QStringLiteral("Final scores"), toQString(playerName + " vs " + opponentName));
    sheet->body()->addWidget(text(concession ? QStringLiteral("Enter each player's final score.")
                                             : QStringLiteral("Confirm or adjust each player's final score."),
                                  13, QFont::Normal, AppColors::secondaryText()));
    auto* fields = new QHBoxLayout;
    auto field = [fields](const std::string& label, std::int64_t value, const QString& name) {
        auto* column = new QVBoxLayout;
        QLabel* caption = text(toQString(label), 12, QFont::DemiBold, AppColors::secondaryText());
        caption->setWordWrap(false);
        column->addWidget(caption);
        auto* edit = new QLineEdit(QString::number(value));
        edit->setObjectName(name);
        // A hint for on-screen keyboards that does not stop other text from being typed; what was
        // entered is judged by checkConcession.
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        TextStyle::apply(edit, 22, QFont::Bold);
        column->addWidget(edit);
        fields->addLayout(column, 1);
        return edit;
    };
    QLineEdit* mine = field(playerName, playerScore, QStringLiteral("concessionPlayerScore"));
    QLineEdit* theirs = field(opponentName, opponentScore, QStringLiteral("concessionOpponentScore"));
    sheet->body()->addLayout(fields);
    QLabel* message = text(QString(), 12, QFont::Normal);
    message->setObjectName(QStringLiteral("concessionMessage"));
    AppTheme::styleWith(message, [] { return QStringLiteral("color:%1;").arg(AppTheme::css(warningInk(gameWarningColour(), true))); });
    sheet->body()->addWidget(message);
    QPointer<GameSheet> guard = sheet;
    // Checks the texts once more when clicked instead of trusting the button's state. Both scores
    // are read from optionals right after the test of `message`, so checkConcession must supply
    // both whenever it returns no message.
    QPushButton* confirm = doneButton(concession ? toQString("Confirm " + winner + " wins") : QStringLiteral("Confirm final scores"),
                                      [guard, mine, theirs, opponentConceded, playerName, opponentName] {
                                          const ConcessionCheck check = checkConcession(opponentConceded, mine->text().toStdString(),
                                                                                        theirs->text().toStdString(), playerName, opponentName);
                                          if (check.message || !guard) return;
                                          guard->finish(QVariant::fromValue(QList<qint64>{*check.playerScore, *check.opponentScore}));
                                      });
    // Runs on each edit of either field, as the check weighs the two scores together with who
    // conceded. The message and the confirm button come from one result, so a visible message goes
    // with a disabled button.
    auto refresh = [mine, theirs, message, confirm, opponentConceded, playerName, opponentName] {
        const ConcessionCheck check =
            checkConcession(opponentConceded, mine->text().toStdString(), theirs->text().toStdString(), playerName, opponentName);
        message->setText(toQString(check.message.value_or("")));
        message->setVisible(check.message.has_value());
        confirm->setEnabled(!check.message);
    };
    QObject::connect(mine, &QLineEdit::textChanged, mine, refresh);
    QObject::connect(theirs, &QLineEdit::textChanged, theirs, refresh);
    sheet->body()->addWidget(confirm);
    sheet->setMainButton(confirm);
    sheet->body()->addWidget(cancelSheetButton(sheet));
    // textChanged has not fired for the starting values, so this call checks them and hides the
    // empty message line or shows the first complaint.
    refresh();
    sheet->setFocusTarget(mine);
    // Selecting the text lets the first typed digit replace the stored score instead of being
    // added to it.
    mine->selectAll();
    return [](Future<QVariant> closed) -> Future<std::optional<std::pair<std::int64_t, std::int64_t>>> {
        const QVariant v = co_await closed;
        if (!v.isValid()) co_return std::nullopt;
        const QList<qint64> parts = v.value<QList<qint64>>();
        co_return std::make_pair(static_cast<std::int64_t>(parts.value(0)), static_cast<std::int64_t>(parts.value(1)));
    }(sheet->result());
}

Future<void> showNotesSheet(QWidget* context, const std::optional<std::string>& notes, std::function<void(const std::string&)> onSave) {
    GameSheet* sheet = GameSheet::open(context, QStringLiteral("Match notes"), QStringLiteral("Jot down anything you want to remember about this game."));
    auto* field = new MatchNotesField(toQString(notes.value_or("")), 3, 6);
    sheet->body()->addWidget(field);
    QPointer<GameSheet> guard = sheet;
    QPushButton* save = doneButton(QStringLiteral("Save"), [guard, field, onSave] {
        // Outer blanks are cut, and an emptied field is saved as an empty text instead of being
        // skipped, so notes can be removed this way.
        if (onSave) onSave(field->text().trimmed().toStdString());
        if (guard) guard->finish(true);
    });
    sheet->body()->addWidget(save);
    sheet->body()->addWidget(cancelSheetButton(sheet));
    // The focus goes to the text box inside the field, since that is what takes the typing; should
    // none be found, null is passed and setFocusTarget does nothing.
    sheet->setFocusTarget(field->findChild<QPlainTextEdit*>());
    return voided(sheet->result());
}

Future<void> showTagEditorSheet(QWidget* context, const std::vector<std::string>& tags,
                                std::function<void(const std::vector<std::string>&)> onSave, std::vector<std::string> suggestions) {
    GameSheet* sheet = GameSheet::open(context, QStringLiteral("Edit tags"), QStringLiteral("Tag this game to filter and group it later."));
    // The tags are normalized before editing, so Save hands back the normalized list even if the
    // player changed nothing. The editor replaces the whole working list on each change, and
    // `onSave` is called on Save alone.
    auto working = std::make_shared<std::vector<std::string>>(GameScoreState::normalizeTags(tags));
    auto* editor = new TagEditor(*working, std::move(suggestions), [working](const TagEditor::Tags& now) { *working = now; });
    sheet->body()->addWidget(editor);
    QPointer<GameSheet> guard = sheet;
    QPushButton* save = doneButton(QStringLiteral("Save"), [guard, working, onSave] {
        if (onSave) onSave(*working);
        if (guard) guard->finish(true);
    });
    sheet->body()->addWidget(save);
    sheet->body()->addWidget(cancelSheetButton(sheet));
    sheet->setFocusTarget(editor->input());
    return voided(sheet->result());
}

// ---- the sheets over the whole window (callers without a screen of their own) ----

Future<void> showScoreStepperSheet(const QString& title, const std::optional<QString>& subtitle, std::int64_t value,
                                   std::function<void(std::int64_t)> onConfirm, StepperSheetOptions options) {
    // The extra null picks the overload with a QWidget pointer, so these short forms forward and
    // do not call themselves. It also leaves GameSheet::open without a navigator to sit in.
    return showScoreStepperSheet(nullptr, title, subtitle, value, std::move(onConfirm), std::move(options));
}
Future<void> showPrimaryScoreSheet(PrimarySheetArgs args) { return showPrimaryScoreSheet(nullptr, std::move(args)); }
Future<std::optional<SecondaryScoreResult>> showSecondaryScoreSheet(SecondaryApproach approach, std::int64_t already, std::int64_t limit,
                                                                    const SecondaryMission& mission) {
    return showSecondaryScoreSheet(nullptr, approach, already, limit, mission);
}
Future<std::optional<bool>> showFinalizeConfirmSheet(const std::string& cardName, std::int64_t points) {
    return showFinalizeConfirmSheet(nullptr, cardName, points);
}
Future<std::optional<DiscardChoice>> showDiscardConfirmSheet(const std::string& cardName, bool cpChoiceAllowed) {
    return showDiscardConfirmSheet(nullptr, cardName, cpChoiceAllowed);
}
Future<std::optional<RecycleChoice>> showRecycleConfirmSheet(const std::string& cardName, bool cpChoiceAllowed) {
    return showRecycleConfirmSheet(nullptr, cardName, cpChoiceAllowed);
}
Future<std::optional<bool>> showReturnConfirmSheet(const std::string& cardName) { return showReturnConfirmSheet(nullptr, cardName); }
Future<std::optional<SecondaryCardEntry>> showDiscardPileSheet(std::vector<SecondaryCardEntry> pile) {
    return showDiscardPileSheet(nullptr, std::move(pile));
}
Future<std::optional<std::vector<std::string>>> showRecordDrawSheet(std::vector<SecondaryMission> candidates) {
    return showRecordDrawSheet(nullptr, std::move(candidates));
}
Future<std::optional<std::vector<std::string>>> showFixedSecondaryPicker(std::vector<std::string> chosen,
                                                                         std::vector<SecondaryMission> fixedMissions) {
    return showFixedSecondaryPicker(nullptr, std::move(chosen), std::move(fixedMissions));
}
Future<std::optional<std::pair<std::int64_t, std::int64_t>>> showConcessionSheet(std::optional<bool> opponentConceded,
                                                                                 std::int64_t opponentScore, std::int64_t playerScore,
                                                                                 const std::string& opponentLabel,
                                                                                 const std::string& playerLabel) {
    return showConcessionSheet(nullptr, opponentConceded, opponentScore, playerScore, opponentLabel, playerLabel);
}
Future<void> showNotesSheet(const std::optional<std::string>& notes, std::function<void(const std::string&)> onSave) {
    return showNotesSheet(nullptr, notes, std::move(onSave));
}
Future<void> showTagEditorSheet(const std::vector<std::string>& tags, std::function<void(const std::vector<std::string>&)> onSave,
                                std::vector<std::string> suggestions) {
    return showTagEditorSheet(nullptr, tags, std::move(onSave), std::move(suggestions));
}

// ---- tiles and controls ----

StepperControl::StepperControl(const QString& valueText, int minValueWidth, const QString& decrementIcon, std::function<void()> onDecrement,
                               const QString& incrementIcon, std::function<void()> onIncrement, QWidget* parent)
    : QWidget(parent) {
    // Keyboard focus rests on the control as a whole, as in BigValueEditor, so one tab stop serves
    // both directions. The control does not count by itself: it shows `valueText` and calls the
    // given functions.
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto make = [](const QString& icon, const QString& fallback, std::function<void()> action) {
        auto* b = new QPushButton;
        b->setFixedSize(28, 28);
        b->setFocusPolicy(Qt::NoFocus);
        // An empty function means that this direction is not available, for instance at a limit:
        // the button is disabled, drawn muted and left unconnected.
        b->setEnabled(static_cast<bool>(action));
        const QColor border = action ? AppColors::accentColor() : AppColors::cardBorder();
        // Copied out because the icon's colour function is called later, after `action` has been
        // moved into the click handler.
        const bool enabled = static_cast<bool>(action);
        AppIcons::attach(b, icon, [enabled] { return enabled ? AppColors::primaryText() : AppColors::mutedText(); }, fallback);
        b->setStyleSheet(QStringLiteral("QPushButton{border:1.5px solid %1;border-radius:14px;background:transparent;}").arg(border.name()));
        if (action) QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
        return b;
    };
    const bool chevrons = decrementIcon == QStringLiteral("chevron-left");
    dec_ = make(decrementIcon, chevrons ? QStringLiteral("<") : QStringLiteral("\u2212"), std::move(onDecrement));
    dec_->setObjectName(QStringLiteral("stepperDecrement"));
    inc_ = make(incrementIcon, chevrons ? QStringLiteral(">") : QStringLiteral("+"), std::move(onIncrement));
    inc_->setObjectName(QStringLiteral("stepperIncrement"));
    value_ = new QLabel(valueText);
    value_->setObjectName(QStringLiteral("stepperValue"));
    value_->setAlignment(Qt::AlignCenter);
    value_->setMinimumWidth(minValueWidth);
    TextStyle::apply(value_, 15, QFont::DemiBold);
    row->addWidget(dec_);
    row->addWidget(value_);
    row->addWidget(inc_);
    setAccessibleName(valueText);
}

// The keys go through click(), so they follow the same path as the mouse. They are used up even
// when that side is disabled, and so do not scroll the page behind it at a limit.
void StepperControl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Minus:
        if (dec_->isEnabled()) dec_->click();
        return;
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Plus:
        if (inc_->isEnabled()) inc_->click();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

ApproachToggle::ApproachToggle(std::optional<SecondaryApproach> selected, std::function<void(SecondaryApproach)> onPicked, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("approachToggle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (SecondaryApproach approach : {SecondaryApproach::tactical, SecondaryApproach::fixed}) {
        const QString label = approach == SecondaryApproach::tactical ? QStringLiteral("Tactical") : QStringLiteral("Fixed");
        auto* b = new QPushButton(label);
        b->setObjectName(QStringLiteral("approach:") + label);
        // With no approach chosen yet the comparison is false for both, and neither segment is
        // marked.
        const bool on = selected == approach;
        b->setCheckable(true);
        b->setChecked(on);
        // The focused segment keeps a ring (the widget's own sheet would drop the shell's).
        b->setStyleSheet((on ? QStringLiteral("QPushButton{background:%1;border:1px solid %1;color:%2;font-weight:600;border-radius:6px;padding:6px 12px;}")
                                   .arg(AppColors::accentColor().name(), AppColors::primaryText().name())
                             : QStringLiteral("QPushButton{background:%1;border:1px solid %2;color:%3;border-radius:6px;padding:6px 12px;}")
                                   .arg(AppColors::secondaryBackground().name(), AppColors::cardBorder().name(), AppColors::secondaryText().name())) +
                         QStringLiteral("QPushButton:focus{border:2px solid %1;padding:5px 11px;}")
                             .arg(AppTheme::css(on ? AppTheme::filledButtonRing() : AppTheme::focusRing())));
        // A checkable button flips itself when clicked, so its old state is put back first. The
        // marking is fixed by `selected` at construction, and the new choice shows once the owner
        // builds the toggle again. A click on the marked segment calls onPicked too.
        connect(b, &QPushButton::clicked, this, [onPicked, approach, b, on] {
            b->setChecked(on);
            if (onPicked) onPicked(approach);
        });
        row->addWidget(b);
    }
}

QLabel* heroTotal(std::int64_t shownTotal) {
    auto* label = new QLabel(QString::number(shownTotal));
    label->setObjectName(QStringLiteral("heroTotal"));
    TextStyle::apply(label, 28, QFont::Bold);
    return label;
}

namespace {

// The read-only counterpart of scoreOptionRow, with the same badge and text but no action, used in
// the rules shown on the tiles.
QWidget* scoringRowWidget(const QString& badge, const QString& criteria) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(MissionRichText::vpBadge(badge), 0, Qt::AlignTop);
    h->addWidget(MissionRichText::rich(criteria), 1);
    return row;
}

// Lays out a secondary mission's rules in order: description, objectives, actions. `any` records
// whether something stands above, so that spacing is added between parts and not before the first.
QWidget* secondaryBody(const SecondaryMission& mission) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    bool any = false;
    if (mission.description && !mission.description->empty()) {
        column->addWidget(MissionRichText::rich(toQString(*mission.description)));
        any = true;
    }
    for (const SecondaryObjective& objective : mission.objectives) {
        if (any) column->addSpacing(8);
        any = true;
        addObjectiveHeading(column, objective.name, objective.whenText, false);
        const auto groups = objective.scoringByType();
        for (const auto& [type, rows] : groups) {
            // The headings for the types appear just when an objective has more than one group of
            // rows; with a single group there is nothing to tell apart. Types other than "fixed"
            // and "tactical" are headed "Scoring".
            if (groups.size() > 1)
                column->addWidget(MissionRichText::modeLabel(type == "fixed"      ? QStringLiteral("As a Fixed Mission")
                                                             : type == "tactical" ? QStringLiteral("As a Tactical Mission")
                                                                                  : QStringLiteral("Scoring")));
            addScoringRows(
                rows, [](const SecondaryScoring& row) { return scoringRowWidget(vpText(row.victoryPoints, row.victoryPointsCap), toQString(row.scoringCriteria)); },
                [column](QWidget* row) { column->addWidget(row); });
        }
    }
    if (QWidget* actions = missionActionWidgets(mission.actions)) {
        if (any) column->addSpacing(8);
        column->addWidget(actions);
    }
    return body;
}

// Shows or hides a tile's rules body; the rules text is laid out only once the tile is opened.
void showTileBody(QWidget* tile, QWidget*& body, bool expanded, const std::function<QWidget*()>& build) {
    // `body` is a reference to the tile's own pointer, so building it here also records it there.
    // Later calls find it set and just switch its visibility. The tile must have its layout by
    // then, as the body is added to it.
    if (!body) {
        body = build();
        tile->layout()->addWidget(body);
    }
    body->setVisible(expanded);
}

// Expand-less while open, expand-more while closed.
void flipChevron(QPushButton* chevron, bool expanded) {
    // The button is looked up by name in the tile, and a tile without a mission has none.
    if (chevron)
        AppIcons::attach(chevron, expanded ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"),
                         [] { return AppColors::secondaryText(); }, QStringLiteral("Details"));
}

// Follows secondaryBody, but a primary objective's rows are one plain list, without groups by type
// or a cap per row.
QWidget* primaryBody(const PrimaryMission& mission) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    bool any = false;
    if (mission.description && !mission.description->empty()) {
        column->addWidget(MissionRichText::rich(toQString(*mission.description)));
        any = true;
    }
    for (const MissionObjective& objective : mission.objectives) {
        if (any) column->addSpacing(8);
        any = true;
        addObjectiveHeading(column, objective.name, objective.whenText, false);
        addScoringRows(
            objective.scorings, [](const MissionScoring& row) { return scoringRowWidget(vpText(row.victoryPoints), toQString(row.scoringCriteria)); },
            [column](QWidget* row) { column->addWidget(row); });
    }
    if (QWidget* actions = missionActionWidgets(mission.actions)) {
        if (any) column->addSpacing(8);
        column->addWidget(actions);
    }
    return body;
}

}  // namespace

// Without a mission the tile cannot open: `expanded` is overruled, the name is disabled and there
// is no chevron. expanded_ is worked out from mission_, because the argument has been moved from,
// so mission_ must be declared before expanded_ in the class.
SecondaryCardTile::SecondaryCardTile(SecondaryCardEntry card, std::optional<SecondaryMission> mission, Actions actions, bool expanded,
                                     std::function<void(bool)> onExpanded, QWidget* parent)
    : QFrame(parent), mission_(std::move(mission)), expanded_(expanded && mission_), onExpanded_(std::move(onExpanded)) {
    setObjectName(QStringLiteral("secondaryCardTile"));
    setProperty("missionId", toQString(card.missionId));
    // By a property, not the name: the panel names each tile by its side and mission.
    setProperty("gameTile", true);
    AppTheme::styleWith(this, [] { return QStringLiteral("QFrame[gameTile=\"true\"]{background:%1;border:1px solid %2;border-radius:6px;}")
                      .arg(AppColors::secondaryCardBackground().name(), AppColors::secondaryCardBorder().name()); });
    auto* column = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* name = new QPushButton(UIUtils::buttonText(toQString(card.name)));
    name->setObjectName(QStringLiteral("secondaryCardName"));
    name->setFlat(true);
    AppTheme::styleWith(name, [] { return QStringLiteral("text-align:left;border:none;color:%1;").arg(AppTheme::css(AppColors::primaryText())); });
    // The name gives way to the actions in a narrow column.
    name->setMinimumWidth(40);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    TextStyle::apply(name, 15, QFont::Bold);
    name->setEnabled(mission_.has_value());
    header->addWidget(name, 1);
    // An action that is not set gets no button, so the caller controls what a card offers by which
    // functions it fills in. The order of the calls below is the order of the buttons.
    auto add = [&](const std::function<void()>& action, const QString& icon, const QString& tip, const QColor& colour, const QString& objectName) {
        if (action) header->addWidget(iconButton(icon, tip, colour, action, objectName));
    };
    add(actions.onReturnCard, QStringLiteral("undo"), QStringLiteral("Return"), AppColors::secondaryText(), QStringLiteral("cardReturn"));
    add(actions.onRecycleCard, QStringLiteral("recycle"), QStringLiteral("Recycle"), AppColors::accentColor(), QStringLiteral("cardRecycle"));
    add(actions.onDiscardCard, QStringLiteral("delete"), QStringLiteral("Discard"), gameWarningColour(), QStringLiteral("cardDiscard"));
    add(actions.onSendOff, QStringLiteral("flag"), QStringLiteral("Confirm and send off"), AppColors::eitherPlayerStratagem(),
        QStringLiteral("cardSendOff"));
    add(actions.onScoreCard, QStringLiteral("chart-bar"), QStringLiteral("Score"), AppColors::accentColor(), QStringLiteral("cardScore"));
    QPushButton* chevron = nullptr;
    if (mission_) {
        chevron = iconButton(expanded_ ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), QStringLiteral("Details"),
                             AppColors::secondaryText(), [this] { setExpanded(!expanded_); }, QStringLiteral("cardExpand"));
        header->addWidget(chevron);
        connect(name, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
    }
    column->addLayout(header);
    const std::string scored = scoredLine(card);
    if (!scored.empty()) {
        QLabel* line = text(toQString(scored), 12, QFont::Normal, AppColors::secondaryText());
        line->setObjectName(QStringLiteral("secondaryScoredLine"));
        column->addWidget(line);
    }
    // Comes last because the body is added to the tile's layout below what is already there. A
    // tile that starts closed does not build its body yet, and onExpanded is not told about the
    // starting state.
    if (expanded_) showBody();
}

void SecondaryCardTile::showBody() {
    showTileBody(this, body_, expanded_, [this] { return secondaryBody(*mission_); });
}

// Reports a change to onExpanded_, so the owner can remember it for the next time the tile is
// built. Calls that change nothing, or for a card without a mission, return before that and report
// nothing.
void SecondaryCardTile::setExpanded(bool expanded) {
    if (!mission_ || expanded == expanded_) return;
    expanded_ = expanded;
    flipChevron(findChild<QPushButton*>(QStringLiteral("cardExpand")), expanded_);
    // Closing needs a body to hide, and opening builds one if needed.
    if (expanded_ || body_) showBody();
    if (onExpanded_) onExpanded_(expanded_);
}

// Shows a dash as the name when there is no mission, and then leaves out the chevron and the score
// button. As in SecondaryCardTile, expanded_ depends on mission_ being initialized before it.
PrimaryMissionBlock::PrimaryMissionBlock(const QString& caption, std::optional<PrimaryMission> mission, std::function<void()> onScorePrimary,
                                         bool expanded, std::function<void(bool)> onExpanded, QWidget* parent)
    : QFrame(parent), mission_(std::move(mission)), expanded_(expanded && mission_), onExpanded_(std::move(onExpanded)) {
    setObjectName(QStringLiteral("primaryMissionTile"));
    setProperty("gameTile", true);
    AppTheme::styleWith(this, [] { return QStringLiteral("QFrame[gameTile=\"true\"]{background:%1;border:1px solid %2;border-radius:6px;}")
                      .arg(AppColors::secondaryCardBackground().name(), AppColors::secondaryCardBorder().name()); });
    auto* column = new QVBoxLayout(this);
    auto* captionRow = new QHBoxLayout;
    QLabel* cap = text(caption.toUpper(), 11, QFont::DemiBold, AppColors::secondaryText());
    cap->setObjectName(QStringLiteral("primaryTileCaption"));
    captionRow->addWidget(cap, 1);
    if (onScorePrimary && mission_) {
        auto* score = new QPushButton(QStringLiteral("Score primary"));
        score->setObjectName(QStringLiteral("scorePrimary"));
        score->setIcon(AppIcons::icon(QStringLiteral("chart-bar"), Qt::white));
        AppTheme::styleWith(score, [] { return QStringLiteral("QPushButton{background:%1;color:#ffffff;border:none;border-radius:6px;padding:4px 10px;}")
                                 .arg(AppColors::accentColor().name()); });
        connect(score, &QPushButton::clicked, this, [onScorePrimary] { onScorePrimary(); });
        captionRow->addWidget(score);
    }
    column->addLayout(captionRow);
    auto* nameRow = new QHBoxLayout;
    QLabel* name = text(mission_ ? toQString(mission_->name) : QStringLiteral("\u2014"), 17, QFont::Bold);
    name->setObjectName(QStringLiteral("primaryTileName"));
    nameRow->addWidget(name, 1);
    if (mission_)
        nameRow->addWidget(iconButton(expanded_ ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), QStringLiteral("Details"),
                                      AppColors::secondaryText(), [this] { setExpanded(!expanded_); }, QStringLiteral("primaryExpand")));
    column->addLayout(nameRow);
    if (expanded_) showBody();
}

void PrimaryMissionBlock::showBody() {
    showTileBody(this, body_, expanded_, [this] { return primaryBody(*mission_); });
}

void PrimaryMissionBlock::setExpanded(bool expanded) {
    if (!mission_ || expanded == expanded_) return;
    expanded_ = expanded;
    flipChevron(findChild<QPushButton*>(QStringLiteral("primaryExpand")), expanded_);
    if (expanded_ || body_) showBody();
    if (onExpanded_) onExpanded_(expanded_);
}

// Just the top 60 pixels act as the header: a release at y 45 toggles the rules, while one at y
// 120, among the rules text, does not. The chevron and the score button handle their own clicks,
// so these do not toggle a second time.
void PrimaryMissionBlock::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && mission_ && event->position().y() < 60) setExpanded(!expanded_);
    QFrame::mouseReleaseEvent(event);
}

QWidget* battleLogList(const std::vector<GameEvent>& events, const std::string& playerLabel, const std::string& opponentLabel,
                       std::function<void(const GameEvent&)> onDeleteEvent) {
    return new BattleLogList(events, playerLabel, opponentLabel, std::move(onDeleteEvent));
}

// A row's record: pointers to its widgets and what they show at present. The widgets belong to the
// list widget and not to this record, so dropping a record must go together with deleting its
// widget, as setEvents does.
struct BattleLogList::Row {
    QWidget* widget = nullptr;
    QLabel* icon = nullptr;
    QLabel* line = nullptr;
    QLabel* side = nullptr;
    GameEvent event;
    std::string playerLabel;
    std::string opponentLabel;
    bool used = false;  // still in the log being shown
    bool drawn = false;

    void show(const GameEvent& e, const std::string& player, const std::string& opponent) {
        // Indexed by the numeric value of the event's type, so the names must stay in the order of
        // that enum, and a new type needs an entry here.
        static const char* icons[] = {"flash", "alert", "fire", "creation"};
        // The pixmap is made again only when the type changes. `drawn` covers the first call, when
        // the blank event may happen to have the same type and the icon would otherwise stay
        // empty.
        if (!drawn || e.type != event.type)
            icon->setPixmap(AppIcons::pixmap(QString::fromLatin1(icons[static_cast<int>(e.type)]), AppColors::accentColor(), 18));
        line->setText(toQString(eventLine(e)));
        side->setText(toQString(eventSideLine(e, player, opponent)));
        event = e;
        drawn = true;
        playerLabel = player;
        opponentLabel = opponent;
    }
};

// Fills itself through setEvents, so first display and later updates share one path.
// onDeleteEvent_ must be set before that, because a row gets its delete button just when it is
// created.
BattleLogList::BattleLogList(const std::vector<GameEvent>& events, const std::string& playerLabel, const std::string& opponentLabel,
                             std::function<void(const GameEvent&)> onDeleteEvent, QWidget* parent)
    : QWidget(parent), onDeleteEvent_(std::move(onDeleteEvent)) {
    setObjectName(QStringLiteral("battleLogList"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    setEvents(events, playerLabel, opponentLabel);
}

// Defined here, where Row is complete: the map holds unique pointers to Row, and destroying them
// needs the full type.
BattleLogList::~BattleLogList() = default;

// The reference reaches into the map, so a new heading is stored by the assignment below. A
// heading has no parent until setEvents adds it to the layout.
QWidget* BattleLogList::headingFor(std::int64_t round) {
    QWidget*& heading = headings_[round];
    if (!heading) {
        QLabel* label = text(QStringLiteral("Round %1").arg(round), 12, QFont::Bold, AppColors::secondaryText());
        label->setObjectName(QStringLiteral("battleLogRound"));
        heading = label;
    }
    return heading;
}

// Returns the row kept under `key`, or makes one. A kept row is redrawn only if its event or one
// of the labels differs, which makes an update with mostly unchanged events cheap. Both paths mark
// the row as used; an unmarked one is removed at the end of setEvents.
QWidget* BattleLogList::rowFor(const std::string& key, const GameEvent& event, const std::string& playerLabel,
                               const std::string& opponentLabel) {
    std::unique_ptr<Row>& row = rows_[key];
    if (row) {
        if (row->event != event || row->playerLabel != playerLabel || row->opponentLabel != opponentLabel)
            row->show(event, playerLabel, opponentLabel);
        row->used = true;
        return row->widget;
    }
    row = std::make_unique<Row>();
    row->widget = new QWidget;
    row->widget->setObjectName(QStringLiteral("battleLogRow"));
    row->widget->setProperty("eventId", toQString(event.id));
    auto* h = new QHBoxLayout(row->widget);
    h->setContentsMargins(0, 2, 0, 2);
    row->icon = new QLabel;
    h->addWidget(row->icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    // One line each: a log of hundreds of rows lays out without measuring wrapped text.
    QLabel* line = text(QString(), 13);
    line->setWordWrap(false);
    line->setObjectName(QStringLiteral("battleLogLine"));
    QLabel* side = text(QString(), 11, QFont::Normal, AppColors::secondaryText());
    side->setWordWrap(false);
    for (QLabel* l : {line, side}) {
        // With the Ignored policy and a minimum of 1, a long line is cut at the list's edge and
        // does not widen the panel.
        l->setMinimumWidth(1);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(l);
    }
    h->addLayout(texts, 1);
    row->line = line;
    row->side = side;
    row->show(event, playerLabel, opponentLabel);
    if (onDeleteEvent_) {
        QPointer<BattleLogList> self = this;
        // The event as the row shows it at the time of the tap.
        h->addWidget(iconButton(QStringLiteral("close"), QStringLiteral("Delete"), AppColors::secondaryText(),
                                [self, key] {
                                    if (!self) return;
                                    // Looks the row up by key when tapped, because the row may
                                    // have been given a changed event since the button was made.
                                    // If the row has gone in the meantime, nothing happens.
                                    const auto found = self->rows_.find(key);
                                    if (found != self->rows_.end() && self->onDeleteEvent_) self->onDeleteEvent_(found->second->event);
                                },
                                QStringLiteral("battleLogDelete")));
    }
    row->used = true;
    return row->widget;
}

// Brings the list to a new set of events while reusing its widgets. Rounds are shown in ascending
// order and the events of a round in the order given: events of rounds 2, 1, 2 give heading 1, the
// second event, heading 2, the first and the third. Returns whether the layout changed; false can
// still mean that the text of a row was updated.
bool BattleLogList::setEvents(const std::vector<GameEvent>& events, const std::string& playerLabel, const std::string& opponentLabel) {
    for (auto& [key, row] : rows_) row->used = false;
    std::vector<std::int64_t> rounds;
    for (const GameEvent& e : events)
        if (std::find(rounds.begin(), rounds.end(), e.round) == rounds.end()) rounds.push_back(e.round);
    std::sort(rounds.begin(), rounds.end());
    std::vector<QWidget*> wanted;
    wanted.reserve(events.size() + rounds.size());
    std::map<std::string, int> seen;
    for (std::int64_t round : rounds) {
        wanted.push_back(headingFor(round));
        for (const GameEvent& e : events) {
            if (e.round != round) continue;
            // An id seen twice (a merge gone wrong) still gets a row of its own.
            const int n = seen[e.id]++;
            // The first event with an id uses the id as its key, and further ones add a count: two
            // events with id "a" get the keys "a" and "a#1". The count runs across rounds, so the
            // keys stay unique in the whole list.
            wanted.push_back(rowFor(n == 0 ? e.id : e.id + "#" + std::to_string(n), e, playerLabel, opponentLabel));
        }
    }
    // Rows and headings no longer shown go.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->second->used) {
            ++it;
            continue;
        }
        // Hidden at once because deleteLater waits for the event loop, and the row would stay
        // visible until then. It also lets a row's own delete button finish its click before it is
        // destroyed.
        it->second->widget->hide();
        it->second->widget->deleteLater();
        it = rows_.erase(it);
    }
    for (auto it = headings_.begin(); it != headings_.end();) {
        if (std::find(rounds.begin(), rounds.end(), it->first) != rounds.end()) {
            ++it;
            continue;
        }
        it->second->hide();
        it->second->deleteLater();
        it = headings_.erase(it);
    }
    // Only the part of the layout after the first difference is laid again (a new event of the
    // latest round changes the end alone).
    std::size_t same = 0;
    while (same < wanted.size() && same < shown_.size() && wanted[same] == shown_[same]) ++same;
    // With heading, a, b shown and c added, the first three match and only c is laid out. Both
    // lengths are compared, since after removing the last row all that is wanted matches but the
    // old list is longer. Removed widgets may still be in shown_, but they are compared by address
    // and not used.
    if (same == wanted.size() && same == shown_.size()) return false;
    while (column_->count() > static_cast<int>(same)) delete column_->takeAt(static_cast<int>(same));
    // Taking an item out of the layout deleted just the layout item, so the widgets that are still
    // wanted are alive and are added again here. New widgets start hidden and are shown
    // explicitly.
    for (std::size_t i = same; i < wanted.size(); ++i) {
        column_->addWidget(wanted[i]);
        wanted[i]->show();
    }
    shown_ = std::move(wanted);
    return true;
}

}  // namespace tallyhorn
