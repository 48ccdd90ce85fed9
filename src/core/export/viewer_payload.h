#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyhorn {

// The token that the outside list viewers take inside their links: the text's UTF-8 bytes,
// deflated at level 6, framed as a gzip member with a fixed header (no time stamp, Unix as the
// system), in standard base64. Fixed header fields make the same text give the same token on
// every machine.
class ViewerPayload {
public:
    // The token, or the empty text for an empty input.
    static std::string encode(std::string_view text);
    // The gzip member: the fixed 10-byte header, `deflated` unchanged, then the CRC-32 and the
    // length (mod 2^32) of `input`, least significant byte first.
    static std::string gzipMember(std::string_view input, std::string_view deflated);
    // The same member, deflating `input` itself.
    static std::string gzipMember(std::string_view input);
    // The raw deflate stream (no zlib or gzip frame) at level 6, 15-bit window, memory level 8.
    static std::string rawDeflate(std::string_view input);
    // gzip's and zlib's CRC-32 (reflected 0xEDB88320), bit by bit.
    static std::uint32_t crc32(std::string_view bytes);
};

}  // namespace tallyhorn
