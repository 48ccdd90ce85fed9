/*
 * Runs the modal dialogs of the homebrew forms and hands their answers back as futures. Except for
 * the confirmation, which wraps a message dialog, a helper creates the dialog on the heap, opens
 * it without blocking and returns its future; the dialog deletes itself on closing. A button click
 * reaches done through onPressed and Escape reaches it through reject; done completes the futures,
 * so an answer has to be stored before it runs. The picker and the field list work on copies,
 * while the weapon dialog edits the caller's weapon directly and rebuilds its content when the
 * profiles change.
 */
#include "ui/homebrew/homebrew_form_dialogs.h"

#include "app/util/qt_text.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/message_dialog.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace tallyhorn {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Empties a layout so that it can be filled again, including nested layouts and stretches. The
// widgets are hidden at once but deleted later, since the signal being handled may come from one
// of them.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* child = item->layout()) {
            clearLayout(child);
        }
        // For a widget this frees just the layout's wrapper around it; for a nested layout the
        // item is the layout itself, which by now is empty.
        delete item;
    }
}

}  // namespace

// Builds the shared frame: title, a scroll area whose column the subclass fills through content(),
// and a button row. A button is known by its text, which serves as its object name for press and
// as the argument of onPressed.
HbDialog::HbDialog(const QString& title, int contentWidth, const QStringList& buttons, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("hbDialog"));
    setWindowTitle(title);
    setModal(true);
    // Closing deletes the dialog through the event loop, so code in done can still use the members
    // after QDialog::done.
    setAttribute(Qt::WA_DeleteOnClose);
    // Any object name the subclass gives keeps the modal background.
    AppTheme::styleWith(this, [] { return QStringLiteral("QDialog { background: %1; }").arg(AppTheme::css(AppColors::modalBackground())); });
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setTextFormat(Qt::PlainText);
    TextStyle::apply(heading, 18, QFont::DemiBold);
    layout->addWidget(heading);
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("hbDialogScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fields take the focus, not the column around them.
    area->setFocusPolicy(Qt::NoFocus);
    auto* inner = new QWidget(area);
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(4, 4, 10, 4);
    area->setWidget(inner);
    area->setMinimumWidth(contentWidth);
    layout->addWidget(area, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    for (const QString& text : buttons) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("dialogButton:") + text);
        // onPressed is virtual, so a subclass can store its answer before the dialog closes.
        connect(button, &QPushButton::clicked, this, [this, text] { onPressed(text); });
        button->setAutoDefault(true);
        // A dialog has one default button, so the last one made keeps the role: with Cancel and
        // Save, Enter presses Save unless another auto-default button has the focus.
        button->setDefault(true);
        row->addWidget(button);
    }
    layout->addLayout(row);
    resize(contentWidth + 40, 520);
    keepDialogFitted(this);
}

// Goes through click(), so it takes the same path as a user's click and the dialog has normally
// been closed by the time this returns. False means that the button is absent or disabled.
bool HbDialog::press(const QString& button) {
    auto* b = findChild<QPushButton*>(QStringLiteral("dialogButton:") + button);
    if (!b || !b->isEnabled()) return false;
    b->click();
    return true;
}

// QDialog::open returns at once, so callers get the answer from a future and not from a return
// value. The dialog is registered with the app root only when that root is its parent, which
// dialogParent arranges whenever a root exists.
void HbDialog::openOverApp() {
    if (AppRoot* root = AppRoot::current(); root && parentWidget() == root) root->addModal(this, false);
    QDialog::open();
}

void HbDialog::clearContent() { clearLayout(content_); }

// The button has to be remembered before done, which compares it with "Save". Any button other
// than Cancel counts as accepted, so "Done" does too.
void HbDialog::onPressed(const QString& button) {
    pressed_ = button;
    done(button == QStringLiteral("Cancel") ? QDialog::Rejected : QDialog::Accepted);
}

// Escape and the window's close button end up here. QDialog::reject calls the virtual done, so the
// futures are completed on this way out as well; clearing the button keeps an earlier press from
// counting.
void HbDialog::reject() {
    pressed_.clear();
    QDialog::reject();
}

// closing() runs on every way out, cancelled ones included, so a subclass can tidy its data there
// and has the last word on the result. Accepting with "Done" or by a direct done call passes false
// to it, because only "Save" counts as saved.
void HbDialog::done(int code) {
    QDialog::done(code);
    saved_.setValue(closing(code == QDialog::Accepted && pressed_ == QStringLiteral("Save")));
}

