/*
 * Shows one homebrew pack as a page of its own or embedded in another, and lets the user change
 * its settings, restore its previous save and open or remove its content. The constructor draws a
 * progress bar and starts loading the compile context; the full view or an error line replaces it
 * when that ends. Edits are written straight into the shared pack, then drawn, then saved through
 * persist, which also refreshes the issues and notifies the owner. The screen may be destroyed
 * during any wait, so the coroutines check a QPointer to it before touching members again. Two
 * dialogs used along the way, a choice list and the settings form, are here too.
 */
#include "ui/homebrew/homebrew_pack_screen.h"
#include "app/util/qt_text.h"
#include "ui/widgets/game_system_title.h"

#include "app/homebrew/homebrew_context_loader.h"
#include "app/homebrew/homebrew_pack_store.h"
#include "app/util/error_text.h"
#include "core/homebrew/compile/homebrew_compiler.h"
#include "core/homebrew/homebrew_reference_stamps.h"
#include "core/structure/detachments.h"
#include "core/util/log.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/theme/warning_ink.h"

#include <nlohmann/json.hpp>

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Prefers the app root, then the window holding the context widget, then the active window, which
// can be null when the application has none.
QWidget* homebrewPackScreenDialogHost(QWidget* context) {
    if (AppRoot* root = AppRoot::current()) return root;
    return context ? context->window() : QApplication::activeWindow();
}

void clearBox(QVBoxLayout* layout) {
    // takeAt hands over the layout item but not its widget, so both have to be disposed of. The
    // widget is hidden at once because deleteLater leaves it in place until the event loop runs,
    // and deletion is put off because a redraw can start from a signal of one of these very
    // widgets.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// Lines beyond the count are dropped without a mark, and a shorter list is shown whole.
QString firstLines(const std::vector<std::string>& lines, std::size_t count) {
    QStringList shown;
    for (std::size_t i = 0; i < lines.size() && i < count; ++i) shown << toQString(lines[i]);
    return shown.join(QLatin1Char('\n'));
}

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Pack text comes from the user, so markup in it, such as "<b>", is shown as typed instead of
    // being rendered by QLabel.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Each answer is a key and a label: the label is on the button and in its object name, while the
// key is what the future gives back.
HbChoiceDialog::HbChoiceDialog(const QString& title, const std::vector<std::pair<QString, QString>>& answers, QWidget* parent)
    : HbDialog(title, 420, {QStringLiteral("Cancel")}, parent) {
    setObjectName(QStringLiteral("hbChoiceDialog"));
    for (const auto& [key, label] : answers) {
        auto* button = new QPushButton(label, this);
        button->setObjectName(QStringLiteral("hbChoice:") + label);
        button->setProperty("flat", true);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
        // The key is captured by value because the list of answers belongs to the caller and may
        // be gone by the time of the click. It is stored before done, which reads it.
        connect(button, &QPushButton::clicked, this, [this, key] {
            answer_ = key;
            done(QDialog::Accepted);
        });
        content()->addWidget(button);
    }
    content()->addStretch(1);
    resize(460, 240);
}

// Picks an answer by its label through the real button, so it takes the same path as a user's
// click. Gives false, and leaves the dialog open, when no button has that label.
bool HbChoiceDialog::choose(const QString& label) {
    auto* button = findChild<QPushButton*>(QStringLiteral("hbChoice:") + label);
    if (!button) return false;
    button->click();
    return true;
}

void HbChoiceDialog::done(int code) {
    // Closing with any code but Accepted gives an empty answer.
    if (code != QDialog::Accepted) answer_.reset();
    HbDialog::done(code);
    // Set for a cancelled dialog too, so that a coroutine awaiting the choice goes on instead of
    // waiting for good.
    result_.setValue(answer_);
}

Future<std::optional<QString>> hbChoose(QWidget* context, const QString& title,
                                        const std::vector<std::pair<QString, QString>>& answers) {
    auto* dialog = new HbChoiceDialog(title, answers, homebrewPackScreenDialogHost(context));
    dialog->openOverApp();
    return dialog->result();
}

// The form works on its own copy of the values. The pack changes only when editHeader copies them
// back after Save, so Cancel has nothing to undo.
HbPackSettingsDialog::HbPackSettingsDialog(Values values, QWidget* parent)
    : HbDialog(QStringLiteral("Pack settings"), 460, {QStringLiteral("Cancel"), QStringLiteral("Save")}, parent),
      values_(std::move(values)) {
    setObjectName(QStringLiteral("hbPackSettingsDialog"));
    redraw();
}

// Builds the form from values_ each time. The text fields write each change back there, so typed
// but unsaved text survives the rebuild that a checkbox causes.
void HbPackSettingsDialog::redraw() {
    clearContent();
    QVBoxLayout* column = content();
    column->addWidget(new HbField(QStringLiteral("Name"), values_.name, [this](const QString& t) { values_.name = t; }));
    column->addWidget(new HbField(QStringLiteral("Author"), values_.author, [this](const QString& t) { values_.author = t; }));
    column->addWidget(
        new HbField(QStringLiteral("Description"), values_.description, [this](const QString& t) { values_.description = t; }, 4));
    // The pointer must refer to a member of values_, as both calls below do, because the toggle
    // handler uses it long after this function has returned.
    auto check = [this, column](const QString& name, const QString& title, const QString& help, bool* value) {
        auto* box = new QCheckBox(title, this);
        box->setObjectName(name);
        // Set before the signal is connected; otherwise drawing a ticked box would itself emit
        // toggled and start another redraw.
        box->setChecked(*value);
        connect(box, &QCheckBox::toggled, this, [this, value](bool on) {
            *value = on;
            redraw();
        });
        column->addWidget(box);
        QLabel* note = hbNote(help, this);
        note->setContentsMargins(24, 0, 0, 8);
        column->addWidget(note);
    };
    check(QStringLiteral("hbMarkEntryNames"), QStringLiteral("Mark entry names with \"[HB]\""),
          QStringLiteral("The faction name always carries \"[Homebrew]\". Leave this off so a replaced unit keeps its "
                         "official name (hobby progress, stats and reference lookups keep matching)."),
          &values_.markEntryNames);
    check(QStringLiteral("hbAheadOfReference"), QStringLiteral("Ahead of reference data"),
          QStringLiteral("For a codex the reference data does not have yet. Lists show this pack's army and detachment "
                         "rules, and hide the old detachment stratagems, until the reference data is updated. Turn it off "
                         "and on again to re-check against the current reference data."),
          &values_.aheadOfReference);
    column->addStretch(1);
}

HomebrewPackScreen::HomebrewPackScreen(HomebrewRouteArgs args, bool embedded, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), embedded_(embedded), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("homebrewPackScreen"));
    // Only a standalone screen is marked as a page; an embedded one is part of its host's page.
    setProperty("tallyhornPage", !embedded_);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // With neither a context nor an error yet, this draws the progress bar.
    redraw();
    // Nobody awaits this future, so loadContext catches its own errors and signals its end through
    // loaded_.
    loadContext().detach();
    // Its cards and rows carry colours and sizes of their own: a palette or text-size change makes them again.
    AppTheme::onRestyle(this, [this] { redraw(); });
}

