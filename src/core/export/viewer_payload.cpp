/*
 * Packs text into a gzip member in base64. `encode` hands the text to the one-argument
 * `gzipMember`, which deflates it and passes on both forms, because the frame carries the deflated
 * bytes while its trailer describes the original ones.
 */
#include "core/export/viewer_payload.h"

#include "core/util/base64.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace tallyhorn {
namespace {

void appendLittleEndian(std::string& out, std::uint32_t value) {
    // Lowest byte first: 300 (0x12C) is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::uint32_t ViewerPayload::crc32(std::string_view bytes) {
    // zlib's own: the same CRC-32 the gzip trailer needs, without a second table of ours.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // zlib takes the length as a `uInt`, so long input goes in pieces of at most 1 GiB;
        // carrying `crc` along gives the same result as one pass.
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + offset), chunk);
        offset += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

std::string ViewerPayload::rawDeflate(std::string_view input) {
    z_stream s{};
    // The negative window size asks for a raw stream, because `gzipMember` adds the frame itself.
    if (deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("Failed to start deflate");
    std::string out(deflateBound(&s, static_cast<uLong>(input.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    if (rc != Z_STREAM_END) throw std::runtime_error("Failed to deflate the export data");
    return out;
}

std::string ViewerPayload::gzipMember(std::string_view input, std::string_view deflated) {
    static constexpr char header[10] = {'\x1F', '\x8B', '\x08', 0, 0, 0, 0, 0, 0, '\x03'};
    // The size is passed because the header holds zero bytes, at which a C string would end.
    std::string member(header, sizeof header);
    member.append(deflated);
    appendLittleEndian(member, crc32(input));
    appendLittleEndian(member, static_cast<std::uint32_t>(input.size()));
    return member;
}

std::string ViewerPayload::gzipMember(std::string_view input) { return gzipMember(input, rawDeflate(input)); }

std::string ViewerPayload::encode(std::string_view text) {
    if (text.empty()) return {};
    return toBase64(gzipMember(text));
}

}  // namespace tallyhorn
