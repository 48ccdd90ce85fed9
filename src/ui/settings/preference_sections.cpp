/*
 * Builds the contents of the list building, homebrew, game tracking and hobby sections from a few
 * shared row builders. A switch or the update-mode choice is tied to its preference in both
 * directions: a user's change is saved under the preference's key, and a change of the store's
 * cell is shown in the control. Signals are blocked while a stored value is shown, so it is not
 * saved again. Link rows hold no preference and open a route instead.
 */
#include "ui/settings/preference_sections.h"
#include "ui/theme/role_widgets.h"

#include "ui/settings/section_rows.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace tallyhorn {
namespace {

// The green of a switch that is on.
const QColor kSwitchOn(0xFF4CAF50);

// The switch of a boolean preference: its value now, then every change, and each toggle stored.
SettingsSwitch* boundSwitch(const char* key, QWidget* parent) {
    auto* toggle = new SettingsSwitch(parent);
    toggle->setObjectName(QString::fromLatin1(key));
    auto& cell = PreferenceStore::to().boolRx(PrefHandle<bool>{key});
    // Set before toggled is connected below, so showing the stored value does not save it again.
    toggle->setChecked(cell.value());
    QObject::connect(&cell, &RxValueCellBase::changed, toggle, [toggle, &cell] {
        // setChecked emits toggled when the state changes; without the blocker a change coming
        // from the store would be written straight back to it.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(cell.value());
        toggle->update();
    });
    // Copied into a string that the lambda owns, so the handler does not depend on how long the
    // caller's key pointer stays valid.
    const std::string storedKey = key;
    QObject::connect(toggle, &QAbstractButton::toggled, toggle,
                     [storedKey](bool on) { settingsui::savePreference(storedKey, on).detach(); });
    return toggle;
}

// Plain text format keeps characters such as '<' from being read as markup, and wrapping lets long
// titles break in a narrow window.
QLabel* boldText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TextStyle::apply(label, TextStyle::baseSize, QFont::Bold);
    return label;
}

// Margins and spacing are zero so that the vertical gaps come from the explicit addSpacing calls.
// A caller wanting an even gap sets it afterwards, as dataUpdateModeChoice does with 4.
QVBoxLayout* column(QWidget* content) {
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QWidget* newContent(QWidget* parent, const QString& name) {
    auto* content = new QWidget(parent);
    content->setObjectName(name);
    return content;
}

// A control with its help text under it, 8 pixels apart; `gapAfter` pixels follow the help.
void addWithHelp(QVBoxLayout* layout, QWidget* control, const QString& help, int gapAfter) {
    layout->addWidget(control);
    layout->addSpacing(8);
    // The help label is a child of the widget the layout is installed on, so the layout must
    // already belong to a widget, as those made by column() do.
    layout->addWidget(settingsui::helpText(help, layout->parentWidget()));
    if (gapAfter > 0) layout->addSpacing(gapAfter);
}

// The outlined choice of "dataUpdateMode": label above, the three modes in their order.
QWidget* dataUpdateModeChoice(QWidget* parent) {
    // The first text of each pair is the stored value and the second is what the user sees.
    // Wording can change freely, but changing a stored value would leave existing settings without
    // a matching entry.
    static const std::array<std::pair<const char*, const char*>, 3> modes{
        {{"auto", "Automatic"}, {"ask", "Ask first"}, {"off", "Off (manual only)"}}};
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("dataUpdateModeField"));
    auto* layout = column(box);
    layout->setSpacing(4);
    auto* label = new SecondaryLabel(QStringLiteral("Game Data Updates"), box);
    label->setObjectName(QStringLiteral("dataUpdateModeLabel"));
    label->setProperty("secondary", true);
    TextStyle::apply(label, 12);
    layout->addWidget(label);
    auto* combo = new QComboBox(box);
    combo->setObjectName(QStringLiteral("dataUpdateMode"));
    combo->setAccessibleName(QStringLiteral("Game Data Updates"));
    AppTheme::styleWith(combo, [] { return QStringLiteral("QComboBox { background-color: %1; }").arg(AppTheme::css(AppColors::cardBackground())); });
    for (const auto& [key, text] : modes) combo->addItem(QString::fromUtf8(text), QString::fromLatin1(key));
    layout->addWidget(combo);

    auto& cell = PreferenceStore::to().stringRx(Prefs::dataUpdateMode);
    // Shared by the first display and later changes of the cell. A stored value that is none of
    // the three makes findData return -1, which leaves the box with no entry selected rather than
    // a wrong one.
    auto show = [combo, &cell] {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(combo->findData(cell.value()));
    };
    show();
    QObject::connect(&cell, &RxValueCellBase::changed, combo, show);
    // activated is sent for a user's choice and not for setCurrentIndex, so show() cannot trigger
    // a save. Picking the current entry again does save it again.
    QObject::connect(combo, &QComboBox::activated, combo, [combo](int index) {
        const QString key = combo->itemData(index).toString();
        // An entry without data yields an empty text, which must not be stored as a mode.
        if (key.isEmpty()) return;
        settingsui::savePreference(Prefs::dataUpdateMode.key, key).detach();
    });
    return box;
}

}  // namespace

