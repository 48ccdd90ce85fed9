/*
 * Builds a datasheet body by sorting the characteristics of each profile into short values, facts,
 * texts and keywords and then drawing the profile in the layout that suits them. The constructor
 * hands a builder to DruStatIcons, which calls it with or without an icon lookup. buildBody then
 * orders the profiles, asks formOf for a form, records it and calls the layout method for it. The
 * static helpers return pointers into the profile they are given, so that profile has to outlive
 * their use. Tap handlers stay behind after the build and therefore hold copies of their text and
 * reach the callbacks through options_.
 */
#include "ui/drumvale/kit/dru_profiles.h"

#include "app/drumvale/art/dru_art_service.h"
#include "core/drumvale/profiles/dru_profile_order.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/kit/dru_tap_area.h"
#include "ui/drumvale/kit/dru_term_tip.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/reference/markup_text.h"
#include "ui/theme/app_icons.h"
#include "ui/widgets/flow_layout.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyhorn {

namespace {

// Trimming also removes line breaks at both ends, so a check for '\n' has to look at the raw
// value, as isShort and factsOf do: "Melee\n" trims to five characters but still counts as
// multi-line.
QString trimmedValue(const Characteristic& c) { return QString::fromStdString(c.value).trimmed(); }

QVBoxLayout* column(QWidget* owner, QMargins margins = {}, int spacing = 0) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* nameLine(const QString& text, double size) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("druProfileName"));
    label->setWordWrap(true);
    DruType::name(size).applyTo(label);
    return label;
}

}  // namespace

// An empty value and a lone "-" are treated alike, after trimming.
bool DruProfiles::isBlank(const Characteristic& c) {
    const QString v = trimmedValue(c);
    return v.isEmpty() || v == QLatin1String("-");
}

// Up to 14 characters on one line. A blank value passes this test too, so it keeps its place in a
// row of cells and is drawn as "-"; factsOf has the same length limit but leaves blanks out.
bool DruProfiles::isShort(const Characteristic& c) {
    if (isKeywordsLine(c)) return false;
    return trimmedValue(c).size() < 15 && c.value.find('\n') == std::string::npos;
}

// The asterisk marks a modified value, so "4" becomes "4*". A blank value returns before that and
// stays a plain "-" even when it is modified.
QString DruProfiles::shownValue(const Characteristic& c) {
    if (isBlank(c)) return QStringLiteral("-");
    return trimmedValue(c) + (c.isModified ? QStringLiteral("*") : QString());
}

bool DruProfiles::isWeapon(const Profile& p) { return QString::fromStdString(p.typeName).toLower().contains(QLatin1String("weapon")); }

bool DruProfiles::isWargear(const Profile& p) { return QString::fromStdString(p.typeName).toLower() == QLatin1String("wargear"); }

// The pointers refer to p.characteristics and keep its order; they dangle once p is destroyed or
// its list changes.
std::vector<const Characteristic*> DruProfiles::shortOf(const Profile& p) {
    std::vector<const Characteristic*> out;
    for (const auto& c : p.characteristics)
        if (isShort(c)) out.push_back(&c);
    return out;
}

// Icons decide first: if there is a lookup and every short value has an icon, the profile becomes
// a weapon row or a stat line, whatever longer values it has. Without that, anything but wargear
// gets labelled cells when all its values that are neither keywords nor blank are short. A weapon
// gets them in any case, even with a long value or no short one. What is left becomes an ability
// block.
DruProfiles::Form DruProfiles::formOf(const Profile& p, const std::function<bool(const QString&)>* hasIcon) {
    const auto shorts = shortOf(p);
    // Without short values the loop below would leave this true, and a profile made only of text
    // would pass as a stat line.
    bool statLike = hasIcon && !shorts.empty();
    for (const Characteristic* c : shorts)
        if (statLike && !(*hasIcon)(QString::fromStdString(c->name))) statLike = false;
    if (statLike) return isWeapon(p) ? Form::weaponRow : Form::statLine;
    if (!isWargear(p)) {
        bool allCells = !shorts.empty();
        for (const auto& c : p.characteristics)
            if (!isKeywordsLine(c) && !isBlank(c) && !isShort(c)) allCells = false;
        if (allCells || isWeapon(p)) return Form::labelledCells;
    }
    return Form::abilityBlock;
}

