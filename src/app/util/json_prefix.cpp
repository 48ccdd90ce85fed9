#include "app/util/json_prefix.h"

#include "app/util/json.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace tallyhorn {
namespace {

// Builds each container apart and hands it to its parent only when it closes, so a fault leaves
// the open containers on the stack, each with exactly its complete members.
class PrefixBuilder : public nlohmann::json_sax<Json> {
public:
    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool key(string_t& k) override {
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    // The value read, with the open containers folded in up to `keptDepth`.
    Json finish(std::size_t keptDepth) {
        while (!stack_.empty()) {
            Open top = std::move(stack_.back());
            stack_.pop_back();
            if (stack_.size() > keptDepth) continue;  // too deep to be trusted: dropped whole
            if (stack_.empty()) return std::move(top.value);
            // The parent's pending key belonged to this container; it is complete up to the fault.
            insertInto(stack_.back(), std::move(top.value));
        }
        return root_ ? std::move(*root_) : Json();
    }
    const std::string& error() const { return error_; }

private:
    struct Open {
        Json value;
        std::optional<std::string> key;  // an object's key whose value has not come yet
    };

    static void insertInto(Open& parent, Json v) {
        if (parent.value.is_array()) {
            parent.value.push_back(std::move(v));
        } else if (parent.key) {
            parent.value[*parent.key] = std::move(v);
            parent.key.reset();
        }
    }
    bool put(Json v) {
        if (stack_.empty()) root_ = std::move(v);
        else insertInto(stack_.back(), std::move(v));
        return true;
    }
    bool open(Json v) {
        stack_.push_back(Open{std::move(v), std::nullopt});
        return true;
    }
    bool close() {
        Json done = std::move(stack_.back().value);
        stack_.pop_back();
        return put(std::move(done));
    }

    std::vector<Open> stack_;
    std::optional<Json> root_;
    std::string error_;
};

}  // namespace

Json readJsonPrefix(std::string_view text, std::size_t keptDepth, std::string& error) {
    PrefixBuilder builder;
    const bool whole = Json::sax_parse(text.begin(), text.end(), &builder);
    error = whole ? std::string() : builder.error();
    if (!whole && error.empty()) error = "unreadable JSON";
    return builder.finish(keptDepth);
}

}  // namespace tallyhorn
