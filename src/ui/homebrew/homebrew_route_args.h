#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

#include "core/homebrew/compile/homebrew_compile_context.h"
#include "core/homebrew/homebrew_pack.h"

namespace tallyhorn {

// The one argument of the homebrew routes. Every object is the pack's own (not a copy): an
// editor changes it in place and the screen that opened the editor sees the change on return.
// The pointers point into the pack, which the shared pointer keeps alive.
struct HomebrewRouteArgs {
    std::shared_ptr<HomebrewPack> pack;
    std::shared_ptr<const HomebrewCompileContext> context;  // null: no choices from game data
    HbUnit* unit = nullptr;
    HbModelType* modelType = nullptr;
    HbDetachment* detachment = nullptr;
    HbEnhancement* enhancement = nullptr;
};

}  // namespace tallyhorn

Q_DECLARE_METATYPE(tallyhorn::HomebrewRouteArgs)

namespace tallyhorn {

inline QVariant homebrewRouteArgument(const HomebrewRouteArgs& args) { return QVariant::fromValue(args); }
// The arguments a homebrew route was opened with, or nothing when they are not route arguments.
inline std::optional<HomebrewRouteArgs> homebrewRouteArgsFrom(const QVariant& arguments) {
    if (!arguments.canConvert<HomebrewRouteArgs>()) return std::nullopt;
    HomebrewRouteArgs args = arguments.value<HomebrewRouteArgs>();
    if (!args.pack) return std::nullopt;
    return args;
}

}  // namespace tallyhorn