// The type name wins over the values. Otherwise the first short "Range" settles it: "Melee" gives
// true, while 12" gives false and later "Range" entries are not read.
bool DruProfiles::isMelee(const Profile& p) {
    if (QString::fromStdString(p.typeName).toLower().contains(QLatin1String("melee"))) return true;
    for (const Characteristic* c : shortOf(p))
        if (c->name == "Range") return trimmedValue(*c).toLower() == QLatin1String("melee");
    return false;
}

std::vector<const Characteristic*> DruProfiles::factsOf(const Profile& p) {
    std::vector<const Characteristic*> out;
    for (const auto& c : p.characteristics)
        if (!isKeywordsLine(c) && !isBlank(c) && trimmedValue(c).size() <= 14 && c.value.find('\n') == std::string::npos) out.push_back(&c);
    return out;
}

// Takes what factsOf and the keywords leave over. The search compares addresses, not contents,
// which works because both lists point into the same p.characteristics. A value that merely
// repeats the profile's name is dropped, since it would print the name twice.
std::vector<const Characteristic*> DruProfiles::textsOf(const Profile& p) {
    const auto facts = factsOf(p);
    std::vector<const Characteristic*> out;
    for (const auto& c : p.characteristics) {
        if (isKeywordsLine(c) || isBlank(c) || std::find(facts.begin(), facts.end(), &c) != facts.end()) continue;
        if (trimmedValue(c) == QString::fromStdString(p.name)) continue;
        out.push_back(&c);
    }
    return out;
}

// The pair holds the label with its asterisk and the bare keyword, because a tap must look up
// "Fly" and not "Fly*". For "Fly, , Elite" with "Fly" modified the result is ("Fly*", "Fly") and
// ("Elite", "Elite"); the empty part is skipped. modifiedTokens is searched with the trimmed
// keyword.
std::vector<std::pair<QString, QString>> DruProfiles::keywordChipsOf(const Profile& p) {
    std::vector<std::pair<QString, QString>> out;
    const auto line = std::find_if(p.characteristics.begin(), p.characteristics.end(),
                                   [](const Characteristic& c) { return isKeywordsLine(c) && !isBlank(c); });
    if (line == p.characteristics.end()) return out;
    for (const QString& part : QString::fromStdString(line->value).split(QLatin1Char(','))) {
        const QString keyword = part.trimmed();
        if (keyword.isEmpty()) continue;
        const bool modified = line->modifiedTokens.count(keyword.toStdString()) > 0;
        out.emplace_back(modified ? keyword + QStringLiteral("*") : keyword, keyword);
    }
    return out;
}

// Timing shows only its value and uses a prefixed term, so "Reaction" has the term
// "timing-reaction" and keeps "Reaction" as its title. Essence puts the number first, as in "2
// Essence". Other facts read name then value, as in "Range 12", with the name as the term.
DruProfiles::Fact DruProfiles::factOf(const Characteristic& c) {
    const QString v = trimmedValue(c);
    if (c.name == "Timing") return {DruType::caps(v), DruPalette::iconCyan, QStringLiteral("timing-") + v.toLower(), v};
    if (c.name == "Essence") return {DruType::caps(v + QStringLiteral(" Essence")), DruPalette::violet, QStringLiteral("Essence"), std::nullopt};
    const QString name = QString::fromStdString(c.name);
    return {DruType::caps(name + QLatin1Char(' ') + v), DruPalette::mutedInk, name, std::nullopt};
}

// With a faction, the search by name in that faction is final: its answer is returned even when
// empty, and the sources below are not tried. Without one the order is the ability name in any
// faction, the upgrade's entry id, then the "resonance" stat icon. id only views the string in
// entryId, so it must not be kept beyond that string's life.
std::optional<std::string> DruProfiles::abilityIconOf(const DruArtIndex& index, const Profile& p, const std::optional<std::string>& faction,
                                                      const std::optional<std::string>& entryId) {
    if (isWargear(p)) return index.art().wargearIcon();
    const auto id = entryId ? std::optional<std::string_view>(*entryId) : std::nullopt;
    if (faction && !faction->empty()) return index.abilityIconByName(*faction, p.name, id);
    if (auto link = index.art().abilityIconInAnyFaction(p.name)) return link;
    if (auto link = index.upgradeIconByEntryId(id)) return link;
    return index.art().statIcon("resonance");
}