Future<void> HomebrewPackScreen::loadContext() {
    // The pack and the promise are copied into the coroutine, so they stay usable after the wait
    // even if the screen is gone. Members are touched only once self has been checked.
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    Promise<void> done = loaded_;
    std::shared_ptr<const HomebrewCompileContext> context;
    QStringList issues;
    std::optional<QString> error;
    try {
        Future<std::shared_ptr<const HomebrewCompileContext>> loading =
            HomebrewContextLoader::load(toQString(pack->gameSystemId), toQString(pack->baseCatalogueName));
        context = co_await loading;
        // A null context is turned into an exception, so it takes the same route to the error line
        // as a failed load.
        if (!context) throw std::runtime_error("No compile context");
        // Compiled here only for its messages; the compiled result is dropped. Errors are listed
        // before warnings and carry a prefix, as both end up in the same card.
        const HomebrewCompileResult result = HomebrewCompiler(*pack, *context).compile();
        for (const std::string& e : result.errors) issues << QStringLiteral("Error: ") + toQString(e);
        for (const std::string& w : result.warnings) issues << toQString(w);
    } catch (...) {
        const std::string text = describeCurrentError();
        Log::error("Homebrew context load failed: " + text);
        error = toQString(text);
    }
    if (self) {
        if (error) {
            loadError_ = error;
        } else {
            context_ = context;
            args_.context = context;
            issues_ = issues;
        }
        redraw();
    }
    // Completed on success, on failure and when the screen has gone, so that whoever waits for the
    // load is released in each case.
    done.setValue();
}

