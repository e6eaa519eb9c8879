#include "dispatch/args.hpp"

namespace varnoth {

Args::Args(std::string_view command, Json payload, bool bytes_payload)
    : command_(command), payload_(std::move(payload)), bytes_payload_(bytes_payload) {}

Args Args::unreadable(std::string_view command, std::string description) {
    Args args(command, Json::object());
    args.payload_error_ = std::move(description);
    return args;
}

const Json* Args::lookup(std::string_view key) const {
    keys_read_.emplace_back(key);
    if (!payload_error_.empty()) fail(key, payload_error_);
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
