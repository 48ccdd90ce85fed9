/*
 * Loads one unit's details from the reference provider and shows them as a searchable page of
 * cards in two groups. The constructor and setUnit() both go through load(), which asks for the
 * details, then for the army rules of the unit's faction, and hands the result to showDetails().
 * That calls buildDatasheet(), which collects cards from the section builders and drops the null
 * ones, the builders' sign that the unit has no such data. Answers arrive asynchronously, so
 * callbacks compare their own number with loadGeneration_ before they touch the screen. The look
 * comes from sheet(), which selects the small widget classes by name.
 */
#include "ui/reference/reference_unit_detail_screen.h"

#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/reference/datasheet_sections.h"
#include "core/util/log.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_searchable_body.h"
#include "ui/reference/reference_search_scope.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/reference/reference_unit_argument.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/flow_layout.h"
#include "ui/reference/keyword_chip.h"
#include "ui/widgets/ui_utils.h"
#include "ui/widgets/shown_scroll_area.h"
#include "ui/widgets/wrap_label.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {

// The datasheet's styled parts, each named by the page's sheet: a property rule on a Qt class read
// the property on every label, frame or button of the page, and the composition table's cell rule
// read it on the parent of every widget.
class DatasheetPlainCard : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};
// Style sheet type selectors match the metaobject's class name, so these classes need Q_OBJECT
// although they add no behaviour. They stand outside the anonymous namespace because sheet()
// spells them with the tallyhorn-- prefix; renaming one means changing its rule there too.
class DatasheetStatPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};
// Its background is the border colour and shows through the gaps of its grid as the table's lines.
// The cell rules in sheet() use the child selector, so cells must stay direct children of this
// frame.
class DatasheetCompositionTable : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};
// Qt draws a sheet's background on a plain QWidget by itself, on a subclass only when asked.
class DatasheetCompositionHeader : public QWidget {
    Q_OBJECT
public:
    explicit DatasheetCompositionHeader(QWidget* parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); }
};
// The filled chip of a weapon's ability; ruleChip() makes it for any kind other than
// "abilityChip".
class DatasheetWeaponChip : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};
// Outlined where the weapon chip is filled. Its rule in sheet() has the same values as the linked
// unit chip's, but the two are written separately, so a change to one does not reach the other.
class DatasheetAbilityChip : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};
// Used by linkedSection() for a unit that has an id and can therefore be opened.
class DatasheetLinkedUnitChip : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};
// The counterpart for a unit without an id: it gets no pointing cursor and no click handler.
class DatasheetPlainUnitChip : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};
// Takes its filled box from sheet(); nameLabel() keeps that box no wider than the name needs.
class DatasheetNameLabel : public WrapLabel {
    Q_OBJECT
public:
    using WrapLabel::WrapLabel;
};

