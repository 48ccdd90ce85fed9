#pragma once

#include <QtWidgets/QFrame>

#include <functional>
#include <string>
#include <vector>

namespace tallyhorn {

struct Profile;

class MathhammerCalculation;

// The card of the chosen attackers' weapons of the weapon type in force: variant groups with a
// radio choice, single profiles, an include box on each, and every characteristic as the
// calculation reads it (edited values marked "*").
class MathhammerWeaponTable : public QFrame {
    Q_OBJECT
public:
    // `changed` runs after a choice (a variant or an include box) was applied to `calc`.
    MathhammerWeaponTable(MathhammerCalculation& calc, std::function<void()> changed, QWidget* parent = nullptr);
    // Builds the card for the current inputs; the control that had the focus keeps it.
    void rebuild();

    // What a tap on a characteristic cell and the keyword row's chips do.
    struct EditHandlers {
        std::function<void(const Profile&, const std::string& characteristic)> editCharacteristic;
        std::function<void(const Profile&)> openKeywords;
        std::function<void(const Profile&, const std::string& keyword)> removeKeyword;
        std::function<void(const Profile&, const std::string& keyword)> removePrintedKeyword;
    };
    void setEditHandlers(EditHandlers handlers) { handlers_ = std::move(handlers); }

private:
    QWidget* buildCharacteristicRow(const Profile& profile, const std::vector<std::string>& columns, QWidget* parent);
    QWidget* buildKeywordsRow(const Profile& profile, QWidget* parent);
    QWidget* includeBox(bool included, const QString& focusKey, std::function<void(bool)> onChange, QWidget* parent);
    void apply(std::function<void()> change, QString focusKey);

    MathhammerCalculation& calc_;
    std::function<void()> changed_;
    QWidget* content_ = nullptr;
    QString focusKey_;
    EditHandlers handlers_;
};

}  // namespace tallyhorn
