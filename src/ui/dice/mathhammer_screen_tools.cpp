// The calculator screen's views and dialogs beside its main column: the simulation view of one
// target, the weapon edits, targets made from reference datasheets and the summary export.
#include "ui/dice/mathhammer_screen.h"

#include "app/dice/mathhammer_storage.h"
#include "app/reference/reference_source_resolver.h"
#include "app/settings/key_value_store.h"
#include "app/util/future.h"
#include "app/util/qt_text.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_display.h"
#include "core/dice/mathhammer_edits.h"
#include "core/dice/mathhammer_keywords.h"
#include "core/dice/mathhammer_summary.h"
#include "core/dice/mathhammer_targets.h"
#include "core/dice/mathhammer_weapons.h"
#include "core/dice/reference_target.h"
#include "core/gamedata/game_data_ids.h"
#include "core/util/log.h"
#include "ui/dice/mathhammer_results_section.h"
#include "ui/dice/mathhammer_style.h"
#include "ui/dice/mathhammer_weapon_table.h"
#include "ui/dice/monte_carlo_widget.h"
#include "ui/reference/reference_provider.h"
#include "ui/widgets/share_card.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/ui_utils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

using nlohmann::json;

QString css(const QColor& c) { return AppTheme::css(c); }

// WA_DeleteOnClose makes each dialog destroy itself when it closes, so whoever keeps a pointer to
// one must hold it in a guarded pointer and test it before use. The style is passed as a function
// that reads the colours when it is called, not as a finished string.
QDialog* styledDialog(QWidget* parent, const QString& objectName) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    AppTheme::styleWith(dialog, [] {
        return QStringLiteral("QDialog { background: %1; } QLabel { color: %2; }").arg(css(AppColors::cardBackground()), css(AppColors::primaryText()));
    });
    return dialog;
}

QLabel* text(const QString& s, QWidget* parent, double size = 13, int weight = QFont::Normal) {
    auto* l = new QLabel(s, parent);
    TextStyle::apply(l, size, weight);
    return l;
}

// Push buttons inside a QDialog are auto-default unless told otherwise, and then Enter can press
// whichever comes first. Turning that off leaves Enter to the one button a dialog marks with
// setDefault(true), or to no button at all, as in the reference search.
QPushButton* button(const QString& label, const QString& objectName, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    return b;
}

// Empties a layout, nested layouts included. A layout item does not own its widget, so deleting
// the item alone would leave the widget on screen. Widgets are hidden at once but deleted on a
// later turn of the event loop, since the caller may still be running inside a signal from one of
// them.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own item, so it has to be emptied before the delete below
        // destroys it.
        if (QLayout* l = item->layout()) clearLayout(l);
        delete item;
    }
}

// The search field hands Up, Down and Enter to the list of matches.
class ReferenceSearchKeys : public QObject {
public:
    // The filter is owned by `parent`, while the list is only borrowed and must live at least as
    // long as the watched field. `pick` receives a row number of the list as it stands at that
    // moment.
    ReferenceSearchKeys(QListWidget* list, std::function<void(int)> pick, QObject* parent)
        : QObject(parent), list_(list), pick_(std::move(pick)) {}

protected:
    // Returning true swallows the key, so the text field never sees it; whatever is not handled
    // here goes on to the field and types as usual. Focus stays in the field the whole time, only
    // the list's current row moves.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const int rows = list_->count();
        if (key->key() == Qt::Key_Down && rows > 0) {
            // With no current row the index is -1, so Down goes to row 0. In a list of 3 rows,
            // Down on row 2 gives min(2, 3) = 2 and stays on the last one.
            list_->setCurrentRow(std::min(rows - 1, list_->currentRow() + 1));
            return true;
        }
        if (key->key() == Qt::Key_Up && rows > 0) {
            list_->setCurrentRow(std::max(0, list_->currentRow() - 1));
            return true;
        }
        // An empty list has current row -1, so Enter is then left to the field instead of picking
        // a row that does not exist.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && list_->currentRow() >= 0) {
            pick_(list_->currentRow());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListWidget* list_;
    std::function<void(int)> pick_;
};

// Puts a scroll bar back at an offset after the content under it was swapped: on the next turn
// of the event loop, or, while the new content is still too short (a view that is loading), as
// soon as it has grown enough. The user's own scrolling, or a few seconds, end the wait.
class ScrollRestore : public QObject {
public:
    // Upper limit on the wait. Without it, a view that never grows tall enough would leave a
    // restore pending that could jump the page much later.
    static constexpr int patienceMs = 3000;

    // Being a child of the bar, the object dies with it, so bar_ cannot dangle. Each connection
    // and timer uses `this` as its context and ends with the object.
    ScrollRestore(QScrollBar* bar, int offset) : QObject(bar), bar_(bar), offset_(offset) {
        // actionTriggered comes from the user working the bar; setValue() does not emit it, so the
        // jump in apply() is not mistaken for the reader scrolling.
        connect(bar, &QScrollBar::actionTriggered, this, [this] { deleteLater(); });
        // Range changes that arrive before the first turn of the event loop are ignored, because
        // they may still describe content that is halfway through the swap.
        connect(bar, &QScrollBar::rangeChanged, this, [this] {
            if (armed_) apply();
        });
        QTimer::singleShot(0, this, [this] {
            // Armed before the layout events are sent, since these can change the range and so
            // finish the restore through rangeChanged. The apply() that follows then only sets the
            // same value again, and a second deleteLater() does no harm.
            armed_ = true;
            // Let the scroll area take the new content's size before the jump.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            apply();
        });
        QTimer::singleShot(patienceMs, this, [this] { deleteLater(); });
    }
    int offset() const { return offset_; }

private:
    // setValue() clamps to the maximum, so an early jump would lose the position. For an offset of
    // 600 and a maximum of 250 nothing happens; when the range later grows to 900, the bar goes to
    // 600 and the object removes itself.
    void apply() {
        if (bar_->maximum() < offset_) return;  // not yet: wait for the content to grow
        bar_->setValue(offset_);
        armed_ = false;
        deleteLater();
    }

