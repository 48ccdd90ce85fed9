/*
 * Provides the two ways of getting a target for the calculator: picking a reference unit from a
 * searchable list, and typing the figures in by hand. Each has a content widget and a coroutine
 * that shows it, in a bottom sheet or a dialog, and resolves once that has closed. The content's
 * callback writes the answer into a shared optional before it closes the container, so an optional
 * still empty afterwards means nothing was chosen. The callbacks are made before their container
 * exists, so they reach it through a shared guarded pointer that is filled in later.
 */
#include "ui/drumvale/calc/dru_calc_targets.h"

#include "app/util/future.h"
#include "core/drumvale/art/dru_art.h"
#include "ui/drumvale/calc/dru_calc_cards.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_small_widgets.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_icons.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

constexpr QRgb softInk = 0xFFA9C8D1;
constexpr QRgb focusCyan = 0xFF56D2E6;

// Absent data, data that is not an object, a missing key and a value that is not a string all give
// an empty text, which the list then leaves out. The type is checked before get, which would throw
// on a mismatch.
QString druCalcTargetsRowText(const Unit& unit, const char* key) {
    if (!unit.data || !unit.data->is_object()) return {};
    const auto it = unit.data->find(key);
    if (it == unit.data->end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// Flattens a unit to what the filter and the rows need. The id goes along so that a tap can find
// the whole Unit again.
DruPickableUnit pickable(const Unit& unit) {
    return {QString::fromStdString(unit.id), QString::fromStdString(unit.name), druCalcTargetsRowText(unit, "factionName"), druCalcTargetsRowText(unit, "category")};
}

QWidget* hairlineRule(double alpha) {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(druCss(DruColors::hairline(alpha))));
    return line;
}

// A box 20 wide, holding the icon when there is one, so that every stepper's label lines up.
QWidget* iconBox(QWidget* icon = nullptr) {
    auto* box = new QWidget;
    box->setFixedWidth(20);
    if (icon) {
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(icon, 0, Qt::AlignCenter);
    }
    return box;
}

}  // namespace

void druStyleField(QLineEdit* field, const QString& hint, const QString& icon) {
    field->setPlaceholderText(hint);
    DruType::body(QColor::fromRgba(DruPalette::ink), 15).applyTo(field);
    // The focused and the plain outline are equally thick, so the text does not shift on focus. %4
    // stands in two places: the focus outline and the selection share one cyan.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                        " padding: 6px 8px; selection-background-color: %4; }"
                                        " QLineEdit:focus { border: 1px solid %4; }")
                             .arg(druCss(QColor::fromRgba(DruPalette::panel)), druCss(QColor::fromRgba(DruPalette::ink)),
                                  druCss(DruColors::hairline(0.35)), druCss(QColor::fromRgba(focusCyan))));
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(0xFF6F8C96));
    field->setPalette(palette);
    if (!icon.isEmpty())
        field->addAction(AppIcons::icon(icon, QColor::fromRgba(softInk)), QLineEdit::LeadingPosition);
}

