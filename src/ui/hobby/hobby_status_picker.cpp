/*
 * Runs a modal dialog that sets how many models of each group stand at each hobby stage. The
 * constructor copies the incoming counts into byGroup_, the working state the rows share; a click
 * on a row edits byGroup_ and then calls rebuild, which draws the rows afresh from it. Apply
 * flattens byGroup_ into picked_, and showHobbyStatusPicker passes picked_ to its callback once
 * the dialog finishes. Notes take a separate path: they are saved as soon as the note editor
 * returns a changed text, so Cancel does not undo them.
 */
#include "ui/hobby/hobby_status_picker.h"

#include "app/util/qt_text.h"
#include "ui/hobby/hobby_note_editor.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/dialog_fit.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Held without an alpha byte, like the stage colours, because colourDot adds the opaque alpha
// itself.
constexpr std::uint32_t kUntrackedColour = 0x7E8590;

// Works on its own copy, so the caller's colour keeps its alpha. The alpha runs from 0 (clear) to
// 1 (opaque).
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QLabel* colourDot(std::uint32_t rgb, QWidget* parent) {
    auto* dot = new QLabel(parent);
    dot->setObjectName(QStringLiteral("hobbyStageDot"));
    dot->setFixedSize(12, 12);
    // The radius is half of the 12 pixel side, which makes the square label a circle. The lambda
    // copies rgb, so it can run after this call has returned.
    AppTheme::styleWith(dot, [=] {
        return QStringLiteral("background: %1; border-radius: 6px; border: 1px solid %2;")
            .arg(QColor(QRgb(0xFF000000u | rgb)).name(), AppTheme::css(withAlpha(AppColors::primaryText(), 0.25)));
    });
    return dot;
}

// The click handlers of the stepper rows check no limits themselves. They rely on the enabled flag
// given here, since a disabled button emits no click.
QToolButton* hobbyStatusPickerIconButton(const QString& objectName, const QString& icon, const QString& fallback, bool enabled,
                        const QColor& colour, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setEnabled(enabled);
    b->setIconSize(QSize(20, 20));
    if (AppIcons::has(icon)) b->setIcon(AppIcons::icon(icon, colour));
    else b->setText(fallback);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Saves a changed note, then shows it if the picker is still open. A failure is left to the
// future (logged as unobserved) and the picker keeps its old note.
Future<void> saveNote(QPointer<HobbyStatusPickerDialog> picker, HobbyStatusPickerDialog::SaveNotes save, std::string text,
                      std::function<void(const std::string&)> shown) {
    // The parameters are taken by value because the coroutine must own them across the await:
    // editNotes has returned by then, and the picker that held the callback may be deleted.
    auto saving = save(text);
    co_await saving;
    // Tested only after the await, as the dialog can close while the save runs.
    if (picker) shown(text);
}

}  // namespace