namespace {

// Prefers the app root so that openOverApp can register the dialog there. Without a root it takes
// the context's window, and with a null context the active window.
QWidget* dialogParent(QWidget* context) {
    if (AppRoot* root = AppRoot::current()) return root;
    return context ? context->window() : QApplication::activeWindow();
}

}  // namespace

// Keeps the order of the options. The search ignores case and matches anywhere, so "BOY" finds
// "Warboyz". A Legends name that is already selected stays visible despite the filter, so it can
// be unchecked, but it still has to match the search.
std::vector<std::string> hbVisibleNames(const std::vector<std::string>& options, const std::vector<std::string>& selection,
                                        const QString& search, bool hideLegends) {
    const QString needle = search.toLower();
    std::vector<std::string> visible;
    for (const std::string& option : options) {
        const QString name = toQString(option);
        if (!needle.isEmpty() && !name.toLower().contains(needle)) continue;
        if (hideLegends && hbIsLegendsName(name) && !contains(selection, option)) continue;
        visible.push_back(option);
    }
    return visible;
}

HbNamePickerDialog::HbNamePickerDialog(const QString& title, std::vector<std::string> options, std::vector<std::string> initial,
                                       bool multi, bool hideLegendsByDefault, QWidget* parent)
    : HbDialog(title, 420, multi ? QStringList{QStringLiteral("Cancel"), QStringLiteral("Done")} : QStringList{QStringLiteral("Cancel")}, parent),
      options_(std::move(options)),
      selected_(std::move(initial)),
      multi_(multi),
      legendsFilter_(hideLegendsByDefault) {
    setObjectName(QStringLiteral("hbNamePicker"));
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("hbPickerSearch"));
    searchField_->setPlaceholderText(QStringLiteral("Search"));
    searchField_->setClearButtonEnabled(true);
    searchField_->addAction(AppIcons::icon(QStringLiteral("magnify"), AppColors::secondaryText()), QLineEdit::LeadingPosition);
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        search_ = text;
        redrawOptions();
    });
    content()->addWidget(searchField_);
    // The toggle is made only if the filter is on and at least one option would be affected;
    // otherwise legendsBox_ stays null, which hasLegendsToggle and setShowLegends rely on.
    const bool anyLegends = legendsFilter_ && std::any_of(options_.begin(), options_.end(), [](const std::string& o) {
                                return hbIsLegendsName(toQString(o));
                            });
    if (anyLegends) {
        legendsBox_ = new QCheckBox(QStringLiteral("Show Legends and Crucible"), this);
        legendsBox_->setObjectName(QStringLiteral("hbPickerLegends"));
        connect(legendsBox_, &QCheckBox::toggled, this, [this](bool on) {
            showLegends_ = on;
            redrawOptions();
        });
        content()->addWidget(legendsBox_);
    }
    auto* holder = new QWidget(this);
    rows_ = new QVBoxLayout(holder);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    content()->addWidget(holder);
    content()->addStretch(1);
    resize(460, 420 + 110);
    // The first fill comes after the options, the selection and the row layout are set up, since
    // it reads all three.
    redrawOptions();
    searchField_->setFocus();
}

// Set through the field so that textChanged updates search_ and the rows, just as typing does.
void HbNamePickerDialog::setSearchText(const QString& text) { searchField_->setText(text); }

bool HbNamePickerDialog::setShowLegends(bool on) {
    if (!legendsBox_) return false;
    legendsBox_->setChecked(on);
    return true;
}

bool HbNamePickerDialog::hasLegendsToggle() const { return legendsBox_ != nullptr; }

std::vector<std::string> HbNamePickerDialog::visibleOptions() const {
    return hbVisibleNames(options_, selected_, search_, legendsFilter_ && !showLegends_);
}

// Returns whether a visible row was found, not whether it changed: a row already in the wanted
// state emits no toggled signal and leaves the selection as it is.
bool HbNamePickerDialog::setChecked(const std::string& name, bool on) {
    for (QCheckBox* box : findChildren<QCheckBox*>(QStringLiteral("hbPickerOption"))) {
        // Rows removed by a redraw remain children of the dialog until the event loop deletes
        // them. They are hidden, so skipping hidden boxes avoids switching a stale row of the same
        // name.
        if (box->property("hbName").toString() != toQString(name) || box->isHidden()) continue;
        box->setChecked(on);
        return true;
    }
    return false;
}