// Being checkable is what makes a click flip the state and emit toggled, on which boundSwitch
// relies. The fixed policy holds the switch at its size hint inside a layout.
SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsSwitch::sizeHint() const { return {48, 28}; }

// Draws the track, then the knob over it, then the focus ring. At 48 by 28 the inner area is 44 by
// 24 starting at (2, 2): the track runs from y 6 to 22, and the 24-pixel knob starts at x 2 when
// off and at 46 - 24 = 22 when on. Positions come from the current size, but the track's height
// and corner radii are fixed.
void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QRectF track(bounds.left(), bounds.center().y() - 8, bounds.width(), 16);
    QColor trackColour = isChecked() ? kSwitchOn : AppColors::primaryTextWithOpacity30();
    // Only the track is made half transparent; the knob uses the full green, so it stands out
    // against it.
    if (isChecked()) trackColour.setAlphaF(0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, 8, 8);
    const qreal diameter = bounds.height();
    const qreal x = isChecked() ? bounds.right() - diameter : bounds.left();
    painter.setBrush(isChecked() ? kSwitchOn : AppColors::secondaryText());
    painter.drawEllipse(QRectF(x, bounds.top(), diameter, diameter));
    // The ring's pen is 2 pixels wide and centred on its outline. Insetting the outline by 1 keeps
    // the whole stroke inside the widget, where it is not clipped.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppTheme::focusRing(), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
}

