/*
 * Shows the painting progress of the collection, one folding card per faction, and starts the
 * edits made from there. rebuild is the hub: it groups the service's entries anew and replaces the
 * whole content, and it runs when the entries, the stage list, the palette or the wide/narrow
 * layout changes. Edits go to the service and do not touch the widgets; a changed entry list
 * brings the new figures back. Since dialogs can outlast a rebuild or the screen itself, their
 * callbacks work on copies, hold the screen through a QPointer and look the service up again.
 */
#include "ui/hobby/hobby_progress_screen.h"

#include "app/hobby/hobby_collection_service.h"
#include "app/hobby/hobby_collection_setup.h"
#include "app/settings/preference_source.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/hobby/hobby_figures.h"
#include "ui/hobby/hobby_export_dialog.h"
#include "ui/hobby/hobby_note_editor.h"
#include "ui/hobby/hobby_screen_kit.h"
#include "ui/hobby/hobby_stage_donut.h"
#include "ui/hobby/hobby_status_picker.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/message_dialog.h"
#include "ui/base/page.h"
#include "ui/widgets/responsive_grid.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <set>

namespace tallyhorn {
namespace {

QString hobbyProgressScreenCss(const QColor& c) { return AppTheme::css(c); }

// Read whenever a card without a remembered state is made; with no settings registered such cards
// start folded.
bool startExpanded() {
    if (PreferenceSource* settings = ServiceRegistry::shared().find<PreferenceSource>())
        return settings->preferences().boolRx(Prefs::hobbyFactionsStartExpanded).value();
    return false;
}

// A tappable note: its icon (filled with a note), the bold label over the note cut to lines.
class NoteRow : public QFrame {
public:
    // An empty note changes three things: the icon, the text, which becomes the placeholder, and
    // the text's colour. The row keeps no link to the note, so a changed note needs a new row.
    NoteRow(const QString& title, const QString& note, const QString& placeholder, int maxLines, std::function<void()> tap,
            QWidget* parent)
        : QFrame(parent), tap_(std::move(tap)) {
        setObjectName(QStringLiteral("hobbyProgress.noteRow"));
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
        AppTheme::styleWith(this, [] {
            return QStringLiteral("QFrame#hobbyProgress\\.noteRow { border-radius: 8px; } "
                "QFrame#hobbyProgress\\.noteRow:hover { background: %1; }")
                .arg(hobbyProgressScreenCss(AppColors::primaryTextWithOpacity10()));
        });
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(8, 6, 8, 6);
        h->setSpacing(10);
        auto* icon = new QLabel(this);
        const QPixmap pixmap = AppIcons::pixmap(note.isEmpty() ? QStringLiteral("note-text-outline") : QStringLiteral("note-text"),
                                                AppColors::secondaryText(), 20, devicePixelRatioF());
        if (!pixmap.isNull()) icon->setPixmap(pixmap);
        h->addWidget(icon, 0, Qt::AlignTop);
        auto* v = new QVBoxLayout;
        v->setSpacing(2);
        QLabel* label = hobbyui::label(title, this, 13, QFont::Bold, AppColors::primaryText());
        label->setObjectName(QStringLiteral("hobbyProgress.noteLabel"));
        v->addWidget(label);
        const bool empty = note.isEmpty();
        QLabel* text = hobbyui::label(empty ? placeholder : note, this, 13, QFont::Normal,
                                      empty ? AppColors::mutedText() : AppColors::secondaryText());
        text->setObjectName(QStringLiteral("hobbyProgress.noteText"));
        // Cut to the given lines with an ellipsis on the last.
        const QFontMetrics metrics(text->font());
        // Only line breaks are counted, so a note of eight lines with a limit of six keeps the
        // first six and gets the ellipsis on the sixth.
        QStringList lines = (empty ? placeholder : note).split(QLatin1Char('\n'));
        if (lines.size() > maxLines) {
            lines = lines.mid(0, maxLines);
            lines.last() += QStringLiteral("…");
        }
        text->setText(lines.join(QLatin1Char('\n')));
        // A long line without breaks passes the cut above whole, so the height is capped as well:
        // three lines at a spacing of 16 allow 3 * 16 + 4 = 52 pixels.
        text->setMaximumHeight(metrics.lineSpacing() * maxLines + 4);
        v->addWidget(text);
        h->addLayout(v, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the row and let go outside does nothing, as with a button;
        // mouse buttons other than the left are ignored too.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && tap_) tap_();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> tap_;
};

}  // namespace

HobbyProgressScreen::HobbyProgressScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hobbyProgressScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new Page(QStringLiteral("Hobby Progress"), this);
    page->titleLabel()->setAlignment(Qt::AlignCenter);
    outer->addWidget(page);
    scroll_ = new QScrollArea(page);
    scroll_->setObjectName(QStringLiteral("hobbyProgress.scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    page->body()->addWidget(scroll_, 1);
    if (HobbyCollectionService* s = service()) {
        connect(&s->entryList, &RxValueCellBase::changed, this, [this] { rebuild(); });
        // The sync is started and not waited for: entries it changes arrive through the entryList
        // signal, while the rebuild further down shows those already held.
        s->sync().detach();
    }
    stageObserver_ = HobbyStageList::shared().observe([this] { rebuild(); });
    rebuild();
    // Its cards and rows carry colours and sizes of their own: a palette or text-size change makes them again.
    AppTheme::onRestyle(this, [this] { rebuild(); });
}

// The stage list is shared and its observer holds a bare this, so it must be removed before the
// screen goes. The entryList connection has the screen as its context, and Qt ends that one by
// itself.
HobbyProgressScreen::~HobbyProgressScreen() { HobbyStageList::shared().unobserve(stageObserver_); }

HobbyCollectionService* HobbyProgressScreen::service() const { return ServiceRegistry::shared().find<HobbyCollectionService>(); }

void HobbyProgressScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize rebuilds the cards only when it crosses between narrow and wide; rebuild stores the
    // new state in wide_, so further resizing on the same side leaves them alone.
    if (isWideLayout(this) != wide_) rebuild();
}

void HobbyProgressScreen::rebuild() {
    HobbyCollectionService* s = service();
    groups_ = s ? groupHobbyFactions(s->entryList.value()) : std::vector<HobbyFactionGroup>{};
    wide_ = isWideLayout(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("hobbyProgress.content"));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(12, 12, 12, 24);
    v->setSpacing(12);
    if (groups_.empty()) {
        v->addWidget(hobbyui::emptyState(
                         QStringLiteral("brush"), QStringLiteral("No hobby progress yet"),
                         QStringLiteral("Set a hobby status (Purchased, Built, Primed, Painted, Based) on the units in your lists and "
                                        "your painting progress will roll up here."),
                         QStringLiteral("hobbyProgress.empty"), content),
                     1);
    } else {
        std::vector<QWidget*> cards;
        for (const auto& g : groups_) cards.push_back(factionCard(g, content));
        if (wide_) {
            v->addWidget(new ResponsiveGrid(cards, 380, 3, 0, 0, content));
        } else {
            for (QWidget* card : cards) v->addWidget(card);
        }
        v->addStretch(1);
    }
    // The position is read before the swap, since setWidget deletes the old content and returns
    // the bars to the top. Without this a saved note or a new entry would throw the user back to
    // the first card.
    const int scrolled = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    scroll_->setWidget(content);
    if (scroll_->verticalScrollBar()) scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* HobbyProgressScreen::factionCard(const HobbyFactionGroup& group, QWidget* parent) {
    const bool points = hobbyPointsEnabled();
    // A card the user has folded or opened keeps that state over rebuilds, by faction name; the
    // others follow the preference each time.
    auto found = expanded_.find(group.name);
    const bool open = found != expanded_.end() ? found->second : startExpanded();
    auto* card = new CollapsibleCard(toQString(group.name), open, parent);
    card->setObjectName(QStringLiteral("hobbyProgress.faction:") + toQString(group.name));
    const std::string name = group.name;
    connect(card, &CollapsibleCard::expandedChanged, this, [this, name](bool expanded) { expanded_[name] = expanded; });
    QLabel* painted = hobbyui::label(QStringLiteral("%1 / %2 painted").arg(group.paintedCount).arg(group.total), card, 12,
                                     QFont::Normal, AppColors::secondaryText());
    painted->setObjectName(QStringLiteral("hobbyProgress.painted"));
    painted->setWordWrap(false);
    card->addHeaderWidget(painted);
    auto* share = new QToolButton(card);
    share->setObjectName(QStringLiteral("hobbyProgress.share"));
    share->setToolTip(QStringLiteral("Share faction progress"));
    share->setAccessibleName(share->toolTip());
    share->setAutoRaise(true);
    AppIcons::attach(share, QStringLiteral("share-variant"), [] { return AppColors::secondaryText(); }, QStringLiteral("Share"));
    // The handlers take copies, as group refers into groups_, which the next rebuild replaces.
    // Dialogs opened from the card go on with the figures it showed.
    const HobbyFactionGroup copy = group;
    connect(share, &QToolButton::clicked, this, [this, copy] { showExportDialog(copy); });
    card->addHeaderWidget(share);
    auto* more = new QToolButton(card);
    more->setObjectName(QStringLiteral("hobbyProgress.more"));
    more->setToolTip(QStringLiteral("More"));
    more->setAccessibleName(QStringLiteral("More"));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    AppIcons::attach(more, QStringLiteral("dots-vertical"), [] { return AppColors::secondaryText(); }, QStringLiteral("⋮"));
    auto* menu = new QMenu(more);
    menu->addAction(QStringLiteral("Edit a unit"), this, [this, copy] { pickUnitToEdit(copy); })->setData(QStringLiteral("edit"));
    menu->addAction(QStringLiteral("Reset faction"), this, [this, copy] { confirmResetFaction(copy); })->setData(QStringLiteral("reset"));
    more->setMenu(menu);
    card->addHeaderWidget(more);

    // The points setting goes into both the stage points here and the sections of the breakdown,
    // so donut, cumulative lines and breakdown work from the same choice.
    const HobbyCounts totals = hobbyFactionStageTotals(group);
    const HobbyCounts stagePoints = hobbyFactionStagePoints(group, points);
    HobbyStageDonut::Fields fields;
    fields.stageCounts = totals;
    fields.stagePoints = stagePoints;
    fields.totalModels = group.total;
    fields.centreText = QString::number(hobbyPercent(group.paintedCount, group.total)) + QStringLiteral("%");
    fields.centreLabel = QStringLiteral("painted");
    card->body()->addWidget(new HobbyStageDonut(std::move(fields), card));
    card->body()->addWidget(hobbyCumulativeStats(totals, stagePoints, group.total, false, QStringLiteral("hobbyProgress.cumulative"), card));
    card->body()->addWidget(notesBlock(group, card));
    card->body()->addWidget(new HobbyStageBreakdown(hobbyFactionBreakdownSections(group, hobbyFactionStageSections(group, points)), card));
    return card;
}

QWidget* HobbyProgressScreen::notesBlock(const HobbyFactionGroup& group, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("hobbyProgress.notes"));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(2);
    HobbyCollectionService* s = service();
    // The army note comes from the service by faction name, the unit notes from the group. Without
    // the service the army row still appears, with its placeholder.
    const QString armyNote = s ? toQString(s->armyNoteFor(group.name)) : QString();
    const HobbyFactionGroup copy = group;
    v->addWidget(new NoteRow(QStringLiteral("Army notes"), armyNote, QStringLiteral("Add notes for this army, such as paint recipes"), 6,
                             [this, copy] { editArmyNote(copy); }, block));
    for (const auto& entry : group.noteEntries)
        v->addWidget(new NoteRow(toQString(entry.name), toQString(entry.notes), QString(), 3, [this, entry] { editUnitNote(entry); }, block));
    // The same test as in pickUnitForNote, so the button appears only when that picker has at
    // least one unit to offer.
    const bool someWithout = std::any_of(group.entries.begin(), group.entries.end(), [](const HobbyCollectionEntry& e) { return e.notes.empty(); });
    if (someWithout) {
        auto* add = new QPushButton(QStringLiteral("Add unit note"), block);
        add->setObjectName(QStringLiteral("hobbyProgress.addNote"));
        add->setFlat(true);
        add->setCursor(Qt::PointingHandCursor);
        AppIcons::attach(add, QStringLiteral("plus"), [] { return AppColors::accentColor(); }, QString());
        AppTheme::styleWith(add, [] {
            return QStringLiteral("QPushButton { color: %1; text-align: left; border: none; padding: 4px 8px; }")
                .arg(hobbyProgressScreenCss(AppColors::accentColor()));
        });
        connect(add, &QPushButton::clicked, this, [this, copy] { pickUnitForNote(copy); });
        v->addWidget(add, 0, Qt::AlignLeft);
    }
    return block;
}

// Shows the entries as a list of buttons and returns the open picker at once; the choice comes
// through chosen. The dialog belongs to the window rather than to this screen, so it can outlive
// it: chosen is called only while self is set, which is what lets the callers pass lambdas holding
// a bare this. Leaving the picker without a choice calls nothing.
QDialog* HobbyProgressScreen::pickUnit(const QString& title, const std::vector<HobbyCollectionEntry>& entries, bool showCounts,
                                       std::function<void(const HobbyCollectionEntry&)> chosen) {
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("hobbyProgress.unitPicker"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(320);
    AppTheme::styleWith(dialog, [] {
        return QStringLiteral("QDialog { background: %1; } QLabel { color: %2; }")
            .arg(hobbyProgressScreenCss(AppColors::modalBackground()), hobbyProgressScreenCss(AppColors::primaryText()));
    });
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(16, 16, 16, 12);
    v->setSpacing(4);
    QLabel* heading = hobbyui::label(title, dialog, 18, QFont::DemiBold, AppColors::primaryText());
    heading->setObjectName(QStringLiteral("dialogTitle"));
    v->addWidget(heading);
    auto* listHost = new QWidget;
    auto* list = new QVBoxLayout(listHost);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    QPointer<HobbyProgressScreen> self(this);
    for (const auto& entry : entries) {
        QString text = toQString(entry.name);
        auto* option = new QPushButton(listHost);
        option->setObjectName(QStringLiteral("hobbyProgress.unitOption"));
        option->setFlat(true);
        option->setCursor(Qt::PointingHandCursor);
        AppTheme::styleWith(option, [] {
            return QStringLiteral("QPushButton { text-align: left; padding: 8px; color: %1; border: none; } "
                "QPushButton:hover { background: %2; }")
                .arg(hobbyProgressScreenCss(AppColors::primaryText()), hobbyProgressScreenCss(AppColors::primaryTextWithOpacity10()));
        });
        auto* row = new QHBoxLayout(option);
        row->setContentsMargins(8, 6, 8, 6);
        QLabel* name = hobbyui::label(text, option, 14, QFont::Normal, AppColors::primaryText());
        // The labels lie over the button; being transparent for the mouse, they let clicks on them
        // go straight to it.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(name, 1);
        if (showCounts) {
            QLabel* count = hobbyui::label(toQString(hobbyModelsText(entry.totalTracked())), option, 12, QFont::Normal, AppColors::mutedText());
            count->setObjectName(QStringLiteral("hobbyProgress.unitCount"));
            count->setAttribute(Qt::WA_TransparentForMouseEvents);
            count->setWordWrap(false);
            row->addWidget(count);
        }
        // The button has no text itself, so assistive tools get the name from here, and the height
        // has to be derived from the label: a label 18 high gives 18 + 16 = 34.
        option->setAccessibleName(text);
        option->setMinimumHeight(name->sizeHint().height() + 16);
        connect(option, &QPushButton::clicked, dialog, [dialog, self, entry, chosen] {
            // The picker is closed first, so that a dialog opened by chosen does not stack on top
            // of it.
            dialog->accept();
            if (self && chosen) chosen(entry);
        });
        list->addWidget(option);
    }
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(listHost);
    v->addWidget(scroll, 1);
    // Three entries give a height of 90 + 3 * 44 = 222; ten would give 530, which is held at 520,
    // and the list scrolls for the rest.
    dialog->resize(360, std::min(520, 90 + static_cast<int>(entries.size()) * 44));
    dialog->open();
    return dialog;
}

void HobbyProgressScreen::pickUnitToEdit(const HobbyFactionGroup& group) {
    pickUnit(QStringLiteral("Edit a unit"), group.entries, true, [this](const HobbyCollectionEntry& entry) { editUnit(entry); });
}

// Opens the status picker on one unit. Its counts are split by model group, each group getting the
// sum over its stages as its size: 3 built and 2 painted make a group of 5. Counts and note take
// separate ways back, the note through saveNote and the counts through the final callback.
void HobbyProgressScreen::editUnit(const HobbyCollectionEntry& entry) {
    const HobbyCounts old = entry.stageCounts;
    std::vector<HobbyModelGroup> groups;
    for (const auto& [groupId, byStage] : hobbyCountsByGroup(old)) {
        std::int64_t sum = 0;
        for (const auto& [stage, n] : byStage) sum += n;
        groups.push_back({groupId, hobbyEntryGroupName(entry, groupId), sum});
    }
    // Groups are ordered by label regardless of case; the stable sort leaves equal labels in the
    // order the split gave them.
    std::stable_sort(groups.begin(), groups.end(), [](const HobbyModelGroup& a, const HobbyModelGroup& b) {
        return toQString(a.label).compare(toQString(b.label), Qt::CaseInsensitive) < 0;
    });
    QPointer<HobbyProgressScreen> self(this);
    auto saveNote = [self, entry](std::string note) -> Future<void> {
        if (self)
            if (HobbyCollectionService* s = self->service()) s->saveUnitNote(entry.faction, entry.gameSystemId, entry.name, note, entry.unitId);
        return Future<void>::ready();
    };
    showHobbyStatusPicker(std::move(groups), old, entry.notes, saveNote, toQString(entry.name), [self, entry, old](std::optional<HobbyCounts> picked) {
        // Nothing picked means the counts stay as they are. Otherwise the service gets the picked
        // counts together with those from when the picker opened, so it is given both sides of the
        // change.
        if (!picked || !self) return;
        if (HobbyCollectionService* s = self->service())
            s->applyInstanceEdit(entry.faction, entry.gameSystemId, entry.name, *picked, old, entry.unitId);
    });
}

void HobbyProgressScreen::pickUnitForNote(const HobbyFactionGroup& group) {
    std::vector<HobbyCollectionEntry> without;
    for (const auto& e : group.entries)
        if (e.notes.empty()) without.push_back(e);
    pickUnit(QStringLiteral("Add unit note"), without, false, [this](const HobbyCollectionEntry& entry) { editUnitNote(entry); });
}

void HobbyProgressScreen::editUnitNote(const HobbyCollectionEntry& entry) {
    QPointer<HobbyProgressScreen> self(this);
    showHobbyNoteEditor(toQString(entry.notes), toQString(entry.name) + QStringLiteral(" notes"), [self, entry](std::optional<QString> text) {
        // Three cases do nothing: cancelled, screen gone, or text unchanged. Emptying an existing
        // note is none of these, so it is saved as an empty string. As the editor trims, a stored
        // "abc " left untouched comes back as "abc", which differs and is saved.
        if (!text || !self || text->toStdString() == entry.notes) return;
        if (HobbyCollectionService* s = self->service())
            s->saveUnitNote(entry.faction, entry.gameSystemId, entry.name, text->toStdString(), entry.unitId);
    });
}

void HobbyProgressScreen::editArmyNote(const HobbyFactionGroup& group) {
    // The current note is taken when the editor opens, both as its starting text and for the
    // unchanged test at the end. The service is looked up a second time for saving rather than
    // kept over the life of the dialog.
    HobbyCollectionService* s = service();
    const std::string current = s ? s->armyNoteFor(group.name) : std::string();
    QPointer<HobbyProgressScreen> self(this);
    const std::string faction = group.name;
    showHobbyNoteEditor(toQString(current), toQString(faction) + QStringLiteral(" notes"), [self, faction, current](std::optional<QString> text) {
        if (!text || !self || text->toStdString() == current) return;
        if (HobbyCollectionService* svc = self->service()) svc->saveArmyNote(faction, text->toStdString());
    });
}

// Asks before clearing a faction's counts and, on request, its notes. What the answer needs is
// collected now and copied into the handler, because the group may be replaced before the user
// decides.
void HobbyProgressScreen::confirmResetFaction(const HobbyFactionGroup& group) {
    HobbyCollectionService* s = service();
    if (!s) return;
    const std::int64_t n = group.total;
    const std::size_t u = group.entries.size();
    const std::string armyNote = s->armyNoteFor(group.name);
    const bool hasNotes = !armyNote.empty() || !group.noteEntries.empty();
    const QString text = QStringLiteral("Clear the hobby progress of %1 across %2 unit%3? Lists that use these units will show them as untracked.")
                             .arg(toQString(hobbyModelsText(n)))
                             .arg(u)
                             .arg(u == 1 ? QString() : QStringLiteral("s"));
    MessageDialog* dialog =
        MessageDialog::open(QStringLiteral("Reset ") + toQString(group.name), text, {QStringLiteral("Cancel"), QStringLiteral("Reset")});
    if (!dialog) return;
    hobbyui::colourAnswers(dialog, QStringLiteral("Cancel"), QStringLiteral("Reset"), AppColors::errorText());
    QPointer<QCheckBox> alsoNotes;
    // The box is offered only when there is something to delete, be it the army note or a unit
    // note; without it notesTicked stays false.
    if (hasNotes) {
        alsoNotes = new QCheckBox(QStringLiteral("Also delete notes"), dialog);
        alsoNotes->setObjectName(QStringLiteral("hobbyProgress.alsoNotes"));
        dialog->content()->addWidget(alsoNotes);
    }
    // The ids go through a set, so a unit that stands in both lists is passed once: entries a and
    // b with note entries b and c give a, b, c. Units found only among the note entries are thus
    // covered too.
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const auto* list : {&group.entries, &group.noteEntries})
        for (const auto& e : *list)
            if (seen.insert(e.unitId).second) ids.push_back(e.unitId);
    QPointer<HobbyProgressScreen> self(this);
    const std::string faction = group.name;
    // The box is read when the answer is given, before the dialog goes.
    auto notesTicked = std::make_shared<bool>(false);
    if (alsoNotes) connect(alsoNotes.data(), &QCheckBox::toggled, dialog, [notesTicked](bool on) { *notesTicked = on; });
    // The handler keeps its own copy of the result so that it can read the answer when called. An
    // answer other than Reset leaves the data alone.
    dialog->result().onFinished([result = dialog->result(), self, ids, faction, n, armyNote, notesTicked] {
        if (result.result() != QStringLiteral("Reset") || !self) return;
        HobbyCollectionService* svc = self->service();
        if (!svc) return;
        svc->clearCounts(ids, *notesTicked);
        // The army note is stored by faction and not by unit id, so the ids given to clearCounts
        // do not name it and it is emptied on its own.
        if (*notesTicked && !armyNote.empty()) svc->saveArmyNote(faction, "");
        AppSnackbar::show(QStringLiteral("Hobby progress reset"), QStringLiteral("Cleared %1 in %2.").arg(toQString(hobbyModelsText(n)), toQString(faction)));
    });
}

// The group comes from the card, so the shared figures are those it showed at the click, while the
// points setting is read again.
void HobbyProgressScreen::showExportDialog(const HobbyFactionGroup& group) {
    showHobbyExportDialog(hobbyFactionExportContent(group, hobbyPointsEnabled()), window());
}

// Must run before the route is first opened. The factory ignores path and argument and makes a new
// screen without a parent, so whoever calls it takes charge of its lifetime.
void registerHobbyProgressScreen() {
    RouteTables::setScreen(QStringLiteral("/hobby-progress"), [](const QString&, const QVariant&) -> QWidget* { return new HobbyProgressScreen; });
}

}  // namespace tallyhorn