// profiles_ and options_ are filled in the initialiser list, before DruStatIcons receives the
// builder that reads them. When there is no lookup, the empty function passed along is never
// called, because buildBody turns hasLookup == false into a null pointer for formOf.
DruProfiles::DruProfiles(std::vector<Profile> profiles, Options options, QWidget* parent)
    : QWidget(parent), profiles_(std::move(profiles)), options_(std::move(options)) {
    setObjectName(QStringLiteral("druProfiles"));
    auto* icons = new DruStatIcons(options_.gameSystemId, [this](QWidget*, const std::optional<DruStatIcons::Lookup>& lookup) {
        return lookup ? buildBody(true, lookup->has) : buildBody(false, {});
    });
    column(this)->addWidget(icons);
}

QString DruProfiles::displayName(const Profile& p) const {
    QString name = QString::fromStdString(p.name);
    if (options_.nameSuffix)
        if (auto suffix = options_.nameSuffix(p)) name += *suffix;
    return name;
}

// Compares the whole profile, not just its name, so a namesake with other values still gets its
// name line. The weapon row does not ask and shows the name in any case.
bool DruProfiles::isHeader(const Profile& p) const { return options_.headerProfile && *options_.headerProfile == p; }

// forms_ is cleared first so that it describes this build alone. The body is created without a
// parent and handed to the caller. The pointers in shorts are used only while the widgets of one
// profile are made.
QWidget* DruProfiles::buildBody(bool hasLookup, const std::function<bool(const QString&)>& hasIcon) {
    forms_.clear();
    auto* body = new QWidget;
    auto* layout = column(body, {}, 14);
    for (const Profile& p : druOrderedProfiles(profiles_, options_.fromUpgrade)) {
        const Form form = formOf(p, hasLookup ? &hasIcon : nullptr);
        forms_.push_back(form);
        const auto shorts = shortOf(p);
        switch (form) {
        case Form::statLine: layout->addWidget(statLine(p, shorts)); break;
        case Form::weaponRow: layout->addWidget(weaponRow(p, shorts)); break;
        case Form::labelledCells: layout->addWidget(labelledCells(p, shorts)); break;
        case Form::abilityBlock: layout->addWidget(abilityBlock(p)); break;
        }
    }
    return body;
}

// A fixedWidth of 0 lets the cells share the row equally through their stretch; a positive one
// gives each cell that many pixels.
QWidget* DruProfiles::valueCells(const std::vector<const Characteristic*>& cells, int iconSize, double valueSize, int fixedWidth) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("druValueCells"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const Characteristic* c : cells) {
        const QString name = QString::fromStdString(c->name);
        // The name is copied because c points into a profile that the handler may outlive. onTerm
        // is tested at the tap, so a cell without a callback simply does nothing.
        auto* cell = new DruTapArea([this, name] {
            if (options_.onTerm) options_.onTerm(name);
        });
        cell->setObjectName(QStringLiteral("druValueCell"));
        auto* cellColumn = column(cell, QMargins(0, 2, 0, 2), 0);
        auto* icon = new DruStatIcon(options_.gameSystemId, name, iconSize, QColor::fromRgba(DruPalette::iconCyan));
        // The box pins the height to iconSize, which keeps the values of one row on the same level
        // whatever size the icon inside takes.
        auto* iconBox = new QWidget;
        iconBox->setFixedHeight(iconSize);
        auto* iconLayout = new QHBoxLayout(iconBox);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        iconLayout->addWidget(icon, 0, Qt::AlignCenter);
        cellColumn->addWidget(iconBox);
        cellColumn->addSpacing(4);
        auto* value = new DruFittedLine(shownValue(*c), (DruType::value(valueSize)).font(), (DruType::value(valueSize)).color, Qt::AlignHCenter);
        value->setObjectName(QStringLiteral("druCellValue"));
        cellColumn->addWidget(value);
        if (fixedWidth > 0) {
            cell->setFixedWidth(fixedWidth);
            layout->addWidget(cell);
        } else {
            layout->addWidget(cell, 1);
        }
    }
    return row;
}

QWidget* DruProfiles::statLine(const Profile& p, const std::vector<const Characteristic*>& cells) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("druStatLine"));
    auto* layout = column(box);
    if (!isHeader(p)) {
        layout->addWidget(nameLine(displayName(p), 15));
        layout->addSpacing(8);
    }
    layout->addWidget(valueCells(cells, 18, 17, 0));
    return box;
}

