#pragma once

#include "core/reference/edition_reference_source.h"
#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"
#include "ui/reference/reference_screen_frame.h"

#include <QtCore/QVariant>

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class StratagemsWidget;

// One detachment (subfaction): its lore, rules with unique keywords, enhancements (points,
// description, weapons and the units the bearer may join; catalogue option tiles on games built
// from catalogues) and stratagems. A highlighted enhancement starts open and is scrolled to;
// a highlighted stratagem is left to the stratagem list.
class ReferenceDetachmentDetailScreen : public ReferenceScreenFrame {
    Q_OBJECT
public:
    struct Arguments {
        QString detachmentName;
        std::optional<QString> highlightStratagemName;
        std::optional<QString> highlightEnhancementName;
        std::optional<QString> factionName;
        // The game whose reference the page reads (a list's detachment opened beside another
        // game's list); the Reference tab's without it.
        std::optional<QString> gameSystemId;
    };
    explicit ReferenceDetachmentDetailScreen(Arguments arguments, bool embedded = false, QWidget* parent = nullptr);

    // The arguments of a route: the name, or a map of "detachmentName" and the optional
    // highlight and faction names and "gameSystemId"; none without a non-empty name.
    static std::optional<Arguments> argumentsOf(const QVariant& arguments);
    // The side pane's screen (embedded).
    static ReferenceDetachmentDetailScreen* fromArguments(const QVariant& arguments);

    void load();

    struct Data {
        ReferenceTerms terms;
        bool catalogueDerived = false;
        std::string philosophy;
        std::vector<DetachmentRule> rules;
        std::vector<Enhancement> upgrades;
        std::vector<Stratagem> stratagems;
        std::vector<std::string> keywords;
    };
    const Data& data() const { return data_; }
    const Arguments& arguments() const { return args_; }
    StratagemsWidget* stratagemsWidget() const { return stratagems_; }

    QWidget* buildSections();

private:
    QWidget* enhancementTile(const Enhancement& e, bool highlighted);

    Arguments args_;
    Data data_;
    StratagemsWidget* stratagems_ = nullptr;
};

}  // namespace tallyhorn
