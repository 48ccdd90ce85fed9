#pragma once

#include "core/drumvale/art/dru_art.h"
#include "core/gamedata/profile.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The datasheet body of one Drumvale unit: stat lines with icons, weapon rows, labelled value
// cells and ability blocks with an icon, short facts, rule texts and keyword chips, in the
// fixed profile order. Taps only call back: the caller decides what a term or keyword opens.
class DruProfiles : public QWidget {
    Q_OBJECT
public:
    enum class Form { statLine, weaponRow, labelledCells, abilityBlock };

    struct Options {
        std::optional<std::string> gameSystemId;
        std::optional<std::string> faction;
        std::optional<Profile> headerProfile;  // its name is already shown above the body
        std::function<std::optional<QString>(const Profile&)> nameSuffix;
        std::function<void(const QString& term)> onTerm;
        std::function<void(const QString& keyword)> onKeyword;  // none: chips are not tappable
        std::function<std::optional<std::string>(const Profile&)> entryIdOf;
        std::function<bool(const Profile&)> fromUpgrade;
    };

    DruProfiles(std::vector<Profile> profiles, Options options, QWidget* parent = nullptr);

    // What the body reads of one profile.
    static bool isKeywordsLine(const Characteristic& c) { return c.name == "Keywords"; }
    static bool isBlank(const Characteristic& c);
    static bool isShort(const Characteristic& c);
    static QString shownValue(const Characteristic& c);
    static bool isWeapon(const Profile& p);
    static bool isWargear(const Profile& p);
    static std::vector<const Characteristic*> shortOf(const Profile& p);
    // The form of a profile; `hasIcon` tells whether the stat-icon lookup has an icon for a
    // name (absent: no lookup).
    static Form formOf(const Profile& p, const std::function<bool(const QString&)>* hasIcon);
    static bool isMelee(const Profile& p);
    static std::vector<const Characteristic*> factsOf(const Profile& p);
    static std::vector<const Characteristic*> textsOf(const Profile& p);
    // The chips of the first keywords line that is not blank: (label, keyword).
    static std::vector<std::pair<QString, QString>> keywordChipsOf(const Profile& p);
    // A fact's label, colour and term.
    struct Fact {
        QString label;
        QRgb colour;
        QString term;
        std::optional<QString> title;
    };
    static Fact factOf(const Characteristic& c);
    // The address of an ability block's icon.
    static std::optional<std::string> abilityIconOf(const DruArtIndex& index, const Profile& p, const std::optional<std::string>& faction,
                                                    const std::optional<std::string>& entryId);

    // The forms chosen at the last build, in the shown order.
    const std::vector<Form>& forms() const { return forms_; }

private:
    QWidget* buildBody(bool hasLookup, const std::function<bool(const QString&)>& hasIcon);
    QWidget* statLine(const Profile& p, const std::vector<const Characteristic*>& cells);
    QWidget* weaponRow(const Profile& p, const std::vector<const Characteristic*>& cells);
    QWidget* labelledCells(const Profile& p, const std::vector<const Characteristic*>& cells);
    QWidget* abilityBlock(const Profile& p);
    QWidget* valueCells(const std::vector<const Characteristic*>& cells, int iconSize, double valueSize, int fixedWidth);
    QWidget* keywordChips(const Profile& p);
    QString displayName(const Profile& p) const;
    bool isHeader(const Profile& p) const;

    std::vector<Profile> profiles_;
    Options options_;
    std::vector<Form> forms_;
};

}  // namespace tallyhorn
