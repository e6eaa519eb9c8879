/*
 * Resolves a command's arguments by key and turns each failed read into an ArgsError naming the
 * key and the command. The typed reads in the header all pass through lookup, which records the
 * key and raises payload-wide failures before it searches. Record arguments also cause a second
 * pass, over the raw text, to find repeated keys.
 */
#include "dispatch/args.hpp"

#include "common/json_describe.hpp"

#include <set>

namespace varnoth {
namespace {

// Reads the payload text for the first key repeated inside one object of the top-level argument
// `wanted`, and stops there.
class DuplicateKeyScan : public JsonSaxTypes {
public:
    explicit DuplicateKeyScan(std::string_view wanted) : wanted_(wanted) {}

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return true; }
    bool start_object(std::size_t) {
        objects_.emplace_back();
        return true;
    }
    bool end_object() {
        objects_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        objects_.emplace_back();  // an array holds no keys; its frame keeps the depth
        return true;
    }
    bool end_array() {
        objects_.pop_back();
        return true;
    }
    // With `wanted` "a" and {"a":{"x":1,"x":2}}, key a arrives at depth 1 and sets inside_; the
    // second x, at depth 2, fails to insert and becomes `found`. Keys repeated at depth 1 are not
    // reported.
    bool key(string_t& k) {
        if (objects_.size() == 1) {
            inside_ = k == wanted_;
            return true;
        }
        // Only the innermost open object is checked, so the same key in a sibling or nested object
        // is no repeat.
        if (inside_ && !objects_.back().insert(k).second) {
            found = k;
            return false;  // stop reading
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<std::string> found;

private:
    std::string_view wanted_;
    std::vector<std::set<std::string>> objects_;  // keys seen in each open object or array
    bool inside_ = false;
};

}  // namespace

Args::Args(std::string_view command, Json payload, bool bytes_payload, std::string payload_text)
    : command_(command), payload_(std::move(payload)), payload_text_(std::move(payload_text)),
      bytes_payload_(bytes_payload) {}

std::optional<std::string> Args::duplicated_key_in(std::string_view key) const {
    if (payload_text_.empty()) return std::nullopt;
    DuplicateKeyScan scan(key);
    // The result is ignored because false can mean a repeat or a syntax error; `found` tells them
    // apart.
    Json::sax_parse(payload_text_, &scan);
    return scan.found;
}

Args Args::unreadable(std::string_view command, std::string description) {
    Args args(command, Json::object());
    args.payload_error_ = std::move(description);
    return args;
}

const Json* Args::lookup(std::string_view key) const {
    // Recorded before any check, so keys_read() includes keys whose read failed. This changes a
    // const Args without a lock, so one Args must not be read from several threads at once.
    keys_read_.emplace_back(key);
    if (!payload_error_.empty()) fail(key, payload_error_);
    if (bytes_payload_)
        fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    // A payload such as an array counts as having no keys: required reads fail as missing,
    // optional ones give nullopt.
    if (!payload_.is_object()) return nullptr;
    auto it = payload_.find(key);
    return it == payload_.end() ? nullptr : &*it;
}

void Args::fail(std::string_view key, const std::string& detail) const {
    throw ArgsError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail);
}

void Args::type_error(std::string_view key, const Json& v, std::string_view expected) const {
    fail(key, "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}

}  // namespace varnoth
