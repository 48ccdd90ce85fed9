/*
 * Lets the user order, add, edit and remove the stages of the painting pipeline. The list is
 * filled from the current stages, and a change follows one path: a drag, the stage dialog or the
 * removal question produces a complete new stage list, which is handed to the collection service
 * to save. An observer on the shared stage list then fills the rows again. The dialog itself saves
 * nothing; the screen reads its name and colour once it is accepted. Removing a stage that holds
 * models first moves them to a neighbouring stage.
 */
#include "ui/hobby/hobby_stages_screen.h"

#include "app/hobby/hobby_collection_service.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/hobby/hobby_figures.h"
#include "ui/hobby/hobby_note_editor.h"
#include "ui/hobby/hobby_screen_kit.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/theme/painted_pixmap.h"
#include "ui/widgets/message_dialog.h"
#include "ui/base/page.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace tallyhorn {
namespace {

QString hobbyStagesScreenCss(const QColor& c) { return AppTheme::css(c); }
// Whatever the top byte holds is dropped and replaced by full alpha, so just the lower 24 bits
// decide the colour.
QColor hobbyStagesScreenOpaque(std::uint32_t rgb) { return QColor(QRgb(0xFF000000u | (rgb & 0xFFFFFFu))); }

constexpr int kHandleWidth = 40;

// Rows move only when the drag starts on their handle (the row's leading 40 pixels).
class StageList : public QListWidget {
public:
    explicit StageList(QWidget* parent) : QListWidget(parent) {
        setDragDropMode(QAbstractItemView::InternalMove);
        setDefaultDropAction(Qt::MoveAction);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setFrameShape(QFrame::NoFrame);
        setSpacing(3);
    }
    // Where the latest press began. Qt calls startDrag() later, once the mouse has moved far
    // enough, so the place has to be remembered from the press.
    bool fromHandle = false;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        fromHandle = event->position().x() < kHandleWidth;
        QListWidget::mousePressEvent(event);
    }
    void startDrag(Qt::DropActions actions) override {
        // A drag from elsewhere on the row ends here without effect; the press itself was passed
        // on and still selects the row.
        if (fromHandle) QListWidget::startDrag(actions);
    }
};

// A filled circle with an outline, on a canvas in device pixels but drawn in logical ones. The
// inset is half the outline plus 0.5, so the outline stays clear of the edge: size 28 with a
// border of 3 gives an inset of 2 and a circle 24 wide.
QPixmap circle(std::uint32_t colour, int size, qreal ratio, const QColor& border, int borderWidth, bool check) {
    QImage canvas = pixmapCanvas(QSize(size, size) * ratio);
    canvas.setDevicePixelRatio(ratio);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, borderWidth));
    p.setBrush(hobbyStagesScreenOpaque(colour));
    const qreal inset = borderWidth / 2.0 + 0.5;
    p.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
    if (check) {
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal s = size;
        // The tick's corners are fractions of the size, so it scales with the circle: at 28 it
        // runs from about (8.4, 14.6) down to (12.3, 18.5) and up to (19.9, 10.4).
        p.drawPolyline(QPolygonF({QPointF(s * 0.30, s * 0.52), QPointF(s * 0.44, s * 0.66), QPointF(s * 0.71, s * 0.37)}));
    }
    p.end();
    return keptPixmap(canvas);
}

QToolButton* iconButton(const QString& icon, const QString& tooltip, const QString& objectName, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setToolTip(tooltip);
    // The button is made without a text, so the tooltip also serves as its name for screen
    // readers.
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    AppIcons::attach(b, icon, [] { return AppColors::secondaryText(); }, tooltip.left(1));
    return b;
}

}  // namespace

// ---------------------------------------------------------------- the stage dialog

const std::vector<std::uint32_t>& HobbyStageDialog::palette() {
    // The order matters: the first colour is the default of a new stage, and swatch number i in
    // the dialog stands for entry i. The vector is static, so the returned reference stays valid.
    static const std::vector<std::uint32_t> colours = {0xC97B3D, 0x2E8B8B, 0xB84A7E, 0x7A8B2E, 0x5B5BD6,
                                                       0x8B6B4A, 0x4AA3B8, 0xB8B23D, 0x6B4AB8, 0xB85C4A};
    return colours;
}

