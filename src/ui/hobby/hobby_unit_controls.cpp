/*
 * Draws a unit's two-colour hobby chip and runs the edit behind it. chip() and refreshChip() both
 * take their colours from chipColours(), so a new chip and a refreshed one agree. openStatus()
 * copies what it needs from the unit, shows the picker and hands the picked counts, together with
 * the previous ones, to the collection service. follow() reports changes of the collection or of
 * the setting, after which a caller can refresh its chips. The service is looked up anew at each
 * entry and again when the picker answers.
 */
#include "ui/hobby/hobby_unit_controls.h"

#include "app/hobby/hobby_collection_service.h"
#include "app/hobby/hobby_collection_setup.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "core/edit/list_edit.h"
#include "core/gamedata/game_profiles.h"
#include "core/hobby/hobby_allocation.h"
#include "core/roster/army_list.h"
#include "core/rules/cost_names.h"
#include "ui/hobby/hobby_status_picker.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

namespace tallyhorn {
namespace {

// Takes the place of a stage colour: on the left half while some models have no stage, on both
// halves when none has.
constexpr QRgb kUntracked = 0xFF7E8590;

HobbyCollectionService* collection() { return ServiceRegistry::shared().find<HobbyCollectionService>(); }

// Two hard halves behind a white brush, in a thin rounded frame.
class HobbyChip : public QWidget {
public:
    HobbyChip(QColor left, QColor right, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), left_(left), right_(right), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("hobbyChip"));
        // 13 is the size of the brush that paintEvent() draws; the 25 by 19 chip leaves 6 pixels
        // at its sides and 3 above and below.
        setFixedSize(13 + 12, 13 + 6);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Hobby status"));
        setProperty("leftColour", left_.name());
        setProperty("rightColour", right_.name());
    }
    void setColours(QColor left, QColor right) {
        // Equal colours return early, so refreshing an unchanged chip causes no repaint.
        if (left == left_ && right == right_) return;
        left_ = left;
        right_ = right;
        setProperty("leftColour", left_.name());
        setProperty("rightColour", right_.name());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel pen on whole pixels; without it the antialiased
        // frame would blur over two.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath frame;
        frame.addRoundedRect(box, 4, 4);
        p.save();
        // The clip rounds off the corners of both fills. It is lifted again before the frame is
        // drawn, or the outer half of the stroke would be cut away.
        p.setClipPath(frame);
        p.fillRect(QRectF(box.left(), box.top(), box.width() / 2, box.height()), left_);
        // The box runs from 0.5 to 24.5, so the halves meet at 12.5. The extra pixel reaches past
        // the right edge, where the clip trims it.
        p.fillRect(QRectF(box.center().x(), box.top(), box.width() / 2 + 1, box.height()), right_);
        p.restore();
        QColor border = AppColors::primaryText();
        border.setAlphaF(0.25f);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(frame);
        const QPixmap brush = AppIcons::pixmap(QStringLiteral("brush"), Qt::white, 13, devicePixelRatioF());
        if (!brush.isNull()) p.drawPixmap(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0), brush);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only inside the chip, so dragging off it cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
        event->accept();
    }
    // Accepting the press makes the chip receive the release, and keeps the click from reaching
    // the row beneath.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    QColor left_, right_;
    std::function<void()> onTap_;
};

}  // namespace

bool HobbyUnitControls::chipsShown(const ArmyList& list) {
    return PreferenceStore::to().get(Prefs::showHobbyStatus) && GameProfiles::forSystemId(list.gameSystemId).hasHobbyTracking &&
           collection() != nullptr;
}

namespace {

// The chip's halves for the unit: its most advanced allotted stage on the right, its least
// advanced on the left, grey while some models are untracked.
std::pair<QColor, QColor> chipColours(const Selection& unit, const ArmyList& list, HobbyCollectionService& store) {
    const HobbyCounts totals = hobbyStageTotals(allocationFor(unit, list, store));
    std::int64_t sum = 0;
    const HobbyStage* leading = nullptr;
    const HobbyStage* trailing = nullptr;
    const auto& stages = kHobbyStages();
    // Walks from the last stage to the first. The first stage with models becomes `leading`;
    // `trailing` is overwritten at each hit and so ends on the earliest one. With a single stage
    // in use both are the same.
    for (auto s = stages.rbegin(); s != stages.rend(); ++s) {
        const std::int64_t* n = totals.find(s->id);
        if (!n || *n <= 0) continue;
        sum += *n;
        if (!leading) leading = &*s;
        trailing = &*s;
    }
    // QRgb holds alpha in its top byte, so a colour such as 0x123456 becomes the opaque
    // 0xFF123456.
    const auto colourOf = [](const HobbyStage* s) { return s ? QColor(QRgb(0xFF000000u | s->color)) : QColor(kUntracked); };
    const QColor right = colourOf(leading);
    // For a unit of 10 with 3 models at a late stage and 7 at an early one, the sum is 10 and both
    // colours show; with only 2 at the early one it is 5, and the left half turns grey.
    const QColor left = sum < hobbyTotalModelsFor(unit) ? QColor(kUntracked) : colourOf(trailing);
    return {left, right};
}

}  // namespace