DruCalcDefenderSheet::DruCalcDefenderSheet(std::vector<Unit> units, std::string gameSystemId, std::shared_ptr<const DruArtIndex> art,
                                           std::function<void(const Unit&)> onPicked, QWidget* parent)
    : QWidget(parent), units_(std::move(units)), gameSystemId_(std::move(gameSystemId)), art_(std::move(art)), onPicked_(std::move(onPicked)) {
    setObjectName(QStringLiteral("dru-calc-defender-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    column->addWidget(new DruCalcLabel(QStringLiteral("Pick a target"), nullptr, true));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("dru-calc-target-search"));
    druStyleField(search_, QStringLiteral("Search units..."), QStringLiteral("magnify"));
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuildList(); });
    column->addWidget(search_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The second selector reaches list_, which sits inside the scroll area's viewport.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    // QScrollArea wants the layout in place before setWidget, which also hands it the ownership of
    // list_.
    scroll->setWidget(list_);
    column->addWidget(scroll, 1);
    // Comes last because rebuildList reads search_ and fills listLayout_. The signal connected
    // above fires only on later edits, so the first filling has to be asked for.
    rebuildList();
}

// Reads the names back from the row widgets instead of keeping a second list. The message for an
// empty result is a QLabel, not a DruRow, and so adds no name.
QStringList DruCalcDefenderSheet::shownNames() const {
    QStringList names;
    for (auto* row : list_->findChildren<DruRow*>()) names << row->name();
    return names;
}

// Discards the present rows and makes them anew from units_ and the search text; runs once from
// the constructor and then on every change of the text.
void DruCalcDefenderSheet::rebuildList() {
    // takeAt passes the layout item to the caller, who must delete it, but not the widget in it.
    // The closing stretch is an item without a widget, hence the test.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    std::vector<DruPickableUnit> all;
    for (const Unit& unit : units_) all.push_back(pickable(unit));
    const std::vector<DruPickableUnit> shown = druFilterUnits(all, search_->text());
    // An empty list has two causes with different advice: there were no units to begin with, or
    // the search matches none of them.
    if (shown.empty()) {
        auto* label = new QLabel(units_.empty() ? QStringLiteral("No units to pick from. Type a target in instead.")
                                                : QStringLiteral("No units found"));
        label->setObjectName(QStringLiteral("dru-calc-target-none"));
        DruType::body(QColor::fromRgba(softInk)).applyTo(label);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setContentsMargins(16, 24, 16, 24);
        listLayout_->addWidget(label);
        listLayout_->addStretch(1);
        return;
    }
    bool first = true;
    for (const DruPickableUnit& unit : shown) {
        // The rule goes before every row but the first, so three rows get two rules and none hangs
        // at either end.
        if (!first) {
            auto* rule = hairlineRule(0.12);
            rule->setContentsMargins(16, 0, 16, 0);
            listLayout_->addWidget(rule);
        }
        first = false;
        DruRow::Options options;
        const std::string id = unit.id.toStdString();
        // Without an art index, or without a portrait for this id, the row gets no leading
        // picture.
        if (art_ && art_->portraitByEntryId(id)) {
            auto* placeholder = new QWidget;
            placeholder->setFixedSize(40, 40);
            options.leading = new DruFramed(DruArtImage::unit(gameSystemId_, id, {}, {}, placeholder), std::nullopt, 42);
        }
        // The separator appears only between two present parts: a unit with just a category shows
        // it alone, and one with neither part leaves the subtitle unset.
        QStringList subtitle;
        if (!unit.faction.isEmpty()) subtitle << unit.faction;
        if (!unit.category.isEmpty()) subtitle << unit.category;
        if (!subtitle.isEmpty()) options.subtitle = subtitle.join(QStringLiteral(" · "));
        options.chevron = false;
        // Captures the id, since the loop's unit belongs to a local vector that is gone by the
        // time of the tap. The first unit with that id is reported, and the return directly after
        // the callback leaves the sheet's members untouched once it may have been dismissed.
        options.onTap = [this, id] {
            for (const Unit& u : units_)
                if (u.id == id) {
                    onPicked_(u);
                    return;
                }
        };
        auto* row = new DruRow(unit.name, options);
        row->setObjectName(QStringLiteral("dru-calc-target-") + unit.id);
        listLayout_->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    listLayout_->addStretch(1);
}

Future<std::optional<Unit>> showDruCalcDefenderSheet(QWidget* context, std::vector<Unit> units, std::string gameSystemId,
                                                     std::shared_ptr<const DruArtIndex> art) {
    QWidget* host = context ? context->window() : nullptr;
    // Shared by this coroutine and the tap callback kept in the content widget, so neither depends
    // on how long the other lives.
    auto picked = std::make_shared<std::optional<Unit>>();
    auto sheetGuard = std::make_shared<QPointer<BottomSheet>>();
    auto* content = new DruCalcDefenderSheet(std::move(units), std::move(gameSystemId), std::move(art), [picked, sheetGuard](const Unit& unit) {
        *picked = unit;
        // The unit is stored first, because closing the sheet lets the coroutine go on and read
        // it. The guard is null before the sheet is opened and after it is destroyed.
        if (*sheetGuard) (*sheetGuard)->dismiss();
    });
    // The content is a QWidget subclass without a paintEvent of its own, so its style sheet
    // background and border are painted only with this attribute.
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#dru-calc-defender-sheet { background: %1; border: 1px solid %2; border-top-left-radius: 16px;"
                                          " border-top-right-radius: 16px; }")
                               .arg(druCss(QColor::fromRgba(DruPalette::ground)), druCss(DruColors::hairline())));
    // In a window 1000 high the content is at least 700 high, however few rows the search leaves.
    if (host) content->setMinimumHeight(static_cast<int>(host->height() * 0.7));
    BottomSheet* sheet = BottomSheet::open(content, host);
    *sheetGuard = sheet;
    // Awaited only as the sign that the sheet has closed; the value it carries is not read, as the
    // answer is in picked.
    const Future<QVariant> closed = sheet->result();
    co_await closed;
    co_return *picked;
}

