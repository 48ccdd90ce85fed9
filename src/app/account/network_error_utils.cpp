/*
 * Sorts an arbitrary exception into network trouble or not, and names a short cause for it. The
 * exception's type is consulted first; its lower-cased text then covers errors whose type says
 * nothing and refines the cause.
 */
#include "app/account/network_error_utils.h"

#include "app/gamedata/game_data_error.h"
#include "app/util/error_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tallyhorn {
namespace {

// Here other means only that the type gave no answer; the text may still show a network error.
enum class Kind { other, socket, timeout, tls };

// The pointer must not be null, since rethrowing a null one is undefined; isNetworkError() checks
// that before either function gets here.
Kind kindOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError&) {
        return Kind::timeout;
    } catch (const HttpError& e) {
        if (e.tlsHandshakeFailed()) return Kind::tls;
        if (std::string_view(e.what()).find("Request timed out") != std::string_view::npos) return Kind::timeout;
        return Kind::socket;
    } catch (...) {
        return Kind::other;
    }
}

std::string lowerText(const std::exception_ptr& error) {
    std::string text = describeError(error);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The parts must be written in lower case, because the text they are sought in has been lowered.
bool containsAny(const std::string& text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return text.find(p) != std::string::npos; });
}

}  // namespace

bool NetworkErrorUtils::isNetworkError(const std::exception_ptr& error) {
    if (!error) return false;
    if (kindOf(error) != Kind::other) return true;
    return containsAny(lowerText(error), {"socketexception", "timeoutexception", "clientexception", "handshakeexception",
                                          "failed host lookup", "network", "connection", "no such host"});
}

std::optional<std::string> NetworkErrorUtils::describe(const std::exception_ptr& error) {
    // This gate also handles null. An error of unknown type whose text says only "refused" stops
    // here, as that word alone is not among the network words.
    if (!isNetworkError(error)) return std::nullopt;
    const Kind kind = kindOf(error);
    const std::string text = lowerText(error);
    // The first match wins, so the order ranks the causes. A socket error reading "Connection
    // refused" passes the timeout, DNS and TLS tests and stops at "refused"; an unknown type
    // reading "network unreachable" falls through to the last text.
    if (kind == Kind::timeout || containsAny(text, {"timeoutexception"})) return "the request timed out";
    if (containsAny(text, {"failed host lookup", "no such host"})) return "DNS lookup failed";
    if (kind == Kind::tls || containsAny(text, {"handshakeexception", "certificate_verify_failed", "handshake"}))
        return "the secure connection failed";
    if (containsAny(text, {"refused"})) return "the connection was refused";
    if (containsAny(text, {"reset", "closed before full header"})) return "the connection was reset";
    return "the server could not be reached";
}

}  // namespace tallyhorn
