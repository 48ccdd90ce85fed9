/*
 * Builds the pages of the reference in the Drumvale style: the start page with its faction cards,
 * expandable option and rule rows, the rules body and the unit header. Game system, art and accent
 * come from the reference tab through druReferenceSystem, and builder closures create the
 * accent-coloured content. Navigation leaves through callbacks handed in by the caller, which are
 * checked for being empty before a call. Option and rule rows create their bodies up front, and a
 * toggle changes just the visibility and the chevron. Profiles, both in options and in the unit
 * header, are drawn by DruRefProfiles.
 */
#include "ui/drumvale/reference/dru_reference_accord.h"

#include "app/drumvale/art/dru_art_service.h"
#include "app/reference/reference_source_resolver.h"
#include "core/util/text_utils.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/reference/dru_combat_page.h"
#include "ui/drumvale/reference/dru_ref_profiles.h"
#include "ui/drumvale/reference/dru_term_dialog.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/reference_highlight.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/widgets/flow_layout.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <limits>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

namespace {

QVBoxLayout* druReferenceAccordColumn(QWidget* owner, QMargins margins = {}, int spacing = 0) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// The pixmap is made at the label's device pixel ratio so it stays sharp on dense screens, while
// the label keeps its logical size.
QWidget* iconLabel(const QString& name, QColor colour, int size) {
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(AppIcons::pixmap(name, colour, size, label->devicePixelRatioF()));
    return label;
}

// A box as large as its fixed size asks (a plain widget's hint is its layout's): the art
// image places its fallback by the hint, and a hint smaller than the frame put the diamond in
// the frame's clipped corner.
class FixedBox : public QWidget {
public:
    QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(minimumSize()); }
};

// Fixes the width alone. A caller that puts the box inside an art frame must fix the height too,
// so that FixedBox's hint grows to the full frame: 36 by 36 instead of the diamond's own height.
QWidget* diamondBox(int width, double size) {
    auto* box = new FixedBox;
    box->setFixedWidth(width);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DruDiamond(size, QColor::fromRgba(DruPalette::iconCyan)), 0, Qt::AlignCenter);
    return box;
}

// The content of a page at a readable width of at most 760, centred.
QWidget* readable(QWidget* content, QMargins insets) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(insets);
    // The content has the only stretch factor and grows first, up to its maximum; the outer
    // stretches share what is left. A holder of 1000 pixels with insets of 12 leaves 976, so 216
    // go to the two sides, 108 each.
    row->addStretch(0);
    content->setMaximumWidth(760);
    row->addWidget(content, 1);
    row->addStretch(0);
    return holder;
}

// The expand icon of option and rule rows: turned half a turn while open, over 150 ms.
DruChevron* expandIcon(bool open, QObject* owner) {
    // Starts in its resting position for the given state, without movement; later changes go
    // through turn().
    auto* chevron = new DruChevron(22, [] { return DruColors::hairline(0.7); }, open ? 0.5 : 0.0);
    chevron->setObjectName(QStringLiteral("druExpandIcon"));
    Q_UNUSED(owner);
    return chevron;
}

void turn(DruChevron* chevron, bool open) {
    if (!chevron) return;
    // A child of the chevron, so the animation cannot outlive the widget its callback writes to.
    auto* animation = new QVariantAnimation(chevron);
    animation->setDuration(150);
    // Begins at the present angle, which need not be 0 or 0.5 if an earlier turn is still under
    // way.
    animation->setStartValue(chevron->turns());
    animation->setEndValue(open ? 0.5 : 0.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, chevron, [chevron](const QVariant& v) { chevron->setTurns(v.toDouble()); });
    if (chevron->isVisible())
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    else {
        // A hidden chevron goes straight to its end position. The animation was never started, so
        // DeleteWhenStopped would not free it and it is deleted by hand.
        chevron->setTurns(open ? 0.5 : 0.0);
        delete animation;
    }
}

}  // namespace

std::optional<std::string> druReferenceSystem() { return ReferenceSourceResolver::forReferenceTab().systemId; }