namespace {

using namespace datasheet;

// Word wrap is on for whatever this returns, and tableRow() has to switch it off again. The parent
// may be left out when the label goes straight into a layout, since the layout gives it one.
QLabel* label(const QString& text, int size, int weight = QFont::Normal, const QColor& colour = AppColors::primaryText(),
              QWidget* parent = nullptr) {
    auto* l = referenceui::plainLabel(text, size, weight, colour, parent);
    l->setWordWrap(true);
    return l;
}

// The collapsible card every section of the datasheet sits in.
CollapsibleCard* section(const QString& title, QWidget* content, int inset) {
    // The card is returned without a parent; buildDatasheet() passes it on to the columns. The
    // content moves under the card, and its margins are replaced by the inset, so a builder's own
    // margins on that widget do not survive.
    auto* card = new CollapsibleCard(title, true);
    card->setObjectName(QStringLiteral("datasheetSection:") + title);
    content->setParent(card);
    content->setContentsMargins(inset, inset, inset, inset);
    card->body()->addWidget(content);
    return card;
}

// Hands back two things: the parentless box as the result and its layout through the reference, so
// callers may pass an uninitialised pointer. With the default spacing of 0, the gaps in a section
// are exactly the addSpacing() calls of its builder.
QWidget* column(QVBoxLayout*& layout, int spacing = 0) {
    auto* box = new QWidget;
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

// The plain format is set before the text, so a name containing markup characters is shown as
// written. The Maximum policy, together with the left alignment callers pass to the layout, stops
// the label from stretching, so its background ends with the name instead of running across the
// card.
QWidget* nameLabel(const QString& name) {
    auto* l = new DatasheetNameLabel(QString());
    l->setTextFormat(Qt::PlainText);
    l->setText(name);
    TextStyle::apply(l, 14, QFont::Bold);
    l->setWordWrap(true);
    l->setProperty("nameLabel", true);
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return l;
}

// The kind does three jobs: it picks the class, starts the object name and names a dynamic
// property. For example, kind "weaponChip" with name "Heavy" gives the object name
// "weaponChip:Heavy". It is compared through string_view because comparing the raw pointers would
// not compare the text, and one branch is cast because the two chip classes have no common pointer
// type of their own.
QToolButton* ruleChip(const QString& name, const std::optional<std::string>& description, const char* kind) {
    QToolButton* chip = std::string_view(kind) == "abilityChip" ? static_cast<QToolButton*>(new DatasheetAbilityChip) : new DatasheetWeaponChip;
    chip->setObjectName(QString::fromLatin1(kind) + QLatin1Char(':') + name);
    chip->setProperty(kind, true);
    chip->setText(UIUtils::buttonText(name));
    TextStyle::apply(chip, 12, std::string_view(kind) == "abilityChip" ? QFont::Bold : QFont::Normal);
    chip->setProperty("tappable", description.has_value());
    // Without a description the chip stays a mere tag: "tappable" is false and a click does
    // nothing. The handler copies the text and name, so it does not depend on the JSON they came
    // from, and the chip as context object ends the connection along with it.
    if (description) {
        chip->setCursor(Qt::PointingHandCursor);
        const QString text = toQString(*description);
        QObject::connect(chip, &QToolButton::clicked, chip, [chip, text, name] { UIUtils::showRuleDialog(chip, text, name); });
    }
    return chip;
}

// A row of cells sized like the table's columns.
QWidget* tableRow(const std::array<std::string, 6>& values, const std::array<double, 6>& widths, int size, int weight) {
    auto* row = new QWidget;
    row->setProperty("datasheetTableRow", true);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    for (int i = 0; i < 6; ++i) {
        auto* cell = label(toQString(values[static_cast<std::size_t>(i)]), size, weight);
        cell->setContentsMargins(4, 4, 4, 4);
        // Undoes the wrapping that label() switched on, so a value stays on one line.
        cell->setWordWrap(false);
        grid->addWidget(cell, 0, i, Qt::AlignVCenter);
        // Stretch factors are integers, so the relative widths are scaled by ten and any further
        // decimals are cut off. The weapon widths 1.0 and 0.8 become 10 and 8; with five columns
        // of 8 the total is 50, which gives the first column a fifth of the row as long as the
        // cells' minimum widths allow it.
        grid->setColumnStretch(i, static_cast<int>(widths[static_cast<std::size_t>(i)] * 10));
    }
    // The preference is read while the row is built, so a row that already exists keeps its limit
    // until the datasheet is built again.
    if (WideLayoutPreference::enabled()) row->setMaximumWidth(400);
    return row;
}

// Gives one header row and then one row of values per stat line, with a name above the values
// where the line has one. Returns null when there are no stat lines.
QWidget* statsSection(const ReferenceJson& details) {
    const auto rows = statRows(details);
    if (rows.empty()) return nullptr;
    QVBoxLayout* layout;
    QWidget* body = column(layout);
    auto* panel = new DatasheetStatPanel(body);
    panel->setProperty("statPanel", true);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(12, 12, 12, 12);
    inner->setSpacing(0);
    std::array<std::string, 6> headers;
    std::array<double, 6> widths;
    // Each table row is a grid of its own, so nothing ties the columns together except the widths.
    // The header and the value rows must therefore be given the same array, here taken from
    // characteristics().
    for (std::size_t i = 0; i < 6; ++i) {
        headers[i] = characteristics()[i].header;
        widths[i] = characteristics()[i].width;
    }
    inner->addWidget(tableRow(headers, widths, 12, QFont::Bold));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A nameless stat line adds neither a label nor the gaps around it. For named ones the gap
        // above is 4 under the header and 8 under an earlier line, which sets the groups apart.
        if (!rows[i].name.empty()) {
            inner->addSpacing(i == 0 ? 4 : 8);
            auto* name = label(toQString(rows[i].name), 14, QFont::Bold);
            name->setObjectName(QStringLiteral("statRowName"));
            inner->addWidget(name);
            inner->addSpacing(4);
        }
        auto* values = tableRow(rows[i].values, widths, 14, QFont::Bold);
        values->setObjectName(QStringLiteral("statRow"));
        inner->addWidget(values);
    }
    layout->addWidget(panel);
    layout->addSpacing(16);
    return section(QStringLiteral("Characteristics"), body, 12);
}

// Has three outcomes: null without a save, a collapsible card when the save comes with rules text,
// and a plain card with a single line otherwise. A save of 4+ with rules is titled "Invulnerable
// Save: 4+*", the asterisk pointing to the text inside.
QWidget* invulnerableSection(const ReferenceJson& details) {
    const auto save = invulnerableSave(details);
    if (!save) return nullptr;
    if (save->rules) {
        QVBoxLayout* layout;
        QWidget* body = column(layout);
        auto* rules = label(toQString(*save->rules), 14, QFont::Normal, AppColors::secondaryText(), body);
        rules->setObjectName(QStringLiteral("invulnerableRules"));
        layout->addWidget(rules);
        auto* card = section(QStringLiteral("Invulnerable Save: ") + toQString(save->save) + QLatin1Char('*'), body, 12);
        // section() has just named the card after its full title, which includes the save's value.
        // This replaces it with a fixed name, the same as the plain card's, so a lookup by name
        // finds either form.
        card->setObjectName(QStringLiteral("datasheetSection:Invulnerable Save"));
        return card;
    }
    auto* card = new DatasheetPlainCard;
    card->setObjectName(QStringLiteral("datasheetSection:Invulnerable Save"));
    // The sheet selects this card by its class and does not read the property.
    card->setProperty("plainCard", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* line = label(QStringLiteral("Invulnerable Save: ") + toQString(save->save), 16, QFont::Bold, AppColors::primaryText(), card);
    line->setObjectName(QStringLiteral("invulnerableLine"));
    layout->addWidget(line);
    return card;
}

// The flag selects the weapons, the column headers and the title together, so buildDatasheet()
// calls this once for each kind. Returns null when the unit has no weapons of that kind.
QWidget* weaponsSection(const ReferenceJson& details, bool melee) {
    const auto blocks = weaponBlocks(details, melee);
    if (blocks.empty()) return nullptr;
    QVBoxLayout* layout;
    QWidget* body = column(layout);
    std::array<std::string, 6> headers;
    // Header and value rows share these widths, which is what keeps their separate grids in line.
    const std::array<double, 6> widths = {1.0, 0.8, 0.8, 0.8, 0.8, 0.8};
    for (std::size_t i = 0; i < 6; ++i) headers[i] = weaponHeaders(melee)[i];
    layout->addWidget(tableRow(headers, widths, 12, QFont::Bold));
    for (const WeaponBlock& block : blocks) {
        layout->addSpacing(4);
        auto* heading = label(toQString(block.heading), 14, QFont::Bold, AppColors::primaryText(), body);
        heading->setObjectName(QStringLiteral("weaponHeading"));
        layout->addWidget(heading);
        layout->addSpacing(4);
        auto* values = tableRow(block.values, widths, 14, QFont::Normal);
        values->setObjectName(QStringLiteral("weaponRow"));
        layout->addWidget(values);
        // The chip container is made only when there are abilities; otherwise the next weapon
        // follows the values after its own gap of 4.
        if (!block.abilities.empty()) {
            auto* chips = new QWidget(body);
            auto* flow = new FlowLayout(chips, 4, 4);
            for (const WeaponAbilityChip& chip : block.abilities) flow->addWidget(ruleChip(toQString(chip.label), chip.description, "weaponChip"));
            layout->addSpacing(2);
            layout->addWidget(chips);
            layout->addSpacing(4);
        }
    }
    return section(melee ? QStringLiteral("Melee Weapons") : QStringLiteral("Ranged Weapons"), body, 8);
}

// Shows the named datasheet abilities first, then the chips, then the abilities without a parent.
// Whether there is a card at all depends on the present flag and not on the lists, each of which
// may be empty and is then skipped. The army rules are passed on to abilities(), so a change of
// rules shows only after a rebuild.
QWidget* abilitiesSection(const ReferenceJson& details, const std::vector<ArmyRule>& armyRules) {
    const Abilities a = abilities(details, armyRules);
    if (!a.present) return nullptr;
    QVBoxLayout* layout;
    QWidget* body = column(layout);
    if (!a.datasheetEntries.empty()) {
        for (const NamedText& entry : a.datasheetEntries) {
            layout->addWidget(nameLabel(toQString(entry.name)), 0, Qt::AlignLeft);
            if (!entry.text.empty()) {
                auto* text = referenceui::richLabel(toQString(entry.text), 14, AppColors::secondaryText(), body);
                text->setObjectName(QStringLiteral("abilityText"));
                layout->addWidget(text);
            }
            layout->addSpacing(8);
        }
        layout->addSpacing(12);
    }
    if (!a.chips.empty()) {
        auto* chips = new QWidget(body);
        chips->setObjectName(QStringLiteral("abilityChips"));
        auto* flow = new FlowLayout(chips, 4, 4);
        for (const AbilityChip& chip : a.chips) flow->addWidget(ruleChip(toQString(chip.name), chip.description, "abilityChip"));
        layout->addWidget(chips);
        layout->addSpacing(12);
    }
    if (!a.parentless.empty()) {
        // Adds to the gaps already left above. After chips the distance is 12 + 12 = 24; after
        // datasheet entries without chips it is 8 + 12 + 12 = 32.
        if (a.hasDatasheetAbilities) layout->addSpacing(12);
        for (const NamedText& entry : a.parentless) {
            layout->addWidget(label(toQString(entry.name), 14, QFont::Bold));
            if (!entry.text.empty()) layout->addWidget(referenceui::richLabel(toQString(entry.text), 14, AppColors::secondaryText(), body));
            layout->addSpacing(8);
        }
    }
    return section(QStringLiteral("Abilities"), body, 12);
}

// Unlike the other section builders it does not return null: an empty list would give a card with
// only a title. That is why buildDatasheet() tests the wargear abilities before it calls this.
// Texts go through label() here, not through richLabel() as in abilitiesSection().
QWidget* namedPlainList(const QString& title, const std::vector<NamedText>& entries, int inset) {
    QVBoxLayout* layout;
    QWidget* body = column(layout);
    for (const NamedText& entry : entries) {
        layout->addWidget(nameLabel(toQString(entry.name)), 0, Qt::AlignLeft);
        if (!entry.text.empty()) layout->addWidget(label(toQString(entry.text), 14, QFont::Normal, AppColors::secondaryText(), body));
        layout->addSpacing(8);
    }
    return section(title, body, inset);
}

// The test is for the presence of the paragraphs, not for their number. The layout's spacing of 8
// separates them, so no gap trails after the last one.
QWidget* transportSection(const ReferenceJson& details) {
    const auto paragraphs = transportParagraphs(details);
    if (!paragraphs) return nullptr;
    QVBoxLayout* layout;
    QWidget* body = column(layout, 8);
    for (const std::string& p : *paragraphs) layout->addWidget(label(toQString(p), 12, QFont::Normal, AppColors::secondaryText(), body));
    return section(QStringLiteral("Transport"), body, 12);
}

// An entry may lack its name or its text, and each part is added only when it has content. The
// closing gap of 8 is added either way.
QWidget* damagedSection(const ReferenceJson& details) {
    const auto entries = damagedEntries(details);
    if (entries.empty()) return nullptr;
    QVBoxLayout* layout;
    QWidget* body = column(layout);
    for (const NamedText& entry : entries) {
        if (!entry.name.empty()) layout->addWidget(nameLabel(toQString(entry.name)), 0, Qt::AlignLeft);
        if (!entry.text.empty()) {
            layout->addSpacing(4);
            layout->addWidget(referenceui::richLabel(toQString(entry.text), 14, AppColors::secondaryText(), body));
        }
        layout->addSpacing(8);
    }
    return section(QStringLiteral("Damaged"), body, 12);
}

// Each option is a heading with optional lines indented by 14 below it. The first line stands 4 +
// 2 = 6 under the heading and later ones 2 apart; the gap after the option is 8 with lines and 4
// without, so longer options stand out as blocks.
QWidget* optionsSection(const ReferenceJson& details) {
    const auto options = wargearOptions(details);
    if (options.empty()) return nullptr;
    QVBoxLayout* layout;
    QWidget* body = column(layout);
    for (const WargearOption& option : options) {
        auto* heading = referenceui::richLabel(toQString(option.heading), 14, AppColors::primaryText(), body);
        heading->setObjectName(QStringLiteral("optionHeading"));
        layout->addWidget(heading);
        if (!option.subLines.empty()) layout->addSpacing(4);
        for (const std::string& line : option.subLines) {
            layout->addSpacing(2);
            auto* sub = referenceui::richLabel(toQString(line), 14, AppColors::primaryText(), body);
            sub->setObjectName(QStringLiteral("optionLine"));
            sub->setContentsMargins(14, 0, 0, 0);
            layout->addWidget(sub);
        }
        layout->addSpacing(option.subLines.empty() ? 4 : 8);
    }
    return section(QStringLiteral("Wargear Options"), body, 12);
}

QWidget* costsSection(const ReferenceJson& details) {
    const auto costs = wargearCosts(details);
    if (costs.empty()) return nullptr;
    QVBoxLayout* layout;
    QWidget* body = column(layout, 4);
    for (const WargearCost& cost : costs) {
        auto* line = new QLabel(body);
        line->setTextFormat(Qt::RichText);
        // The label is rich text so that the points can be bold, hence the name must be escaped: a
        // name such as "A & B" would otherwise be read as markup.
        line->setText(toQString(cost.name).toHtmlEscaped() + QStringLiteral("  <b>+") + QString::number(cost.points) + QStringLiteral(" pts</b>"));
        line->setObjectName(QStringLiteral("wargearCost"));
        // Keeps the line readable without tags or escapes. A cost of 10 for "A & B" reads "A & B
        // +10 pts" here, so the two strings must be changed together.
        line->setProperty("plainText", toQString(cost.name) + QStringLiteral("  +") + QString::number(cost.points) + QStringLiteral(" pts"));
        TextStyle::apply(line, 14);
        layout->addWidget(line);
    }
    return section(QStringLiteral("Wargear Costs"), body, 12);
}

// Builds a header or data cell with an optional italic note under its text. Only the header
// variant is a class of its own, which lets sheet() give it another background than the data
// cells.
QWidget* cell(const QString& text, bool header, const QString& note) {
    QWidget* box = header ? new DatasheetCompositionHeader : new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);
    if (!text.isEmpty())
        layout->addWidget(label(text, 14, header ? QFont::Bold : QFont::Normal, header ? AppColors::primaryText() : AppColors::secondaryText(), box));
    if (!note.isEmpty()) {
        auto* n = label(note, 12, QFont::Normal, AppColors::secondaryText(), box);
        n->setObjectName(QStringLiteral("compositionNote"));
        QFont f = n->font();
        f.setItalic(true);
        n->setFont(f);
        layout->addWidget(n);
    }
    // Takes up the spare height, so the text stays at the top when another cell makes the row
    // taller, for instance through its note.
    layout->addStretch(1);
    return box;
}

// Stacks up to three parts: the text lines, the table of models and points, and the base sizes. It
// is the one section that also reads the unit's own data besides the loaded details.
QWidget* compositionSection(const ReferenceJson& details, const Unit& unit) {
    const ReferenceJson emptyRow = ReferenceJson::object();
    // The unit may come without data, and an empty object then stands in for it. Both branches are
    // const lvalues, so the choice does not copy the JSON; emptyRow has to be a named variable for
    // that.
    const Composition c = composition(details, unit.data ? *unit.data : emptyRow);
    if (c.empty()) return nullptr;
    QVBoxLayout* layout;
    QWidget* body = column(layout);
    for (const CompositionLine& line : c.lines) {
        if (line.gapBefore) layout->addSpacing(8);
        auto* text = referenceui::richLabel(toQString(line.text), 14, AppColors::primaryText(), body);
        text->setObjectName(QStringLiteral("compositionLine"));
        if (line.indented) text->setContentsMargins(14, 0, 0, 0);
        layout->addWidget(text);
    }
    if (!c.rows.empty()) {
        if (c.hasText) layout->addSpacing(12);
        auto* table = new DatasheetCompositionTable(body);
        table->setObjectName(QStringLiteral("compositionTable"));
        table->setProperty("compositionTable", true);
        auto* grid = new QGridLayout(table);
        // These margins and the spacing of 1 are the table's visible lines, because the frame's
        // background in the border colour shows through them. With 0 the lines would vanish.
        grid->setContentsMargins(1, 1, 1, 1);
        grid->setSpacing(1);
        // Stretches of 2, 1 and 1 give the names half of the width and the counts and points a
        // quarter each, where the contents' minimum widths permit.
        grid->setColumnStretch(0, 2);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        const char* headers[] = {"Model Name", "Count", "Points"};
        for (int i = 0; i < 3; ++i) {
            QWidget* h = cell(QString::fromLatin1(headers[i]), true, {});
            h->setProperty("compositionHeader", true);
            // Adding the cell to the grid makes it a direct child of the table, as the child
            // selectors in sheet() require.
            grid->addWidget(h, 0, i);
        }
        // Row 0 holds the headers.
        int r = 1;
        for (const MergedCompositionRow& row : c.rows) {
            const QString note = toQString(compositionCondition(row, c.otherArmies));
            QStringList names, counts;
            for (const CompositionModel& m : row.models) {
                if (!m.name.empty()) names << toQString(m.name);
                counts << toQString(m.count);
            }
            // A row without models shows a dash for both names and counts but keeps its points and
            // its note.
            QWidget* first = cell(row.models.empty() ? QStringLiteral("-") : names.join(QLatin1Char('\n')), false, note);
            first->setObjectName(QStringLiteral("compositionNames"));
            grid->addWidget(first, r, 0);
            QWidget* count = cell(row.models.empty() ? QStringLiteral("-") : counts.join(QLatin1Char('\n')), false, {});
            count->setObjectName(QStringLiteral("compositionCounts"));
            grid->addWidget(count, r, 1);
            QWidget* points = cell(toQString(row.points), false, {});
            points->setObjectName(QStringLiteral("compositionPoints"));
            grid->addWidget(points, r, 2, Qt::AlignVCenter);
            ++r;
        }
        layout->addWidget(table);
        // The notes belong to the table and are shown only when it has rows.
        for (const std::string& note : c.notes) {
            auto* n = label(toQString(note), 12, QFont::Normal, AppColors::secondaryText(), body);
            n->setObjectName(QStringLiteral("pointsStepNote"));
            QFont f = n->font();
            f.setItalic(true);
            n->setFont(f);
            layout->addSpacing(4);
            layout->addWidget(n);
        }
    }
    if (!c.baseSizes.empty()) {
        // The gap is needed only when text lines or the table stand above; base sizes alone start
        // at the top of the card.
        if (!c.rows.empty() || !c.lines.empty()) layout->addSpacing(12);
        for (const std::string& b : c.baseSizes) {
            auto* line = label(toQString(b), 14);
            line->setObjectName(QStringLiteral("baseSize"));
            layout->addWidget(line);
        }
    }
    return section(QStringLiteral("Unit Composition"), body, 12);
}

// The flag chooses which of the two lists of linked units is read, and the heading comes with the
// list. Units with an id become chips that open their datasheet; the others are only named.
QWidget* linkedSection(const ReferenceJson& details, bool support) {
    const auto linked = linkedUnits(details, support);
    if (!linked) return nullptr;
    auto* body = new QWidget;
    auto* flow = new FlowLayout(body, 4, 4);
    for (const LinkedUnit& u : linked->units) {
        QToolButton* chip = u.id ? static_cast<QToolButton*>(new DatasheetLinkedUnitChip(body)) : new DatasheetPlainUnitChip(body);
        chip->setText(UIUtils::buttonText(toQString(u.name)));
        chip->setObjectName(QStringLiteral("unitChip:") + toQString(u.name));
        chip->setProperty("unitChip", u.id ? QStringLiteral("linked") : QStringLiteral("plain"));
        TextStyle::apply(chip, 12, u.id ? QFont::Bold : QFont::Normal);
        if (u.id) {
            chip->setCursor(Qt::PointingHandCursor);
            // Only the id and name are known here, so the unit carries an empty JSON object
            // instead of its data. The opened screen loads its details by the id. The handler
            // holds this copy, so it does not depend on the list it was built from.
            const Unit target{*u.id, u.name, std::make_shared<const ReferenceJson>(ReferenceJson::object())};
            QObject::connect(chip, &QToolButton::clicked, chip, [target] {
                auto opened = NavigationService::toNamed(QStringLiteral("/reference-unit"), QVariant::fromValue(target));
                // The navigation call may return nothing, so its result is tested before use.
                if (opened) opened->detach();
            });
        }
        flow->addWidget(chip);
    }
    return section(toQString(linked->heading), body, 16);
}

QWidget* attachedSection(const ReferenceJson& details) {
    const auto rule = attachedUnitRule(details);
    if (!rule) return nullptr;
    QVBoxLayout* layout;
    QWidget* body = column(layout);
    layout->addWidget(label(toQString(rule->text), 14, QFont::Normal, AppColors::secondaryText(), body));
    return section(toQString(rule->name), body, 16);
}

// Either kind of keywords is enough for a card; null is returned only when both the ungrouped and
// the grouped ones are missing. A missing faction name becomes an empty string.
QWidget* keywordsSection(const ReferenceJson& details) {
    const KeywordGroups groups = keywordGroups(details);
    if (groups.ungrouped.empty() && groups.groups.empty()) return nullptr;
    const QString faction = toQString(textOf(member(&details, "factionName")).value_or(std::string()));
    QStringList ungrouped;
    for (const auto& k : groups.ungrouped) ungrouped << toQString(k);
    std::vector<std::pair<QString, QStringList>> grouped;
    for (const auto& [heading, keywords] : groups.groups) {
        QStringList list;
        for (const auto& k : keywords) list << toQString(k);
        grouped.emplace_back(toQString(heading), list);
    }
    // The chip factory holds its own copy of the faction name, so it does not refer back to this
    // function's locals.
    QWidget* body = GroupedKeywordChips::build(ungrouped, grouped, [faction](const QString& k) -> QWidget* { return new KeywordChip(k, faction); }, 10);
    return section(QStringLiteral("Keywords"), body, 12);
}

// Reads the palette at each call and must keep doing so: styleWith() receives the function itself,
// and colours stored once would not follow a palette switch. The numbered places match the
// arguments by position and several are used more than once, as %2 is for both card borders and
// table lines, so inserting a colour means renumbering.
QString sheet() {
    return QStringLiteral(
               "tallyhorn--CollapsibleCard, tallyhorn--DatasheetPlainCard { background: %1; border: 1px solid %2; border-radius: 8px; }"
               "tallyhorn--DatasheetStatPanel { background: %1; border: 1px solid %2; border-radius: 8px; }"
               "tallyhorn--DatasheetWeaponChip { background: %3; color: %4; border: none; border-radius: 4px; padding: 4px 8px; }"
               "tallyhorn--DatasheetAbilityChip { background: transparent; color: %5; border: 1.5px solid %5; border-radius: 4px; padding: 2px 6px; }"
               "tallyhorn--DatasheetLinkedUnitChip { background: transparent; color: %5; border: 1.5px solid %5; border-radius: 4px; padding: 2px 6px; }"
               "tallyhorn--DatasheetPlainUnitChip { background: %6; color: %7; border: none; border-radius: 4px; padding: 2px 6px; }"
               "tallyhorn--DatasheetNameLabel { background: %6; border-radius: 4px; padding: 2px 6px; }"
               "tallyhorn--DatasheetCompositionTable { background: %2; }"
               // The header rule comes last: of the same weight, it wins over the cells' rule.
               "tallyhorn--DatasheetCompositionTable > QWidget { background: %1; }"
               "tallyhorn--DatasheetCompositionTable > tallyhorn--DatasheetCompositionHeader { background: %6; }")
        .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()), AppTheme::css(AppColors::chipBackground()),
             AppTheme::css(AppColors::darkText()), AppTheme::css(AppColors::primaryText()), AppTheme::css(AppColors::primaryBackground()),
             AppTheme::css(AppColors::secondaryText()));
}

}  // namespace