HobbyStageDialog::HobbyStageDialog(const std::optional<HobbyStage>& existing, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("hobbyStageDialog"));
    setModal(true);
    // The dialog deletes itself after closing, so a pointer to it mustn't be kept beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString title = existing ? QStringLiteral("Edit custom state") : QStringLiteral("Add custom state");
    setWindowTitle(title);
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QDialog#hobbyStageDialog { background: %1; } QLabel { color: %2; }")
            .arg(hobbyStagesScreenCss(AppColors::modalBackground()), hobbyStagesScreenCss(AppColors::primaryText()));
    });
    setMinimumWidth(340);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 18, 20, 14);
    v->setSpacing(12);
    QLabel* heading = hobbyui::label(title, this, 18, QFont::DemiBold, AppColors::primaryText());
    heading->setObjectName(QStringLiteral("dialogTitle"));
    v->addWidget(heading);
    name_ = new QLineEdit(existing ? toQString(existing->label) : QString(), this);
    name_->setObjectName(QStringLiteral("hobbyStageDialog.name"));
    name_->setPlaceholderText(QStringLiteral("e.g. Partially Painted"));
    // Also cuts a label that is already in the field, should it be longer than the limit.
    name_->setMaxLength(kMaxNameLength);
    v->addWidget(name_);
    auto* counter = hobbyui::label(QString(), this, 11, QFont::Normal, AppColors::mutedText());
    counter->setObjectName(QStringLiteral("hobbyStageDialog.counter"));
    counter->setAlignment(Qt::AlignRight);
    const auto count = [this, counter] { counter->setText(QStringLiteral("%1/%2").arg(name_->text().size()).arg(kMaxNameLength)); };
    connect(name_, &QLineEdit::textChanged, this, count);
    // The initial text was set before the signal was connected, so the counter needs this first
    // call. It counts the text as typed, including outer blanks that are trimmed when the name is
    // taken over.
    count();
    v->addWidget(counter);
    auto* swatches = new QWidget(this);
    auto* grid = new QGridLayout(swatches);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    for (std::size_t i = 0; i < palette().size(); ++i) {
        auto* b = new QToolButton(swatches);
        b->setObjectName(QStringLiteral("hobbyStageDialog.swatch%1").arg(i));
        b->setAutoRaise(true);
        b->setIconSize(QSize(28, 28));
        b->setFixedSize(32, 32);
        b->setCursor(Qt::PointingHandCursor);
        const std::uint32_t colour = palette()[i];
        connect(b, &QToolButton::clicked, this, [this, colour] { selectColour(colour); });
        // Five swatches to a row: number 7 lands in row 1, column 2, both counted from 0.
        grid->addWidget(b, static_cast<int>(i / 5), static_cast<int>(i % 5));
        swatches_.push_back(b);
    }
    v->addWidget(swatches, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* cancel = hobbyDialogAction(QStringLiteral("Cancel"), AppColors::mutedText(), this);
    QPushButton* saveButton = hobbyDialogAction(QStringLiteral("Save"), AppColors::accentColor(), this);
    cancel->setObjectName(QStringLiteral("hobbyStageDialog.cancel"));
    saveButton->setObjectName(QStringLiteral("hobbyStageDialog.save"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &HobbyStageDialog::save);
    row->addWidget(cancel);
    row->addWidget(saveButton);
    v->addLayout(row);
    // A stage whose colour isn't in the palette keeps it until a swatch is clicked; no swatch is
    // then shown as selected.
    colour_ = existing ? existing->color : palette().front();
    paintSwatches();
    name_->setFocus();
}

void HobbyStageDialog::selectColour(std::uint32_t colour) {
    colour_ = colour;
    paintSwatches();
}

// Draws the whole set again, since a new choice changes two swatches: the old one loses its thick
// outline and tick, the new one gains them. Relies on swatches_ having the palette's order and
// length.
void HobbyStageDialog::paintSwatches() {
    const qreal ratio = devicePixelRatioF();
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        const bool selected = palette()[i] == colour_;
        QColor faint = AppColors::primaryText();
        faint.setAlphaF(0.2f);
        swatches_[i]->setIcon(QIcon(circle(palette()[i], 28, ratio, selected ? AppColors::primaryText() : faint, selected ? 3 : 1, selected)));
        swatches_[i]->setChecked(selected);
        swatches_[i]->setAccessibleName(selected ? QStringLiteral("Selected colour") : QStringLiteral("Colour"));
    }
}

void HobbyStageDialog::save() {
    // A name of nothing but blanks leaves the dialog open, without a message. Otherwise accepting
    // it triggers the handler set up in showStageDialog().
    if (name_->text().trimmed().isEmpty()) return;
    accept();
}

// ---------------------------------------------------------------- the screen