// edit_ is made from the member editing_, not from the argument, which has been moved from by
// then. This relies on the class declaring editing_ ahead of edit_, as members are initialised in
// that order.
DruCalcTargetEditor::DruCalcTargetEditor(std::optional<DruCalcTarget> editing, std::string gameSystemId, QWidget* parent)
    : QWidget(parent), editing_(std::move(editing)), gameSystemId_(std::move(gameSystemId)), edit_(DruTargetEdit::from(editing_)) {
    setObjectName(QStringLiteral("dru-calc-target-editor"));
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    name_ = new QLineEdit(edit_.name, this);
    name_->setObjectName(QStringLiteral("dru-calc-target-name"));
    druStyleField(name_, QStringLiteral("Name"));
    // Each field writes into edit_ as it changes, so saved() has no need to read the widgets.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { edit_.name = text; });
    column->addWidget(name_);
    steppers_ = new QWidget(this);
    column->addWidget(steppers_);
    buildSteppers();
    column->addWidget(hairlineRule(0.14));
    // The check rows keep their own state, so unlike the steppers they are made once and not
    // rebuilt on a change.
    auto* swarm = new DruCalcCheckRow(QStringLiteral("Swarm (each attack that gets through deals 1)"), edit_.swarm,
                                      [this](bool on) { edit_.swarm = on; });
    swarm->setObjectName(QStringLiteral("dru-calc-target-swarm"));
    auto* flying = new DruCalcCheckRow(QStringLiteral("Flying"), edit_.flying, [this](bool on) { edit_.flying = on; });
    flying->setObjectName(QStringLiteral("dru-calc-target-flying"));
    auto* offensive = new DruCalcCheckRow(QStringLiteral("Its melee weapon is Offensive (+1 to Hit it in melee)"), edit_.offensive,
                                          [this](bool on) { edit_.offensive = on; });
    offensive->setObjectName(QStringLiteral("dru-calc-target-offensive"));
    for (QWidget* row : {static_cast<QWidget*>(swarm), static_cast<QWidget*>(flying), static_cast<QWidget*>(offensive)}) column->addWidget(row);
}