// Without a known system the answer is false, and the two colour functions below then use the
// app's own theme.
bool druReferenceStyled() {
    const auto system = druReferenceSystem();
    return system && druStyled(*system);
}

QColor referencePageColor() { return druReferenceStyled() ? QColor::fromRgba(DruPalette::ground) : AppColors::primaryBackground(); }

QColor referenceSpinnerColor() { return druReferenceStyled() ? QColor::fromRgba(DruPalette::iconCyan) : AppColors::primaryText(); }

// ---- Start page ------------------------------------------------------------------------------

DruFactionCard::DruFactionCard(QString faction, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), faction_(std::move(faction)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("druFactionCard"));
    setCursor(Qt::PointingHandCursor);
    const auto system = druReferenceSystem();
    const std::string name = faction_.toStdString();
    // The closure uses `this` for faction_. That holds because the builder becomes a child of this
    // card below and goes with it; system and name are copied.
    auto* builder = new DruAccentBuilder(system, name, [system, name, this](QWidget*, QColor accent) -> QWidget* {
        auto* content = new QWidget;
        auto* stack = druReferenceAccordColumn(content);
        auto* strip = new DruBox(nullptr, {accent, Qt::transparent, 0});
        strip->setFixedHeight(2);
        stack->addWidget(strip);
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(12, 12, 8, 12);
        row->setSpacing(0);
        DruArtImage::Options o;
        o.gameSystemId = system;
        o.resolver = [name](const DruArtIndex& index) { return index.factionIconByName(name); };
        o.width = o.height = 40;
        o.fit = DruArtImage::Fit::contain;
        // An empty box of the image's size holds the place, so the row does not shift when the
        // emblem arrives.
        auto* loading = new QWidget;
        loading->setFixedSize(40, 40);
        o.placeholder = loading;
        auto* emblem = new QWidget;
        // Margins of 6 around the 40 pixel image make 6 + 40 + 6 = 52, the size given to the
        // frame. Change these numbers together.
        druReferenceAccordColumn(emblem, QMargins(6, 6, 6, 6))->addWidget(new DruArtImage(std::move(o)), 0, Qt::AlignCenter);
        row->addWidget(new DruFramed(emblem, accent, 52), 0, Qt::AlignVCenter);
        row->addSpacing(14);
        auto* texts = new QWidget;
        auto* textColumn = druReferenceAccordColumn(texts);
        auto* caption = new QLabel(DruType::caps(QStringLiteral("Faction")));
        DruType::micro().withSize(10).withLetterSpacing(2.4).applyTo(caption);
        textColumn->addWidget(caption);
        textColumn->addSpacing(4);
        auto* title = new QLabel(faction_);
        title->setObjectName(QStringLiteral("druFactionCardName"));
        title->setWordWrap(true);
        DruType::name(21, accent, 700).applyTo(title);
        textColumn->addWidget(title);
        row->addWidget(texts, 1);
        row->addWidget(new DruChevron(24, [] { return DruColors::hairline(0.7); }, -0.25), 0, Qt::AlignVCenter);
        stack->addWidget(line);
        auto* ground = new DruGround(content, accent, QPointF(-0.95, 0));
        return new DruBox(ground, {QColor::fromRgba(DruPalette::panel), DruColors::hairline(), 10});
    });
    druReferenceAccordColumn(this)->addWidget(builder);
}

void DruFactionCard::tap() {
    if (onTap_) onTap_();
}

