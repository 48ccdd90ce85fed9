/*
 * Lays out the figures of each weapon as a table or as stacked cards, built wholly in the
 * constructors, so new figures need a new widget. Both take their texts from breakdownCellTexts()
 * and match them to kHeaders by position, so the two orders have to agree. Row and card tints are
 * worked out once, while building.
 */
#include "ui/dice/mathhammer_weapon_breakdown.h"

#include "app/util/qt_text.h"
#include "core/dice/mathhammer_display.h"
#include "ui/dice/mathhammer_style.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

const char* const kHeaders[] = {"Weapon", "Count", "Attacks", "Hits", "Wounds", "Failed Saves", "Damage", "Models Killed"};
// Relative widths of the eight columns, in tenths.
const int kWidths[] = {20, 8, 10, 10, 10, 12, 12, 10};

QLabel* noWeapons(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("No weapons available for calculation"), parent);
    label->setObjectName(QStringLiteral("mathhammer.noWeapons"));
    label->setAlignment(Qt::AlignCenter);
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    return label;
}

// The widget needs its object name before this call, since the selector is made from it. The id
// keeps the background off the child labels, which take only the text colour. Rows sharing one
// name don't disturb each other, as a sheet reaches only its own widget and the children.
void tint(QWidget* w, const QColor& colour) {
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 4px; } QLabel { color: %3; }")
                         .arg(w->objectName().replace(QLatin1Char('.'), QStringLiteral("\\.")), AppTheme::css(colour),
                              AppTheme::css(AppColors::primaryText())));
}

}  // namespace

MathhammerBreakdownTable::MathhammerBreakdownTable(const std::vector<WeaponBreakdown>& breakdowns, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mathhammer.breakdownTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 8);
    layout->setSpacing(0);
    // Without weapons the message stands alone, with no header row above it.
    if (breakdowns.empty()) {
        layout->addWidget(noWeapons(this));
        return;
    }
    auto addRow = [&](const QStringList& texts, bool header, int index) {
        auto* row = new QWidget(this);
        row->setObjectName(header ? QStringLiteral("mathhammer.breakdownHeader") : QStringLiteral("mathhammer.breakdownRow"));
        // Weapons count from 0, so the second, fourth and so on are tinted. The rest and the
        // header keep the background they lie on.
        if (!header && index % 2 == 1) tint(row, mathhammer_style::oddTint(AppColors::cardBackground()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 3, 4, 3);
        for (int c = 0; c < texts.size(); ++c) {
            auto* cell = new QLabel(texts[c], row);
            cell->setObjectName(QStringLiteral("mathhammer.breakdownCell"));
            cell->setAlignment(Qt::AlignCenter);
            if (header) TextStyle::apply(cell, 12, QFont::Bold);
            // Each row is a layout of its own, not part of a grid. The columns line up because
            // header and rows share these factors and the same margins.
            h->addWidget(cell, kWidths[c]);
        }
        layout->addWidget(row);
    };
    QStringList headers;
    for (const char* h : kHeaders) headers << QString::fromUtf8(h);
    addRow(headers, true, 0);
    int i = 0;
    for (const WeaponBreakdown& b : breakdowns) {
        QStringList cells;
        for (const std::string& t : breakdownCellTexts(b, false)) cells << toQString(t);
        addRow(cells, false, i++);
    }
}

MathhammerBreakdownList::MathhammerBreakdownList(const std::vector<WeaponBreakdown>& breakdowns, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mathhammer.breakdownList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(6);
    if (breakdowns.empty()) {
        layout->addWidget(noWeapons(this));
        return;
    }
    int i = 0;
    for (const WeaponBreakdown& b : breakdowns) {
        const auto texts = breakdownCellTexts(b, true);
        auto* card = new QWidget(this);
        card->setObjectName(QStringLiteral("mathhammer.breakdownCard"));
        const QColor base = AppColors::secondaryBackground();
        // Unlike the table's rows, each card gets a background, plain or tinted in turn, starting
        // with plain. The counter advances whichever is picked.
        tint(card, i++ % 2 == 1 ? mathhammer_style::oddTint(base) : base);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(8, 6, 8, 6);
        // Entry 0 is the weapon and becomes the card's title; the loop below reads entries 1 to 7,
        // so eight are required.
        auto* name = new QLabel(toQString(texts[0]), card);
        name->setObjectName(QStringLiteral("mathhammer.breakdownWeapon"));
        TextStyle::apply(name, 13, QFont::Bold);
        v->addWidget(name);
        auto* grid = new QGridLayout();
        for (int c = 1; c < 8; ++c) {
            // Shifted by one because the title has no grid row: "Attacks", at index 2, lands in
            // grid row 1.
            grid->addWidget(new QLabel(QString::fromUtf8(kHeaders[c]) + QStringLiteral(":"), card), c - 1, 0);
            auto* value = new QLabel(toQString(texts[static_cast<std::size_t>(c)]), card);
            value->setObjectName(QStringLiteral("mathhammer.breakdownValue"));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            TextStyle::apply(value, 13, QFont::Bold);
            grid->addWidget(value, c - 1, 1);
        }
        v->addLayout(grid);
        layout->addWidget(card);
    }
}

}  // namespace tallyhorn
