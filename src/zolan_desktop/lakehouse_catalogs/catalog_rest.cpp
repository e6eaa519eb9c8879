/*
 * Sends the HTTP requests of the REST catalog clients and turns the answers into JSON or a
 * LakehouseCatalogError. Requests go through send, which returns refusals as ordinary answers;
 * try_get judges its own answer, while decode_write and check_delete judge one the caller already
 * obtained. The three differ in which statuses count as success and in how they treat 404, so the
 * check must fit the request.
 */
#include "lakehouse_catalogs/catalog_rest.hpp"

#include "common/json_describe.hpp"
#include "common/redact.hpp"
#include "query_engine/lakehouse/lakehouse_catalog.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::lakehouse_catalogs {

namespace {

using lakehouse::LakehouseCatalogError;
using Kind = lakehouse::LakehouseCatalogErrorKind;

}  // namespace

CatalogAnswer CatalogRest::send(const std::string& method, const std::string& url,
                                const std::string& json_body) const {
    http::Request request;
    request.method = method;
    request.url = url;
    request.timeout = timeout;
    request.headers = {{"Authorization", "Bearer " + token}};
    // An empty body means a request without content, so GETs carry no Content-Type header.
    if (!json_body.empty()) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = json_body;
    }
    try {
        return http::send_for_status(request);
    } catch (const std::exception& e) {
        throw LakehouseCatalogError(Kind::Backend, service + " " + method + ": " + e.what());
    }
}

namespace {

Json parse_body(const std::string& service, const CatalogAnswer& answer, const std::string& method) {
    // Checked before parsing, so a body that broke off is reported with its transport error and
    // not as bad JSON.
    if (answer.body_failure)
        throw LakehouseCatalogError(Kind::Backend, service + " " + method + " body: " + *answer.body_failure);
    try {
        return parse_json_text(answer.body);
    } catch (const JsonSyntaxError& e) {
        throw LakehouseCatalogError(Kind::Backend, service + " " + method + " body: " + e.what());
    }
}

// A refusal's body as its error quotes it. The client took the token out of it already, before this cut.
std::string refusal_text(const CatalogAnswer& r) { return answer_excerpt(r.body); }

// Marked noreturn because callers that return a value end with this call and have no return after
// it.
[[noreturn]] void backend_status(const std::string& service, const std::string& method, const CatalogAnswer& r) {
    throw LakehouseCatalogError(Kind::Backend,
                                service + " " + method + " returned " + http::status_line(r.status) + ": " + refusal_text(r));
}

}  // namespace

std::optional<Json> CatalogRest::try_get(const std::string& url) const {
    const CatalogAnswer response = send("GET", url);
    // Only 200 counts as a found table; another 2xx, such as 204, ends as a Backend error.
    if (response.status == 200) return parse_body(service, response, "GET");
    if (response.status == 401 || response.status == 403) throw LakehouseCatalogError(Kind::Auth, refusal_text(response));
    // A missing table is a normal result of a lookup, whereas the write and delete checks raise
    // NotFound for the same status.
    if (response.status == 404) return std::nullopt;
    backend_status(service, "GET", response);
}

Json CatalogRest::decode_write(const CatalogAnswer& response, const std::string& method) const {
    // Any 2xx passes, but its body must still be JSON, or the write is reported as a Backend error
    // although the service accepted it.
    if (response.ok()) return parse_body(service, response, method);
    switch (response.status) {
        case 400: throw LakehouseCatalogError(Kind::InvalidSpec, refusal_text(response));
        case 401:
        case 403: throw LakehouseCatalogError(Kind::Auth, refusal_text(response));
        case 404: throw LakehouseCatalogError(Kind::NotFound, refusal_text(response));
        case 409: throw LakehouseCatalogError(Kind::Conflict, refusal_text(response));
        default: backend_status(service, method, response);
    }
}

void CatalogRest::check_delete(const CatalogAnswer& response) const {
    if (response.status == 200 || response.status == 204) return;
    if (response.status == 401 || response.status == 403) throw LakehouseCatalogError(Kind::Auth, refusal_text(response));
    if (response.status == 404) throw LakehouseCatalogError(Kind::NotFound, refusal_text(response));
    backend_status(service, "DELETE", response);
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    // Works byte by byte and without the locale, so the bytes of non-ASCII UTF-8 characters stay
    // intact.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
    // Tested first because find on a JSON value that is not an object has no member to look up,
    // and callers pass parsed documents of any shape.
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

}  // namespace varnoth::lakehouse_catalogs
