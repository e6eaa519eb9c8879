// The request and answer rules the REST catalog clients (Unity, BigLake) share: a bearer token
// on every request, transport failures and answers mapped to LakehouseCatalogError kinds, and
// messages that name the service and method but never the token.
#pragma once
#include "common/ascii_case.hpp"
#include "common/http_answer.hpp"
#include "common/json.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace varnoth::lakehouse_catalogs {

// A catalog's answer. When its body broke off after the status arrived, `body_failure` holds the
// client's error: a JSON body then fails with it, an error body counts as empty text.
using CatalogAnswer = http::StatusAnswer;

struct CatalogRest {
    std::string service;  // "Unity", "BigLake": names the service in messages
    std::string token;
    std::chrono::milliseconds timeout{30000};

    // One request; a failure before the status arrived is Backend "{service} {method}: {error}".
    CatalogAnswer send(const std::string& method, const std::string& url, const std::string& json_body = {}) const;
    // GET of a table: its JSON, or nothing on 404; 401/403 Auth with the body, others Backend.
    std::optional<Json> try_get(const std::string& url) const;
    // The JSON of a 2xx write answer; otherwise 400 InvalidSpec, 401/403 Auth, 404 NotFound,
    // 409 Conflict (each with the body), other statuses Backend.
    Json decode_write(const CatalogAnswer& response, const std::string& method) const;
    // DELETE: 200 and 204 succeed; 401/403 Auth, 404 NotFound (body), others Backend.
    void check_delete(const CatalogAnswer& response) const;
};

// "-", ".", "_", "~", letters and digits stay; every other byte becomes %XX.
inline std::string encode_name(std::string_view name) { return http::percent_encode(name); }

// A string member of a service answer or settings document; none for a missing member, one of
// another JSON kind, or a value that is not an object.
std::optional<std::string> text_member(const Json& object, const char* key);

// ASCII-only case folding, for the services' enumeration values.
std::string ascii_upper(std::string_view text);
using text::ascii_lower;

}  // namespace varnoth::lakehouse_catalogs
