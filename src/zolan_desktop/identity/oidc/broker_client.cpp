/*
 * Builds the broker requests from one set of options, sends them, and turns each answer into
 * checked JSON or a typed struct, or throws. A caller runs discovery first, because the key set
 * address and the token and revocation endpoints come from its result. GET documents and token
 * answers are parsed by separate paths: the token path also rejects repeated keys. Status checks
 * sit with the individual operations, since the sign-in paths need the raw response.
 */
#include "identity/oidc/broker_client.hpp"

#include "common/json_describe.hpp"
#include "identity/oidc/error_chain.hpp"

#include <set>

namespace varnoth::oidc {

namespace {

// Copies the time-outs, trust file and cancel hook into the request, so whatever is built here
// obeys the caller's options.
http::Request request(std::string method, std::string url, const BrokerOptions& options) {
    http::Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.timeout = options.timeout;
    r.connect_timeout = options.connect_timeout;
    r.ca_file = options.ca_file;
    r.cancelled = options.cancelled;
    // 1u << 20 is 1,048,576 bytes, the limit on how large an answer may grow.
    r.max_response_bytes = 1u << 20;
    return r;
}

// `what` opens the error texts, which give the status or the kind of problem but not the body. The
// status is tested before parsing, so a refused request is reported by its status even when its
// body is no JSON.
Json get_json(const std::string& url, const BrokerOptions& options, const char* what) {
    auto r = request("GET", url, options);
    r.headers.push_back({"Accept", "application/json"});
    auto response = http::send(r);
    if (!response.ok()) throw Error(std::string(what) + " answered " + http::status_line(response.status));
    Json doc = parse_json_or_discarded(response.body);
    if (doc.is_discarded() || !doc.is_object()) throw Error(std::string(what) + " is not a JSON object");
    return doc;
}

// Null counts as absent, while a value of another type throws; a caller that gets nothing knows
// the key was not given, rather than given wrongly.
std::optional<std::string> optional_string(const Json& doc, const char* name) {
    auto it = doc.find(name);
    if (it == doc.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw Error(std::string("'") + name + "' is not a string");
    return it->get<std::string>();
}

std::string required_string(const Json& doc, const char* name, const char* what) {
    auto value = optional_string(doc, name);
    if (!value) throw Error(std::string(what) + " has no '" + name + "'");
    return *value;
}

}  // namespace

// std::throw_with_nested picks up the exception being handled, so each rethrow has to stay inside
// its handler. What the first handler throws does not reach the catch-all beside it, so a failure
// is wrapped once.
http::Response send_in_contexts(const http::Request& request, const std::string& send_context,
                                const std::string& read_context, const std::optional<std::string>& setup_context) {
    try {
        return http::send(request);
    } catch (const http::HttpError& e) {
        // Setup is tested first because it has its own text; without a setup_context such a
        // failure falls through to the two tests below.
        if (setup_context && e.kind() == http::HttpError::Kind::Setup) std::throw_with_nested(Error(*setup_context));
        if (e.status_arrived()) std::throw_with_nested(Error(read_context));
        std::throw_with_nested(Error(send_context));
    } catch (...) {
        std::throw_with_nested(Error(send_context));
    }
}

ProviderMetadata discover(const std::string& issuer, const BrokerOptions& options) {
    std::string url = issuer;
    if (url.empty() || url.back() != '/') url += '/';
    url += ".well-known/openid-configuration";
    Json doc = get_json(url, options, "discovery document");
    ProviderMetadata meta;
    meta.issuer = required_string(doc, "issuer", "discovery document");
    // The comparison uses the issuer as configured, not the URL built from it, so a difference of
    // only a trailing "/" fails. It comes before the endpoints are read, so none is taken from a
    // document for another issuer.
    if (meta.issuer != issuer)
        throw Error("discovery document names issuer '" + meta.issuer + "', expected '" + issuer + "'");
    meta.authorization_endpoint = required_string(doc, "authorization_endpoint", "discovery document");
    meta.jwks_uri = required_string(doc, "jwks_uri", "discovery document");
    // Both endpoints may be missing here; the operation that needs one has to test for it.
    meta.token_endpoint = optional_string(doc, "token_endpoint");
    meta.revocation_endpoint = optional_string(doc, "revocation_endpoint");
    return meta;
}

Json fetch_jwks(const std::string& jwks_uri, const BrokerOptions& options) {
    return get_json(jwks_uri, options, "key set");
}

// An error status is not looked at, so an error page fails in the parsing step, as bad JSON or for
// want of a 'keys' array.
Json fetch_sign_in_jwks(const std::string& jwks_uri, const BrokerOptions& options) {
    const http::Response response =
        send_in_contexts(request("GET", jwks_uri, options), "fetching JWKS", "reading JWKS body");
    return with_context("parsing JWKS JSON", [&] {
        Json doc = parse_json_or_discarded(response.body);
        if (doc.is_discarded()) throw Error("the key set is not JSON");
        // A document that is no object has no members to search, so end() stands in and the
        // is_object() test below rejects it first.
        const auto keys = doc.is_object() ? doc.find("keys") : doc.end();
        if (!doc.is_object() || keys == doc.end() || !keys->is_array())
            throw Error("the key set is not an object with a 'keys' array");
        return doc;
    });
}

// The parser keeps one value for a repeated key without complaint, so the finished document cannot
// show the repetition; the callback records key names while parsing runs.
TokenResponse parse_token_response(std::string_view body, bool id_token_required) {
    return with_context("could not parse token response", [&] {
        std::set<std::string> seen;
        bool duplicate = false;
        Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
            // Depth 1 is a key of the outermost object, so a name may recur inside nested objects.
            // insert() reports false in `second` when the name was already there.
            if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
                duplicate = true;
            // Returning true keeps the element; false would drop it from the document.
            return true;
        };
        Json doc = parse_json_or_discarded(body, note_keys);
        if (doc.is_discarded() || !doc.is_object()) throw Error("the answer is not a JSON object");
        // Tested only after the parse, so broken JSON is reported as such even if a key was
        // repeated before the break.
        if (duplicate) throw Error("a key is given twice");
        TokenResponse tokens;
        tokens.access_token = required_string(doc, "access_token", "the answer");
        tokens.token_type = optional_string(doc, "token_type");
        tokens.refresh_token = optional_string(doc, "refresh_token");
        tokens.id_token = optional_string(doc, "id_token");
        if (id_token_required && !tokens.id_token) throw Error("the answer has no 'id_token'");
        if (auto it = doc.find("expires_in"); it != doc.end() && !it->is_null()) {
            // 3600 passes; -5, 3600.5 and the string "3600" are refused. A missing or null value
            // leaves expires_in empty.
            if (!it->is_number_unsigned()) throw Error("'expires_in' is not a non-negative integer");
            // Clamping comes before the cast: a count above INT64_MAX becomes INT64_MAX instead of
            // wrapping to a negative lifetime.
            tokens.expires_in = static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX));
        }
        return tokens;
    });
}