QWidget* HobbyUnitControls::chip(const Selection& unit, const ArmyList& list, std::function<void()> onTap, QWidget* parent) {
    // hasChip() also covers a missing collection, so the dereference on the next line depends on
    // this check.
    if (!hasChip(unit)) return nullptr;
    const auto [left, right] = chipColours(unit, list, *collection());
    return new HobbyChip(left, right, std::move(onTap), parent);
}

bool HobbyUnitControls::hasChip(const Selection& unit) { return collection() && hobbySelectionIsTrackable(unit); }

bool HobbyUnitControls::refreshChip(QWidget* chip, const Selection& unit, const ArmyList& list) {
    HobbyCollectionService* store = collection();
    auto* shown = dynamic_cast<HobbyChip*>(chip);
    if (!store || !shown || !hobbySelectionIsTrackable(unit)) return false;
    const auto [left, right] = chipColours(unit, list, *store);
    shown->setColours(left, right);
    return true;
}

void HobbyUnitControls::openStatus(std::shared_ptr<ArmyList> list, const std::string& unitId, std::function<void()> edited) {
    const Selection* unit = list ? list_edit_lookup::topLevelUnit(*list, unitId) : nullptr;
    // Reports the missing service only when no unit was found; for a found unit the overload below
    // does so itself, so the message shows once. An unknown unit with the service present does
    // nothing.
    if (!unit && !collection())
        EditorSnackbar::error(QStringLiteral("Hobby tracking"), QStringLiteral("Hobby tracking is unavailable offline until services load."));
    if (unit) openStatus(std::move(list), *unit, std::move(edited));
}

void HobbyUnitControls::openStatus(std::shared_ptr<ArmyList> list, const Selection& found, std::function<void()> edited) {
    HobbyCollectionService* store = collection();
    if (!store) {
        EditorSnackbar::error(QStringLiteral("Hobby tracking"), QStringLiteral("Hobby tracking is unavailable offline until services load."));
        return;
    }
    if (!list) return;
    const Selection* unit = &found;
    // Everything the edit needs is taken now: the list may change while the picker is open.
    const HobbyCounts previous = allocationFor(*unit, *list, *store);
    const std::vector<HobbyModelGroup> groups = hobbyModelGroupsFor(*unit);
    const std::string hobbyId = hobbyUnitIdFor(*unit);
    const HobbyCollectionEntry* entry = store->entryFor(hobbyId);
    const std::string notes = entry ? entry->notes : std::string();
    InsertionOrderedMap<std::string> groupNames;
    for (const auto& g : groups)
        if (!g.groupId.empty()) groupNames.set(g.groupId, g.label);
    const std::int64_t pointsPerModel = hobbyPointsPerModelFor(*unit, CostNames::ofList(*list));
    const std::string faction = list->catalogue, system = list->gameSystemId, name = unit->name;

    // Saves independently of the picked counts and captures copies, so it needs neither the list
    // nor the unit by the time it runs.
    auto saveNote = [faction, system, name, hobbyId](std::string note) -> Future<void> {
        if (auto* s = collection()) s->saveUnitNote(faction, system, name, note, hobbyId);
        return Future<void>::ready();
    };
    showHobbyStatusPicker(groups, previous, notes, saveNote, QString::fromStdString(name),
                          [=](std::optional<HobbyCounts> picked) {
                              // No value means the picker was cancelled. "Clear" gives an empty
                              // map, which is a value, and so goes through as an edit.
                              if (!picked) return;
                              if (auto* s = collection())
                                  s->applyInstanceEdit(faction, system, name, *picked, previous, hobbyId, groupNames, pointsPerModel);
                              if (edited) edited();
                          });
}

void HobbyUnitControls::follow(QObject* context, const ArmyList& list, std::function<void()> changed) {
    HobbyCollectionService* store = collection();
    if (!store || !GameProfiles::forSystemId(list.gameSystemId).hasHobbyTracking) return;
    // Runs before the connections below, so changes made by the back-fill itself do not call
    // `changed`.
    backfillHobbyPointsFromList(list, *store);
    QObject::connect(&store->revision, &RxValueCellBase::changed, context, [changed] {
        if (changed) changed();
    });
    // chipsShown() depends on this setting, so switching it must reach the caller even though the
    // collection stays the same.
    QObject::connect(&PreferenceStore::to().boolRx(Prefs::showHobbyStatus), &RxValueCellBase::changed, context, [changed] {
        if (changed) changed();
    });
}

}  // namespace tallyhorn