    QScrollBar* bar_;
    int offset_;
    bool armed_ = false;
};

}  // namespace

// ---------------------------------------------------------------- the simulation view

QScrollArea* MathHammerScreen::resultsScrollArea() const {
    // Climbs from the parent of the results towards the screen and stops there, so a scroll area
    // that encloses the whole screen is not taken. The answer is null when there are no results or
    // they do not sit in a scroll area.
    for (QWidget* w = results_ ? results_->parentWidget() : nullptr; w && w != this; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

// Tells where the reader is, or was about to be put back. If a restore to 600 is still pending and
// the short loading view holds the bar at 0, the answer is 600, so several refreshes in a row do
// not lose the place. A restore that belongs to another bar is ignored.
int MathHammerScreen::rememberedResultsOffset() const {
    QScrollArea* area = resultsScrollArea();
    if (!area) return 0;
    // A restore still waiting for this area's content to grow holds the offset the reader had.
    if (auto* pending = static_cast<ScrollRestore*>(scrollRestore_.data()); pending && pending->parent() == area->verticalScrollBar())
        return pending->offset();
    return area->verticalScrollBar()->value();
}

// Read the offset with rememberedResultsOffset() before calling this: the first step deletes the
// pending restore that may hold it. At most one restore is therefore active, and an offset of 0 or
// less only cancels the old one.
void MathHammerScreen::restoreResultsScroll(int offset) {
    delete scrollRestore_.data();
    QScrollArea* area = resultsScrollArea();
    if (offset <= 0 || !area) return;
    scrollRestore_ = new ScrollRestore(area->verticalScrollBar(), offset);
}

// An unchecked cast: monteCarlo_ must never be given another kind of widget. The result is null
// when no view is open.
MonteCarloWidget* MathHammerScreen::monteCarloWidget() const { return static_cast<MonteCarloWidget*>(monteCarlo_.data()); }

// Opens the simulation for one target, or switches an open view to another one. The target is kept
// in monteCarloData_, which also marks the view as open for the other methods.
void MathHammerScreen::openMonteCarloDetail(const json& target) {
    if (!hasUsableWeapon(calc_->weaponProfiles, calc_->excludedProfileKeys, calc_->isRanged)) {
        AppSnackbar::error(QString(), QStringLiteral("No weapons available for simulation"));
        return;
    }
    // The region that shows the results keeps its place while the view takes theirs.
    const int offset = rememberedResultsOffset();
    monteCarloData_ = target;
    updateMonteCarloData();
    restoreResultsScroll(offset);
}

// Feeds the current calculator state to the open simulation. It does nothing while no target is
// chosen, so the edit methods call it after each change without asking whether the view is open.
// When the edits leave nothing to simulate, it closes the view.
void MathHammerScreen::updateMonteCarloData() {
    if (!monteCarloData_) return;
    std::optional<MonteCarloInputs> in = calc_->monteCarloInputs();
    if (!in) {
        closeMonteCarlo();
        return;
    }
    // New objects on every refresh: the view runs again.
    MonteCarloWidget::Inputs inputs;
    // The inputs are separate const objects, copied or moved out of the calculator, so later edits
    // to calc_ do not reach a run that already holds them.
    inputs.target = std::make_shared<const json>(*monteCarloData_);
    inputs.weaponProfiles = std::make_shared<const std::vector<Profile>>(std::move(in->profiles));
    inputs.profileCounts = std::make_shared<const InsertionOrderedMap<int>>(calc_->profileCounts);
    inputs.modifiers = std::make_shared<const nlohmann::ordered_json>(std::move(in->modifiers));
    inputs.isRanged = calc_->isRanged;
    inputs.attackerTitle = calc_->attackers.title();
    inputs.modifiedCharacteristics = std::make_shared<const std::map<std::string, std::string>>(calc_->modifiedCharacteristics);
    inputs.originalProfileKeys = std::make_shared<const std::map<std::string, std::string>>(std::move(in->originalProfileKeys));
    inputs.onClose = [this] { closeMonteCarlo(); };
    // A new run shows its loading state first; the reader stays where they were.
    const int offset = rememberedResultsOffset();
    // An existing view is reused and stays where it is in the layout; only a missing one is
    // created and placed below.
    if (MonteCarloWidget* view = monteCarloWidget()) {
        view->setInputs(std::move(inputs));
        restoreResultsScroll(offset);
        return;
    }
    // Without results the view hangs directly on the screen, and placeMonteCarlo() returns without
    // laying it out.
    monteCarlo_ = new MonteCarloWidget(std::move(inputs), results_ ? results_->parentWidget() : this);
    monteCarlo_->setProperty("keepWithResults", true);
    // monteCarlo_ must be set before this call. placeMonteCarlo() calls back into
    // updateMonteCarloData() when it finds no view, and the two would otherwise call each other
    // without end.
    placeMonteCarlo();
    restoreResultsScroll(offset);
}

// Shows the view in the place of the results. It can be called again after the layout was rebuilt:
// it moves the view to the current host, or recreates it if it was destroyed together with its old
// pane while monteCarloData_ still names a target.
void MathHammerScreen::placeMonteCarlo() {
    if (!results_) return;
    if (!monteCarlo_) {
        // The pane that held the view went away with it: make it again where the results are.
        if (monteCarloData_) updateMonteCarloData();
        // Nothing is left to do here, because the recreated view has already been placed by the
        // nested call.
        return;
    }
    QWidget* host = results_->parentWidget();
    auto* layout = host ? qobject_cast<QBoxLayout*>(host->layout()) : nullptr;
    if (!layout) return;
    // A widget that is already in the right layout is left alone. indexOf() gives -1 for one the
    // layout does not hold, so a view with the right parent that was never inserted is caught too.
    if (monteCarlo_->parentWidget() != host || layout->indexOf(monteCarlo_) < 0) {
        monteCarlo_->setParent(host);
        // Goes directly after the results: if they are at index 2, the view is inserted at 3.
        layout->insertWidget(layout->indexOf(results_) + 1, monteCarlo_);
    }
    results_->hide();
    // Needed even for a view that was visible before, since setParent() hides the widget it moves.
    monteCarlo_->show();
}

// The target is cleared first, so a placeMonteCarlo() call from here on finds no data and does not
// bring the view back.
void MathHammerScreen::closeMonteCarlo() {
    monteCarloData_.reset();
    if (monteCarlo_) {
        monteCarlo_->hide();
        // The view's own onClose leads here, so it may still be running and cannot be deleted on
        // the spot. monteCarlo_ is nulled by hand because the widget goes on existing until the
        // event loop deletes it.
        monteCarlo_->deleteLater();
        monteCarlo_ = nullptr;
    }
    if (results_) results_->show();
    // The results were hidden while the view was open, so they are rebuilt from the current state
    // once they show again.
    refreshResults();
}

// ---------------------------------------------------------------- characteristic edits

QWidget* MathHammerScreen::showEditCharacteristicDialog(const Profile& profile, const std::string& name) {
    // At most one characteristic dialog exists. The old one is deleted immediately, before the new
    // widgets with the same object names are made.
    if (characteristicDialog_) delete characteristicDialog_.data();
    // The value in force, with an earlier edit applied. The field starts from it, while the
    // "Original value" line shows the printed one, so the user can see both and type the printed
    // value back.
    const std::string shown = characteristicValue(profile, name, calc_->modifiedCharacteristics);
    QDialog* dialog = styledDialog(this, QStringLiteral("mathhammer.characteristicDialog"));
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Edit ") + toQString(name));
    auto* v = new QVBoxLayout(dialog);
    QLabel* title = text(QStringLiteral("Edit ") + toQString(name), dialog, 16, QFont::Bold);
    title->setObjectName(QStringLiteral("mathhammer.characteristicTitle"));
    v->addWidget(title);
    v->addWidget(text(QStringLiteral("Profile: ") + toQString(profile.name), dialog));
    QLabel* original = text(QStringLiteral("Original value: ") + toQString(printedCharacteristicValue(profile, name)), dialog);
    original->setObjectName(QStringLiteral("mathhammer.characteristicOriginal"));
    v->addWidget(original);
    v->addWidget(text(QStringLiteral("New value"), dialog, 12));
    auto* field = new QLineEdit(toQString(characteristicDialogValue(name, shown)), dialog);
    field->setObjectName(QStringLiteral("mathhammer.characteristicField"));
    v->addWidget(field);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    QPushButton* cancel = button(QStringLiteral("Cancel"), QStringLiteral("mathhammer.characteristicCancel"), dialog);
    QPushButton* save = button(QStringLiteral("Save"), QStringLiteral("mathhammer.characteristicSave"), dialog);
    save->setDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(save);
    v->addLayout(actions);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The handler copies the flag, the profile and the name, since this function returns as soon
    // as the dialog is shown. The flag is tested before the first use of `this`.
    const std::shared_ptr<bool> alive = alive_;
    connect(save, &QPushButton::clicked, dialog, [this, alive, dialog, field, profile, name] {
        if (!*alive) return;
        // On rejected input the dialog stays open with the text as typed, so the user can correct
        // it.
        if (saveCharacteristicEdit(profile, name, field->text())) {
            Log::debug("MathHammer: closing the characteristic dialog");
            dialog->accept();
        }
    });
    characteristicDialog_ = dialog;
    dialog->show();
    field->setFocus();
    field->selectAll();
    return dialog;
}

// Validates, normalises and stores one edit, in that order; false means the input was refused and
// nothing changed. The trimmed text is what gets checked, so spaces around a value do not matter.
bool MathHammerScreen::saveCharacteristicEdit(const Profile& profile, const std::string& name, const QString& input) {
    const std::string trimmed = input.trimmed().toStdString();
    if (const std::optional<std::string> error = validateCharacteristicInput(name, trimmed)) {
        AppSnackbar::error(QStringLiteral("Invalid Input"), toQString(*error));
        return false;
    }
    const std::string value = processCharacteristicValue(name, trimmed);
    const std::string printed = printedCharacteristicValue(profile, name);
    // A false result here is not a failure: it means the edit was removed instead of stored. The
    // screen has to be refreshed in both cases.
    const bool stored = storeCharacteristicEdit(calc_->modifiedCharacteristics, profile, name, value);
    Log::debug("MathHammer: " + name + " set to " + value + " (printed " + printed + "): " + (stored ? "edit stored" : "edit removed"));
    // The main column is refreshed first, then the simulation, which does nothing if it is not
    // open.
    refresh();
    updateMonteCarloData();
    return true;
}

// ---------------------------------------------------------------- keyword edits

bool MathHammerScreen::addWeaponKeyword(const Profile& profile, const std::string& keyword) {
    // The namespace qualifier is required: inside the class, plain addWeaponKeyword finds this
    // member and hides the free function that does the work. Keywords are filed under the
    // profile's key, so they belong to that one profile.
    const bool added = tallyhorn::addWeaponKeyword(calc_->addedKeywords, profileKey(profile), keyword);
    if (added) {
        refresh();
        updateMonteCarloData();
    }
    // The dialog is rebuilt even when nothing was added, while the costlier refresh of the results
    // runs only after a real change.
    if (keywordDialogRefresh_) keywordDialogRefresh_();
    return added;
}

// Undoes an added keyword only. Keywords from the weapon's own text go through
// removePrintedKeyword(), which uses a different store. A keyword that was not there leaves
// everything untouched.
void MathHammerScreen::removeWeaponKeyword(const Profile& profile, const std::string& keyword) {
    if (!tallyhorn::removeWeaponKeyword(calc_->addedKeywords, profileKey(profile), keyword)) return;
    refresh();
    updateMonteCarloData();
    if (keywordDialogRefresh_) keywordDialogRefresh_();
}

// A printed keyword cannot be erased from the profile, so its removal is kept as an edit of the
// "Keywords" characteristic. The starting point is the value in force, not the printed one, so
// removals add up: from A, B and C, dropping B and then C leaves A.
void MathHammerScreen::removePrintedKeyword(const Profile& profile, const std::string& keyword) {
    const std::string value = keywordsValueWithout(characteristicValue(profile, "Keywords", calc_->modifiedCharacteristics), keyword);
    storeCharacteristicEdit(calc_->modifiedCharacteristics, profile, "Keywords", value);
    refresh();
    updateMonteCarloData();
    if (keywordDialogRefresh_) keywordDialogRefresh_();
}

namespace {

// The choices of a keyword that carries a value or may be limited to targets. `done` gets the
// keyword text on "Add".
QDialog* showKeywordValuePrompt(QWidget* parent, const WeaponKeywordDefinition& definition, std::function<void(std::string)> done) {
    // The prompt does not block. The function returns while the dialog is still open, and the
    // outcome arrives through `done`; Cancel never calls it.
    QDialog* dialog = styledDialog(parent, QStringLiteral("mathhammer.keywordPrompt"));
    dialog->setModal(true);
    dialog->setWindowTitle(toQString(definition.name));
    // Held by shared pointer because the handlers below change and read the choices long after
    // this function's locals are gone.
    auto choices = std::make_shared<KeywordPromptChoices>(KeywordPromptChoices::initialFor(definition));
    auto* v = new QVBoxLayout(dialog);
    v->addWidget(text(toQString(definition.name), dialog, 16, QFont::Bold));
    auto* body = new QWidget(dialog);
    auto* bv = new QVBoxLayout(body);
    bv->setContentsMargins(0, 0, 0, 0);
    v->addWidget(body);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    QPushButton* cancel = button(QStringLiteral("Cancel"), QStringLiteral("mathhammer.promptCancel"), dialog);
    QPushButton* add = button(QStringLiteral("Add"), QStringLiteral("mathhammer.promptAdd"), dialog);
    add->setDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(add);
    v->addLayout(actions);
    // Adds a labelled combo box to the body. The outer lambda may capture by reference because it
    // is called only within this function, but the inner handler outlives it and therefore copies
    // `set`.
    auto combo = [&](const QString& label, const QString& name, const std::vector<std::pair<QString, int>>& items, int current,
                     std::function<void(int)> set) {
        bv->addWidget(text(label, body, 12));
        auto* c = new QComboBox(body);
        c->setObjectName(name);
        for (const auto& [shown, value] : items) c->addItem(shown, value);
        // findData() returns -1 for a value that is not among the items; max() turns that into the
        // first entry.
        c->setCurrentIndex(std::max(0, c->findData(current)));
        // Connected after the items and the start index are set, so `set` is not called for the
        // initial selection. The choices must already match what the box shows first.
        QObject::connect(c, &QComboBox::currentIndexChanged, c, [c, set](int) { set(c->currentData().toInt()); });
        bv->addWidget(c);
        return c;
    };
    using T = WeaponKeywordValueType;
    // The item data is the index into the unit keywords, and the handler reads the tag back from
    // the same list by that index.
    if (definition.valueType == T::antiThreshold) {
        std::vector<std::pair<QString, int>> items;
        const auto& tags = MathhammerKeywords::unitKeywords();
        for (std::size_t i = 0; i < tags.size(); ++i) items.emplace_back(toQString(tags[i]), static_cast<int>(i));
        combo(QStringLiteral("Keyword"), QStringLiteral("mathhammer.promptAnti"), items, 0,
              [choices](int i) { choices->antiKeyword = MathhammerKeywords::unitKeywords()[static_cast<std::size_t>(i)]; });
    }
    if (definition.valueType == T::stageCount)
        combo(QStringLiteral("Applies to"), QStringLiteral("mathhammer.promptStage"),
              {{QStringLiteral("Hit"), 1}, {QStringLiteral("Wound"), 2}, {QStringLiteral("Hit & Wound"), 3}, {QStringLiteral("Hit or Wound"), 4}},
              1, [choices](int s) { choices->stage = s; });
    // Offers only values that fit the keyword's type: 2+ to 6+ for a threshold, four named levels
    // for rerolls, x1 to x6 for a count, and otherwise the plain numbers 1 to 6. A type of none
    // gets no value box.
    if (definition.valueType != T::none) {
        std::vector<std::pair<QString, int>> items;
        QString label = QStringLiteral("Value");
        if (definition.valueType == T::antiThreshold) {
            label = QStringLiteral("Critically wounds on");
            for (int i = 2; i <= 6; ++i) items.emplace_back(QString::number(i) + QStringLiteral("+"), i);
        } else if (definition.valueType == T::rerollLevel) {
            label = QStringLiteral("Reroll");
            items = {{QStringLiteral("Reroll 1s"), 1}, {QStringLiteral("Reroll 1s & 2s"), 2}, {QStringLiteral("Full Rerolls"), 3},
                     {QStringLiteral("Fish for Crits"), 4}};
        } else if (definition.valueType == T::stageCount) {
            label = QStringLiteral("How many");
            for (int i = 1; i <= 6; ++i) items.emplace_back(QStringLiteral("x") + QString::number(i), i);
        } else {
            for (int i = 1; i <= 6; ++i) items.emplace_back(QString::number(i), i);
            // Rolled values stand after the numbers, as negative data (-3 for D3).
            if (KeywordPromptChoices::takesRolledValue(definition))
                for (int sides : {3, 6}) items.emplace_back(QStringLiteral("D") + QString::number(sides), -sides);
        }
        // The sign of the data tells the kinds apart. Picking D3 passes -3, which sets diceSides
        // to 3 and leaves value as it was; picking 4 afterwards sets diceSides back to 0 and value
        // to 4.
        combo(label, QStringLiteral("mathhammer.promptValue"), items, choices->value, [choices](int x) {
            choices->diceSides = x < 0 ? -x : 0;
            if (x > 0) choices->value = x;
        });
    }
    // Has to run after each change that can alter canAdd(). The muted colour is set by hand while
    // the button is disabled and dropped again when it is enabled.
    auto refreshAdd = [add, choices] {
        add->setEnabled(choices->canAdd());
        add->setStyleSheet(choices->canAdd() ? QString() : QStringLiteral("QPushButton { color: %1; }").arg(css(AppTheme::mutedTextOnAny())));
    };
    if (definition.targetRestrictable) {
        // Created before the mode box, whose handler needs the pointer, but added to the layout
        // after it, so the chips appear underneath.
        auto* tags = new QWidget(body);
        tags->setObjectName(QStringLiteral("mathhammer.promptTags"));
        auto* flow = new FlowLayout(tags, 4, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const std::string& tag : MathhammerKeywords::unitKeywords()) {
            auto* chip = new QPushButton(toQString(tag), tags);
            chip->setObjectName(QStringLiteral("mathhammer.promptTag"));
            chip->setProperty("tag", toQString(tag));
            chip->setCheckable(true);
            chip->setAutoDefault(false);
            QObject::connect(chip, &QPushButton::clicked, chip, [choices, tag, chip, refreshAdd] {
                choices->toggleTag(tag);
                // A checkable button flips itself on a click. Its state is then set again from
                // chosenTags, so the chip always shows what the choices really hold.
                chip->setChecked(std::find(choices->chosenTags.begin(), choices->chosenTags.end(), tag) != choices->chosenTags.end());
                chip->setStyleSheet(chip->isChecked() ? QStringLiteral("QPushButton { background: %1; }").arg(css(AppColors::accentColor()))
                                                      : QString());
                refreshAdd();
            });
            flow->addWidget(chip);
        }
        combo(QStringLiteral("Applies against"), QStringLiteral("mathhammer.promptMode"),
              {{QStringLiteral("Any target"), 0}, {QStringLiteral("Only targets with"), 1}, {QStringLiteral("All targets except"), 2}}, 0,
              [choices, tags, refreshAdd](int mode) {
                  // Leaving or changing a mode does not clear the chosen tags; they are only
                  // hidden and are there again when the user returns.
                  choices->restrictionMode = mode;
                  tags->setVisible(mode != 0);
                  refreshAdd();
              });
        bv->addWidget(tags);
        // The mode box starts on "Any target" without calling its handler, so the matching hidden
        // state is set here.
        tags->setVisible(false);
    }
    refreshAdd();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The keyword is formatted before the dialog closes. accept() only schedules the dialog's
    // deletion, so this handler and its copies are still there when `done` runs, and `done` finds
    // the prompt already closed.
    QObject::connect(add, &QPushButton::clicked, dialog, [dialog, choices, definition, done] {
        if (!choices->canAdd()) return;
        const std::string keyword = choices->format(definition);
        dialog->accept();
        done(keyword);
    });
    dialog->show();
    return dialog;
}

}  // namespace

// Lists the keywords added to one profile, each removable, and the catalogue to add from. The
// frame is built once; the content is rebuilt by keywordDialogRefresh_, which the add and remove
// methods call after a change.
QWidget* MathHammerScreen::showAddWeaponKeywordsDialog(const Profile& profile) {
    if (keywordDialog_) delete keywordDialog_.data();
    QDialog* dialog = styledDialog(this, QStringLiteral("mathhammer.keywordDialog"));
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Weapon Keywords"));
    auto* v = new QVBoxLayout(dialog);
    v->addWidget(text(QStringLiteral("Weapon Keywords"), dialog, 16, QFont::Bold));
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* cv = new QVBoxLayout(content);
    scroll->setWidget(content);
    v->addWidget(scroll, 1);
    QPushButton* done = button(QStringLiteral("Done"), QStringLiteral("mathhammer.keywordDone"), dialog);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    v->addWidget(done, 0, Qt::AlignRight);
    // The first "Range" characteristic decides: "Melee" gives false, anything else true. A profile
    // without one counts as melee.
    const bool ranged = [&] {
        for (const Characteristic& c : profile.characteristics)
            if (c.name == "Range") return c.value != "Melee";
        return false;
    }();
    const std::shared_ptr<bool> alive = alive_;
    QPointer<QDialog> guard(dialog);
    // Works on its own copy of the profile but reads the keywords from calc_ on each call, so it
    // shows the current state. cv and content belong to the dialog, so the guard must be tested
    // before either is touched.
    keywordDialogRefresh_ = [this, guard, cv, content, profile, ranged] {
        if (!guard) return;
        clearLayout(cv);
        QLabel* name = text(toQString(profileDisplayName(profile, calc_->profileCounts)), content, 12);
        AppTheme::styleWith(name, [] { return QStringLiteral("color: %1;").arg(css(AppTheme::secondaryTextOn(AppColors::cardBackground()))); });
        cv->addWidget(name);
        const auto added = calc_->addedKeywords.find(profileKey(profile));
        if (added != calc_->addedKeywords.end() && !added->second.empty()) {
            cv->addWidget(text(QStringLiteral("Added"), content, 13, QFont::Bold));
            auto* host = new QWidget(content);
            auto* flow = new FlowLayout(host, 4, 4);
            flow->setContentsMargins(0, 0, 0, 0);
            for (const std::string& k : added->second) {
                auto* chip = new QToolButton(host);
                chip->setObjectName(QStringLiteral("mathhammer.dialogAddedKeyword"));
                chip->setProperty("keyword", toQString(k));
                chip->setText(UIUtils::buttonText(toQString(k)) + QStringLiteral("  ✕"));
                // Removing a keyword rebuilds this content and discards the clicked chip. The
                // queued call lets the click handler finish first.
                connect(chip, &QToolButton::clicked, this, [this, profile, k] {
                    QMetaObject::invokeMethod(this, [this, profile, k] { removeWeaponKeyword(profile, k); }, Qt::QueuedConnection);
                });
                flow->addWidget(chip);
            }
            cv->addWidget(host);
            auto* rule = new QFrame(content);
            rule->setFrameShape(QFrame::HLine);
            cv->addWidget(rule);
        }
        cv->addWidget(text(QStringLiteral("Add a keyword"), content, 13, QFont::Bold));
        auto* host = new QWidget(content);
        auto* flow = new FlowLayout(host, 4, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        // Taken from the value in force, so a printed keyword that the user removed is offered in
        // the catalogue again.
        const std::vector<std::string> printed =
            printedKeywordList(characteristicValue(profile, "Keywords", calc_->modifiedCharacteristics));
        for (const WeaponKeywordDefinition& definition : MathhammerKeywords::weaponKeywordsFor(ranged)) {
            // A keyword the weapon already prints, with no value to choose, would change nothing.
            if (definition.valueType == WeaponKeywordValueType::none && rowAddedKeywords(printed, {definition.name}).empty()) continue;
            auto* chip = new QPushButton(toQString(keywordCatalogueChipLabel(definition)), host);
            chip->setObjectName(QStringLiteral("mathhammer.catalogueKeyword"));
            chip->setProperty("keyword", toQString(definition.name));
            chip->setAutoDefault(false);
            // Keywords that need no choice are added directly, again through a queued call because
            // the rebuild discards this chip. The others open the prompt, on top of this dialog if
            // it still exists and otherwise on the screen.
            connect(chip, &QPushButton::clicked, this, [this, guard, profile, definition] {
                if (!keywordNeedsPrompt(definition)) {
                    QMetaObject::invokeMethod(this, [this, profile, definition] { addWeaponKeyword(profile, definition.format()); }, Qt::QueuedConnection);
                    return;
                }
                const std::shared_ptr<bool> alive = alive_;
                showKeywordValuePrompt(guard ? static_cast<QWidget*>(guard.data()) : this, definition, [this, alive, profile](std::string k) {
                    if (*alive) addWeaponKeyword(profile, k);
                });
            });
            flow->addWidget(chip);
        }
        cv->addWidget(host);
        cv->addStretch(1);
    };
    // Drops the refresh function together with its dialog. If keywordDialog_ already points to
    // another dialog, the function belongs to that one and must stay.
    connect(dialog, &QObject::destroyed, this, [this, alive] {
        if (*alive && !keywordDialog_) keywordDialogRefresh_ = nullptr;
    });
    // The first fill runs before keywordDialog_ is assigned; that works because the function
    // checks its own guard and not the member.
    keywordDialogRefresh_();
    keywordDialog_ = dialog;
    dialog->resize(460, 520);
    dialog->show();
    return dialog;
}

// With no keyword dialog open the function is empty and the call has no effect, so callers need
// not check.
void MathHammerScreen::rebuildKeywordDialog() {
    if (keywordDialogRefresh_) keywordDialogRefresh_();
}

// ---------------------------------------------------------------- targets from reference datasheets

void MathHammerScreen::addReferenceCustomTarget() {
    // With ten custom targets or more the request is dropped without a message. The search is
    // detached because nothing here waits for its outcome.
    if (calc_->customTargets.size() >= 10) return;
    showReferenceTargetSearch().detach();
}

// Loads the units, then opens the search dialog. The screen can be closed while a co_await is
// pending, so the flag is copied into the coroutine first, and from the first co_await until it is
// tested only locals and static calls are used.
Future<void> MathHammerScreen::showReferenceTargetSearch() {
    const std::shared_ptr<bool> alive = alive_;
    std::vector<ReferenceTargetUnit> units;
    try {
        const EditionReferenceSource source = referenceSource();
        const std::shared_ptr<ReferenceDataProvider> provider = referenceProviderOf(source);
        const Future<std::vector<Unit>> all = provider->getAllUnits();
        const std::vector<Unit> listed = co_await all;
        for (const Unit& u : listed) units.push_back({u.id, u.name, u.isLegends()});
        std::string faction;
        // The opponent's faction only influences the order of the list. If it cannot be read or
        // its units fail to load, the error is logged and the search still opens with the full
        // list.
        try {
            faction = KeyValueStore::to().getString("opponent_faction").value_or(std::string());
        } catch (const std::exception& e) {
            Log::debug(std::string("Mathhammer: opponent faction unreadable: ") + e.what());
        }
        std::vector<std::string> factionIds;
        if (!faction.empty()) {
            try {
                const Future<std::vector<Unit>> theirs = provider->getUnitsByFaction(faction);
                const std::vector<Unit> factionUnits = co_await theirs;
                for (const Unit& u : factionUnits) factionIds.push_back(u.id);
            } catch (const std::exception& e) {
                Log::debug("Mathhammer: opponent faction " + faction + " units unavailable: " + e.what());
                factionIds.clear();
            }
        }
        units = orderReferenceUnits(std::move(units), factionIds);
    } catch (const std::exception& e) {
        Log::error(std::string("Mathhammer: failed to load reference units: ") + e.what());
    }
    // Tested before the first use of `this` after the waits. A failed load leaves the list empty
    // and is reported by the message below.
    if (!*alive) co_return;
    if (units.empty()) {
        AppSnackbar::error(QStringLiteral("Reference unavailable"), QStringLiteral("Could not load reference units for this edition."));
        co_return;
    }
    if (referenceDialog_) delete referenceDialog_.data();
    QDialog* dialog = styledDialog(this, QStringLiteral("mathhammer.referenceSearch"));
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Add from Reference"));
    auto* v = new QVBoxLayout(dialog);
    v->addWidget(text(QStringLiteral("Add from Reference"), dialog, 16, QFont::Bold));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("mathhammer.referenceQuery"));
    field->setPlaceholderText(QStringLiteral("Search units…"));
    field->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    v->addWidget(field);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("mathhammer.referenceList"));
    v->addWidget(list, 1);
    QPushButton* cancel = button(QStringLiteral("Cancel"), QStringLiteral("mathhammer.referenceCancel"), dialog);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    v->addWidget(cancel, 0, Qt::AlignRight);
    // The units behind the rows, in row order. Row numbers refer to this filtered list: if a query
    // leaves 2 of 50 units, row 1 is the second match and not the second unit overall. The list
    // and this vector must therefore change together, which only `fill` does.
    auto shownUnits = std::make_shared<std::vector<ReferenceTargetUnit>>();
    // Keeps its own copy of all units, since the coroutine has ended by the time the user types,
    // and filters from the full set each time. Selecting row 0 lets Enter take the best placed
    // match without an arrow key.
    auto fill = [list, shownUnits, units](const QString& query) {
        *shownUnits = matchReferenceUnits(units, query.toStdString());
        list->clear();
        for (const ReferenceTargetUnit& u : *shownUnits)
            list->addItem(toQString(u.name) + (u.isLegends ? QStringLiteral("\nLegends") : QString()));
        if (list->count() > 0) list->setCurrentRow(0);
    };
    // A click can also activate the row: one pick per dialog.
    auto picked = std::make_shared<bool>(false);
    // Shared by clicks, activation and the Enter key. The flag is set before the import starts, so
    // the second signal of the same click does not add the target twice.
    auto pick = [this, dialog, shownUnits, picked](int row) {
        if (*picked || row < 0 || row >= static_cast<int>(shownUnits->size())) return;
        *picked = true;
        // Copied out, because the dialog is closed before the import starts.
        const ReferenceTargetUnit unit = (*shownUnits)[static_cast<std::size_t>(row)];
        dialog->accept();
        createCustomTargetFromReference(unit.id, unit.name).detach();
    };
    connect(field, &QLineEdit::textChanged, dialog, fill);
    connect(list, &QListWidget::itemActivated, dialog, [list, pick](QListWidgetItem* item) { pick(list->row(item)); });
    connect(list, &QListWidget::itemClicked, dialog, [list, pick](QListWidgetItem* item) { pick(list->row(item)); });
    // The filter is owned by the field and disappears with it.
    field->installEventFilter(new ReferenceSearchKeys(list, pick, field));
    // textChanged fires only on edits, so the first fill is called directly.
    fill(QString());
    referenceDialog_ = dialog;
    dialog->resize(420, 520);
    dialog->show();
    field->setFocus();
}

// The strings are taken by value so that they live in the coroutine: the caller detaches it, and
// references would dangle after the first suspension.
Future<void> MathHammerScreen::createCustomTargetFromReference(std::string unitId, std::string unitName) {
    const std::shared_ptr<bool> alive = alive_;
    bool added = false;
    try {
        const EditionReferenceSource source = referenceSource();
        const std::shared_ptr<ReferenceDataProvider> provider = referenceProviderOf(source);
        const Future<UnitDetails> pending = provider->getUnitDetails(unitId);
        const UnitDetails details = co_await pending;
        const nlohmann::ordered_json converted = referenceUnitToCustomTarget(unitName, details.toJson());
        const std::string id = targets_->newTargetId();
        if (!*alive) co_return;
        json target{{"id", id}};
        // The converter returns ordered_json while custom targets are plain json, which is a
        // different type. Each value is carried across as text.
        for (const auto& [key, value] : converted.items()) target[key] = json::parse(value.dump());
        calc_->customTargets.push_back(std::move(target));
        // An order is extended only if one exists. Custom targets appear there under the id that
        // customOrderId() makes, not under the bare target id.
        if (calc_->targetOrder) calc_->targetOrder->push_back(customOrderId(id));
        refreshResults();
        added = true;
    } catch (const std::exception& e) {
        Log::error("Mathhammer: failed to import reference unit " + unitName + ": " + e.what());
    }
    // The message needs the screen, so it is shown only if that still exists; the failure itself
    // has been logged either way.
    if (!added) {
        if (*alive)
            AppSnackbar::error(QStringLiteral("Import failed"), QStringLiteral("Could not read stats for ") + toQString(unitName) + QStringLiteral("."));
        co_return;
    }
    // The target list is saved before the order, so the order is not written ahead of the target
    // it refers to. The result on screen does not wait for this: it was refreshed above.
    Future<void> saved = targets_->saveCustomTargets(calc_->customTargets);
    co_await saved;
    if (!*alive) co_return;
    targets_->saveTargetOrder(calc_->targetOrder).detach();
    // The edit dialog opens on a later turn of the event loop, outside this coroutine. The new
    // target was appended last, so with 3 targets index 2 is edited; the list is checked again
    // because it may have changed in between.
    QTimer::singleShot(0, this, [this, alive] {
        if (*alive && !calc_->customTargets.empty()) showEditCustomTargetDialog(static_cast<int>(calc_->customTargets.size()) - 1);
    });
}

// ---------------------------------------------------------------- the summary export

QWidget* MathHammerScreen::showExportSummaryDialog() {
    // Shows the summary as a card with its export actions. The card is kept in summaryCard_
    // because the image export copies that very widget, while the text export builds its text anew
    // from the calculator.
    if (summaryDialog_) delete summaryDialog_.data();
    QDialog* dialog = styledDialog(this, QStringLiteral("mathhammer.summaryDialog"));
    QWidget* card = share_card::layOutCardDialog(
        dialog, [this](QWidget* body) { return buildSummaryCard(body); },
        {{QStringLiteral("🗎"), QStringLiteral("Share/Copy Text"), QStringLiteral("mathhammer.summaryText"), [this] { exportSummaryText(); }},
         {QStringLiteral("⇪"), QStringLiteral("Share/Copy Image"), QStringLiteral("mathhammer.summaryImage"), [this] { exportSummaryImage(); }},
         {QStringLiteral("✕"), QStringLiteral("Close"), QStringLiteral("mathhammer.summaryClose"), nullptr}});
    summaryDialog_ = dialog;
    summaryCard_ = card;
    dialog->show();
    return dialog;
}

// Fills the card once from the calculator state at this moment; later edits do not reach a card
// that is already open. `holder` owns the card.
QWidget* MathHammerScreen::buildSummaryCard(QWidget* holder) {
    auto* card = new QFrame(holder);
    card->setObjectName(QStringLiteral("mathhammer.summaryCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The dot in the object name is escaped, since an unescaped one would start a class selector
    // in the style sheet. Selecting by name keeps the background and radius off the frames inside
    // the card.
    AppTheme::styleWith(card, [] { return QStringLiteral("QFrame#mathhammer\\.summaryCard { background: %1; border-radius: 12px; }")
                            .arg(css(AppColors::rosterEditorBackground())); });
    share_card::applyShareCardConstraints(card, window());
    auto* cv = new QVBoxLayout(card);
    cv->setContentsMargins(16, 16, 16, 16);
    cv->setSpacing(8);
    cv->addWidget(share_card::buildTallyhornLogo(card));
    QLabel* names = text(toQString(calc_->attackers.allNames()), card, 13, QFont::DemiBold);
    names->setWordWrap(true);
    // Limits long name lists to three lines and 2 pixels of slack: with a line spacing of 16 that
    // makes 50 pixels.
    names->setMaximumHeight(names->fontMetrics().lineSpacing() * 3 + 2);
    AppTheme::styleWith(names, [] { return QStringLiteral("color: %1;").arg(css(AppTheme::secondaryTextOn(AppColors::rosterEditorBackground()))); });
    cv->addWidget(names);
    cv->addWidget(text(calc_->isRanged ? QStringLiteral("Ranged Summary") : QStringLiteral("Melee Summary"), card, 16, QFont::Bold));

    // Weapons: the columns some profile of the rows has.
    const std::vector<SummaryWeaponRow> rows = summaryWeaponRows(*calc_);
    // All members of a row are searched, not just its representative profile, so a column appears
    // as soon as one weapon has it. If no profile has "Ld", that column is left out entirely.
    std::vector<std::string> columns;
    for (const char* c : {"A", calc_->isRanged ? "BS" : "WS", "S", "AP", "D", "Type", "Ld"}) {
        const bool present = std::any_of(rows.begin(), rows.end(), [&](const SummaryWeaponRow& r) {
            return std::any_of(r.members.begin(), r.members.end(), [&](const Profile& p) {
                return std::any_of(p.characteristics.begin(), p.characteristics.end(), [&](const Characteristic& ch) { return ch.name == c; });
            });
        });
        if (present) columns.push_back(c);
    }
    // Header, weights and the cells of each row must stay the same length and order. All three
    // start with the name and then gain one entry per column.
    QStringList header{QStringLiteral("Name")};
    std::vector<double> weights{2.0};
    for (const std::string& c : columns) {
        header << toQString(c);
        weights.push_back(1.2);
    }
    std::vector<StatBlockRow> weaponRows;
    for (const SummaryWeaponRow& r : rows) {
        StatBlockRow row;
        row.cells << toQString(r.name);
        for (const std::string& c : columns) row.cells << toQString(summaryCell(*calc_, r.profile, c));
        row.note = toQString(exportKeywordsText(*calc_, r.profile));
        weaponRows.push_back(std::move(row));
    }
    QWidget* weapons = share_card::buildStatBlockTable(weights, AppColors::mutedText(), header, weaponRows, card);
    weapons->setProperty("block", QStringLiteral("weapons"));
    cv->addWidget(weapons);

    // Without active modifiers the heading is left out too, so the card has no empty section.
    const std::vector<std::string> labels = activeModifierLabels(calc_->settings, calc_->isRanged, calc_->is11eRules);
    if (!labels.empty()) {
        cv->addWidget(text(QStringLiteral("Active Modifiers"), card, 14, QFont::Bold));
        auto* host = new QWidget(card);
        host->setObjectName(QStringLiteral("mathhammer.summaryModifiers"));
        auto* flow = new FlowLayout(host, 6, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const std::string& l : labels) {
            QLabel* chip = text(toQString(l), host, 11);
            AppTheme::styleWith(chip, [] {
                return QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 2px 6px; }")
                    .arg(css(AppColors::chipBackground()), css(mathhammer_style::chipText()));
            });
            flow->addWidget(chip);
        }
        cv->addWidget(host);
    }

    cv->addWidget(text(QStringLiteral("Damage Results"), card, 14, QFont::Bold));
    // Called ahead of the loop, because the target cells below are taken from the same calculator.
    calc_->checkCache();
    std::vector<StatBlockRow> targetRows;
    for (const json& t : calc_->targetDefinitions()) {
        StatBlockRow row;
        for (const std::string& cell : summaryTargetCells(*calc_, t, attackerPoints())) row.cells << toQString(cell);
        row.note = toQString(targetModifiersText(t));
        targetRows.push_back(std::move(row));
    }
    // Eight weights match the eight headings, and summaryTargetCells() has to deliver its cells in
    // this same order, from the target's name to the trade value.
    QWidget* damage = share_card::buildStatBlockTable(
        {2.2, 0.8, 0.8, 0.8, 1.1, 1.4, 1.4, 1.1}, AppColors::mutedText(),
        {QStringLiteral("Target"), QStringLiteral("T"), QStringLiteral("W"), QStringLiteral("Sv"), QStringLiteral("Invul"),
         QStringLiteral("Avg Dmg"), QStringLiteral("Avg Kills"), QStringLiteral("Trade")},
        targetRows, card);
    damage->setProperty("block", QStringLiteral("damage"));
    cv->addWidget(damage);
    return card;
}

void MathHammerScreen::exportSummaryImage() { share_card::copyCardImage(summaryCard_.data()); }

// Only the text generation is guarded. If it throws, the user sees the reason and nothing is
// shared or copied.
void MathHammerScreen::exportSummaryText() {
    Log::debug("Export: Starting text export");
    std::string summary;
    try {
        summary = generateTextSummary(*calc_, attackerPoints());
    } catch (const std::exception& e) {
        Log::debug(std::string("Export: Text export exception: ") + e.what());
        AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Failed to export summary text: ") + toQString(e.what()));
        return;
    }
    share_card::shareOrCopyText(toQString(summary));
}

}  // namespace tallyhorn
