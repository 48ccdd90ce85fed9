/*
 * Builds the row of attacker chips and the sheet from which a further unit is picked. The bar
 * reads the attackers once, in its constructor, and has no way to update itself: a click only
 * calls onRemove or onAdd, so a changed group needs a new bar. The picker is a coroutine that
 * fills a sheet with one row per candidate, waits for the sheet's result and turns the row number
 * back into a candidate, or into none.
 */
#include "ui/dice/mathhammer_attacker_bar.h"

#include "app/util/qt_text.h"
#include "ui/dice/mathhammer_style.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/flow_layout.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace tallyhorn {
namespace {

}  // namespace

MathhammerAttackerBar::MathhammerAttackerBar(const MathhammerAttackers& attackers, std::function<void()> onAdd,
                                             std::function<void(const MathhammerAttacker&)> onRemove, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mathhammer.attackers"));
    // A lone attacker gets no chip, so the last unit cannot be removed from here.
    const bool several = attackers.units().size() > 1;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Leaves before hasContent_ is set: with one attacker and no onAdd the bar stays hidden and
    // hasContent() stays false.
    if (!several && !onAdd) {
        hide();
        return;
    }
    hasContent_ = true;
    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    if (several)
        for (const MathhammerAttacker& a : attackers.units()) {
            auto* chip = new QWidget(chips);
            chip->setObjectName(QStringLiteral("mathhammer.attacker"));
            chip->setAttribute(Qt::WA_StyledBackground);
            // The object name contains a dot, which a stylesheet selector would read as the start
            // of a class name; the escaped backslash keeps it part of the name.
            AppTheme::styleWith(chip, [] { return QStringLiteral("#mathhammer\\.attacker { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                    .arg(AppTheme::css(AppColors::chipBackground()), AppTheme::css(AppColors::cardBorder())); });
            auto* h = new QHBoxLayout(chip);
            h->setContentsMargins(10, 2, 4, 2);
            auto* name = new QLabel(toQString(a.name()), chip);
            name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(mathhammer_style::chipText())));
            TextStyle::apply(name, 12);
            h->addWidget(name);
            auto* remove = new QToolButton(chip);
            remove->setObjectName(QStringLiteral("mathhammer.removeAttacker"));
            remove->setText(QStringLiteral("✕"));
            remove->setToolTip(QStringLiteral("Remove unit"));
            remove->setAccessibleName(QStringLiteral("Remove unit ") + toQString(a.name()));
            remove->setAutoRaise(true);
            remove->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(AppTheme::css(mathhammer_style::chipText())));
            // The click comes long after the constructor has returned, so the handler keeps its
            // own copy of the attacker and not the loop's reference.
            const MathhammerAttacker copy = a;
            connect(remove, &QToolButton::clicked, this, [onRemove, copy] { if (onRemove) onRemove(copy); });
            h->addWidget(remove);
            flow->addWidget(chip);
        }
    if (onAdd) {
        auto* add = new QPushButton(QStringLiteral("+ Add unit"), chips);
        add->setObjectName(QStringLiteral("mathhammer.addUnit"));
        mathhammer_style::pill(add, AppColors::chipBackground(), AppColors::cardBorder(), AppColors::primaryText(), false);
        TextStyle::apply(add, 12);
        connect(add, &QPushButton::clicked, this, [onAdd] { onAdd(); });
        flow->addWidget(add);
    }
    // Several attackers line up on the left; "Add unit" alone stands on the right.
    if (!several) row->addStretch(1);
    // With several attackers the chips take the whole width, so that they can wrap; otherwise the
    // stretch before them takes it and pushes the button to the right.
    row->addWidget(chips, several ? 1 : 0);
}

Future<std::optional<MathhammerAttacker>> showMathhammerUnitPicker(QWidget* host, std::vector<MathhammerAttacker> candidates) {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("mathhammer.unitPicker"));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(QStringLiteral("Add a unit to the calculation"), content);
    TextStyle::apply(title, 16, QFont::Bold);
    v->addWidget(title);
    // The list lives in the coroutine's frame across the wait below and is not changed there, so a
    // row number still names the same candidate when the sheet closes.
    auto shared = std::make_shared<std::vector<MathhammerAttacker>>(std::move(candidates));
    std::vector<QPushButton*> rows;
    if (shared->empty()) {
        auto* none = new QLabel(QStringLiteral("No other units with weapons in this list."), content);
        none->setObjectName(QStringLiteral("mathhammer.noCandidates"));
        AppTheme::styleWith(none, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
        v->addWidget(none);
    } else {
        auto* scroll = new QScrollArea(content);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        auto* lv = new QVBoxLayout(list);
        lv->setContentsMargins(0, 0, 0, 0);
        lv->setSpacing(2);
        for (std::size_t i = 0; i < shared->size(); ++i) {
            const MathhammerAttacker& a = (*shared)[i];
            auto* row = new QPushButton(list);
            row->setObjectName(QStringLiteral("mathhammer.candidate"));
            // The row carries its place in the list; the handler connected further down sends this
            // number back as the sheet's result.
            row->setProperty("index", static_cast<int>(i));
            // The button has no text of its own, only labels laid over it, so the name must be
            // given to screen readers here.
            row->setAccessibleName(toQString(a.name()));
            row->setFlat(true);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(8, 6, 8, 6);
            auto* name = new QLabel(toQString(a.name()), row);
            name->setObjectName(QStringLiteral("mathhammer.candidateName"));
            auto* points = new QLabel(QString::number(a.points()) + QStringLiteral(" pts"), row);
            points->setObjectName(QStringLiteral("mathhammer.candidatePoints"));
            AppTheme::styleWith(points, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
            // The labels cover the button; without this a click on the name or the points might
            // not reach it.
            for (QLabel* l : {name, points}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
            h->addWidget(name, 1);
            h->addWidget(points);
            row->setMinimumHeight(36);
            lv->addWidget(row);
            rows.push_back(row);
        }
        lv->addStretch(1);
        scroll->setWidget(list);
        // At most 70 % of the window's height.
        QWidget* root = host ? host->window() : nullptr;
        // In a window 1000 pixels high the list may take 1000 * 7 / 10 - 80 = 620; in one of 200
        // the sum gives 60 and the floor of 80 applies.
        if (root) scroll->setMaximumHeight(std::max(80, root->height() * 7 / 10 - 80));
        v->addWidget(scroll);
    }
    BottomSheet* sheet = BottomSheet::open(content, host ? host->window() : nullptr);
    // Connected only now because the handler needs the sheet, which is also the context object:
    // the connection ends with it.
    for (QPushButton* row : rows) {
        const int i = row->property("index").toInt();
        QObject::connect(row, &QPushButton::clicked, sheet, [sheet, i] { sheet->dismiss(i); });
    }
    if (!rows.empty()) rows.front()->setFocus();
    const QVariant picked = co_await sheet->result();
    // A sheet closed without a choice gives no integer, and that counts as "none" and not as row
    // 0.
    if (!picked.isValid() || picked.typeId() != QMetaType::Int) co_return std::nullopt;
    const int i = picked.toInt();
    // The number is checked against the list before it is used as an index, so a result outside it
    // also ends as "none".
    if (i < 0 || i >= static_cast<int>(shared->size())) co_return std::nullopt;
    co_return (*shared)[static_cast<std::size_t>(i)];
}

}  // namespace tallyhorn