HobbyStagesScreen::HobbyStagesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hobbyStagesScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new Page(QStringLiteral("Hobby States"), this);
    outer->addWidget(page);
    auto* column = new QWidget(page);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(16, 12, 16, 16);
    v->setSpacing(12);
    QLabel* help = hobbyui::label(QStringLiteral("Drag to reorder your painting pipeline (earliest stage first). Built-in states are "
                                                 "fixed; custom states can be renamed, recolored, or removed."),
                                  column, 13, QFont::Normal, AppColors::mutedText());
    help->setObjectName(QStringLiteral("hobbyStages.help"));
    v->addWidget(help);
    auto* list = new StageList(column);
    list_ = list;
    list_->setObjectName(QStringLiteral("hobbyStages.list"));
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; } QListWidget::item { background: transparent; }"));
    v->addWidget(list_, 1);
    add_ = new QPushButton(column);
    add_->setObjectName(QStringLiteral("hobbyStages.add"));
    add_->setMinimumHeight(40);
    connect(add_, &QPushButton::clicked, this, [this] { showStageDialog(); });
    v->addWidget(add_);
    page->body()->addWidget(hobbyui::readable(column, 760, page), 1);

    // A drop reports where the row went; the pipeline is saved and the list redrawn from it.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int destination) {
                // The signal arrives while the list is still carrying out the drop, and reorder()
                // leads to the rows being cleared and made again. Queuing the call lets the drop
                // finish first.
                QMetaObject::invokeMethod(this, [this, start, destination] { reorder(start, destination); }, Qt::QueuedConnection);
            });
    // The callback holds a plain pointer to this screen, so the returned number is kept and the
    // destructor uses it to unsubscribe; otherwise a later stage change would call into a deleted
    // screen.
    observer_ = HobbyStageList::shared().observe([this] { rebuild(); });
    rebuild();
    // Its cards and rows carry colours and sizes of their own: a palette or text-size change makes them again.
    AppTheme::onRestyle(this, [this] { rebuild(); });
}

HobbyStagesScreen::~HobbyStagesScreen() { HobbyStageList::shared().unobserve(observer_); }

// Looked up at each use and possibly null, which the callers check for.
HobbyCollectionService* HobbyStagesScreen::service() const { return ServiceRegistry::shared().find<HobbyCollectionService>(); }

// Throws the rows away and makes them from the current stages, so after a change the list shows
// what is stored and not what was dragged. The add button is brought up to date in the same pass,
// because its state depends on the same stages.
void HobbyStagesScreen::rebuild() {
    const std::vector<HobbyStage> stages = kHobbyStages();
    const QSignalBlocker blocker(list_->model());
    list_->clear();
    for (const HobbyStage& stage : stages) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, toQString(stage.id));
        // Without the drop flag on the items, a dragged row can land between two others but not on
        // top of one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        QWidget* row = stageRow(stage);
        // A widget set on an item doesn't size it; without the hint the row wouldn't get the
        // height its card needs.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    // Built-in stages don't count towards the limit. Once it is reached, the button is disabled
    // and its text gives the reason.
    const auto custom = std::count_if(stages.begin(), stages.end(), [](const HobbyStage& s) { return s.custom; });
    const bool full = custom >= kCustomLimit;
    add_->setEnabled(!full);
    add_->setText(full ? QStringLiteral("Custom state limit reached (%1)").arg(kCustomLimit) : QStringLiteral("Add custom state"));
    add_->setIcon(AppIcons::icon(QStringLiteral("plus"), full ? AppColors::mutedText() : AppColors::accentColor()));
    add_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 8px; background: transparent; }")
                            .arg(hobbyStagesScreenCss(full ? AppColors::mutedText() : AppColors::accentColor()), hobbyStagesScreenCss(AppColors::cardBorder())));
}