// The steppers show the values they are made with, so every step makes them anew.
void DruCalcTargetEditor::buildSteppers() {
    auto* next = new QWidget(this);
    auto* steps = new QVBoxLayout(next);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(8);
    // The pointer to member lets one loop read and write all five stats.
    struct Stat {
        const char* label;
        int DruStatLine::*field;
        int min;
    };
    // Health stops at 1, the other stats at 0.
    const Stat stats[] = {{"Martial", &DruStatLine::martial, 0},  {"Dodge", &DruStatLine::dodge, 0}, {"Durability", &DruStatLine::durability, 0},
                          {"Armor", &DruStatLine::armor, 0},      {"Health", &DruStatLine::health, 1}};
    // Fetched on the first build and kept, since every step runs this method again.
    if (!icons_) icons_ = DruCalcIcons::peek(gameSystemId_);
    for (const Stat& stat : stats) {
        DruCalcStepper::Options options;
        options.from(stat.min).led(iconBox(icons_->stat(QString::fromLatin1(stat.label))));
        // Copied out because the callback outlives the local array; the pointer to member itself
        // stays valid.
        auto field = stat.field;
        auto* stepper = new DruCalcStepper(QString::fromLatin1(stat.label), edit_.stats.*field, options,
                                           [this, field](int value) { edit_.stats.*field = value;
                                               buildSteppers(); });
        stepper->setObjectName(QStringLiteral("dru-calc-target-") + QString::fromLatin1(stat.label).toLower());
        steps->addWidget(stepper);
    }
    // Points are held in edit_ directly and not in its stat line, so they are handled outside the
    // loop.
    DruCalcStepper::Options points;
    points.from(0).led(iconBox());
    auto* pointsStepper = new DruCalcStepper(QStringLiteral("Points"), edit_.points, points, [this](int value) { edit_.points = value;
        buildSteppers(); });
    pointsStepper->setObjectName(QStringLiteral("dru-calc-target-points"));
    steps->addWidget(pointsStepper);
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) {
        column->replaceWidget(steppers_, next);
        // The call may come from a button inside the old steppers whose click is still being
        // handled. Hiding takes them out of sight now, and deleteLater waits until that handler
        // has returned; a direct delete would destroy the button under its own signal.
        steppers_->hide();
        steppers_->deleteLater();
    }
    steppers_ = next;
}

// Hands over the original target beside the edited fields. The clock gives milliseconds, scaled
// here to microseconds: 5 becomes 5000.
DruCalcTarget DruCalcTargetEditor::saved() const {
    return druSavedTarget(editing_, edit_, QDateTime::currentMSecsSinceEpoch() * 1000);
}

Future<std::optional<DruCalcTarget>> showDruCalcTargetEditor(QWidget* context, std::optional<DruCalcTarget> editing,
                                                            std::string gameSystemId) {
    // Copied rather than moved, because the dialog's title below still depends on whether a target
    // is being edited.
    auto* editor = new DruCalcTargetEditor(editing, std::move(gameSystemId));
    auto result = std::make_shared<std::optional<DruCalcTarget>>();
    auto dialogGuard = std::make_shared<QPointer<DruDialog>>();
    auto* cancel = new DruButton(false, QStringLiteral("Cancel"), [dialogGuard] {
        if (*dialogGuard) (*dialogGuard)->reject();
    });
    cancel->setObjectName(QStringLiteral("dru-calc-target-cancel"));
    // The editor is read before accept, while it surely exists. Afterwards the dialog is deleted
    // on close, so the coroutine goes by the stored result and does not touch the editor. Cancel
    // stores nothing and thereby leaves the result empty.
    auto* save = new DruButton(true, QStringLiteral("Save"), [dialogGuard, editor, result] {
        *result = editor->saved();
        if (*dialogGuard) (*dialogGuard)->accept();
    });
    save->setObjectName(QStringLiteral("dru-calc-target-save"));
    auto* dialog = new DruDialog(editing ? QStringLiteral("Edit target") : QStringLiteral("Add a target"), editor, {cancel, save},
                                 context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("dru-calc-target-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    *dialogGuard = dialog;
    Promise<bool> done;
    // finished is emitted for accept and reject alike, so either way of closing resumes the
    // coroutine; the true it carries says nothing about the choice.
    QObject::connect(dialog, &QDialog::finished, dialog, [done]() mutable { done.setValue(true); });
    // open returns at once, without the nested event loop of exec; the waiting is done by
    // co_await.
    dialog->open();
    const Future<bool> closed = done.future();
    co_await closed;
    co_return *result;
}

}  // namespace tallyhorn