void DruFactionCard::mouseReleaseEvent(QMouseEvent* event) {
    // The tap counts on release, and only for the left button with the pointer still over the
    // card, so a press can be called off by sliding away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

DruFactionList::DruFactionList(std::vector<std::string> factions, bool hasCoreRules, QString rulesLabel, Open open, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("druFactionList"));
    auto* content = new QWidget;
    auto* layout = druReferenceAccordColumn(content);
    if (hasCoreRules) {
        DruRow::Options row;
        row.leading = iconLabel(QStringLiteral("book-open-variant"), QColor::fromRgba(DruPalette::iconCyan), 22);
        // Core rules are opened with an empty name, while the cards below pass their faction. The
        // closures copy `open` because the rows outlive this constructor.
        row.onTap = [open] {
            if (open) open(QStringLiteral("/reference-core-rules"), QString());
        };
        auto* rules = new DruRow(rulesLabel, row);
        rules->setObjectName(QStringLiteral("druRulesRow"));
        layout->addWidget(new DruRowGroup({rules}));
        layout->addSpacing(18);
    }
    layout->addWidget(new DruSectionLabel(QStringLiteral("Factions")));
    layout->addSpacing(10);
    for (const std::string& f : factions) {
        const QString name = QString::fromStdString(f);
        layout->addWidget(new DruFactionCard(name, [open, name] {
            if (open) open(QStringLiteral("/reference-faction"), name);
        }));
        layout->addSpacing(10);
    }
    // Takes the spare height, so a short list stays at the top instead of spreading out.
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. Together with the horizontal bar switched off,
    // long names must wrap rather than scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clears the backgrounds of the scroll area, its viewport and the content holder, so the
    // surrounding DruGamePage shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(readable(content, QMargins(12, 12, 12, 24)));
    druReferenceAccordColumn(this)->addWidget(new DruGamePage(scroll));
}

// ---- Option rows -----------------------------------------------------------------------------

bool DruOptionTile::forcedPlain(const Input& input) {
    // True for an option with an entry id whose single profile carries the option's own name and
    // is no weapon. A "Shield Wall" option with one "Shield Wall" profile of type "Ability" is
    // plain; with type "Ranged Weapon" it is not. The test for "weapon" ignores case, and the size
    // check must come before front().
    return input.entryId && input.profiles.size() == 1 && QString::fromStdString(input.profiles.front().name) == input.name &&
           !QString::fromStdString(input.profiles.front().typeName).toLower().contains(QLatin1String("weapon"));
}

// open_ reads input_ and not the moved-from parameter, so input_ has to be declared before open_
// in the class.
DruOptionTile::DruOptionTile(Input input, QWidget* parent) : QWidget(parent), input_(std::move(input)), open_(input_.initiallyOpen) {
    setObjectName(QStringLiteral("druOptionTile"));
    const bool hasProfiles = !input_.profiles.empty();
    auto* layout = druReferenceAccordColumn(this);
    DruRow::Options row;
    row.chevron = false;
    // The icon is looked up by entry id, so an option without one gets no leading picture at all,
    // not even the diamond.
    if (input_.entryId) {
        DruArtImage::Options o;
        o.gameSystemId = druReferenceSystem();
        o.resolver = [id = *input_.entryId](const DruArtIndex& index) { return index.upgradeIconByEntryId(id); };
        o.width = o.height = 36;
        o.fit = DruArtImage::Fit::cover;
        auto* loading = new QWidget;
        loading->setFixedSize(36, 36);
        o.placeholder = loading;
        // The diamond stands in when no art is found. Its height is fixed here because diamondBox
        // sets just the width.
        auto* none = diamondBox(36, 7);
        none->setFixedHeight(36);
        o.fallback = none;
        // The frame is 38 for a 36 pixel image, leaving one pixel on each side.
        row.leading = new DruFramed(new DruArtImage(std::move(o)), std::nullopt, 38);
    }
    if (!input_.restriction.isEmpty()) row.subtitle = input_.restriction;
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(0);
    if (input_.pointsText) {
        auto* points = new QLabel(DruType::caps(*input_.pointsText));
        points->setObjectName(QStringLiteral("druOptionPoints"));
        DruType::micro(QColor::fromRgba(DruPalette::ink), 10.5, 700).applyTo(points);
        trailingRow->addWidget(points);
    }
    // Without profiles there is nothing to open: no icon, no tap handler and no body, so expand_
    // and body_ are set only in these branches.
    if (hasProfiles) {
        trailingRow->addSpacing(6);
        expand_ = expandIcon(open_, this);
        trailingRow->addWidget(expand_);
        row.onTap = [this] { toggle(); };
    }
    row.trailing = trailing;
    layout->addWidget(new DruRow(input_.name, row));
    if (hasProfiles) {
        body_ = new QWidget;
        body_->setObjectName(QStringLiteral("druOptionBody"));
        // The left margin of 62 moves the body clear of the framed picture; without a picture 12
        // is enough. Passing the option's name as the own name lets the plain layout drop a
        // heading that would repeat the row's title.
        druReferenceAccordColumn(body_, QMargins(input_.entryId ? 62 : 12, 0, 12, 12))
            ->addWidget(new DruRefProfiles(input_.profiles, std::nullopt, input_.name, input_.entryId, forcedPlain(input_)));
        // The body exists even while closed, so opening it later builds nothing.
        body_->setVisible(open_);
        layout->addWidget(body_);
    }
}

