#pragma once

#include "core/gamedata/reference_records.h"

#include <QtWidgets/QFrame>

#include <vector>

namespace tallyhorn {

class ReferenceExpandTile;

// The rule text of the reference's rule tiles: the game data's markup at 14 pt (scaled), or an
// empty block for an empty text.
QWidget* referenceRuleText(const std::string& text, QWidget* parent = nullptr);

// A faction's army rules: a card, open at start, of rule tiles that start closed.
class ArmyRulesWidget : public QFrame {
    Q_OBJECT
public:
    ArmyRulesWidget(const std::vector<ArmyRule>& rules, const QString& title, QWidget* parent = nullptr);
    ReferenceExpandTile* card() const { return card_; }

private:
    ReferenceExpandTile* card_;
};

// A detachment's rules followed by chips of its unique keywords (searched with the faction as
// priority).
class DetachmentRulesWidget : public QFrame {
    Q_OBJECT
public:
    DetachmentRulesWidget(const std::vector<DetachmentRule>& rules, const std::vector<std::string>& keywords, const QString& factionName,
                          const QString& title, QWidget* parent = nullptr);
    ReferenceExpandTile* card() const { return card_; }

private:
    ReferenceExpandTile* card_;
};

}  // namespace tallyhorn
