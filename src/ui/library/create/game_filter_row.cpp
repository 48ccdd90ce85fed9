/*
 * Builds a row of pill buttons once, in the constructor, and afterwards only reports taps through
 * the callback. Labels, keys and buttons share one index, with the all-games pill at 0 and the
 * given profiles following in their order. The selected key never changes after construction, so
 * showing another selection takes a new row.
 */
#include "ui/library/create/game_filter_row.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

namespace tallyhorn {

// An exact key match; every other profile shows its own display name.
QString GameFilterRow::labelFor(const GameProfile& profile) {
    if (profile.gameKey == "wh40k") return QStringLiteral("Warhammer 40,000");
    return QString::fromUtf8(profile.displayName.data(), static_cast<qsizetype>(profile.displayName.size()));
}

GameFilterRow::GameFilterRow(std::vector<GameProfile> games, std::string selectedGameKey,
                             std::function<void(const std::string&)> onSelected, QWidget* parent)
    : QScrollArea(parent), selected_(std::move(selectedGameKey)), onSelected_(std::move(onSelected)) {
    setObjectName(QStringLiteral("gameFilterRow"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // An empty selected key matches this first pill. A non-empty key found in no profile leaves
    // every pill unselected.
    std::vector<std::pair<QString, std::string>> pills{{QStringLiteral("All games"), std::string()}};
    for (const GameProfile& game : games) pills.emplace_back(labelFor(game), std::string(game.gameKey));
    for (std::size_t i = 0; i < pills.size(); ++i) {
        const bool selected = pills[i].second == selected_;
        auto* pill = new QPushButton(pills[i].first, content);
        pill->setObjectName(QStringLiteral("gameFilterPill"));
        pill->setCheckable(true);
        pill->setChecked(selected);
        pill->setAccessibleName(pills[i].first);
        pill->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        pill->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px; padding: 4px 12px; font-weight: %4; }")
                                .arg(AppTheme::css(selected ? AppColors::chipBackground() : AppColors::cardBackground()),
                                     AppTheme::css(selected ? AppColors::darkText() : AppColors::primaryText()),
                                     AppTheme::css(AppColors::cardBorder()), selected ? QStringLiteral("600") : QStringLiteral("400")));
        TextStyle::apply(pill, 13, selected ? QFont::DemiBold : QFont::Normal);
        keys_.push_back(pills[i].second);
        pills_.push_back(pill);
        // A click on a checkable button has already flipped its state when this runs, so the check
        // is first put back to match the fixed selection: clicking pill 2 while pill 0 is selected
        // leaves pill 2 unchecked and reports its key.
        connect(pill, &QPushButton::clicked, this, [this, i] {
            pills_[i]->setChecked(keys_[i] == selected_);
            tap(static_cast<int>(i));
        });
        row->addWidget(pill);
    }
    row->addStretch(1);
    setWidget(content);
    setFixedHeight(content->sizeHint().height() + 8);
}

QStringList GameFilterRow::labels() const {
    QStringList out;
    for (const QPushButton* pill : pills_) out << pill->text();
    return out;
}

// Indexes outside the row and the selected pill are ignored, so the callback hears only of a
// different key; with "" selected, tap(0) does nothing.
void GameFilterRow::tap(int index) {
    if (index < 0 || index >= static_cast<int>(keys_.size())) return;
    if (keys_[static_cast<std::size_t>(index)] == selected_) return;
    if (onSelected_) onSelected_(keys_[static_cast<std::size_t>(index)]);
}

}  // namespace tallyhorn
