/*
 * Holds the fixed colour palettes and the one in use, and switches between them by name. Readers
 * go through current(), which falls back to the first palette when nothing was chosen yet. A
 * switch goes through activate(), which replaces the active entry and then calls the one
 * registered callback. applyTheme() also saves the name, while loadSavedTheme() reads it back
 * without writing.
 */
#include "ui/theme/app_colors.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/util/log.h"


namespace tallyhorn {
namespace {

// A name's position here is also its row in kPalettes, so the two must be extended and reordered
// together. The first entry is the default.
constexpr std::array<const char*, 8> kNames = {"standard_dark", "cream", "matrix", "cyberpunk",
                                               "forest", "brick", "berry", "ocean"};

// One row per palette, in the order of kNames; columns in the order of AppColors::Field.
const std::array<AppColors::Palette, 8> kPalettes = {{
    // standard_dark
    {{0xFF121212, 0xFF1A1A1A, 0xFF141318, 0xFF1D1C22, 0xFF222222, 0xFF292929, 0xFFF5F5F5, 0xFFE0E0E0, 0xFF121212, 0xFFCCCCCC, 0xFFE0E0E0, 0xFF222222, 0xFFD0D0D0, 0xFF1A1A1A, 0xFF222222, 0xFF232323, 0xFF391111, 0xFFFF5252, 0xFFCACACA, 0xFFAAAAAA, 0xFF2A2A2A, 0xFF383838, 0xFFF5F5F5, 0x4D000000, 0x33000000, 0xFFD6D6D6, 0xFF4A90D9, 0xFF6A2A2D, 0xFF25634C, 0xFF255063, 0xFF757575, 0x4DF5F5F5, 0x1AF5F5F5, 0x4DE0E0E0}},
    // cream
    {{0xFFF1E3D3, 0xFFD4B89A, 0xFFF5E8D8, 0xFFD8C8B8, 0xFFF2D0A9, 0xFFE0C099, 0xFF1A1A1A, 0xFF3A3A3A, 0xFF1A1A1A, 0xFFF2D0A9, 0xFFE0C099, 0xFFF5E8D8, 0xFF6B6B6B, 0xFFD4B89A, 0xFFF5E8D8, 0xFFF1E3D3, 0xFFF5E0E0, 0xFFB71C1C, 0xFF99C1B9, 0xFF8EB3AB, 0xFFD4B89A, 0xFFC4A88A, 0xFF1A1A1A, 0x331A1A1A, 0x1A1A1A1A, 0xFFD88C9A, 0xFF8E7DBE, 0xFF9F4D52, 0xFF3B9A76, 0xFF3B7A9A, 0xFF5A5A5A, 0x4D1A1A1A, 0x1A1A1A1A, 0x4D3A3A3A}},
    // matrix
    {{0xFF000000, 0xFF0A0A0A, 0xFF0A0A0A, 0xFF00DD00, 0xFF0A0A0A, 0xFF00DD00, 0xFF00EE00, 0xFF00AA00, 0xFF00AA00, 0xFF0A0A0A, 0xFF00DD00, 0xFF0A0A0A, 0xFF00AA00, 0xFF000000, 0xFF0A0A0A, 0xFF0A0A0A, 0xFF391111, 0xFFFF5252, 0xFF0A0A0A, 0xFF0A0A0A, 0xFF0A0A0A, 0xFF00DD00, 0xFF00EE00, 0x4D000000, 0x33000000, 0xFF000000, 0xFF00AA00, 0xFF6A2A2D, 0xFF25634C, 0xFF255063, 0xFF757575, 0x4D00EE00, 0x1A00EE00, 0x4D00AA00}},
    // cyberpunk
    {{0xFF0A0A1A, 0xFF1A0A2A, 0xFF764D5F, 0xFF4B2B61, 0xFF786684, 0xFF8973A0, 0xFFF8F0E8, 0xFF718489, 0xFF0A0A1A, 0xFFBAC3C7, 0xFF98B1B8, 0xFF1A0A2A, 0xFF4361EE, 0xFF0A0A1A, 0xFF7209B7, 0xFF1A0A2A, 0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA, 0xFF7209B7, 0xFF3A0CA3, 0xFFF8F0E8, 0x4D0A0A1A, 0x330A0A1A, 0xFFD6D6D6, 0xFFBAC3C7, 0xFF6A2A2D, 0xFF25634C, 0xFF255063, 0xFF757575, 0x4DF8F0E8, 0x1AF8F0E8, 0x4D718489}},
    // forest
    {{0xFF1A2A1A, 0xFF2A3A2A, 0xFF2A3A2A, 0xFF3A4A3A, 0xFF3A4A3A, 0xFF4A5A4A, 0xFFF8F0E8, 0xFFE0C8B8, 0xFF1A2A1A, 0xFFCFA379, 0xFFB69877, 0xFF2A3A2A, 0xFFB0A47B, 0xFF1A2A1A, 0xFF3A4A3A, 0xFF2A3A2A, 0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA, 0xFF3A4A3A, 0xFF4A5A4A, 0xFFF8F0E8, 0x4D1A2A1A, 0x331A2A1A, 0xFFD6D6D6, 0xFFCFA379, 0xFF6A2A2D, 0xFF25634C, 0xFF255063, 0xFF757575, 0x4DF8F0E8, 0x1AF8F0E8, 0x4DE0C8B8}},
    // brick
    {{0xFF2A1A1A, 0xFF3A1A1A, 0xFF3A1A1A, 0xFF4A2A2A, 0xFF4A2A2A, 0xFF5A3A3A, 0xFFF8F0E8, 0xFFE0C8B8, 0xFF2A1A1A, 0xFFE6A98D, 0xFFB0A47B, 0xFF3A1A1A, 0xFFB0A47B, 0xFF2A1A1A, 0xFF4A2A2A, 0xFF3A1A1A, 0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA, 0xFF4A2A2A, 0xFF5A3A3A, 0xFFF8F0E8, 0x4D2A1A1A, 0x332A1A1A, 0xFFD6D6D6, 0xFFE6A98D, 0xFF6A2A2D, 0xFF25634C, 0xFF255063, 0xFF757575, 0x4DF8F0E8, 0x1AF8F0E8, 0x4DE0C8B8}},
    // berry
    {{0xFF2A1A2A, 0xFF3A2A3A, 0xFF3A2A3A, 0xFF4A3A4A, 0xFF4A3A4A, 0xFF5A4A5A, 0xFFD4DCCD, 0xFFEFAAC4, 0xFF2A1A2A, 0xFFCC92A9, 0xFFBD939C, 0xFF3A2A3A, 0xFF8B919E, 0xFF2A1A2A, 0xFF4A3A4A, 0xFF3A2A3A, 0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA, 0xFF4A3A4A, 0xFF5A4A5A, 0xFFD4DCCD, 0x4D2A1A2A, 0x332A1A2A, 0xFFD6D6D6, 0xFFCC92A9, 0xFF6A2A2D, 0xFF25634C, 0xFF255063, 0xFF757575, 0x4DD4DCCD, 0x1AD4DCCD, 0x4DEFAAC4}},
    // ocean
    {{0xFF0A1419, 0xFF1A2A35, 0xFF1E2A35, 0xFF2A3A45, 0xFF2A3A45, 0xFF3A4A55, 0xFFE8F4F8, 0xFFB8D4E0, 0xFF0A1419, 0xFF9AC0D8, 0xFF689EC0, 0xFF2A3A45, 0xFF7BA4C0, 0xFF1A2A35, 0xFF3A5A75, 0xFF2A3A45, 0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA, 0xFF3A4A55, 0xFF4A5A65, 0xFFE8F4F8, 0x4D0A1419, 0x330A1419, 0xFFD6D6D6, 0xFF9AC0D8, 0xFF6A2A2D, 0xFF25634C, 0xFF255063, 0xFF757575, 0x4DE8F4F8, 0x1AE8F4F8, 0x4DB8D4E0}},
}};

// Plain pointers are enough, since both lead into constant tables that live as long as the
// program.
struct ActivePalette {
    const AppColors::Palette* colours;
    const char* name;
};

// Replaced as a whole on every switch; the palettes themselves are constants.
std::shared_ptr<const ActivePalette>& active() {
    // Empty until the first read or switch, when current() or activate() fills it. Being local to
    // the function, it is ready even if another static object asks for a colour early.
    static std::shared_ptr<const ActivePalette> palette;
    return palette;
}

// Room for one callback only; an empty one means nobody is told about a switch.
std::function<void()>& themeChanged() {
    static std::function<void()> callback;
    return callback;
}

// The match is exact and case-sensitive. "cream" gives 1, and an unknown name gives -1, which
// callers must not use as an index.
int indexOf(const QString& name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (name == QLatin1String(kNames[i])) return static_cast<int>(i);
    return -1;
}

// The comparisons of a theme name, in their fixed order; anything else is standard dark.
void switchByName(const QString& name) {
    if (name == QLatin1String("ocean")) AppColors::setOceanTheme();
    else if (name == QLatin1String("berry")) AppColors::setBerryTheme();
    else if (name == QLatin1String("brick")) AppColors::setBrickTheme();
    else if (name == QLatin1String("forest")) AppColors::setForestTheme();
    else if (name == QLatin1String("cyberpunk")) AppColors::setCyberpunkTheme();
    else if (name == QLatin1String("matrix")) AppColors::setMatrixTheme();
    else if (name == QLatin1String("cream")) AppColors::setCreamTheme();
    else AppColors::setDarkTheme();
}

// The reference lasts only until the next switch, which may drop the object behind it. Take what
// is needed at once instead of keeping it.
const ActivePalette& current() {
    auto& palette = active();
    if (!palette) palette = std::make_shared<const ActivePalette>(ActivePalette{&kPalettes[0], kNames[0]});
    return *palette;
}

}  // namespace

// The field's value is the column in the palette row, so the order of Field has to match the order
// of the numbers in kPalettes.
std::uint32_t AppColors::argb(Field field) { return (*current().colours)[field]; }

// fromRgba keeps the alpha byte, which the plain QColor constructor for such a number ignores.
// 0x4D000000 thus becomes black with alpha 77 of 255, about 30%.
QColor AppColors::get(Field field) { return QColor::fromRgba(argb(field)); }

QString AppColors::currentThemeName() { return QString::fromLatin1(current().name); }

// The name must be one from kNames, since the index is used without a check; the setters below
// pass fixed names for that reason. Choosing the palette already in use still runs the callback.
void AppColors::activate(const char* name) {
    const int index = indexOf(QString::fromLatin1(name));
    // Done before the callback, so that the restyling code already reads the new colours.
    active() = std::make_shared<const ActivePalette>(ActivePalette{&kPalettes[index], kNames[index]});
    // The interface restyles itself; a failing callback must not undo the switch.
    try {
        // The test matters because calling an empty std::function throws.
        if (themeChanged()) themeChanged()();
    } catch (...) {
    }
}

// These setters switch for the running program only. Saving the choice is left to applyTheme().
void AppColors::setDarkTheme() { activate("standard_dark"); }
void AppColors::setCreamTheme() { activate("cream"); }
void AppColors::setMatrixTheme() { activate("matrix"); }
void AppColors::setCyberpunkTheme() { activate("cyberpunk"); }
void AppColors::setForestTheme() { activate("forest"); }
void AppColors::setBrickTheme() { activate("brick"); }
void AppColors::setBerryTheme() { activate("berry"); }
void AppColors::setOceanTheme() { activate("ocean"); }

// An unknown name shows standard dark, but the text is stored as it was given. The write is not
// waited for, so the new colours are in use before it is known to have finished.
void AppColors::applyTheme(const QString& themeName) {
    switchByName(themeName);
    // The palette is switched before the write, so the write's own change event finds the
    // palette already matching and does not switch again.
    PreferenceStore::to().set(Prefs::theme, themeName).detach();
}

// Takes the same path as a switch by name, so the callback runs here too if it is already set.
void AppColors::loadSavedTheme() { switchByName(PreferenceStore::to().get(Prefs::theme)); }

// Replaces the earlier callback instead of adding to it.
void AppColors::setOnThemeChanged(std::function<void()> callback) { themeChanged() = std::move(callback); }

const std::array<const char*, 8>& AppColors::themeNames() { return kNames; }

// Reads a palette without making it active, for example to preview one. "ocean" is row 7, while an
// unknown name gives -1 and so row 0. The reference stays valid across switches, since the tables
// are constant.
const AppColors::Palette& AppColors::paletteNamed(const QString& name) {
    const int index = indexOf(name);
    return kPalettes[index < 0 ? 0 : index];
}

// Returns to the state before first use: the next read picks standard dark again. The callback is
// removed without being called.
void AppColors::resetForTests() {
    active().reset();
    themeChanged() = nullptr;
}

}  // namespace tallyhorn
