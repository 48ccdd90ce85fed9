/*
 * Declares the look that swaps the Reference tab's colours, cards and pages for Drumvale ones by
 * overriding ReferenceLook. The methods are const and the class keeps no state, so one shared
 * instance is enough. Widgets come back without a parent, and the caller must place them or delete
 * them. Several builders return null instead when they have nothing to show for the input.
 */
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
    // Finishes when the load of the art index has ended, or at once if there is nothing to load.
    Future<void> prepareFactionList(const std::string& systemId) const override;
    QWidget* factionList(const std::vector<std::string>& factions, bool coreRules, const QString& rulesTitle, OpenRoute open) const override;
    QWidget* sectionCard(const QString& title, const std::vector<QWidget*>& children, bool openAtStart,
                         const std::optional<QString>& emptyText) const override;
    QWidget* optionTile(const QString& name, const std::optional<QString>& tag, const QString& restriction, const ReferenceJson& profiles,
                        bool openAtStart, const std::optional<std::string>& entryId) const override;
    QWidget* profiles(const ReferenceJson& profiles, const QString& knownName, const QString& factionName) const override;
    QWidget* prose(const QString& text, bool italic) const override;
    QWidget* unitsByType(const std::vector<std::string>& typeNames, const std::vector<Unit>& units, const ReferenceTerms& terms,
                         const std::optional<std::string>& systemId) const override;
    QWidget* factionPage(FactionPage page) const override;
    QWidget* subfactionPage(SubfactionPage page) const override;
    // openSection is moved into the page, so what it captures must live as long as the page.
    QWidget* rulesBody(const std::optional<std::string>& systemId, const std::optional<std::string>& sectionId,
                       const std::vector<RuleSection>& sections, const std::vector<RuleContainer>& containers,
                       const std::optional<QString>& highlightedTitle, std::function<void(const RuleSection&)> openSection) const override;
    QWidget* unitHeader(const UnitHeader& header) const override;
    // The answer may be nullopt or come before the picture is fetched, so callers must not count
    // on a picture.
    Future<std::optional<std::string>> prepareUnitPortrait(const std::optional<std::string>& systemId, const std::string& entryId,
                                                           int decodeWidth) const override;
    QWidget* page(QWidget* content) const override;
};

}  // namespace tallyhorn