// Rebuilds the whole screen in one of three states: the load error, the progress bar or the full
// view. The error is tested first, because after a failed load context_ is still null and the
// progress bar would otherwise run on.
void HomebrewPackScreen::redraw() {
    // The scroll position has to be read before clearBox disposes of the old area. It stays 0 when
    // the previous state was the progress bar or the error, since body_ is null then.
    int scroll = 0;
    if (body_)
        if (auto* area = body_->findChild<QScrollArea*>(QStringLiteral("hbPackScroll"))) scroll = area->verticalScrollBar()->value();
    clearBox(layout_);
    body_ = nullptr;
    // An embedded screen has no app bar; header puts the same action buttons beside the title
    // instead.
    if (!embedded_) layout_->addWidget(hbAppBar(toQString(args_.pack->name), actions()));
    if (loadError_) {
        QLabel* line = wrapped(QStringLiteral("This pack cannot be edited on this device: ") + *loadError_, this);
        line->setObjectName(QStringLiteral("hbPackLoadError"));
        line->setContentsMargins(16, 16, 16, 16);
        line->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        layout_->addWidget(line, 1);
        return;
    }
    if (!context_) {
        auto* holder = new QWidget(this);
        auto* centre = new QVBoxLayout(holder);
        auto* bar = new QProgressBar(holder);
        bar->setObjectName(QStringLiteral("hbPackProgress"));
        // An equal minimum and maximum of 0 makes QProgressBar show a busy animation, as the load
        // reports no progress.
        bar->setRange(0, 0);
        bar->setMaximumWidth(200);
        centre->addWidget(bar, 0, Qt::AlignCenter);
        layout_->addWidget(holder, 1);
        return;
    }
    auto* column = new QWidget;
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(12, 12, 12, 12);
    items->setSpacing(12);
    items->addWidget(header());
    if (!issues_.isEmpty()) items->addWidget(warningsCard());
    for (QWidget* section : sections()) items->addWidget(section);
    items->addStretch(1);
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("hbPackScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Centred and at most 760 wide; the column's own height decides the scrolling.
    column->setMaximumWidth(760);
    auto* centred = new QWidget;
    auto* row = new QHBoxLayout(centred);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    area->setWidget(centred);
    layout_->addWidget(area, 1);
    // Set only for the full view, so the next redraw knows there is a scroll position to keep.
    body_ = area;
    area->verticalScrollBar()->setValue(scroll);
}

std::vector<QWidget*> HomebrewPackScreen::actions() {
    // Both buttons start a coroutine and detach it, since a click handler cannot wait for the
    // result.
    return {hbIconButton(QStringLiteral("history"), QStringLiteral("Restore previous save"), [this] { restoreBackup().detach(); }),
            hbIconButton(QStringLiteral("cog"), QStringLiteral("Pack settings"), [this] { editHeader().detach(); })};
}

QWidget* HomebrewPackScreen::header() {
    // A reference into the shared pack, used only while the card is built; later changes show up
    // through the next redraw.
    const HomebrewPack& p = *args_.pack;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("hbPackHeader"));
    AppTheme::styleWith(card, [] { return QStringLiteral("#hbPackHeader { border: 1px solid %1; border-radius: 8px; }").arg(AppTheme::css(AppColors::cardBorder())); });
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    auto* titleRow = new QHBoxLayout();
    QLabel* title = wrapped(toQString(p.catalogueName()) + QStringLiteral(" [Homebrew]"), card);
    title->setObjectName(QStringLiteral("hbPackTitle"));
    TextStyle::apply(title, 16, QFont::Bold);
    titleRow->addWidget(title, 1);
    if (embedded_)
        for (QWidget* action : actions()) titleRow->addWidget(action, 0, Qt::AlignTop);
    column->addLayout(titleRow);
    // The optional parts follow in a fixed order, so a locally edited pack at revision 4 ends in
    // "revision 4 (edited locally) · by ..." and an untouched one without an author stops at
    // "revision 4".
    QString meta = QStringLiteral("Game system ") + gameSystemTitle(p.gameSystemId) + QStringLiteral(" · revision ") + QString::number(p.revision);
    if (p.localEdits) meta += QStringLiteral(" (edited locally)");
    if (!p.author.empty()) meta += QStringLiteral(" · by ") + toQString(p.author);
    QLabel* metaLine = hbNote(meta, card);
    metaLine->setObjectName(QStringLiteral("hbPackMeta"));
    column->addWidget(metaLine);
    if (!p.description.empty()) column->addWidget(wrapped(toQString(p.description), card));
    QString note = QStringLiteral("Build a list with this faction in the list builder to try the content. The faction is marked "
                                  "\"[Homebrew]\" so shared lists and exports show what is user-made");
    if (p.markEntryNames) note += QStringLiteral("; entry names carry \"[HB]\" too");
    note += QLatin1Char('.');
    column->addWidget(hbNote(note, card));
    if (p.aheadOfReference)
        column->addWidget(hbNote(QStringLiteral("Ahead of reference data: lists show this pack's army and detachment rules until the "
                                                "reference data is updated."),
                                 card));
    return card;
}

