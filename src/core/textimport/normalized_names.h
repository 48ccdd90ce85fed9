#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tallyhorn {

// The normalised forms of names (ImportNameMatcher::normalize), each computed once: one import
// compares the same few hundred names many thousand times. Held for one planning pass or one
// import; the references it hands out stay valid for its life.
class NormalizedNames {
public:
    const std::string& of(std::string_view name);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> keys_;
};

}  // namespace tallyhorn
