#include "dispatch/args.hpp"

#include <cstdio>

namespace varnoth {
namespace {

// A string as a debug-quoted literal: "a\"b\n".
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::string: return "string " + quoted(value.get<std::string>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: break;
    }
    return "unknown value";
}

Args::Args(std::string_view command, Json payload, bool bytes_payload)
    : command_(command), payload_(std::move(payload)), bytes_payload_(bytes_payload) {}

const Json* Args::lookup(std::string_view key) const {
    if (bytes_payload_)
        fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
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