QWidget* HomebrewPackScreen::warningsCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("hbPackWarnings"));
    const QColor orange(0xFF, 0x98, 0x00);
    // The id selector limits the border to the card itself; a bare rule would be inherited by the
    // labels inside it.
    card->setStyleSheet(QStringLiteral("#hbPackWarnings { border: 1px solid %1; border-radius: 8px; }").arg(orange.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 10);
    QLabel* title = new QLabel(QStringLiteral("Compile warnings"), card);
    title->setObjectName(QStringLiteral("hbPackWarningsTitle"));
    TextStyle::apply(title, 14, QFont::Bold);
    // The orange moved to read on the page (the screen is drawn anew on a switch).
    title->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(warningInk(orange, true))));
    column->addWidget(title);
    // issues_ holds the messages of the latest compile, either the one in loadContext or the one
    // made by the last successful save.
    for (const QString& issue : issues_) {
        QLabel* line = wrapped(QStringLiteral("• ") + issue, card);
        line->setObjectName(QStringLiteral("hbPackIssue"));
        column->addWidget(line);
    }
    return card;
}

// Edits the pack's own settings in a dialog. Nothing is written to the pack before the dialog has
// been saved and the reference stamps are settled, so a cancelled dialog leaves it as it was.
Future<void> HomebrewPackScreen::editHeader() {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    HbPackSettingsDialog::Values start{toQString(pack->name), toQString(pack->author), toQString(pack->description), pack->markEntryNames,
                                       pack->aheadOfReference};
    auto* dialog = new HbPackSettingsDialog(start, homebrewPackScreenDialogHost(this));
    QPointer<HbPackSettingsDialog> watch(dialog);
    // The dialog deletes itself on close: its values are read before the future ends.
    auto values = std::make_shared<HbPackSettingsDialog::Values>();
    connect(dialog, &QDialog::finished, dialog, [dialog, values](int) { *values = dialog->values(); });
    dialog->openOverApp();
    Future<bool> closing = dialog->result();
    const bool saved = co_await closing;
    if (!self || !saved) co_return;
    bool ahead = values->aheadOfReference;
    InsertionOrderedMap<std::string> stamps;
    if (ahead) {
        // Stamps are kept when the pack already had the option on, so changing just the author
        // does not measure the pack against newer reference data. They are computed when the
        // option was off in the pack or no stamps were stored.
        if (pack->aheadOfReference && !pack->referenceStamps.empty()) {
            stamps = pack->referenceStamps;
        } else {
            const std::optional<InsertionOrderedMap<std::string>> computed =
                detachment_utils::computeHomebrewReferenceStamps(HomebrewPackReference(pack));
            // Without stamps the option cannot stay on. It is switched off with a message, and the
            // other settings are still saved.
            if (computed && !computed->empty()) {
                stamps = *computed;
            } else {
                AppSnackbar::show(QStringLiteral("Reference data not available"),
                                  QStringLiteral("Could not read the reference rules for this faction, so \"Ahead of reference "
                                                 "data\" was left off."));
                ahead = false;
            }
        }
    }
    const QString name = values->name.trimmed();
    // A blank name is ignored and the old one kept, whereas author and description may be emptied.
    if (!name.isEmpty()) pack->name = toStdString(name);
    pack->author = toStdString(values->author.trimmed());
    pack->description = toStdString(values->description.trimmed());
    pack->markEntryNames = values->markEntryNames;
    pack->aheadOfReference = ahead;
    // With the option off, stamps is still the empty map, so this also clears those of an earlier
    // time.
    pack->referenceStamps = stamps;
    // Shows the new values at once, without waiting for the save; persist redraws again when the
    // compile messages are in.
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// Saves the pack and shows what the compile that comes with the save had to say. The edits call it
// after changing the pack in memory, and a failed save does not take those changes back.
Future<void> HomebrewPackScreen::persist() {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    std::optional<HomebrewCompileResult> result;
    std::optional<QString> failure;
    try {
        Future<HomebrewCompileResult> saving = HomebrewPackStore::save(pack, true);
        result = co_await saving;
    } catch (...) {
        // Only the text is kept here, so that the screen can be checked once, below, for both
        // outcomes.
        failure = toQString(describeCurrentError());
    }
    if (!self) co_return;
    if (failure) {
        Log::error("Homebrew pack save failed: " + toStdString(*failure));
        AppSnackbar::error(QStringLiteral("Save failed"), *failure);
    } else {
        issues_.clear();
        // Only warnings go into the card after a save; errors are shown in the snackbar below.
        for (const std::string& w : result->warnings) issues_ << toQString(w);
        redraw();
        // Errors take precedence: with two errors and four warnings the snackbar lists the errors,
        // and the warnings are found in the card.
        if (!result->errors.empty()) {
            QStringList errors;
            for (const std::string& e : result->errors) errors << toQString(e);
            AppSnackbar::error(QStringLiteral("Not compiled"), errors.join(QLatin1Char('\n')));
        } else if (!result->warnings.empty()) {
            // The title counts all warnings but the text lists three at most: of five, the
            // snackbar shows the first three and the card all five.
            AppSnackbar::show(QStringLiteral("Saved with %1 warning(s)").arg(result->warnings.size()), firstLines(result->warnings, 3));
        }
    }
    // Also called after a failed save, because the pack in memory may have changed all the same.
    if (onChanged_) onChanged_();
}

// Opens another route and waits until it closes, then redraws and saves without checking whether
// anything was changed there. If navigation gives no future, the wait is skipped and the rest
// still runs.
Future<void> HomebrewPackScreen::push(const QString& route, HomebrewRouteArgs next) {
    QPointer<HomebrewPackScreen> self(this);
    std::optional<Future<QVariant>> opened = NavigationService::toNamed(route, homebrewRouteArgument(next));
    if (opened) {
        Future<QVariant> closing = *opened;
        co_await closing;
    }
    if (!self) co_return;
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// The name serves only the question; the removal itself is the caller's apply. It runs after a yes
// and only while the screen exists, so it may use the screen.
Future<void> HomebrewPackScreen::remove(const QString& name, std::function<void()> apply) {
    QPointer<HomebrewPackScreen> self(this);
    const QString title = QStringLiteral("Remove \"") + name + QStringLiteral("\"?");
    Future<bool> asking = hbConfirm(this, title, QStringLiteral("Lists using it will show it as a missing entry."));
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    apply();
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// Brings back the previous save into the pack object already in use. There are three outcomes
// besides cancelling: an error, nothing to restore, and a restored pack.
Future<void> HomebrewPackScreen::restoreBackup() {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    Future<bool> asking = hbConfirm(this, QStringLiteral("Restore previous save?"),
                                    QStringLiteral("Reverts the pack to how it was before the last change (one step back)."));
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    HomebrewPackStore::PackPtr restored;
    std::optional<QString> failure;
    try {
        Future<HomebrewPackStore::PackPtr> restoring = HomebrewPackStore::restoreBackup(pack);
        restored = co_await restoring;
    } catch (...) {
        failure = toQString(describeCurrentError());
    }
    if (!self) co_return;
    if (failure) {
        // A failed restore is reported as one, never as "Restored".
        Log::error("Homebrew pack restore failed: " + toStdString(*failure));
        AppSnackbar::error(QStringLiteral("Restore failed"), *failure);
        co_return;
    }
    // Null without an exception means that no previous save exists, which is told to the user as
    // information and not as an error.
    if (!restored) {
        AppSnackbar::show(QStringLiteral("Nothing to restore"), QStringLiteral("There is no previous save for this pack."));
        co_return;
    }
    // The round trip through JSON builds the content anew, so the pack in use shares no objects
    // with the one the store returned.
    const HomebrewPack copy = HomebrewPack::fromJson(restored->toJson());
    // The fields are assigned one by one because the pack is shared: replacing the pointer would
    // leave other holders with the old content. A field added to HomebrewPack has to be added here
    // as well, or a restore will leave its current value. The game system and base catalogue are
    // not assigned, so the loaded context still fits.
    pack->name = copy.name;
    pack->description = copy.description;
    pack->author = copy.author;
    pack->revision = copy.revision;
    pack->markEntryNames = copy.markEntryNames;
    pack->localEdits = copy.localEdits;
    pack->aheadOfReference = copy.aheadOfReference;
    pack->referenceStamps = copy.referenceStamps;
    pack->armyRules = copy.armyRules;
    pack->armyRuleChanges = copy.armyRuleChanges;
    pack->units = copy.units;
    pack->detachments = copy.detachments;
    pack->removedDetachments = copy.removedDetachments;
    pack->removedUnits = copy.removedUnits;
    pack->keywords = copy.keywords;
    pack->exclusiveKeywordGroups = copy.exclusiveKeywordGroups;
    redraw();
    // A restore does not go through persist, so the owner is notified here.
    if (onChanged_) onChanged_();
    AppSnackbar::show(QStringLiteral("Restored"), QStringLiteral("Previous save restored."));
}

}  // namespace tallyhorn
