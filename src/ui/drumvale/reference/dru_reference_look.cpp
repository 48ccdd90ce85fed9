#include "ui/drumvale/reference/dru_reference_look.h"

#include "app/drumvale/art/dru_art_service.h"
#include "ui/drumvale/reference/dru_reference_accord.h"
#include "ui/drumvale/style/dru_style.h"

namespace tallyhorn {

QColor DruReferenceLook::pageColor() const { return QColor::fromRgba(DruPalette::ground); }
QColor DruReferenceLook::spinnerColor() const { return QColor::fromRgba(DruPalette::iconCyan); }
QColor DruReferenceLook::hitIconColor() const { return QColor::fromRgba(DruPalette::iconCyan); }
QColor DruReferenceLook::emptyTextColor() const { return QColor::fromRgba(DruPalette::mutedInk); }
QColor DruReferenceLook::clearColor() const { return QColor::fromRgba(DruPalette::mutedInk); }

void DruReferenceLook::styleSearchField(QLineEdit* field, QWidget* bar) const { companionSearchField(field, bar); }

Future<void> DruReferenceLook::prepareFactionList(const std::string& systemId) const {
    // The cards show their accents in the first frame when the index is there before them.
    DruArtService* art = DruArtService::registered();
    if (!art || !druStyled(systemId)) return Future<void>::ready();
    Promise<void> done;
    auto load = art->forSystem(systemId);
    load.onFinished([done]() mutable { done.setValue(); });
    return done.future();
}

QWidget* DruReferenceLook::factionList(const std::vector<std::string>& factions, bool coreRules, const QString& rulesTitle,
                                       OpenRoute open) const {
    if (factions.empty()) return nullptr;
    return new DruFactionList(factions, coreRules, rulesTitle, std::move(open));
}

void installDruReferenceLook() {
    ReferenceLook::setStyledHook([] { return druReferenceStyled(); });
    ReferenceLook::installCompanionLook(std::make_shared<DruReferenceLook>());
}

}  // namespace tallyhorn