// Builds the whole datasheet from its arguments alone and returns the scroll area that holds it.
// The order of the add() calls is the order of the cards within each group: characteristics, save
// and weapons on the left, everything else on the right.
QWidget* ReferenceUnitDetailScreen::buildDatasheet(const ReferenceJson& details, const Unit& unit, const std::vector<ArmyRule>& armyRules,
                                                   QWidget* parent) {
    std::vector<QWidget*> left, right;
    // Section builders return null for data the unit lacks, and this keeps those nulls out of the
    // lists.
    auto add = [](std::vector<QWidget*>& side, QWidget* w) {
        if (w) side.push_back(w);
    };
    add(left, statsSection(details));
    add(left, invulnerableSection(details));
    add(left, weaponsSection(details, false));
    add(left, weaponsSection(details, true));
    add(right, abilitiesSection(details, armyRules));
    add(right, transportSection(details));
    for (const AbilityGroup& group : groupedDatasheetAbilities(details)) add(right, namedPlainList(toQString(group.title), group.entries, 12));
    if (auto w = wargearAbilities(details); !w.empty()) add(right, namedPlainList(QStringLiteral("Wargear Abilities"), w, 16));
    add(right, damagedSection(details));
    add(right, optionsSection(details));
    add(right, costsSection(details));
    add(right, compositionSection(details, unit));
    add(right, linkedSection(details, false));
    add(right, linkedSection(details, true));
    add(right, attachedSection(details));
    add(right, keywordsSection(details));
    auto* columns = new DatasheetColumns(left, right, 16, 16);
    columns->setObjectName(QStringLiteral("datasheetColumns"));
    auto* scroll = new ShownScrollArea(parent);
    scroll->setObjectName(QStringLiteral("datasheetScroll"));
    // Makes the columns follow the width of the viewport instead of staying at their size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(columns);
    // Made again on every palette switch: an open datasheet follows like the rest.
    AppTheme::styleWith(scroll, sheet);
    return scroll;
}

