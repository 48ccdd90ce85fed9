#pragma once

#include "core/gamedata/profile.h"
#include "core/gamedata/reference_records.h"

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class DruChevron;

// Whether the Reference tab shows a Drumvale game, and the page and spinner colours that follow.
bool druReferenceStyled();
QColor referencePageColor();
QColor referenceSpinnerColor();
// The game system of the Reference tab.
std::optional<std::string> druReferenceSystem();

// The Reference tab's start page for a Drumvale game: the rules row, then one card per faction
// in the faction's accent colour with its emblem.
class DruFactionList : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const QString& route, const QString& argument)>;
    DruFactionList(std::vector<std::string> factions, bool hasCoreRules, QString rulesLabel, Open open, QWidget* parent = nullptr);
};

// One faction card of the start page; the whole card is the tap area.
class DruFactionCard : public QWidget {
    Q_OBJECT
public:
    DruFactionCard(QString faction, std::function<void()> onTap, QWidget* parent = nullptr);
    QString faction() const { return faction_; }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString faction_;
    std::function<void()> onTap_;
};

// An option (upgrade) row that opens to its profiles; without profiles it takes no taps.
class DruOptionTile : public QWidget {
    Q_OBJECT
public:
    struct Input {
        QString name;
        std::vector<Profile> profiles;
        std::optional<QString> pointsText;
        QString restriction;
        std::optional<std::string> entryId;
        bool initiallyOpen = false;
    };
    explicit DruOptionTile(Input input, QWidget* parent = nullptr);
    bool isOpen() const { return open_; }
    void toggle();
    bool hasExpandIcon() const { return expand_ != nullptr; }
    // Whether the open block is the plain layout whatever the art (a lone profile named like the
    // option that is no weapon).
    static bool forcedPlain(const Input& input);
    QWidget* body() const { return body_; }

private:
    Input input_;
    bool open_;
    DruChevron* expand_ = nullptr;
    QWidget* body_ = nullptr;
};

// One rule container as an expandable row: icon by kind, title, kind, then value line and text.
class DruRuleTile : public QWidget {
    Q_OBJECT
public:
    DruRuleTile(RuleContainer container, bool initiallyOpen, std::optional<std::string> gameSystemId, QWidget* parent = nullptr);
    bool isOpen() const { return open_; }
    void toggle();
    QWidget* leading() const { return leading_; }
    QWidget* body() const { return body_; }

private:
    bool open_;
    DruChevron* expand_ = nullptr;
    QWidget* leading_ = nullptr;
    QWidget* body_ = nullptr;
};

// The rules body of the Drumvale rules reference: the sub-section rows, then the combat page for
// "combat" or the section's rule rows.
class DruRulesBody : public QWidget {
    Q_OBJECT
public:
    using OpenSection = std::function<void(const RuleSection& section)>;
    DruRulesBody(std::optional<std::string> sectionId, std::vector<RuleSection> sections, std::vector<RuleContainer> containers,
                 std::optional<QString> highlightedTitle, bool anchor, OpenSection openSection, QWidget* parent = nullptr);
    // The icon of a section id (names of the program's icon set).
    static QString iconOf(const std::string& sectionId);
    // The core rules' sections with "combat" after "movement" (at the front without one), unless
    // there is one already.
    static std::vector<RuleSection> withCombatSection(std::vector<RuleSection> sections);
};

// The header of a unit's datasheet: accent strip, large portrait, name, tagline, chips and the
// stat line.
class DruUnitHero : public QWidget {
    Q_OBJECT
public:
    struct Input {
        std::string entryId;
        QString unitName;
        QString factionName;
        std::vector<QWidget*> chips;
        QString tagline;
        std::optional<Profile> statLine;
        std::optional<std::string> portraitAddress;
        int decodeWidth = 0;
        int portraitHeight = 200;
    };
    explicit DruUnitHero(Input input, QWidget* parent = nullptr);
};

// Gives the Reference tab the Drumvale look while it shows a Drumvale game (dru_reference_look.cpp).
void installDruReferenceLook();

}  // namespace tallyhorn