QWidget* HobbyStagesScreen::stageRow(const HobbyStage& stage) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("hobbyStageRow:") + toQString(stage.id));
    card->setAttribute(Qt::WA_StyledBackground);
    // A colon in a style sheet selector starts a state such as :hover, so the one in the object
    // name has to be escaped. The rule names this card because QLabel is a QFrame too: a bare
    // QFrame rule would draw a border around the labels inside as well.
    const QString selector = card->objectName().replace(QLatin1Char(':'), QStringLiteral("\\:"));
    AppTheme::styleWith(card, [selector] {
        return QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
            .arg(selector, hobbyStagesScreenCss(AppColors::cardBackground()), hobbyStagesScreenCss(AppColors::cardBorder()));
    });
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(8, 6, 8, 6);
    h->setSpacing(10);
    auto* handle = new QLabel(card);
    handle->setObjectName(QStringLiteral("hobbyStageRow.handle"));
    // With the card's left margin of 8, the 28-wide handle ends at 36, inside the 40 pixels that
    // StageList accepts as the start of a drag.
    handle->setFixedWidth(kHandleWidth - 12);
    const QPixmap drag = AppIcons::pixmap(QStringLiteral("drag"), AppColors::mutedText(), 22, card->devicePixelRatioF());
    if (!drag.isNull()) handle->setPixmap(drag);
    else handle->setText(QStringLiteral("≡"));
    handle->setCursor(Qt::OpenHandCursor);
    h->addWidget(handle);
    QColor thin = AppColors::primaryText();
    thin.setAlphaF(0.3f);
    auto* dot = new QLabel(card);
    dot->setFixedSize(12, 12);
    dot->setPixmap(circle(stage.color, 12, card->devicePixelRatioF(), thin, 1, false));
    h->addWidget(dot);
    QLabel* name = hobbyui::label(toQString(stage.label), card, 14, QFont::Normal, AppColors::primaryText());
    name->setObjectName(QStringLiteral("hobbyStageRow.label"));
    h->addWidget(name, 1);
    // Edit and remove exist for custom stages alone; a built-in one shows a lock in their place
    // but can still be dragged. The handlers hold their own copy of the stage, so they don't
    // depend on the vector that rebuild() read it from.
    if (stage.custom) {
        QToolButton* edit = iconButton(QStringLiteral("pencil"), QStringLiteral("Edit state"), QStringLiteral("hobbyStageRow.edit"), card);
        connect(edit, &QToolButton::clicked, this, [this, stage] { showStageDialog(stage); });
        h->addWidget(edit);
        QToolButton* remove =
            iconButton(QStringLiteral("delete"), QStringLiteral("Remove state"), QStringLiteral("hobbyStageRow.remove"), card);
        connect(remove, &QToolButton::clicked, this, [this, stage] { confirmDelete(stage); });
        h->addWidget(remove);
    } else {
        auto* lock = new QLabel(card);
        lock->setObjectName(QStringLiteral("hobbyStageRow.lock"));
        const QPixmap pixmap = AppIcons::pixmap(QStringLiteral("lock"), AppColors::mutedText(), 18, card->devicePixelRatioF());
        if (!pixmap.isNull()) lock->setPixmap(pixmap);
        lock->setToolTip(QStringLiteral("Built-in state"));
        h->addWidget(lock);
    }
    return card;
}

// Takes Qt's numbering, where the target is the row before which the moved one is placed, counted
// with that row still in its old position. In A B C D, dragging A below B reports 0 and 2: with A
// taken out the target becomes 1, giving B A C D. Dragging D above B reports 3 and 1, needs no
// correction and gives A D B C.
void HobbyStagesScreen::reorder(int oldIndex, int newIndex) {
    std::vector<HobbyStage> stages = kHobbyStages();
    // The call was queued, so the stages may have changed since the drop; an index that no longer
    // fits is ignored.
    if (oldIndex < 0 || oldIndex >= static_cast<int>(stages.size())) return;
    HobbyStage moved = stages[static_cast<std::size_t>(oldIndex)];
    stages.erase(stages.begin() + oldIndex);
    // The new index counts the moved row's old place.
    if (oldIndex < newIndex) --newIndex;
    // Runs after the removal, so the size is one smaller and the upper bound means the end of the
    // list.
    newIndex = std::clamp(newIndex, 0, static_cast<int>(stages.size()));
    stages.insert(stages.begin() + newIndex, std::move(moved));
    // Without a service nothing can be saved, and the rebuild puts the dragged row back in its
    // stored place.
    if (auto* s = service()) s->saveStageConfig(stages);
    else rebuild();
}