// The base class is initialised before the members, so the title reads the name before unit_ takes
// the unit over. An empty gameSystemId selects the source of the Reference tab in load().
ReferenceUnitDetailScreen::ReferenceUnitDetailScreen(Unit unit, const QString& initialQuery, bool embedded, QWidget* parent,
                                                     std::string gameSystemId)
    : Page(toQString(unit.name), parent), unit_(std::move(unit)), embedded_(embedded), gameSystemId_(std::move(gameSystemId)) {
    setObjectName(QStringLiteral("referenceUnitDetailScreen"));
    body()->setContentsMargins(0, 0, 0, 0);
    // Not to be confused with body(), the page's layout: body_ is the searchable area inside it.
    // It starts with a spinner and must exist before load(), whose callbacks replace its content.
    body_ = new ReferenceSearchableBody(referenceui::spinner(AppColors::primaryText()), initialQuery, QString(), nullptr, 1280, this);
    body()->addWidget(body_);
    load();
}

// Cancels nothing: a load still under way finishes, and its callbacks return when their QPointer
// to the screen is null.
ReferenceUnitDetailScreen::~ReferenceUnitDetailScreen() = default;

// The property is read at each show, so it also counts when it is set after construction. The
// header is only hidden here and not brought back, and a page without one is left as it is.
void ReferenceUnitDetailScreen::showEvent(QShowEvent* event) {
    // In the side pane the pane's header shows the title.
    if (embedded_ || property("paneEmbedded").toBool())
        if (QWidget* header = findChild<QWidget*>(QStringLiteral("pageHeader"))) header->hide();
    Page::showEvent(event);
}

