#include "ui/settings/id_token_email.h"

#include <QtCore/QByteArray>

#include <nlohmann/json.hpp>

namespace tallyhorn {

std::optional<std::string> emailFromIdToken(const std::string& token) {
    const std::size_t dot = token.find('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::size_t end = token.find('.', dot + 1);
    QByteArray part = QByteArray::fromStdString(token.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1));
    // Normalised first, so missing trailing "=" signs do not matter.
    while (part.size() % 4 != 0) part.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("the token's payload is not base64url");
    const nlohmann::json payload = nlohmann::json::parse(decoded.decoded.toStdString());
    if (!payload.is_object()) throw std::runtime_error("the token's payload is not a JSON object");
    auto it = payload.find("email");
    if (it == payload.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace tallyhorn
