/*
 * Packs text for sending and unpacks what is received: gzip then base64 one way, and the reverse
 * the other way, ending with a UTF-8 check. Each step hands on an optional or a yes/no, so the
 * first failure ends the call with no result. Size is checked at both ends: on the base64 text and
 * on the unpacked bytes while they are produced.
 */
#include "core/export/live_list_codec.h"

#include "core/util/base64.h"

#include <utf8proc.h>
#include <zlib.h>

#include <array>

namespace tallyhorn {
namespace {

std::optional<std::string> gzip(std::string_view text) {
    z_stream s{};
    // 15 is zlib's largest window and the added 16 selects the gzip wrapper; gunzip() uses the
    // same sum, so the two must change together.
    if (deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    std::string out;
    // The bound is asked for after the init because it depends on the stream's settings; with that
    // much room a single Z_FINISH call can complete.
    out.resize(deflateBound(&s, static_cast<uLong>(text.size())));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<std::string> gunzip(const std::string& bytes, std::size_t limit, std::size_t& inflated) {
    z_stream s{};
    if (inflateInit2(&s, 15 + 16) != Z_OK) return std::nullopt;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    std::array<char, 64 * 1024> chunk{};
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        s.next_out = reinterpret_cast<Bytef*>(chunk.data());
        s.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&s, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        const std::size_t produced = chunk.size() - s.avail_out;
        // Tested before the append, so out never passes the limit and at most one 64 KiB chunk is
        // unpacked beyond it.
        if (out.size() + produced > limit) {
            rc = Z_DATA_ERROR;
            break;
        }
        out.append(chunk.data(), produced);
        inflated = out.size();
        if (rc == Z_OK && produced == 0 && s.avail_in == 0) {
            rc = Z_DATA_ERROR;  // truncated stream
            break;
        }
    }
    inflateEnd(&s);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// Malformed sequences, surrogates and overlong forms are refused (a peer's text is stored as is).
bool isValidUtf8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(bytes.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0 || cp < 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

std::optional<std::string> LiveListCodec::encode(std::string_view text) {
    std::optional<std::string> packed = gzip(text);
    if (!packed) return std::nullopt;
    std::string payload = toBase64(*packed);
    if (payload.size() > maxPayloadChars) return std::nullopt;
    return payload;
}

std::optional<std::string> LiveListCodec::decode(std::string_view payload, std::size_t* inflated) {
    std::size_t unpacked = 0;
    if (inflated) *inflated = 0;
    if (payload.size() > maxPayloadChars) return std::nullopt;
    std::optional<std::string> packed = fromBase64(payload);
    if (!packed) return std::nullopt;
    std::optional<std::string> text = gunzip(*packed, maxUnpackedBytes, unpacked);
    // Set before the result is tested, so the caller learns how much was unpacked even when
    // decoding fails.
    if (inflated) *inflated = unpacked;
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return text;
}

}  // namespace tallyhorn
