#pragma once

// Shared helpers of the social screen tests: a signed-in user for the maker's stand-in and
// screenshots on request.

#include "app/account/id_token_source.h"
#include "ui/support/ui_async.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtWidgets/QWidget>

#include <optional>
#include <string>

namespace tallyhorn::test {

// An unsigned token the stand-in reads the user from; reset `token` to sign out.
class StandInUserToken : public IdTokenSource {
public:
    explicit StandInUserToken(const std::string& uid) {
        const auto part = [](const QByteArray& json) { return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
        token = (part(R"({"alg":"none"})") + "." + part(QByteArray::fromStdString(R"({"user_id":")" + uid + R"(","exp":4102444800})")) + ".sig")
                    .toStdString();
    }
    std::optional<std::string> token;
    Future<std::optional<std::string>> getIdToken() override { return Future<std::optional<std::string>>::ready(token); }
};

}  // namespace tallyhorn::test