namespace settingsui {

// The value must be passed as a QString. A bare string literal would choose the bool overload,
// because a pointer converts to bool by a built-in conversion while QString needs a constructor,
// and true would be stored in place of the text.
Future<void> savePreference(const std::string& key, const QString& text) {
    return SectionRows::savePreference(key, Json(text.toStdString()));
}

Future<void> savePreference(const std::string& key, bool flag) { return SectionRows::savePreference(key, Json(flag)); }

// Gives help labels one shared object name, so they can be found or styled as a group but not told
// apart by name.
QLabel* helpText(const QString& text, QWidget* parent) {
    QLabel* label = SectionRows::helpText(text, parent);
    label->setObjectName(QStringLiteral("settingsHelp"));
    return label;
}

// The key names both the preference and the widgets: the switch carries the key itself and the row
// the key with "Row" added. The text takes all spare width, which pushes the switch to the right
// edge. A click on the text does nothing here, unlike in switchTile.
QWidget* switchRow(const QString& text, const char* key, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(key) + QStringLiteral("Row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(boldText(text, row), 1);
    auto* toggle = boundSwitch(key, row);
    // The switch draws no text of its own, so a screen reader needs the row's title as its name.
    toggle->setAccessibleName(text);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

namespace {

// A row that hands a click anywhere on it to its switch.
class SwitchTile : public QWidget {
public:
    explicit SwitchTile(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }
    // Filled in after construction, because the switch needs the tile as its parent first; until
    // then a click is ignored.
    SettingsSwitch* toggle = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must lie inside the tile, so dragging off before letting go cancels the
        // click. Going through click() emits toggled, so the change is saved as if the switch
        // itself had been pressed. A click the switch handles is accepted there and does not
        // arrive here, which avoids toggling twice.
        if (toggle && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle->click();
    }
};

}  // namespace

// Like switchRow, but with the help text inside the row and the whole row clickable.
QWidget* switchTile(const QString& title, const QString& subtitle, const char* key, QWidget* parent) {
    auto* tile = new SwitchTile(parent);
    tile->setObjectName(QString::fromLatin1(key) + QStringLiteral("Row"));
    auto* layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // This layout has no widget until addLayout hands it to the row's layout, so the labels get
    // the tile as their parent explicitly.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(boldText(title, tile));
    texts->addWidget(helpText(subtitle, tile));
    layout->addLayout(texts, 1);
    tile->toggle = boundSwitch(key, tile);
    tile->toggle->setAccessibleName(title);
    layout->addWidget(tile->toggle, 0, Qt::AlignVCenter);
    return tile;
}

// The button has no text of its own: title and chevron are child labels in a layout, which lets
// the title wrap. The accessible name therefore has to be set separately. The object name contains
// the route, as in "link:/homebrew".
QPushButton* linkRow(const QString& text, const QString& route, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("link:") + route);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; padding: 0; text-align: left; }"));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    QLabel* label = boldText(text, button);
    // Mouse events pass through the label to the button below, so hovering and pressing behave the
    // same over the text as beside it. The chevron gets the same setting.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    auto* chevron = new QLabel(button);
    // Read once while the row is built, so the chevron keeps this colour for as long as the row
    // exists.
    const QColor muted = AppTheme::mutedTextOn(AppColors::cardBackground());
    // Without the bundled icon set the pixmap would be blank: the text chevron stands in.
    if (!AppIcons::has(QStringLiteral("chevron_right"))) {
        chevron->setText(QStringLiteral("\u203A"));
        TextStyle::apply(chevron, 20);
        chevron->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(muted)));
    } else {
        chevron->setPixmap(AppIcons::pixmap(QStringLiteral("chevron_right"), muted, 20, button->devicePixelRatioF()));
        chevron->setFixedSize(20, 20);
    }
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(chevron);
    // A button does not ask its layout for a size; the row's own height is the button's.
    button->setMinimumHeight(layout->sizeHint().height());
    // The route is captured by value, since the caller's text may be a temporary that is gone
    // before the click.
    QObject::connect(button, &QPushButton::clicked, button, [route] {
        // Qt does not support exceptions leaving a slot, so a failure to open the route has to end
        // here.
        try {
            (void)NavigationService::toNamed(route);
        } catch (...) {
            // toNamed logs a route it cannot open; the settings stay as they are.
        }
    });
    return button;
}

}  // namespace settingsui

// The rows appear in the order of the calls. Each help text is followed by 16 pixels, except the
// last, which passes 0 so that the section does not end in an empty gap.
QWidget* PreferenceSections::listBuilding(QWidget* parent) {
    QWidget* content = newContent(parent, QStringLiteral("listBuildingSettings"));
    QVBoxLayout* layout = column(content);
    using settingsui::switchRow;
    addWithHelp(layout, switchRow(QStringLiteral("Show Faction Folders"), Prefs::showFactionFolders.key, content),
                QStringLiteral("When enabled, lists will be automatically organized into folders based on their faction."), 16);
    addWithHelp(layout, switchRow(QStringLiteral("Show Detachments on 11th ed Tiles"), Prefs::showDetachmentsOn11eTiles.key, content),
                QStringLiteral("When enabled, 11th edition list tiles show the detachment(s) alongside the disposition. The "
                               "disposition is always shown."),
                16);
    // The help ends with "the setting below", meaning the update mode, so that row has to stay
    // underneath this one.
    addWithHelp(layout, switchRow(QStringLiteral("Data Hotfixes"), Prefs::enableDataHotfixes.key, content),
                QStringLiteral("When enabled, Tallyhorn applies point corrections on top of community game data until the "
                               "community catalog is updated. Turn off to always use the raw community data. New hotfixes "
                               "arrive with game data updates, following the setting below."),
                16);
    // The help describes the three modes by their visible names; it must be edited along with the
    // table in dataUpdateModeChoice.
    addWithHelp(layout, dataUpdateModeChoice(content),
                QStringLiteral("Covers game system data, reference data (stratagems, rules, missions) and points hotfixes together.\n"
                               "Automatic: updates download in the background and apply when no list is open.\n"
                               "Ask first: Tallyhorn checks for updates and asks before changing anything.\n"
                               "Off: nothing is checked or downloaded until you tap the update button on the home screen.\n"
                               "Frozen lists are never changed by an update."),
                16);
    addWithHelp(layout, switchRow(QStringLiteral("Unit Cards Start Expanded"), Prefs::unitCardsStartExpanded.key, content),
                QStringLiteral("When enabled, the main unit card (includes unit statlines and abilities) will start expanded by default."),
                16);
    addWithHelp(layout, switchRow(QStringLiteral("Groups Start Expanded"), Prefs::selectionGroupsStartExpanded.key, content),
                QStringLiteral("When enabled, grouped options (such as model and wargear options) will start expanded by default."), 16);
    addWithHelp(layout, switchRow(QStringLiteral("Swipe to Duplicate"), Prefs::swipeToCopyEnabled.key, content),
                QStringLiteral("When enabled, swipe right on a unit or note in the roster editor to duplicate it. Disable if "
                               "accidental swipes are problematic."),
                0);
    return content;
}

