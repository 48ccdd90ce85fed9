#pragma once

#include "ui/reference/reference_look.h"

namespace tallyhorn {

// The Reference tab's look while it shows a Drumvale game.
class DruReferenceLook : public ReferenceLook {
public:
    QColor pageColor() const override;
    QColor spinnerColor() const override;
    QColor hitIconColor() const override;
    QColor emptyTextColor() const override;
    QColor clearColor() const override;
    void styleSearchField(QLineEdit* field, QWidget* bar) const override;
    Future<void> prepareFactionList(const std::string& systemId) const override;
    QWidget* factionList(const std::vector<std::string>& factions, bool coreRules, const QString& rulesTitle, OpenRoute open) const override;
};

}  // namespace tallyhorn