void DruOptionTile::toggle() {
    // A call from outside the row's tap handler must not flip open_ on a tile that has no body.
    if (input_.profiles.empty()) return;
    open_ = !open_;
    if (body_) body_->setVisible(open_);
    turn(expand_, open_);
}

// ---- Rules body ------------------------------------------------------------------------------

DruRuleTile::DruRuleTile(RuleContainer container, bool initiallyOpen, std::optional<std::string> gameSystemId, QWidget* parent)
    : QWidget(parent), open_(initiallyOpen) {
    setObjectName(QStringLiteral("druRuleTile"));
    // The text is split into prose and a value line, which is shown above the prose in the body
    // below.
    const auto [bodyText, valueLine] = DruTermDialog::splitValue(QString::fromStdString(container.text));
    // The subtitle, in lower case, chooses the leading picture: "Weapon Stat" gets a stat icon
    // found by title, "Standard Ability" gets art found by container id, and other or empty
    // subtitles get the diamond.
    const QString kind = QString::fromStdString(container.subtitle).toLower();
    if (kind == QLatin1String("stat") || kind == QLatin1String("weapon stat")) {
        auto* box = new QWidget;
        box->setFixedWidth(28);
        auto* boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->addWidget(new DruStatIcon(gameSystemId, QString::fromStdString(container.title), 22, QColor::fromRgba(DruPalette::iconCyan)),
                             0, Qt::AlignCenter);
        leading_ = box;
    } else if (kind == QLatin1String("standard ability")) {
        DruArtImage::Options o;
        o.gameSystemId = gameSystemId;
        o.resolver = [id = container.id](const DruArtIndex& index) { return index.art().standardAbilityIcon(id); };
        o.width = o.height = 28;
        o.fit = DruArtImage::Fit::cover;
        auto* loading = new QWidget;
        loading->setFixedSize(28, 28);
        o.placeholder = loading;
        // Same rule as in the option rows: fix the height as well, so the fallback fills the 28
        // pixel image area inside the frame.
        auto* none = diamondBox(28, 6);
        none->setFixedHeight(28);
        o.fallback = none;
        leading_ = new DruFramed(new DruArtImage(std::move(o)), std::nullopt, 30);
    } else {
        leading_ = diamondBox(28, 6);
    }
    leading_->setObjectName(QStringLiteral("druRuleLeading"));
    auto* layout = druReferenceAccordColumn(this);
    DruRow::Options row;
    row.leading = leading_;
    row.chevron = false;
    if (!container.subtitle.empty()) row.subtitle = QString::fromStdString(container.subtitle);
    expand_ = expandIcon(open_, this);
    row.trailing = expand_;
    row.onTap = [this] { toggle(); };
    // The title is cleaned for display here alone. The stat icon lookup above and the highlight
    // comparison in DruRulesBody use the raw title.
    layout->addWidget(new DruRow(QString::fromStdString(TextUtils::cleanTextForDisplay(container.title)), row));
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("druRuleBody"));
    auto* bodyLayout = druReferenceAccordColumn(body_, QMargins(52, 0, 14, 14));
    // Either part may be empty. The gap is added together with the value line, so prose on its own
    // starts at the top of the body.
    if (!valueLine.isEmpty()) {
        auto* value = new QLabel(valueLine);
        value->setObjectName(QStringLiteral("druRuleValue"));
        value->setWordWrap(true);
        DruType::micro(QColor::fromRgba(DruPalette::iconCyan), 11.5).withLetterSpacing(0.6).applyTo(value);
        bodyLayout->addWidget(value);
        bodyLayout->addSpacing(6);
    }
    if (!bodyText.isEmpty()) bodyLayout->addWidget(new DruProse(bodyText));
    body_->setVisible(open_);
    layout->addWidget(body_);
}