// Holds a single link and no preference: the packs are managed on the page behind the route.
QWidget* PreferenceSections::homebrew(QWidget* parent) {
    QWidget* content = newContent(parent, QStringLiteral("homebrewSettings"));
    QVBoxLayout* layout = column(content);
    addWithHelp(layout, settingsui::linkRow(QStringLiteral("Manage homebrew packs"), QStringLiteral("/homebrew"), content),
                QStringLiteral("Author your own units, detachments, enhancements and army rules for an installed game system, or "
                               "import a pack someone shared with you. Homebrew content is marked \"[Homebrew]\" wherever it appears."),
                0);
    return content;
}

QWidget* PreferenceSections::gameTracking(QWidget* parent) {
    QWidget* content = newContent(parent, QStringLiteral("gameTrackingSettings"));
    QVBoxLayout* layout = column(content);
    using settingsui::switchRow;
    // The switch stores just a flag. The 20-point band and the 5 VP margin are wording here, not
    // computed values, so a change to the scoring needs this text changed by hand.
    addWithHelp(layout, switchRow(QStringLiteral("Default to WTC Scoring"), Prefs::wtcScoring.key, content),
                QStringLiteral("Sets the default scoring type for new games (each game keeps its own, chosen when it starts). With "
                               "WTC scoring, results show the WTC 20-point band (with VP underneath) and a margin of 5 VP or less "
                               "counts as a 10\u201310 tie; otherwise results use total VP and only an exact VP tie is a draw."),
                16);
    addWithHelp(layout, switchRow(QStringLiteral("Show game setup guide"), Prefs::showGameSetupGuide.key, content),
                QStringLiteral("Shows the pre-battle setup sequence (determine deployment, attacker/defender, select secondaries, "
                               "battle formations, deploy, first turn \u2014 from Chapter Approved) before each new game is created. "
                               "Turn off if you\u2019re an experienced player."),
                16);
    // The tile carries its own subtitle, so it is added directly rather than through addWithHelp,
    // and as the last row it needs no gap after it.
    layout->addWidget(settingsui::switchTile(QStringLiteral("Advanced game tracking"),
                                             QStringLiteral("Track stratagems, casualties and once per battle abilities during games"),
                                             Prefs::advancedGameTracking.key, content));
    return content;
}

// Three stored switches come first, then a link to the page for the states themselves; the link is
// last and so passes no gap.
QWidget* PreferenceSections::hobby(QWidget* parent) {
    QWidget* content = newContent(parent, QStringLiteral("hobbySettings"));
    QVBoxLayout* layout = column(content);
    using settingsui::switchRow;
    addWithHelp(layout, switchRow(QStringLiteral("Show hobby status"), Prefs::showHobbyStatus.key, content),
                QStringLiteral("Show build and paint status on units when editing your lists."), 16);
    addWithHelp(layout, switchRow(QStringLiteral("Show points estimates"), Prefs::showHobbyPoints.key, content),
                QStringLiteral("Show estimated points alongside model counts in hobby progress and summaries."), 16);
    addWithHelp(layout, switchRow(QStringLiteral("Faction sections start expanded"), Prefs::hobbyFactionsStartExpanded.key, content),
                QStringLiteral("Start faction sections on the Hobby Progress screen expanded instead of minimised."), 16);
    addWithHelp(layout, settingsui::linkRow(QStringLiteral("Customize hobby states"), QStringLiteral("/hobby-stages"), content),
                QStringLiteral("Add your own painting states and reorder the pipeline used by hobby tracking."), 0);
    return content;
}

}  // namespace tallyhorn