// Serves both cases: without a stage it adds one, with a stage it edits that one. The list to save
// is built from the stages as they were when the dialog opened.
HobbyStageDialog* HobbyStagesScreen::showStageDialog(const std::optional<HobbyStage>& existing) {
    const std::vector<HobbyStage> shown = kHobbyStages();
    auto* dialog = new HobbyStageDialog(existing, window());
    // The dialog is a child of the window and not of this screen, so the screen may be gone first;
    // the guarded pointer then reads null.
    QPointer<HobbyStagesScreen> self(this);
    connect(dialog, &QDialog::accepted, this, [self, dialog, existing, shown] {
        const std::string name = dialog->nameField()->text().trimmed().toStdString();
        if (!self || name.empty()) return;
        std::vector<HobbyStage> stages = shown;
        // A new stage goes to the end, as the latest step of the pipeline, and its id is made with
        // the ids in use at hand. An edit replaces name and colour in place but keeps id and
        // position, because models are looked up by stage id.
        if (!existing) {
            std::vector<std::string> ids;
            for (const auto& s : stages) ids.push_back(s.id);
            stages.push_back({newHobbyCustomStageId(ids), name, dialog->selectedColour(), true});
        } else {
            auto it = std::find_if(stages.begin(), stages.end(), [&](const HobbyStage& s) { return s.id == existing->id; });
            if (it == stages.end()) return;
            *it = {existing->id, name, dialog->selectedColour(), true};
        }
        if (auto* s = self->service()) s->saveStageConfig(stages);
    });
    // Returns at once without waiting for an answer; the outcome arrives through the accepted
    // handler above, and cancelling changes nothing.
    dialog->open();
    return dialog;
}

// Asks before removing a stage, and names the stage that will take over its models if it has some.
void HobbyStagesScreen::confirmDelete(const HobbyStage& stage) {
    const std::vector<HobbyStage> shown = kHobbyStages();
    const auto it = std::find_if(shown.begin(), shown.end(), [&](const HobbyStage& s) { return s.id == stage.id; });
    if (it == shown.end()) return;
    const std::size_t index = static_cast<std::size_t>(it - shown.begin());
    // The last remaining stage can't be removed, as there would be no neighbour to take its
    // models.
    if (shown.size() < 2) return;
    // Models fall back to the stage before; the first stage has none, so the next one takes them.
    // In A B C, removing B sends them to A, and removing A sends them to B.
    const HobbyStage receiver = index == 0 ? shown[1] : shown[index - 1];
    HobbyCollectionService* svc = service();
    const std::int64_t n = svc ? svc->modelsInStage(stage.id) : 0;
    QString text;
    if (n == 0) {
        text = QStringLiteral("Remove \"%1\" from your painting pipeline?").arg(toQString(stage.label));
    } else {
        // For one model this reads "1 model is tracked as ... It will be moved to ...", for three
        // "3 models are tracked as ... They will be moved to ...". The number goes in first and
        // the four texts in a single call, so a percent sign in a stage name isn't taken for a
        // placeholder.
        text = QStringLiteral("%1 model%2 tracked as \"%3\". %4 will be moved to \"%5\".")
                   .arg(n)
                   .arg(n == 1 ? QStringLiteral(" is") : QStringLiteral("s are"), toQString(stage.label),
                        n == 1 ? QStringLiteral("It") : QStringLiteral("They"), toQString(receiver.label));
    }
    MessageDialog* dialog = MessageDialog::open(QStringLiteral("Remove state"), text, {QStringLiteral("Cancel"), QStringLiteral("Remove")});
    if (!dialog) return;
    hobbyui::colourAnswers(dialog, QStringLiteral("Cancel"), QStringLiteral("Remove"), AppColors::errorText());
    QPointer<HobbyStagesScreen> self(this);
    // Runs once the dialog is answered, possibly after the screen has gone, so it works on copies
    // and a guarded pointer. An answer other than "Remove" leaves everything as it was.
    dialog->result().onFinished([result = dialog->result(), self, stage, receiver, shown, n] {
        if (result.result() != QStringLiteral("Remove") || !self) return;
        HobbyCollectionService* s = self->service();
        if (!s) return;
        // The models move while both stages are still in the pipeline. Saving the shorter list
        // first would leave them under a stage that is no longer there.
        if (n > 0) s->migrateStage(stage.id, receiver.id);
        std::vector<HobbyStage> stages;
        for (const auto& st : shown)
            if (st.id != stage.id) stages.push_back(st);
        s->saveStageConfig(stages);
        // Without moved models the removal gets no message, since the vanished row already shows
        // it.
        if (n > 0)
            AppSnackbar::show(QStringLiteral("State removed"),
                              QStringLiteral("Moved %1 to \"%2\".").arg(toQString(hobbyModelsText(n)), toQString(receiver.label)));
    });
}

// Has to run before the route is opened. Each opening gets a new screen without a parent, so
// whoever calls the factory has to take ownership.
void registerHobbyStagesScreen() {
    RouteTables::setScreen(QStringLiteral("/hobby-stages"), [](const QString&, const QVariant&) -> QWidget* { return new HobbyStagesScreen; });
}

}  // namespace tallyhorn