HobbyStatusPickerDialog::HobbyStatusPickerDialog(std::vector<HobbyModelGroup> groups, const HobbyCounts& counts,
                                                 std::string notes, SaveNotes onNotesSaved, const QString& title, QWidget* parent)
    : QDialog(parent), groups_(std::move(groups)), notes_(std::move(notes)), onNotesSaved_(std::move(onNotesSaved)), title_(title) {
    // With no groups, one unnamed group of one model stands in, so the dialog shows a plain single
    // choice without a heading.
    if (groups_.empty()) groups_.push_back({"", "", 1});
    // Only counts of the active stages and of these groups reach the working state.
    for (const auto& group : groups_) {
        // Each group gets an entry here, even an empty one. change, groupSection, stepperRow and
        // radioOption dereference the result of find without a test and depend on it. Groups with
        // the same id share one entry.
        if (!byGroup_.find(group.groupId)) byGroup_.set(group.groupId, {});
        HobbyCounts& mine = *byGroup_.find(group.groupId);
        // A count left out here is also missing from what Apply returns, because prunedCounts
        // reads only byGroup_.
        for (const auto& stage : kHobbyStages())
            if (const std::int64_t* n = counts.find(hobbyStageKey(group.groupId, stage.id)); n && *n >= 1) mine.set(stage.id, *n);
    }

    setObjectName(QStringLiteral("hobbyStatusPicker"));
    setWindowTitle(title);
    setModal(true);
    // The dialog deletes itself after closing, so code that may run later must hold it through a
    // QPointer, as editNotes does. The deletion is deferred, which lets the finished handler still
    // read picked().
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(380);
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QDialog#hobbyStatusPicker { background: %1; } QDialog#hobbyStatusPicker QLabel { color: %2; }"
            " QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"
            " QPushButton[hobbyOption=\"true\"] { text-align: left; border: none; padding: 4px; border-radius: 6px; }"
            " QPushButton[hobbyOption=\"true\"]:hover { background: %3; }")
            .arg(AppTheme::css(AppColors::darkBackground()), AppTheme::css(AppColors::primaryText()),
            AppTheme::css(AppColors::primaryTextWithOpacity10()));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(8);

    auto* titleRow = new QHBoxLayout();
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    TextStyle::apply(heading, 16, QFont::DemiBold);
    titleRow->addWidget(heading, 1);
    notesButton_ = new QToolButton(this);
    notesButton_->setObjectName(QStringLiteral("hobbyNotesButton"));
    notesButton_->setAutoRaise(true);
    notesButton_->setIconSize(QSize(22, 22));
    notesButton_->setCursor(Qt::PointingHandCursor);
    connect(notesButton_, &QToolButton::clicked, this, [this] { editNotes(); });
    titleRow->addWidget(notesButton_, 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    trackedLine_ = new QLabel(this);
    trackedLine_->setObjectName(QStringLiteral("hobbyTrackedLine"));
    AppTheme::styleWith(trackedLine_, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
    layout->addWidget(trackedLine_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("hobbyPickerScroll"));
    // The body follows the width of the viewport, and with the horizontal bar off a wide row
    // cannot be scrolled sideways. That is why stepperRow lets its labels shrink.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_ = new QWidget(scroll);
    sections_ = new QVBoxLayout(body_);
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(12);
    // This stretch stays the last item for the life of the dialog and pushes the sections to the
    // top. rebuild stops at one remaining item to keep it.
    sections_->addStretch(1);
    scroll->setWidget(body_);
    layout->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    QPushButton* clear = hobbyDialogAction(QStringLiteral("Clear"), AppColors::mutedText(), this);
    QPushButton* cancel = hobbyDialogAction(QStringLiteral("Cancel"), AppColors::mutedText(), this);
    QPushButton* apply = hobbyDialogAction(QStringLiteral("Apply"), AppColors::accentColor(), this);
    for (auto* b : {clear, cancel, apply}) actions->addWidget(b);
    layout->addLayout(actions);
    // Clear returns an empty set of counts and ignores byGroup_. This differs from Cancel, which
    // leaves picked_ as it was.
    connect(clear, &QPushButton::clicked, this, [this] {
        picked_ = HobbyCounts{};
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // picked_ must be set before accept, because accept emits finished and the handler reads
    // picked() at that moment.
    connect(apply, &QPushButton::clicked, this, [this] {
        picked_ = prunedCounts();
        accept();
    });

    updateNotesButton();
    // Drawn again on a palette switch, in the new palette's colours.
    AppTheme::onRestyle(this, [this] { updateNotesButton(); });
    // Needs sections_ and trackedLine_, so it comes after the whole layout is built.
    rebuild();
    keepDialogFitted(this);
}

// Adds up the stages of one group: 2 at one stage and 1 at another give 3. An unknown group id
// gives 0.
std::int64_t HobbyStatusPickerDialog::groupTracked(const std::string& groupId) const {
    std::int64_t sum = 0;
    if (const HobbyCounts* m = byGroup_.find(groupId))
        for (const auto& [stage, n] : *m)
            if (n > 0) sum += n;
    return sum;
}

// Turns the nested maps back into one flat map, with keys from the same hobbyStageKey that the
// constructor used to read them. A group without tracked models adds no entry.
HobbyCounts HobbyStatusPickerDialog::prunedCounts() const {
    HobbyCounts out;
    for (const auto& [group, stages] : byGroup_)
        for (const auto& [stage, n] : stages)
            if (n > 0) out.set(hobbyStageKey(group, stage), n);
    return out;
}

// Expects a group id that the constructor has entered in byGroup_. There is no upper limit here;
// the plus button is disabled when the group is full.
void HobbyStatusPickerDialog::change(const std::string& groupId, const std::string& stageId, std::int64_t by) {
    HobbyCounts& m = *byGroup_.find(groupId);
    const std::int64_t* now = m.find(stageId);
    // A missing stage counts as 0, so adding 1 stores 1, while taking 1 from a count of 1 gives 0
    // and erases the entry. The sum is worked out before the map changes, as that could invalidate
    // the pointer.
    const std::int64_t next = (now ? *now : 0) + by;
    // A count never rests at 0: the stage leaves the map instead.
    if (next <= 0) m.erase(stageId);
    else m.set(stageId, next);
}

void HobbyStatusPickerDialog::updateNotesButton() {
    // Only an empty string counts as no notes; a text of blanks shows the filled icon.
    const bool has = !notes_.empty();
    const QString icon = has ? QStringLiteral("note-text") : QStringLiteral("note-text-outline");
    const QColor colour = AppTheme::readable(has ? AppColors::accentColor() : AppColors::mutedText(), AppColors::darkBackground(), 3.0);
    if (AppIcons::has(icon)) notesButton_->setIcon(AppIcons::icon(icon, colour));
    else notesButton_->setText(QStringLiteral("Notes"));
    notesButton_->setToolTip(has ? QStringLiteral("Edit hobby notes") : QStringLiteral("Add hobby notes"));
    notesButton_->setProperty("hasNotes", has);
}

// Drawing everything again keeps the counts, the enabled buttons and the total line in step with
// byGroup_. Whoever changes byGroup_ must call this afterwards.
void HobbyStatusPickerDialog::rebuild() {
    // The old sections go at once from the tree (a clicked control may still be emitting).
    while (sections_->count() > 1) {
        // takeAt hands over the layout item but not its widget, so the two are disposed of
        // separately.
        QLayoutItem* item = sections_->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            // An immediate delete could destroy the button whose click handler is calling rebuild.
            w->deleteLater();
        }
        delete item;
    }
    // The heading is dropped only for a single group without an id; a single group with an id
    // keeps it.
    const bool lone = groups_.size() == 1 && groups_.front().groupId.empty();
    int at = 0;
    // Inserting at a rising index keeps the order of groups_ and leaves the stretch behind the
    // last section.
    for (const auto& group : groups_) sections_->insertWidget(at++, groupSection(group, !lone));
    // The tracked sum comes from byGroup_ and the model sum from groups_. Groups of 5 and 3 models
    // with 2 and 1 tracked read "3 of 8 models tracked".
    std::int64_t tracked = 0, models = 0;
    for (const auto& [group, stages] : byGroup_) tracked += groupTracked(group);
    for (const auto& g : groups_) models += g.count;
    trackedLine_->setText(QStringLiteral("%1 of %2 models tracked").arg(tracked).arg(models));
}

QWidget* HobbyStatusPickerDialog::groupSection(const HobbyModelGroup& group, bool showHeading) {
    auto* section = new QWidget(body_);
    section->setObjectName(QStringLiteral("hobbyGroup:") + toQString(group.groupId));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (showHeading) {
        auto* heading = new QLabel(QStringLiteral("%1 (%2)").arg(toQString(group.label)).arg(group.count), section);
        heading->setObjectName(QStringLiteral("hobbyGroupHeading"));
        TextStyle::apply(heading, 14, QFont::Bold);
        column->addWidget(heading);
    }
    const auto& stages = kHobbyStages();
    // Several models can be spread over the stages, so each stage gets its own counter.
    if (group.count > 1) {
        for (std::size_t i = 0; i < stages.size(); ++i) column->addWidget(stepperRow(group, i));
        return section;
    }
    // One model (or none): the first tracked stage in pipeline order is the chosen one.
    const HobbyCounts& mine = *byGroup_.find(group.groupId);
    // Stays empty when no stage has a count, which selects "Not tracked" below.
    std::string chosen;
    for (const auto& s : stages)
        if (const std::int64_t* n = mine.find(s.id); n && *n > 0) {
            chosen = s.id;
            break;
        }
    // The key "untracked" is a marker that radioOption turns into an empty stage id.
    column->addWidget(radioOption(group, QStringLiteral("untracked"), QStringLiteral("Not tracked"), kUntrackedColour, chosen.empty()));
    for (const auto& s : stages) column->addWidget(radioOption(group, toQString(s.id), toQString(s.label), s.color, s.id == chosen));
    return section;
}

QWidget* HobbyStatusPickerDialog::stepperRow(const HobbyModelGroup& group, std::size_t index) {
    const auto& stages = kHobbyStages();
    const HobbyStage& stage = stages[index];
    const std::string gid = group.groupId;
    const std::int64_t* n = byGroup_.find(gid)->find(stage.id);
    const std::int64_t c = n ? *n : 0;
    // In a group of 5, counts of 3 and 2 make it full and disable plus. The arrows stay usable,
    // since a move leaves the sum unchanged. The comparison also covers a sum that arrives above
    // the group's size.
    const bool full = groupTracked(gid) >= group.count;

    auto* row = new QWidget(body_);
    row->setObjectName(QStringLiteral("hobbyStepper:%1:%2").arg(toQString(gid), toQString(stage.id)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(colourDot(stage.color, row));
    auto* label = new QLabel(row);
    label->setObjectName(QStringLiteral("stageLabel"));
    label->setMinimumWidth(60);
    // With the Ignored policy the text does not set the width of the row, so a long stage name
    // cannot force it wider than the viewport. The name is cut at 150 pixels and the tooltip
    // carries it in full.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setText(label->fontMetrics().elidedText(toQString(stage.label), Qt::ElideRight, 150));
    label->setToolTip(toQString(stage.label));
    line->addWidget(label, 1);

    const auto arrowColour = [](bool enabled) { return enabled ? AppColors::primaryText() : withAlpha(AppColors::mutedText(), 0.35); };
    // A move needs a model at this stage and a stage to go to, so up is off in the first row and
    // down in the last.
    const bool upOk = index > 0 && c > 0;
    const bool downOk = index + 1 < stages.size() && c > 0;
    QToolButton* up = hobbyStatusPickerIconButton(QStringLiteral("up"), QStringLiteral("arrow-up"), QStringLiteral("\u2191"), upOk, arrowColour(upOk), row);
    QToolButton* down =
        hobbyStatusPickerIconButton(QStringLiteral("down"), QStringLiteral("arrow-down"), QStringLiteral("\u2193"), downOk, arrowColour(downOk), row);
    // Both arrows exist in every row, so these tests keep the lookups inside the list at its two
    // ends.
    if (index > 0) up->setToolTip(QStringLiteral("Move one to ") + toQString(stages[index - 1].label));
    if (index + 1 < stages.size()) down->setToolTip(QStringLiteral("Move one to ") + toQString(stages[index + 1].label));
    QToolButton* minus = hobbyStatusPickerIconButton(QStringLiteral("minus"), QStringLiteral("minus"), QStringLiteral("\u2212"), c >= 1, AppColors::primaryText(), row);
    auto* count = new QLabel(QString::number(c), row);
    count->setObjectName(QStringLiteral("count"));
    count->setAlignment(Qt::AlignCenter);
    count->setMinimumWidth(28);
    TextStyle::apply(count, 14, QFont::Bold);
    QToolButton* plus = hobbyStatusPickerIconButton(QStringLiteral("plus"), QStringLiteral("plus"), QStringLiteral("+"), !full, AppColors::primaryText(), row);
    for (QWidget* w : std::initializer_list<QWidget*>{up, down, minus, count, plus}) line->addWidget(w);

    const std::string sid = stage.id;
    // The step -1 becomes the largest size_t, and the unsigned sum wraps round to the stage
    // before: index 3 gives 2. At index 0 it would leave the list, but up is disabled there.
    const auto neighbour = [index](int step) { return kHobbyStages()[index + static_cast<std::size_t>(step)].id; };
    // Takes one model from this stage and adds it to the one before: counts of 0 and 2 become 1
    // and 1. The ids are captured by value, as the parameters and locals are gone when the click
    // comes.
    connect(up, &QToolButton::clicked, this, [this, gid, sid, neighbour] {
        change(gid, sid, -1);
        change(gid, neighbour(-1), 1);
        rebuild();
    });
    connect(down, &QToolButton::clicked, this, [this, gid, sid, neighbour] {
        change(gid, sid, -1);
        change(gid, neighbour(1), 1);
        rebuild();
    });
    connect(minus, &QToolButton::clicked, this, [this, gid, sid] {
        change(gid, sid, -1);
        rebuild();
    });
    // Needs no check for a full group, since rebuild works out the enabled state again after each
    // click.
    connect(plus, &QToolButton::clicked, this, [this, gid, sid] {
        change(gid, sid, 1);
        rebuild();
    });
    return row;
}

QWidget* HobbyStatusPickerDialog::radioOption(const HobbyModelGroup& group, const QString& key, const QString& label,
                                              std::uint32_t colour, bool selected) {
    auto* option = new QPushButton(body_);
    option->setObjectName(QStringLiteral("hobbyRadio:%1:%2").arg(toQString(group.groupId), key));
    // Matches the hobbyOption selector in the style sheet set by the constructor, which gives the
    // row its flat look and hover colour.
    option->setProperty("hobbyOption", true);
    option->setProperty("selected", selected);
    option->setFlat(true);
    option->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own and its size hint ignores the labels laid out inside it,
    // so the height is set by hand.
    option->setMinimumHeight(32);
    auto* line = new QHBoxLayout(option);
    line->setContentsMargins(4, 2, 4, 2);
    line->setSpacing(8);
    auto* mark = new QLabel(option);
    mark->setObjectName(QStringLiteral("radioMark"));
    const QString icon = selected ? QStringLiteral("radiobox-marked") : QStringLiteral("radiobox-blank");
    const QColor markColour = selected ? AppColors::accentColor() : AppColors::mutedText();
    // The pixmap is made for the screen's pixel ratio so that it stays sharp on scaled displays.
    if (AppIcons::has(icon)) mark->setPixmap(AppIcons::pixmap(icon, markColour, 20, devicePixelRatioF()));
    else mark->setText(selected ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB"));
    line->addWidget(mark);
    line->addWidget(colourDot(colour, option));
    auto* text = new QLabel(label, option);
    text->setObjectName(QStringLiteral("optionLabel"));
    TextStyle::apply(text, 14, selected ? QFont::Bold : QFont::Normal);
    line->addWidget(text, 1);
    // Mouse events pass through the labels to the button, so the whole row reacts as one control.
    // This must come after the mark, dot and text are created, or they would be missed.
    for (QLabel* l : option->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);

    const std::string gid = group.groupId;
    const std::string stage = key == QStringLiteral("untracked") ? std::string() : key.toStdString();
    connect(option, &QPushButton::clicked, this, [this, gid, stage] {
        // Replaces the whole map of the group, so at most one stage remains, with a count of 1.
        // Choosing a second stage drops the first, and "Not tracked" leaves the map empty.
        HobbyCounts& m = *byGroup_.find(gid);
        m = HobbyCounts{};
        if (!stage.empty()) m.set(stage, 1);
        rebuild();
    });
    return option;
}

void HobbyStatusPickerDialog::editNotes() {
    // The editor may answer after the picker has closed and been deleted, so the callbacks test
    // this pointer before they touch any member.
    QPointer<HobbyStatusPickerDialog> self(this);
    showHobbyNoteEditor(toQString(notes_), title_ + QStringLiteral(" notes"), [self](std::optional<QString> text) {
        // The test of self comes first because the comparison reads its notes_. No text or an
        // unchanged text starts no save.
        if (!self || !text || text->toStdString() == self->notes_) return;
        if (!self->onNotesSaved_) return;
        saveNote(self, self->onNotesSaved_, text->toStdString(), [self](const std::string& saved) {
            if (!self) return;
            // notes_ changes only once the save has succeeded, so the button and the next edit
            // show the stored text.
            self->notes_ = saved;
            self->updateNotesButton();
        }).detach();
    });
}

HobbyStatusPickerDialog* showHobbyStatusPicker(std::vector<HobbyModelGroup> groups, const HobbyCounts& counts,
                                               std::string notes, HobbyStatusPickerDialog::SaveNotes onNotesSaved,
                                               const QString& title, std::function<void(std::optional<HobbyCounts>)> done) {
    AppRoot* root = AppRoot::current();
    // Without an AppRoot the active window becomes the parent; if there is none either, the dialog
    // opens as a window of its own.
    QWidget* parent = root ? static_cast<QWidget*>(root) : QApplication::activeWindow();
    auto* dialog = new HobbyStatusPickerDialog(std::move(groups), counts, std::move(notes), std::move(onNotesSaved), title, parent);
    // finished comes after accept and reject alike, so done runs for Clear, Apply and Cancel, and
    // the picked value, not the result code, tells them apart. The connection belongs to the
    // dialog, so the raw pointer is valid whenever the handler runs.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int) {
        if (done) done(dialog->picked());
    });
    if (root) root->addModal(dialog, false);
    // open returns at once and the result arrives through done. The returned pointer must not be
    // used after the dialog has closed, because it deletes itself.
    dialog->open();
    return dialog;
}

}  // namespace tallyhorn