// Rebuilds the rows from the selection, so a name checked earlier keeps its check mark when a
// search hides it and later shows it again.
void HbNamePickerDialog::redrawOptions() {
    clearLayout(rows_);
    for (const std::string& name : visibleOptions()) {
        auto* box = new QCheckBox(toQString(name), this);
        box->setObjectName(QStringLiteral("hbPickerOption"));
        box->setProperty("hbName", toQString(name));
        // Set before the signal is connected. In the other order, drawing a preselected row would
        // run the handler, and a single-choice picker would close itself.
        box->setChecked(contains(selected_, name));
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
            if (multi_) {
                // The rows are not rebuilt here, so a Legends name that was just unchecked stays
                // on screen until the search or the toggle changes.
                selected_ = hbToggledSelection(selected_, name, on);
                return;
            }
            if (on) {
                // A single choice closes the picker at once.
                selected_ = {name};
                // The answer must be in place before done, which passes it to the future.
                answer_ = selected_;
                done(QDialog::Accepted);
            } else {
                selected_.clear();
            }
        });
        rows_->addWidget(box);
    }
}

void HbNamePickerDialog::onPressed(const QString& button) {
    // Stored before the base call because that one runs done. Done with nothing checked answers
    // with an empty list, which is different from the missing answer of Cancel.
    if (button == QStringLiteral("Done")) answer_ = selected_;
    HbDialog::onPressed(button);
}

// Every way of closing completes both futures: first the base one for Save, which is false here as
// the picker has no such button, then the picked names. Anything but acceptance drops the answer.
void HbNamePickerDialog::done(int code) {
    if (code != QDialog::Accepted) answer_.reset();
    HbDialog::done(code);
    result_.setValue(answer_);
}

// The future holds the chosen names, or nullopt if the picker was cancelled. The options and the
// selection are copied into the dialog, so the caller's lists need not outlive this call.
Future<std::optional<std::vector<std::string>>> hbPickNames(QWidget* context, const std::vector<std::string>& options,
                                                           const std::vector<std::string>& selected, const QString& title,
                                                           bool multi, bool hideLegendsByDefault) {
    auto* dialog = new HbNamePickerDialog(title, options, selected, multi, hideLegendsByDefault, dialogParent(context));
    dialog->openOverApp();
    return dialog->result();
}

// Returns the text of the first field with this label. A missing label gives nullopt, a field left
// blank gives an empty text.
std::optional<QString> hbFieldText(const HbFieldTexts& fields, const QString& label) {
    for (const auto& [key, text] : fields)
        if (key == label) return text;
    return std::nullopt;
}

HbFieldsDialog::HbFieldsDialog(const QString& title, const HbFieldTexts& fields, const std::set<QString>& multiline, QWidget* parent)
    : HbDialog(title, 460, {QStringLiteral("Cancel"), QStringLiteral("Save")}, parent), copy_(fields) {
    setObjectName(QStringLiteral("hbFieldsDialog"));
    for (std::size_t i = 0; i < copy_.size(); ++i) {
        const QString label = copy_[i].first;
        // The callback keeps the index, which stays valid because copy_ does not change its size
        // after construction. Labels named in multiline get five lines, the others one.
        content()->addWidget(new HbField(label, copy_[i].second, [this, i](const QString& text) { copy_[i].second = text; },
                                         multiline.count(label) ? 5 : 1, {}, false, this));
    }
    content()->addStretch(1);
    // Grows by 70 pixels per field up to a limit: three fields give 350, while six would give 560
    // and are held at 520, where the content scrolls.
    resize(500, std::min(520, 140 + static_cast<int>(copy_.size()) * 70));
}

// Finds the field by its object name, "hbField:" and the label; false means there is none.
bool HbFieldsDialog::type(const QString& label, const QString& text) {
    auto* field = findChild<HbField*>(QStringLiteral("hbField:") + label);
    if (!field) return false;
    field->setText(text);
    return true;
}

// The edited copy is handed out only after Save; Cancel and Escape give nullopt, and the caller's
// fields were not touched in either case.
void HbFieldsDialog::done(int code) {
    HbDialog::done(code);
    result_.setValue(code == QDialog::Accepted && pressed() == QStringLiteral("Save") ? std::optional<HbFieldTexts>(copy_) : std::nullopt);
}

Future<std::optional<HbFieldTexts>> hbEditFieldsDialog(QWidget* context, const HbFieldTexts& fields, const QString& title,
                                                       const std::set<QString>& multiline) {
    auto* dialog = new HbFieldsDialog(title, fields, multiline, dialogParent(context));
    dialog->openOverApp();
    return dialog->result();
}

