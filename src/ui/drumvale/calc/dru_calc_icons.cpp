#include "ui/drumvale/calc/dru_calc_icons.h"

#include "app/drumvale/art/dru_art_service.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_icons.h"

#include <QtWidgets/QLabel>

#include <cmath>

namespace tallyhorn {
namespace {

QColor iconInk() { return QColor::fromRgba(DruPalette::iconCyan); }

int px(double size) { return static_cast<int>(std::lround(size)); }

// An empty square that asks its layout for its whole size.
class EmptySquare : public QWidget {
public:
    explicit EmptySquare(int size) { setFixedSize(size, size); }
    // A plain QWidget without a layout has an invalid size hint, so code that asks for the hint
    // would learn nothing from a bare square.
    QSize sizeHint() const override { return size(); }
};

QWidget* emptySquare(double size) { return new EmptySquare(px(size)); }

// A built-in icon drawn at `iconSize` in the middle of a `size` square.
QLabel* builtIn(const QString& name, double size, double iconSize, const QString& objectName) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setFixedSize(px(size), px(size));
    label->setAlignment(Qt::AlignCenter);
    // The label has no parent yet, so the pixel ratio is the one it has at creation; nothing here
    // redraws the picture later.
    label->setPixmap(AppIcons::pixmap(name, iconInk(), px(iconSize), label->devicePixelRatioF()));
    label->setProperty("iconName", name);
    return label;
}

DruArtImage::Options square(std::optional<std::string> gameSystemId, double size) {
    DruArtImage::Options o;
    o.gameSystemId = std::move(gameSystemId);
    o.width = o.height = size;
    o.fit = DruArtImage::Fit::contain;
    o.alignment = Qt::AlignCenter;
    return o;
}

}  // namespace

DruCalcIcons::DruCalcIcons(std::string gameSystemId, std::shared_ptr<const DruArtIndex> art, std::optional<std::string> factionKey)
    : gameSystemId_(std::move(gameSystemId)), art_(std::move(art)), factionKey_(std::move(factionKey)) {}

DruCalcIcons DruCalcIcons::peek(const std::string& gameSystemId) {
    // The game is checked before the service is asked for; a null service ends as a null index,
    // which the constructor takes as no art.
    DruArtService* service = druStyled(gameSystemId) ? DruArtService::registered() : nullptr;
    return DruCalcIcons(gameSystemId, service ? service->peek(gameSystemId) : nullptr);
}

std::optional<std::string> DruCalcIcons::imageSystem() const {
    // Without an index the images settle on their fallback at once.
    return art_ ? std::optional<std::string>(gameSystemId_) : std::nullopt;
}

// The null check must come first because art_ is dereferenced after it. True does not promise an
// icon for each stat: stat() can still return null.
bool DruCalcIcons::hasStats() const { return art_ && !art_->art().statIcons().empty(); }

DruCalcFacts::IconLookup DruCalcIcons::stats() const {
    if (!hasStats()) return {};
    // The lookup keeps its own copy, which shares ownership of the index, so it stays valid after
    // this object is gone.
    const DruCalcIcons icons = *this;
    return [icons](const QString& label, QWidget* parent) -> QWidget* {
        QWidget* icon = icons.stat(label);
        if (icon && parent) icon->setParent(parent);
        return icon;
    };
}

QWidget* DruCalcIcons::stat(const QString& statName, double size) const {
    if (!art_ || !art_->art().statIcon(statName.toStdString())) return nullptr;
    auto* icon = new DruStatIcon(gameSystemId_, statName, size, iconInk());
    icon->setObjectName(QStringLiteral("dru-calc-stat-icon"));
    icon->setProperty("stat", DruStatIcon::nameOf(statName));
    return icon;
}

QWidget* DruCalcIcons::attack(bool melee, double size) const {
    DruArtImage::Options o = square(imageSystem(), size);
    o.resolver = [melee](const DruArtIndex& index) { return index.art().attackIcon(melee); };
    // Placeholder and fallback are as large as the picture's square, so the layout does not shift
    // whichever is shown.
    o.placeholder = emptySquare(size);
    o.fallback = builtIn(melee ? QStringLiteral("karate") : QStringLiteral("crosshairs-gps"), size, size * 0.8,
                         QStringLiteral("dru-calc-attack-fallback"));
    auto* image = new DruArtImage(std::move(o));
    image->setObjectName(melee ? QStringLiteral("dru-calc-attack-melee") : QStringLiteral("dru-calc-attack-ranged"));
    image->setToolTip(melee ? QStringLiteral("Melee") : QStringLiteral("Ranged"));
    return image;
}

std::optional<std::string> DruCalcIcons::abilityAddress(const DruArtIndex& index, const DruAttackerAbility& ability,
                                                        const std::optional<std::string>& factionKey) {
    const DruArt& art = index.art();
    // Two names are in play: ability.ability.name is the key, ability.name is what the faction
    // lookups search for.
    const std::string& key = ability.ability.name;
    // This returns even when nothing is found, so a standard ability without a picture does not
    // reach the general fallback icon.
    if (ability.ability.standard) return art.standardAbilityIcon(key);
    std::optional<std::string> faction = factionKey;
    if (!faction) {
        // The part before the first slash is taken: "north/charge" gives "north". A key without a
        // slash leaves the faction unset and the next lookup is skipped.
        const auto slash = key.find('/');
        if (slash != std::string::npos) faction = key.substr(0, slash);
    }
    if (faction)
        if (auto link = art.abilityIcon(*faction, ability.name)) return link;
    if (auto link = art.abilityIconInAnyFaction(ability.name)) return link;
    if (auto link = index.upgradeIconByEntryId(ability.upgradeId ? std::optional<std::string_view>(*ability.upgradeId) : std::nullopt))
        return link;
    return art.abilityFallbackIcon();
}

QWidget* DruCalcIcons::ability(const DruAttackerAbility& ability) const {
    DruArtImage::Options o = square(imageSystem(), 38);
    // Ability and faction are captured by value, since the resolver can outlive both the argument
    // and this object.
    o.resolver = [ability, faction = factionKey_](const DruArtIndex& index) { return abilityAddress(index, ability, faction); };
    o.placeholder = emptySquare(38);
    o.fallback = emptySquare(38);
    auto* image = new DruArtImage(std::move(o));
    image->setObjectName(QStringLiteral("dru-calc-ability-icon"));
    return image;
}

QWidget* DruCalcIcons::abilityMode() const {
    DruArtImage::Options o = square(imageSystem(), 22);
    o.resolver = [](const DruArtIndex& index) { return index.art().abilityFallbackIcon(); };
    o.placeholder = emptySquare(22);
    o.fallback = builtIn(QStringLiteral("creation"), 22, 19.8, QStringLiteral("dru-calc-ability-mode-fallback"));
    // The tint gives the picture the ink that the built-in fallback is already drawn in.
    o.tint = iconInk();
    auto* image = new DruArtImage(std::move(o));
    image->setObjectName(QStringLiteral("dru-calc-ability-mode-icon"));
    return image;
}

}  // namespace tallyhorn
