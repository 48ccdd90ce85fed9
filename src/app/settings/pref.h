#pragma once

#include "app/util/json.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>

namespace tallyhorn {

// Whether a setting stays on this computer or follows the signed-in account.
enum class PrefScope { device, account };
// What sign-out does to an account setting (device settings always survive sign-out).
enum class PrefSignOut { keep, clear };
// The kind of value a setting holds.
enum class PrefKind { boolean, integer, real, text, textList, object };

// One registered setting: its storage key, default, scope, sign-out policy and the decoder that
// turns whatever is stored into a valid value.
struct Pref {
    using Decoder = std::function<std::optional<Json>(const Json& raw)>;

    std::string key;
    PrefKind kind = PrefKind::text;
    Json defaultValue;
    PrefScope scope = PrefScope::device;
    PrefSignOut signOut = PrefSignOut::keep;
    Decoder decoder;  // empty: values of the right kind pass, others read as the default

    // A valid value of the setting's kind: the decoded value, a value of the kind itself (a
    // number widened to a real for real settings), else the default. Never throws.
    Json decode(const Json& raw) const;
};

// A family of settings keyed by an id: the storage key of a member is the prefix and the id.
struct PrefCollection {
    std::string_view prefix;  // ends in "/"
    PrefScope scope = PrefScope::device;
    PrefSignOut signOut = PrefSignOut::keep;

    std::string keyFor(std::string_view id) const { return std::string(prefix) + std::string(id); }
};

// A typed name of a registered setting, the constant that callers hand to the store.
template <class T>
struct PrefHandle {
    const char* key;

    // The registered record (the registry is built on first use).
    const Pref& record() const;
};

// Conversions between stored JSON and the C++ types of typed settings.
template <class T>
struct PrefValue;

template <>
struct PrefValue<bool> {
    static bool from(const Json& v) { return v.is_boolean() && v.get<bool>(); }
    static Json to(bool v) { return Json(v); }
};
template <>
struct PrefValue<int> {
    static int from(const Json& v) { return v.is_number() ? v.get<int>() : 0; }
    static Json to(int v) { return Json(v); }
};
template <>
struct PrefValue<double> {
    static double from(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }
    static Json to(double v) { return Json(v); }
};
template <>
struct PrefValue<QString> {
    static QString from(const Json& v) {
        return v.is_string() ? QString::fromStdString(v.get_ref<const std::string&>()) : QString();
    }
    static Json to(const QString& v) { return Json(v.toStdString()); }
};
template <>
struct PrefValue<QStringList> {
    static QStringList from(const Json& v) {
        QStringList list;
        if (v.is_array())
            for (const auto& item : v)
                if (item.is_string()) list << QString::fromStdString(item.get_ref<const std::string&>());
        return list;
    }
    static Json to(const QStringList& v) {
        Json list = Json::array();
        for (const auto& item : v) list.push_back(item.toStdString());
        return list;
    }
};
template <>
struct PrefValue<Json> {
    static Json from(const Json& v) { return v; }
    static Json to(const Json& v) { return v; }
};

}  // namespace tallyhorn