// True only for "Remove"; Cancel, any other answer or a failed one gives false. The promise is
// shared with the callback because it has to outlive this function.
Future<bool> hbConfirm(QWidget*, const QString& title, const QString& message) {
    MessageDialog* dialog = MessageDialog::open(title, message, {QStringLiteral("Cancel"), QStringLiteral("Remove")});
    AppTheme::styleWith(dialog->messageLabel(), [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::modalBackground()))); });
    auto promise = std::make_shared<Promise<bool>>();
    Future<QString> answer = dialog->result();
    // The error is checked first, so result() is not asked of a failed future.
    answer.onFinished([promise, answer] { promise->setValue(!answer.hasError() && answer.result() == QStringLiteral("Remove")); });
    return promise->future();
}

namespace {

HbWeaponProfile newProfile(bool melee) {
    HbWeaponProfile profile;
    profile.melee = melee;
    return profile;
}

}  // namespace

// Edits go into the caller's weapon as they are made, so it has to outlive the dialog. Cancel
// restores nothing here; the future merely tells whether the result counts as saved.
HbWeaponDialog::HbWeaponDialog(HbWeapon* weapon, bool isNew, QWidget* parent)
    : HbDialog(isNew ? QStringLiteral("New weapon") : QStringLiteral("Edit weapon"), 480, {QStringLiteral("Cancel"), QStringLiteral("Save")},
               parent),
      weapon_(weapon) {
    setObjectName(QStringLiteral("hbWeaponDialog"));
    resize(540, 620);
    redraw();
}

// The new profile takes its type from the last one: after a ranged and a melee profile it is
// melee, and without any profile it is ranged. Adding may move the profiles in memory, and the
// blocks on screen point at them, so redraw has to follow directly.
void HbWeaponDialog::addProfile() {
    const bool melee = !weapon_->profiles.empty() && weapon_->profiles.back().melee;
    weapon_->profiles.push_back(newProfile(melee));
    redraw();
}

// Replaces all the widgets of the content. Handlers of those widgets call it through a zero timer,
// so that their own signal has finished first; the timer is tied to the dialog and lapses if the
// dialog is destroyed.
void HbWeaponDialog::redraw() {
    clearContent();
    QVBoxLayout* column = content();
    column->addWidget(new HbField(QStringLiteral("Name"), toQString(weapon_->name), [this](const QString& text) { weapon_->name = toStdString(text); },
                                  1, {}, false, this));
    // With fewer than two profiles there is nothing to choose between, so the switch is left out;
    // selectOne keeps its value.
    if (weapon_->profiles.size() >= 2) {
        column->addWidget(new HbSwitchRow(
            QStringLiteral("Pick one profile per attack (\u27A4)"),
            QStringLiteral("On for datasheet profiles marked with a bullet (\"select one of its eligible profiles\"); off when every "
                           "profile can be used."),
            weapon_->selectOne,
            [this](bool on) {
                weapon_->selectOne = on;
                QTimer::singleShot(0, this, [this] { redraw(); });
            },
            this));
    }
    column->addWidget(hbSideBySide({new HbIntField(QStringLiteral("Max per unit (0 = no cap)"), weapon_->maxPerUnit,
                                                   [this](std::int64_t v) { weapon_->maxPerUnit = v; }),
                                    new HbIntField(QStringLiteral("Per every N models (0 = flat)"), weapon_->perModels,
                                                   [this](std::int64_t v) { weapon_->perModels = v; })},
                                   this));
    column->addWidget(hbNote(QStringLiteral("Counts every model type and loadout that carries this weapon: \"for every 5 models, 2 can "
                                            "have plasma pistols\" = max 2, per 5."),
                             this));
    // The blocks hold pointers into the profiles vector. Code that adds or erases a profile must
    // redraw afterwards, as addProfile and the remove button do.
    for (std::size_t i = 0; i < weapon_->profiles.size(); ++i) column->addWidget(profileBlock(&weapon_->profiles[i], i));
    auto* add = new QPushButton(QStringLiteral("Add profile (firing mode)"), this);
    add->setObjectName(QStringLiteral("hbAddProfile"));
    add->setProperty("flat", true);
    // Otherwise this button would become the default when focused and take the Enter key from
    // Save.
    add->setAutoDefault(false);
    add->setIcon(AppIcons::icon(QStringLiteral("plus"), AppTheme::accentTextOn(AppColors::modalBackground())));
    connect(add, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { addProfile(); }); });
    column->addWidget(add, 0, Qt::AlignLeft);
    column->addStretch(1);
}