// Needs no check like the one in DruOptionTile, because the constructor creates body and chevron
// for every rule.
void DruRuleTile::toggle() {
    open_ = !open_;
    body_->setVisible(open_);
    turn(expand_, open_);
}

// Matches section ids exactly, including case; an unknown id falls through to the book.
QString DruRulesBody::iconOf(const std::string& sectionId) {
    if (sectionId == "combat") return QStringLiteral("dice-5-outline");
    if (sectionId == "movement") return QStringLiteral("run");
    if (sectionId == "overview") return QStringLiteral("map-outline");
    if (sectionId == "scoring") return QStringLiteral("trophy-outline");
    if (sectionId == "stats-keywords") return QStringLiteral("tag-outline");
    if (sectionId == "symbols") return QStringLiteral("shape-outline");
    if (sectionId == "upgrades") return QStringLiteral("arrow-up-bold-box-outline");
    return QStringLiteral("book-open-variant");
}

// Works on its own copy of the list and returns it unchanged if a combat section is already
// present, so applying it twice adds nothing.
std::vector<RuleSection> DruRulesBody::withCombatSection(std::vector<RuleSection> sections) {
    for (const auto& s : sections)
        if (s.id == "combat") return sections;
    RuleSection combat;
    combat.id = "combat";
    combat.sectionName = "Combat";
    auto movement = std::find_if(sections.begin(), sections.end(), [](const RuleSection& s) { return s.id == "movement"; });
    // Combat goes right after movement, or to the front if there is no movement: overview,
    // movement, scoring becomes overview, movement, combat, scoring. When movement is last,
    // `movement + 1` is end(), which is a valid place to insert.
    sections.insert(movement == sections.end() ? sections.begin() : movement + 1, combat);
    return sections;
}

DruRulesBody::DruRulesBody(std::optional<std::string> sectionId, std::vector<RuleSection> sections, std::vector<RuleContainer> containers,
                           std::optional<QString> highlightedTitle, bool anchor, OpenSection openSection, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("druRulesBody"));
    auto* content = new QWidget;
    auto* layout = druReferenceAccordColumn(content);
    if (!sections.empty()) {
        std::vector<QWidget*> rows;
        for (const RuleSection& s : sections) {
            DruRow::Options row;
            row.leading = iconLabel(iconOf(s.id), QColor::fromRgba(DruPalette::iconCyan), 22);
            // The section is copied into the closure, since `sections` is gone once the
            // constructor returns.
            row.onTap = [openSection, s] {
                if (openSection) openSection(s);
            };
            auto* r = new DruRow(QString::fromStdString(s.sectionName), row);
            r->setObjectName(QStringLiteral("druSectionRow"));
            rows.push_back(r);
        }
        layout->addWidget(new DruRowGroup(rows));
    }
    // Comes before the check for containers, because the combat page has its roll chart to show
    // even when the list is empty.
    if (sectionId && *sectionId == "combat") {
        for (QWidget* view : DruCombatPage::build(containers, anchor, highlightedTitle)) layout->addWidget(view);
    } else if (!containers.empty()) {
        std::vector<QWidget*> rows;
        bool anchored = false;
        const auto system = druReferenceSystem();
        for (const RuleContainer& c : containers) {
            // Titles are compared exactly. A match also opens the tile at the start, through the
            // second argument below.
            const bool highlighted = highlightedTitle && *highlightedTitle == QString::fromStdString(c.title);
            auto* tile = new DruRuleTile(c, highlighted, system);
            // With several containers of the same title, each match is opened but just the first
            // is anchored, so the page has one place to scroll to.
            if (highlighted && anchor && !anchored) {
                anchored = true;
                referencehighlight::anchorAndReveal(tile);
            }
            rows.push_back(tile);
        }
        layout->addWidget(new DruRowGroup(rows));
    }
    layout->addStretch(1);
    druReferenceAccordColumn(this)->addWidget(readable(content, QMargins(12, 12, 12, 24)));
}

