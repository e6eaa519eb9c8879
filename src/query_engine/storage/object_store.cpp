/*
 * Holds the steps that object stores share: finding a service's base URL, reading an object under
 * a size cap and reporting listed objects. A store's get passes its own send and fail callbacks to
 * fetch_object, which adds the range header and sorts the outcomes; get_bytes_limited sits above
 * the store and calls head before get.
 */
#include "query_engine/storage/object_store.hpp"

#include <cstdlib>

namespace varnoth::storage {

namespace {

[[noreturn]] void too_large(std::string_view key, const std::string& size, uint64_t cap) {
    throw ObjectTooLarge("object " + std::string(key) + " is " + size + " bytes, over the limit of " +
                         std::to_string(cap));
}

// A lookup given in the transport replaces the process environment entirely, with no fallback to
// getenv for names it lacks.
std::optional<std::string> read_variable(const StoreTransport& transport, const std::string& name) {
    if (transport.env) return transport.env(name);
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

std::string service_endpoint(const std::optional<std::string>& configured, const StoreTransport& transport,
                             const std::string& variable, const std::string& fallback) {
    if (configured) return *configured;
    std::optional<std::string> value = read_variable(transport, variable);
    if (!value || value->empty()) return fallback;
    if (value->find("://") == std::string::npos) return "http://" + *value;
    return *value;
}

std::string get_bytes_limited(const ObjectStore& store, std::string_view key, uint64_t cap) {
    const uint64_t reported = store.head(key);
    if (reported > cap) too_large(key, std::to_string(reported), cap);
    std::string bytes;
    try {
        // Both ends of a byte range are included, so a cap of 10 asks for 11 bytes. The extra byte
        // shows that the object grew after head.
        bytes = store.get(key, ByteRange{0, cap}, cap);
    } catch (const ObjectTooLarge&) {
        too_large(key, "more than " + std::to_string(cap), cap);
    }
    if (bytes.size() > cap) too_large(key, "more than " + std::to_string(cap), cap);
    return bytes;
}

bool hand_out(PeerFollow& follow, const std::function<Listed(const ObjectInfo&)>& visit, const ObjectInfo& object) {
    const Listed step = visit(object);
    // Skipped objects are not counted, and the visitor has already seen the object when the count
    // rises.
    if (step == Listed::kept) follow.took(0, 1);
    return step != Listed::stop;
}

std::string fetch_object(std::string_view key, std::optional<ByteRange> range, uint64_t max_bytes,
                         const std::function<http::Response(const http::Headers& extra)>& send,
                         const std::function<void(const http::Response&)>& fail) {
    const auto over_cap = [&] {
        return ObjectTooLarge("object " + std::string(key) + " is larger than " + std::to_string(max_bytes) + " bytes");
    };
    http::Headers extra;
    if (range) extra.emplace_back("Range", "bytes=" + std::to_string(range->first) + "-" + std::to_string(range->last));
    http::Response response;
    try {
        response = send(extra);
    } catch (const http::HttpError& e) {
        if (e.kind() == http::HttpError::Kind::TooLarge) throw over_cap();
        throw;
    }
    if (response.status == 416 && range && range->first == 0) return "";  // empty object
    // `fail` has to throw: if it returned, the error body would be handed back as the object's
    // contents.
    if (!response.ok()) fail(response);
    // Checked again because a sender may let through more than max_bytes to leave room for error
    // bodies.
    if (response.body.size() > max_bytes) throw over_cap();
    return std::move(response.body);
}

}  // namespace varnoth::storage