// In a melee weapon the first "Range" cell is left out, as the MELEE line under the name already
// says it. A ranged weapon keeps all its short values.
QWidget* DruProfiles::weaponRow(const Profile& p, const std::vector<const Characteristic*>& shorts) {
    const bool melee = isMelee(p);
    std::vector<const Characteristic*> cells;
    bool rangeDropped = false;
    for (const Characteristic* c : shorts) {
        if (melee && !rangeDropped && c->name == "Range") {
            rangeDropped = true;  // only the first "Range" is the range
            continue;
        }
        cells.push_back(c);
    }
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("druWeaponRow"));
    auto* layout = column(box);
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    DruArtImage::Options o;
    o.gameSystemId = options_.gameSystemId;
    // The resolver may run after this method has returned, when the art index arrives, so melee is
    // captured by value.
    o.resolver = [melee](const DruArtIndex& index) { return index.art().attackIcon(melee); };
    o.width = o.height = 30;
    o.fit = DruArtImage::Fit::contain;
    // Placeholder and fallback have the same 30 by 30 size as the picture, so the row does not
    // shift when the icon settles.
    auto* loading = new QWidget;
    loading->setFixedSize(30, 30);
    o.placeholder = loading;
    auto* fallback = new QLabel;
    fallback->setObjectName(QStringLiteral("druAttackFallback"));
    fallback->setFixedSize(30, 30);
    fallback->setAlignment(Qt::AlignCenter);
    fallback->setPixmap(AppIcons::pixmap(melee ? QStringLiteral("karate") : QStringLiteral("crosshairs-gps"),
                                         QColor::fromRgba(DruPalette::iconCyan), 22, devicePixelRatioF()));
    o.fallback = fallback;
    auto* icon = new DruArtImage(std::move(o));
    icon->setObjectName(QStringLiteral("druAttackIcon"));
    icon->setToolTip(melee ? QStringLiteral("Melee") : QStringLiteral("Ranged"));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    auto* texts = new QWidget;
    auto* textColumn = column(texts);
    textColumn->addWidget(nameLine(displayName(p), 15));
    textColumn->addSpacing(2);
    auto* kind = new QLabel(melee ? QStringLiteral("MELEE") : QStringLiteral("RANGED"));
    kind->setObjectName(QStringLiteral("druWeaponKind"));
    DruType::micro().withSize(10).applyTo(kind);
    textColumn->addWidget(kind);
    row->addWidget(texts, 1);
    row->addSpacing(6);
    // With 36 pixels per cell, weapons with the same number of values line up below each other;
    // the name takes the rest of the width.
    row->addWidget(valueCells(cells, 16, 16, 36));
    layout->addWidget(line);
    if (QWidget* chips = keywordChips(p)) layout->addWidget(chips);
    return box;
}

// cells can be empty here, for a weapon without short values; then only the name and the chips
// remain.
QWidget* DruProfiles::labelledCells(const Profile& p, const std::vector<const Characteristic*>& cells) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("druLabelledCells"));
    auto* layout = column(box);
    if (!isHeader(p)) {
        layout->addWidget(nameLine(displayName(p), 15));
        layout->addSpacing(8);
    }
    auto* flow = new QWidget;
    auto* flowLayout = new FlowLayout(flow, 0, 8);
    for (const Characteristic* c : cells) {
        const QString name = QString::fromStdString(c->name);
        auto* cell = new DruTapArea([this, name] {
            if (options_.onTerm) options_.onTerm(name);
        });
        cell->setObjectName(QStringLiteral("druLabelledCell"));
        auto* cellColumn = column(cell, {}, 3);
        const QFont captionFont = DruType::micro().withSize(9.5).font();
        auto* caption = new DruFittedLine(DruType::caps(name), captionFont, (DruType::micro().withSize(9.5)).color, Qt::AlignLeft);
        caption->setObjectName(QStringLiteral("druCellName"));
        cellColumn->addWidget(caption);
        auto* value = new QLabel(shownValue(*c));
        value->setObjectName(QStringLiteral("druCellValue"));
        // The style has to be applied before the width is worked out below, because sizeHint
        // depends on the font.
        DruType::value(16).applyTo(value);
        cellColumn->addWidget(value);
        // As wide as its caption and its value need and a gap (the cells stand edge to edge): a long name
        // ("DURABILITY") was drawn smaller and ran into the next one, and at a large text size a
        // long value ("Melee") ran into the next value.
        const int captionWidth = static_cast<int>(std::ceil(QFontMetricsF(captionFont).horizontalAdvance(caption->text())));
        // With a caption of 80 pixels and a value of 30, the largest of 72, 94 and 44 is taken, so
        // the cell is 94 wide; 72 is the floor for short texts.
        cell->setFixedWidth(std::max({72, captionWidth + 14, value->sizeHint().width() + 14}));
        flowLayout->addWidget(cell);
    }
    if (!cells.empty()) layout->addWidget(flow);
    if (QWidget* chips = keywordChips(p)) layout->addWidget(chips);
    return box;
}