// ---- Unit header -----------------------------------------------------------------------------

DruUnitHero::DruUnitHero(Input input, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("druUnitHero"));
    const auto system = druReferenceSystem();
    // The header's content is built in the closure for the accent it receives, from copies of
    // system and input.
    auto* builder = new DruAccentBuilder(system, input.factionName.toStdString(), [system, input](QWidget*, QColor accent) -> QWidget* {
        auto* card = new QWidget;
        auto* stack = druReferenceAccordColumn(card);
        auto* strip = new DruBox(nullptr, {accent, Qt::transparent, 0});
        strip->setFixedHeight(2);
        stack->addWidget(strip);
        // The address merely decides whether there is a portrait block. The picture itself is
        // found by entry id in the resolver.
        if (input.portraitAddress) {
            DruArtImage::Options o;
            o.gameSystemId = system;
            o.resolver = [id = input.entryId](const DruArtIndex& index) { return index.portraitByEntryId(id, true); };
            // Infinite width leaves portraitHeight as the one finite bound on the picture.
            o.width = std::numeric_limits<double>::infinity();
            o.height = input.portraitHeight;
            o.fit = DruArtImage::Fit::contain;
            auto* loading = new QWidget;
            loading->setFixedHeight(input.portraitHeight);
            o.placeholder = loading;
            // A width of zero or less leaves cacheWidth unset.
            if (input.decodeWidth > 0) o.cacheWidth = input.decodeWidth;
            auto* portrait = new DruArtImage(std::move(o));
            portrait->setObjectName(QStringLiteral("druUnitPortrait"));
            auto* inner = new QWidget;
            druReferenceAccordColumn(inner, QMargins(8, 8, 8, 8))->addWidget(portrait);
            auto* glow = new DruGround(inner, accent, QPointF(0, -0.1));
            glow->setObjectName(QStringLiteral("druUnitPortraitBlock"));
            // The 16 covers the inner margins of 8 above and below: a portrait of 200 makes a
            // block of 216.
            glow->setFixedHeight(input.portraitHeight + 16);
            stack->addWidget(glow);
            auto* rule = new DruBox(nullptr, {DruColors::hairline(0.2), Qt::transparent, 0});
            rule->setObjectName(QStringLiteral("druUnitPortraitRule"));
            rule->setFixedHeight(1);
            stack->addWidget(rule);
        }
        auto* texts = new QWidget;
        auto* textColumn = druReferenceAccordColumn(texts, QMargins(14, 12, 14, 14));
        auto* name = new QLabel(input.unitName);
        name->setObjectName(QStringLiteral("druUnitName"));
        name->setWordWrap(true);
        DruType::name(26, QColor::fromRgba(DruPalette::ink), 700).applyTo(name);
        textColumn->addWidget(name);
        // Tagline, chips and stat line bring their own spacing, so an absent part leaves no gap
        // behind.
        if (!input.tagline.isEmpty()) {
            textColumn->addSpacing(2);
            auto* tagline = new QLabel(input.tagline);
            tagline->setWordWrap(true);
            DruType::lore().applyTo(tagline);
            textColumn->addWidget(tagline);
        }
        if (!input.chips.empty()) {
            textColumn->addSpacing(10);
            auto* chips = new QWidget;
            auto* flow = new FlowLayout(chips, 6, 6);
            for (QWidget* chip : input.chips) flow->addWidget(chip);
            textColumn->addWidget(chips);
        }
        if (input.statLine) {
            textColumn->addSpacing(14);
            // The stat line goes through the shared profile block as a list of one. With the
            // unit's name as the own name, a profile of that name is treated as already titled by
            // the label above.
            textColumn->addWidget(new DruRefProfiles({*input.statLine}, input.factionName, input.unitName));
        }
        stack->addWidget(texts);
        return new DruBox(card, {QColor::fromRgba(DruPalette::panel), DruColors::hairline(), 10});
    });
    druReferenceAccordColumn(this, QMargins(12, 12, 12, 4))->addWidget(builder);
}

}  // namespace tallyhorn
