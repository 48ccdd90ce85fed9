#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// The army-list payload of the live socket: base64 of the gzip of the roster XML. Both
// directions are bounded so that a peer cannot make this device hold an unbounded text.
struct LiveListCodec {
    static constexpr std::size_t maxPayloadChars = 204'800;
    static constexpr std::size_t maxUnpackedBytes = 8 * 1024 * 1024;

    // The payload of a text (gzip level 6), or nothing when it would pass maxPayloadChars.
    static std::optional<std::string> encode(std::string_view text);
    // The text of a payload, or nothing when it is too long, unpacks past maxUnpackedBytes
    // (checked chunk by chunk, so a small bomb stops near the cap), cannot be decoded or is not
    // valid UTF-8. `inflated`, when given, receives the number of bytes unpacked before the
    // decoder finished or gave up (never more than maxUnpackedBytes).
    static std::optional<std::string> decode(std::string_view payload, std::size_t* inflated = nullptr);
};

}  // namespace tallyhorn
