/*
 * Supplies the default answers of the reference look and decides which look applies. Colours come
 * from the theme, and the hooks that build widgets return null, so the caller falls back on its
 * own cards and pages. One process-wide state holds the installed companion look and a hook that
 * tells whether it applies; `current` combines the two at each call, so a change of game shows on
 * the next call, and `paintPage` has to run again to recolour a screen that is already open.
 */
#include "ui/reference/reference_look.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include "ui/theme/app_icons.h"

#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Both members start empty, which means the own look applies. The look is held by shared
// ownership, while `companion` and `current` hand out a bare pointer and reference that do not
// extend its life.
struct LookState {
    std::function<bool()> styled;
    std::shared_ptr<const ReferenceLook> companion;
};
// A function-local static is built on first use, so a hook or look may be installed during
// start-up without depending on the order in which globals are initialised.
LookState& state() {
    static LookState s;
    return s;
}

}  // namespace

QColor ReferenceLook::pageColor() const { return AppColors::primaryBackground(); }
QColor ReferenceLook::spinnerColor() const { return AppColors::primaryText(); }
QColor ReferenceLook::hitIconColor() const { return AppColors::primaryText(); }
QColor ReferenceLook::emptyTextColor() const { return AppColors::secondaryText(); }
QColor ReferenceLook::clearColor() const { return AppColors::secondaryText(); }

void ReferenceLook::styleSearchField(QLineEdit*, QWidget*) const {
    // The theme's sheet already draws the own field.
}

// `bar` may be null and is then skipped; `field` is used unchecked and must exist.
void ReferenceLook::companionSearchField(QLineEdit* field, QWidget* bar) {
    const QColor fill(0x0A, 0x12, 0x1B);
    const QColor text(0xE6, 0xF4, 0xF7);
    const QColor icons(0xA9, 0xC8, 0xD1);
    const QColor focused(0x56, 0xD2, 0xE6);
    QColor hairline(0x5F, 0xD4, 0xE0);
    // The alpha survives only because the sheet takes this colour as HexArgb: 0.35 of 255 gives
    // 89, so the border reads #595fd4e0. The opaque colours use the plain six-digit name.
    hairline.setAlphaF(0.35f);
    if (bar) bar->setStyleSheet(QStringLiteral("QWidget#referenceSearchBar { background: transparent; }"));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: 6px; "
                                        "selection-background-color: %4; }"
                                        "QLineEdit:focus { border: 1px solid %4; padding: 6px; }")
                             .arg(fill.name(), text.name(), hairline.name(QColor::HexArgb), focused.name()));
    // Qt 6.4's sheets draw the hint in the text colour at half opacity, which stands in for the
    // hint colour; the cursor takes the text colour (a line edit has no cursor colour of its own).
    for (QAction* action : field->actions())
        if (!action->icon().isNull()) action->setIcon(AppIcons::icon(action->property("iconName").toString(), icons));
    field->setProperty("companionLook", true);
    if (bar)
        if (auto* clear = bar->findChild<QToolButton*>(QStringLiteral("referenceSearchClear")))
            AppIcons::attach(clear, QStringLiteral("close"), [icons] { return icons; }, QStringLiteral("\u00D7"));
}

Future<void> ReferenceLook::prepareFactionList(const std::string&) const { return Future<void>::ready(); }

QWidget* ReferenceLook::factionList(const std::vector<std::string>&, bool, const QString&, OpenRoute) const { return nullptr; }

QWidget* ReferenceLook::sectionCard(const QString&, const std::vector<QWidget*>&, bool, const std::optional<QString>&) const { return nullptr; }
QWidget* ReferenceLook::optionTile(const QString&, const std::optional<QString>&, const QString&, const ReferenceJson&, bool,
                                   const std::optional<std::string>&) const {
    return nullptr;
}
QWidget* ReferenceLook::profiles(const ReferenceJson&, const QString&, const QString&) const { return nullptr; }
QWidget* ReferenceLook::prose(const QString&, bool) const { return nullptr; }
QWidget* ReferenceLook::unitsByType(const std::vector<std::string>&, const std::vector<Unit>&, const ReferenceTerms&,
                                    const std::optional<std::string>&) const {
    return nullptr;
}
QWidget* ReferenceLook::factionPage(FactionPage) const { return nullptr; }
QWidget* ReferenceLook::subfactionPage(SubfactionPage) const { return nullptr; }
QWidget* ReferenceLook::rulesBody(const std::optional<std::string>&, const std::optional<std::string>&, const std::vector<RuleSection>&,
                                  const std::vector<RuleContainer>&, const std::optional<QString>&, std::function<void(const RuleSection&)>) const {
    return nullptr;
}
QWidget* ReferenceLook::unitHeader(const UnitHeader&) const { return nullptr; }
Future<std::optional<std::string>> ReferenceLook::prepareUnitPortrait(const std::optional<std::string>&, const std::string&, int) const {
    return Future<std::optional<std::string>>::ready(std::nullopt);
}
// Returns the same pointer rather than a wrapper, so the caller goes on with the widget it passed
// in.
QWidget* ReferenceLook::page(QWidget* content) const { return content; }

void ReferenceLook::paintPage(QWidget* screen) {
    // The theme's sheet paints every page; a rule of the screen's own wins over it. The screen's
    // own sheet is kept apart, so that painting again follows a change of the tab's game.
    if (!screen) return;
    // Saved on the first call only. Saving it on later calls would take in the background rule
    // added below, and the page would keep the companion colour after a switch back.
    if (!screen->property("referenceOwnSheet").isValid()) screen->setProperty("referenceOwnSheet", screen->styleSheet());
    QString sheet = screen->property("referenceOwnSheet").toString();
    if (druReferenceStyled())
        sheet += QStringLiteral("%1 { background-color: %2; }").arg(AppTheme::pageSelector(), current().pageColor().name());
    // An equal sheet is not set again, because setting one makes Qt restyle the screen and its
    // children.
    if (sheet != screen->styleSheet()) screen->setStyleSheet(sheet);
}

const ReferenceLook* ReferenceLook::companion() { return state().companion.get(); }

// The companion look needs both to be installed and to be wanted by the hook; if either is
// lacking, the shared own look answers. The result is never null. Ask again after a game change
// instead of keeping the reference.
const ReferenceLook& ReferenceLook::current() {
    static const ReferenceLook own;
    if (state().companion && druReferenceStyled()) return *state().companion;
    return own;
}

// An empty hook counts as false, since calling an empty std::function would throw.
bool ReferenceLook::druReferenceStyled() { return state().styled && state().styled(); }
void ReferenceLook::setStyledHook(std::function<bool()> hook) { state().styled = std::move(hook); }
void ReferenceLook::installCompanionLook(std::shared_ptr<const ReferenceLook> look) { state().companion = std::move(look); }

}  // namespace tallyhorn