// Reuses the screen for another unit. Units are compared by id alone, so a unit with the same id
// but a different name or data changes nothing and starts no load.
void ReferenceUnitDetailScreen::setUnit(Unit unit) {
    if (unit.id == unit_.id) return;
    unit_ = std::move(unit);
    titleLabel()->setText(toQString(unit_.name));
    loading_ = true;
    details_.reset();
    // Needed because a failed request for army rules leaves this list as it is; without the reset
    // the new unit would be shown with the rules of the previous one.
    armyRules_.clear();
    body_->setContent(referenceui::spinner(AppColors::primaryText()));
    load();
}

// Each call takes a new number, which outdates the loads before it. If unit A was requested as 1
// and setUnit() then requests unit B as 2, the answer for A finds 2 in loadGeneration_ and is
// dropped, whichever arrives first.
void ReferenceUnitDetailScreen::load() {
    const quint64 generation = ++loadGeneration_;
    loading_ = true;
    auto provider = referenceProviderOf(gameSystemId_.empty() ? ReferenceSourceResolver::forReferenceTab()
                                                              : EditionReferenceSource::forSystemId(gameSystemId_));
    auto detailsFuture = provider->getUnitDetails(unit_.id);
    QPointer<ReferenceUnitDetailScreen> self(this);
    // Leaves details_ empty, so showDetails() replaces the spinner with a blank widget. The error
    // itself goes only to the log.
    auto fail = [self, generation](const std::string& error) {
        Log::error("[ReferenceUnitDetailScreen] Error loading unit details: " + error);
        if (!self || generation != self->loadGeneration_) return;
        self->loading_ = false;
        self->showDetails();
    };
    // The callback keeps its own copy of the provider, since it needs it for the second request
    // after load() has returned.
    detailsFuture.onFinished([self, detailsFuture, provider, generation, fail] {
        // A load for a unit that is no longer shown changes nothing.
        if (!self || generation != self->loadGeneration_) return;
        ReferenceJson details;
        try {
            // A failed request surfaces here as an exception from result(), so the call and the
            // conversion both belong inside the try.
            details = detailsFuture.result().toJson();
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        const std::string faction = textOf(member(&details, "factionName")).value_or(std::string());
        // Runs either at once or after the army rules have arrived. It repeats the check because
        // the unit may have changed, or the screen gone, during the second request.
        auto finish = [self, generation](ReferenceJson loaded) {
            if (!self || generation != self->loadGeneration_) return;
            self->details_ = std::move(loaded);
            self->loading_ = false;
            self->showDetails();
        };
        // Without a faction there are no army rules to ask for, so the datasheet is shown right
        // away.
        if (faction.empty()) return finish(std::move(details));
        auto rules = provider->getArmyRulesByFaction(faction);
        // The callback shares the details through a pointer instead of copying the JSON, and can
        // still move them out, since a captured const pointer leaves its target changeable. After
        // that move the object is spent, so finish() must be reached only once per load.
        auto shared = std::make_shared<ReferenceJson>(std::move(details));
        rules.onFinished([self, rules, shared, finish, generation] {
            if (!self || generation != self->loadGeneration_) return;
            try {
                // Set before finish(), because showDetails() reads the rules while it builds the
                // cards.
                self->armyRules_ = rules.result();
            } catch (const std::exception&) {
                // The datasheet shows without army-rule texts.
            }
            // Stands outside the try, so the details are shown whether or not the rules could be
            // read.
            finish(std::move(*shared));
        });
    });
}

// Rebuilds the complete content from details_, unit_ and armyRules_, so these must be in place
// before the call. Missing details mean that loading failed, and the blank widget then takes the
// spinner's place.
void ReferenceUnitDetailScreen::showDetails() {
    if (!details_) {
        body_->setContent(new QWidget);
        return;
    }
    body_->setFactionName(toQString(textOf(member(&*details_, "factionName")).value_or(std::string())));
    body_->setContent(buildDatasheet(*details_, unit_, armyRules_));
}

}  // namespace tallyhorn

#include "reference_unit_detail_screen.moc"