QWidget* DruProfiles::abilityBlock(const Profile& p) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("druAbilityBlock"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    DruArtImage::Options o;
    o.gameSystemId = options_.gameSystemId;
    const auto entryId = options_.entryIdOf ? options_.entryIdOf(p) : std::nullopt;
    // The profile, faction and entry id are copied into the resolver, since it can run long after
    // p is gone.
    o.resolver = [p, faction = options_.faction, entryId](const DruArtIndex& index) { return abilityIconOf(index, p, faction, entryId); };
    o.width = o.height = 40;
    o.fit = DruArtImage::Fit::cover;
    auto* loading = new QWidget;
    loading->setFixedSize(40, 40);
    // An empty box as fallback keeps the 40 by 40 space when no icon is found, so the texts stay
    // aligned with those of other blocks.
    auto* none = new QWidget;
    none->setFixedSize(40, 40);
    o.placeholder = loading;
    o.fallback = none;
    auto* icon = new DruArtImage(std::move(o));
    icon->setObjectName(QStringLiteral("druAbilityIcon"));
    row->addWidget(new DruFramed(icon, std::nullopt, 42), 0, Qt::AlignTop);
    row->addSpacing(12);

    auto* texts = new QWidget;
    auto* textColumn = column(texts);
    if (!isHeader(p)) textColumn->addWidget(nameLine(displayName(p), 15.5));
    const auto facts = factsOf(p);
    if (!facts.empty()) {
        textColumn->addSpacing(3);
        auto* flow = new QWidget;
        flow->setObjectName(QStringLiteral("druFacts"));
        auto* flowLayout = new FlowLayout(flow, 10, 2);
        for (const Characteristic* c : facts) {
            const Fact fact = factOf(*c);
            // fact lives for one pass of the loop, so its term is copied into the handler.
            auto* tapped = new DruTapArea([this, term = fact.term] {
                if (options_.onTerm) options_.onTerm(term);
            });
            tapped->setObjectName(QStringLiteral("druFact"));
            auto* label = new QLabel(fact.label);
            label->setObjectName(QStringLiteral("druFactLabel"));
            DruType::micro(QColor::fromRgba(fact.colour), 10.5, c->name == "Timing" || c->name == "Essence" ? 700 : 400).applyTo(label);
            auto* tip = new DruTermTip(options_.gameSystemId, fact.term, fact.title, label, true);
            column(tapped)->addWidget(tip);
            flowLayout->addWidget(tapped);
        }
        textColumn->addWidget(flow);
    }
    for (const Characteristic* c : textsOf(p)) {
        textColumn->addSpacing(6);
        const DruTextStyle body = DruType::body();
        // A description or effect stands without a lead; another text gets its name in bold, as in
        // "Condition: ". The name is escaped because it is placed inside markup.
        const bool plain = c->name == "Description" || c->name == "Effect";
        const QString lead = plain ? QString() : QStringLiteral("<b>%1: </b>").arg(QString::fromStdString(c->name).toHtmlEscaped());
        auto* text = new MarkupText(QString::fromStdString(c->value), static_cast<int>(body.size), body.color, false, lead);
        text->setObjectName(QStringLiteral("druAbilityText"));
        textColumn->addWidget(text);
    }
    if (QWidget* chips = keywordChips(p)) textColumn->addWidget(chips);
    row->addWidget(texts, 1);
    return box;
}

// Returns null when there is nothing to show, so callers must test the result before adding it to
// a layout.
QWidget* DruProfiles::keywordChips(const Profile& p) {
    const auto chips = keywordChipsOf(p);
    if (chips.empty()) return nullptr;
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("druKeywordChips"));
    auto* layout = column(holder, QMargins(0, 8, 0, 0));
    auto* flow = new QWidget;
    auto* flowLayout = new FlowLayout(flow, 6, 6);
    for (const auto& [label, keyword] : chips) {
        std::function<void()> onTap;
        // Unlike onTerm, onKeyword is tested while building: without it the chip receives an empty
        // function. The keyword is copied because chips ends with this call.
        if (options_.onKeyword) onTap = [this, keyword = keyword] { options_.onKeyword(keyword); };
        flowLayout->addWidget(new DruChip(label, QColor::fromRgba(DruPalette::ink), onTap, keyword, options_.gameSystemId));
    }
    layout->addWidget(flow);
    return holder;
}

}  // namespace tallyhorn