// The fields write through the profile pointer as they are edited, while removal uses the index,
// since erasing needs a position.
QWidget* HbWeaponDialog::profileBlock(HbWeaponProfile* profile, std::size_t index) {
    auto* block = new QFrame(this);
    block->setObjectName(QStringLiteral("hbProfileBlock"));
    AppTheme::styleWith(block, [] {
        return QStringLiteral("QFrame#hbProfileBlock { border: 1px solid %1; border-radius: 8px; }")
            .arg(AppTheme::css(AppColors::cardBorder()));
    });
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(10, 8, 10, 0);
    layout->setSpacing(2);
    // A lone profile has neither a name field nor a remove button, so the last one cannot be
    // removed here. A name given earlier stays stored.
    if (weapon_->profiles.size() > 1) {
        auto* name = new HbField(QStringLiteral("Profile name (e.g. \"- strike\")"), toQString(profile->name),
                                 [profile](const QString& text) { profile->name = toStdString(text); });
        auto* remove = hbIconButton(QStringLiteral("delete"), QStringLiteral("Remove profile"), [this, index] {
            QTimer::singleShot(0, this, [this, index] {
                // Checked when the timer fires, as an earlier queued removal may have shortened
                // the list: with two profiles and two queued removals of index 1, the second finds
                // one profile left and erases nothing.
                if (index < weapon_->profiles.size()) weapon_->profiles.erase(weapon_->profiles.begin() + static_cast<std::ptrdiff_t>(index));
                redraw();
            });
        });
        auto* row = new QHBoxLayout();
        row->addWidget(name, 1);
        row->addWidget(remove, 0, Qt::AlignVCenter);
        layout->addLayout(row);
    }
    layout->addWidget(new HbSwitchRow(QStringLiteral("Melee"), {}, profile->melee, [this, profile](bool on) {
        profile->melee = on;
        // The type decides whether Range is shown and whether the skill is labelled WS or BS, so
        // the block is rebuilt. A range entered before stays in the profile while it is hidden.
        QTimer::singleShot(0, this, [this] { redraw(); });
    }));
    if (!profile->melee)
        layout->addWidget(new HbField(QStringLiteral("Range"), toQString(profile->range), [profile](const QString& t) { profile->range = toStdString(t); },
                                      1, QStringLiteral("24\"")));
    // The characteristics are kept as typed text and not as numbers, so a value such as "D6+1" can
    // be entered.
    layout->addWidget(hbSideBySide(
        {new HbField(QStringLiteral("A"), toQString(profile->attacks), [profile](const QString& t) { profile->attacks = toStdString(t); }),
         new HbField(profile->melee ? QStringLiteral("WS") : QStringLiteral("BS"), toQString(profile->skill),
                     [profile](const QString& t) { profile->skill = toStdString(t); }),
         new HbField(QStringLiteral("S"), toQString(profile->strength), [profile](const QString& t) { profile->strength = toStdString(t); })},
        block));
    layout->addWidget(hbSideBySide({new HbField(QStringLiteral("AP"), toQString(profile->ap), [profile](const QString& t) { profile->ap = toStdString(t); }),
                                    new HbField(QStringLiteral("D"), toQString(profile->damage), [profile](const QString& t) { profile->damage = toStdString(t); })},
                                   block));
    layout->addWidget(new HbField(QStringLiteral("Keywords"), toQString(profile->keywords), [profile](const QString& t) { profile->keywords = toStdString(t); },
                                  1, QStringLiteral("Assault, Rapid Fire 1")));
    return block;
}

// Called from done with whether Save was pressed. A name of blanks alone counts as missing, so
// Save then still reports false.
bool HbWeaponDialog::closing(bool savePressed) {
    // A weapon never leaves without a profile, however the dialog closed.
    if (weapon_->profiles.empty()) weapon_->profiles.push_back(newProfile(false));
    return savePressed && !QString::fromStdString(weapon_->name).trimmed().isEmpty();
}

// The future is true only when Save was pressed and the weapon has a name. The weapon may have
// changed even if it is false.
Future<bool> hbEditWeaponDialog(QWidget* context, HbWeapon* weapon, bool isNew) {
    auto* dialog = new HbWeaponDialog(weapon, isNew, dialogParent(context));
    dialog->openOverApp();
    return dialog->result();
}

}  // namespace tallyhorn