http::Request form_request(const std::string& url, const FormFields& fields, const BrokerOptions& options) {
    auto r = request("POST", url, options);
    r.headers.push_back({"Accept", "application/json"});
    r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    r.body = http::form_encode(fields);
    return r;
}

http::Response post_form(const std::string& url, const FormFields& fields, const BrokerOptions& options) {
    return http::send(form_request(url, fields, options));
}

// An answer without an ID token or a new refresh token is accepted, so the caller has to carry the
// old ones over.
TokenResponse refresh_grant(const std::string& token_endpoint, const std::string& client_id,
                            const std::string& refresh_token, const BrokerOptions& options) {
    auto response = post_form(token_endpoint,
                              {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}, {"client_id", client_id}},
                              options);
    if (!response.ok()) throw Error("token endpoint answered " + http::status_line(response.status));
    return parse_token_response(response.body, false);
}

// Success is judged by the status alone; the body is ignored.
void revoke_refresh_token(const std::string& revocation_endpoint, const std::string& client_id,
                          const std::string& refresh_token, const BrokerOptions& options) {
    auto response = post_form(
        revocation_endpoint,
        {{"token", refresh_token}, {"token_type_hint", "refresh_token"}, {"client_id", client_id}}, options);
    if (!response.ok()) throw Error("revocation endpoint answered " + http::status_line(response.status));
}

}  // namespace varnoth::oidc
