/*
 * Builds the cards that show a faction's or a detachment's rules, and the text block they share
 * with other reference pages. Both widgets work alike: rulesCard() turns the widget itself into a
 * framed card with one open tile, and a ruleTile() per rule is then added to that tile's body.
 * Each rule tile in turn holds its text in a block from referenceRuleText().
 */
#include "ui/reference/reference_rules_widgets.h"
#include "ui/theme/role_widgets.h"

#include "app/util/qt_text.h"
#include "core/util/text_utils.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/widgets/flow_layout.h"
#include "ui/reference/keyword_chip.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Fills the given frame and returns the tile inside it, because callers add their content to that
// tile's body. The frame must not have a layout yet, as this call gives it one.
ReferenceExpandTile* rulesCard(QFrame* frame, const QString& title, const QString& storageKey) {
    frame->setProperty("referenceCardFrame", true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new ReferenceExpandTile(title, true, storageKey, frame);
    auto* heading = referenceui::plainLabel(title, 16, QFont::Normal, AppColors::primaryText(), card);
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->titleRow()->addWidget(heading, 1);
    layout->addWidget(card);
    return card;
}

// The name is cleaned for display while the text goes on with its markup, which the rich label
// needs. The key joins prefix and id, so an army rule with id "12" is stored as "army_rule_12" and
// can't clash with "detachment_rule_12".
QWidget* ruleTile(const std::string& id, const std::string& name, const std::string& text, const QString& keyPrefix) {
    auto* outer = new QWidget;
    auto* margin = new QVBoxLayout(outer);
    // The margins need an outer widget: 8 px at the sides, and 4 px above and below, which puts 8
    // px between two neighbouring tiles on top of any layout spacing.
    margin->setContentsMargins(8, 4, 8, 4);
    const QString cleaned = toQString(TextUtils::cleanTextForDisplay(name));
    auto* tile = new ReferenceExpandTile(cleaned, false, keyPrefix + toQString(id), outer);
    tile->setProperty("ruleTile", true);
    tile->setProperty("ruleId", toQString(id));
    auto* title = referenceui::plainLabel(cleaned, 13, QFont::Bold, AppColors::darkText(), tile);
    title->setObjectName(QStringLiteral("ruleTileName"));
    title->setWordWrap(true);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->titleRow()->addWidget(title, 1);
    tile->body()->addWidget(referenceRuleText(text, tile));
    margin->addWidget(tile);
    return outer;
}

}  // namespace

QWidget* referenceRuleText(const std::string& text, QWidget* parent) {
    auto* outer = new QWidget(parent);
    outer->setObjectName(QStringLiteral("ruleTextBlock"));
    auto* margin = new QVBoxLayout(outer);
    margin->setContentsMargins(8, 8, 8, 8);
    auto* panel = new ReferencePanelFrame(outer);
    panel->setProperty("referencePanel", true);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(12, 12, 12, 12);
    // An empty text leaves out the label only; the panel with its margins is still made, so
    // callers get a widget in either case.
    if (!text.empty()) {
        auto* label = referenceui::richLabel(toQString(text), 14, AppColors::primaryText(), panel);
        label->setObjectName(QStringLiteral("ruleText"));
        inner->addWidget(label);
    }
    margin->addWidget(panel);
    return outer;
}

ArmyRulesWidget::ArmyRulesWidget(const std::vector<ArmyRule>& rules, const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("armyRulesWidget"));
    card_ = rulesCard(this, title, {});
    for (const ArmyRule& rule : rules) card_->body()->addWidget(ruleTile(rule.id, rule.name, rule.description, QStringLiteral("army_rule_")));
}

DetachmentRulesWidget::DetachmentRulesWidget(const std::vector<DetachmentRule>& rules, const std::vector<std::string>& keywords,
                                             const QString& factionName, const QString& title, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("detachmentRulesWidget"));
    card_ = rulesCard(this, title, QStringLiteral("detachment_rules_section"));
    for (const DetachmentRule& rule : rules)
        card_->body()->addWidget(ruleTile(rule.id, rule.name, rule.description, QStringLiteral("detachment_rule_")));
    // Without keywords the card ends after its rules, with no empty chip row and no margins for
    // one.
    if (keywords.empty()) return;
    auto* chips = new QWidget(card_);
    chips->setObjectName(QStringLiteral("uniqueKeywordChips"));
    chips->setContentsMargins(16, 4, 16, 12);
    auto* flow = new FlowLayout(chips, 4, 4);
    // Each chip gets the faction's name along with its keyword, so that a search from it can put
    // that faction first.
    for (const std::string& k : keywords) flow->addWidget(new KeywordChip(toQString(k), factionName, {}, chips));
    card_->body()->addWidget(chips);
}

}  // namespace tallyhorn
