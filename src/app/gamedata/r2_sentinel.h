#pragma once

#include <optional>
#include <string>

namespace tallyhorn {

// A mirror link "r2:<repo>[:<branch>]" as users enter it or the predefined list gives it.
struct R2Sentinel {
    std::string repo;
    std::string branch;

    std::string systemDir() const { return repo + "_" + branch; }

    // The parsed link; nothing when the text is no mirror link, a part is empty, or a name does
    // not pass the strict repository and branch patterns (it would reach an address and a
    // folder name).
    static std::optional<R2Sentinel> tryParse(const std::string& text);
};

}  // namespace tallyhorn
