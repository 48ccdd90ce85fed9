#include "ui/reference/reference_look.h"

#include "ui/shell/app_colors.h"

namespace tallyhorn {
namespace {

struct LookState {
    std::function<bool()> styled;
    std::shared_ptr<const ReferenceLook> companion;
};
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

const ReferenceLook& ReferenceLook::current() {
    static const ReferenceLook own;
    if (state().companion && druReferenceStyled()) return *state().companion;
    return own;
}

bool ReferenceLook::druReferenceStyled() { return state().styled && state().styled(); }
void ReferenceLook::setStyledHook(std::function<bool()> hook) { state().styled = std::move(hook); }
void ReferenceLook::installCompanionLook(std::shared_ptr<const ReferenceLook> look) { state().companion = std::move(look); }

}  // namespace tallyhorn
