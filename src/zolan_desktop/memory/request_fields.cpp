/*
 * Reads typed values out of a JSON request by key. Every reader goes through one lookup that
 * settles whether the key is there, then checks the type itself or leaves that to the record
 * decoder's helpers, so failures carry the same texts as record reading.
 */
#include "memory/request_fields.hpp"

#include "memory/row_record.hpp"

namespace varnoth {

namespace {

// JSON null counts as missing. With `required` set the result is never null, because the throw
// helper does not return; readers of required keys rely on that when they dereference it. The
// pointer refers into `request`, which must outlive it.
const Json* field(const Json& request, const char* key, bool required) {
    if (!request.is_object()) memory::detail::throw_invalid_type(request, "struct request");
    auto it = request.find(key);
    if (it == request.end() || it->is_null()) {
        if (required) memory::detail::throw_missing_field(key);
        return nullptr;
    }
    return &*it;
}

}  // namespace

std::string request_text(const Json& request, const char* key) {
    return memory::detail::json_text(*field(request, key, true));
}

// Only a missing or null key gives nullopt; a value of another type still throws.
std::optional<std::string> request_optional_text(const Json& request, const char* key) {
    const Json* v = field(request, key, false);
    if (!v) return std::nullopt;
    return memory::detail::json_text(*v);
}

// A float such as 5.0 is refused, and so is an unsigned value above the int64 maximum.
std::int64_t request_integer(const Json& request, const char* key) {
    return memory::detail::json_int64(*field(request, key, true));
}

std::optional<std::int64_t> request_optional_integer(const Json& request, const char* key) {
    const Json* v = field(request, key, false);
    if (!v) return std::nullopt;
    return memory::detail::json_int64(*v);
}

double request_real(const Json& request, const char* key) {
    return memory::detail::json_real(*field(request, key, true));
}

bool request_bool(const Json& request, const char* key) {
    const Json* v = field(request, key, true);
    if (!v->is_boolean()) memory::detail::throw_invalid_type(*v, "a boolean");
    return v->get<bool>();
}

std::optional<bool> request_optional_bool(const Json& request, const char* key) {
    const Json* v = field(request, key, false);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) memory::detail::throw_invalid_type(*v, "a boolean");
    return v->get<bool>();
}

// One item that is not a string, null included, fails the whole list; an empty array gives an
// empty list.
std::vector<std::string> request_text_list(const Json& request, const char* key) {
    const Json* v = field(request, key, true);
    if (!v->is_array()) memory::detail::throw_invalid_type(*v, "a sequence");
    std::vector<std::string> out;
    for (const Json& item : *v) out.push_back(memory::detail::json_text(item));
    return out;
}

}  // namespace varnoth
