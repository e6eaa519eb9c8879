/*
 * Reads objects of one S3 bucket over HTTP with signed requests. The build function settles the
 * endpoint, and parse_endpoint splits it into the parts the store uses for its URLs, Host header
 * and signed path. Listing, size lookup and reading all go through send, which signs and sends one
 * request, and through fail, which turns a refused answer into an exception. The store's fields
 * are set at construction and only read afterwards by its const methods.
 */
#include "query_engine/storage/s3_store.hpp"

#include "common/crypto.hpp"
#include "common/http_client.hpp"
#include "common/redact.hpp"
#include "common/time.hpp"
#include "query_engine/storage/sigv4.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <ctime>

namespace varnoth::storage {

namespace {

// No request here carries a body, so this one hash serves as the payload hash in both the
// signature and the x-amz-content-sha256 header.
const std::string kEmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Lowest response cap that send sets, so that a read with a tiny max_bytes can still receive the
// XML explaining a refusal.
constexpr uint64_t kS3ErrorBodyBytes = 64u << 10;

struct Endpoint {
    std::string base;       // scheme://host[:port][/path] without a trailing "/"
    std::string host;       // the Host header: host[:port]
    std::string base_path;  // path part of the base, "" or "/x"
};

Endpoint parse_endpoint(const std::string& url) {
    std::string base = url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const http::Url parsed = http::parse_url(base);
    http::check_url_allowed(base);
    Endpoint endpoint;
    endpoint.base = base;
    // A colon inside the parsed host can only belong to an IPv6 address, whose brackets the Host
    // header needs again before a port is added.
    const bool ipv6 = parsed.host.find(':') != std::string::npos;
    endpoint.host = ipv6 ? "[" + parsed.host + "]" : parsed.host;
    if (parsed.port != 0) endpoint.host += ":" + std::to_string(parsed.port);
    // A bare "/" becomes empty, otherwise the signed path would begin with two slashes.
    endpoint.base_path = parsed.target == "/" ? "" : parsed.target;
    return endpoint;
}

// The service's code and message; without the store's own keys, which a peer may echo.
std::string s3_error_text(const http::Response& response, const std::vector<std::string>& hidden) {
    pugi::xml_document doc;
    std::string text = "HTTP " + std::to_string(response.status);
    // A body that does not parse, such as the empty one of a HEAD answer, leaves just the status,
    // as in "HTTP 403". Missing elements read as empty strings and are left out.
    if (doc.load_buffer(response.body.data(), response.body.size())) {
        const pugi::xml_node error = doc.child("Error");
        const std::string code = error.child_value("Code");
        const std::string message = error.child_value("Message");
        if (!code.empty()) text += " " + code;
        if (!message.empty()) text += ": " + message;
    }
    return answer_excerpt(std::move(text), hidden);
}

class S3ObjectStore final : public ObjectStore {
public:
    S3ObjectStore(S3ObjectStoreSettings settings, Endpoint endpoint, StoreTransport transport)
        : settings_(std::move(settings)), endpoint_(std::move(endpoint)), transport_(std::move(transport)) {}

    std::string_view scheme() const override { return "s3"; }
    const std::string& bucket() const override { return settings_.bucket; }

    void list(std::string_view prefix, const std::function<Listed(const ObjectInfo&)>& visit,
              const PeerFollow* within) const override {
        std::string folder(prefix);
        // The slash keeps "raw" from also matching keys such as "raw2/a.csv".
        if (!folder.empty() && folder.back() != '/') folder += '/';
        std::string token;
        // Created once, outside the loop, so that the limits cover the whole listing and not each
        // page anew.
        PeerFollow follow("S3 listing of bucket " + settings_.bucket, transport_.listing, "objects");
        while (true) {
            std::vector<std::pair<std::string, std::string>> query = {{"list-type", "2"}};
            if (!folder.empty()) query.emplace_back("prefix", folder);
            if (!token.empty()) query.emplace_back("continuation-token", token);
            // Two bounds apply to each page: the listing's own limits give the timeout, and
            // request_within then fits it to the enclosing call, if there is one.
            const http::Response response = follow.request(transport_.timeout, [&](auto timeout) {
                return request_within(within, timeout,
                                      [&](auto bounded) { return send("GET", "", query, {}, 16u << 20, bounded); });
            });
            if (!response.ok()) fail(response, "bucket " + settings_.bucket);
            pugi::xml_document doc;
            if (!doc.load_buffer(response.body.data(), response.body.size()))
                throw Error("S3 listing of bucket " + settings_.bucket + " is not valid XML");
            const pugi::xml_node result = doc.child("ListBucketResult");
            for (pugi::xml_node item : result.children("Contents")) {
                // An absent or non-numeric Size reads as 0.
                ObjectInfo info{item.child_value("Key"), std::strtoull(item.child_value("Size"), nullptr, 10),
                                time::parse_rfc3339_ms(item.child_value("LastModified"))};
                // A visitor's stop ends the whole listing, so no further page is requested.
                if (!hand_out(follow, visit, info)) return;
            }
            if (std::string_view(result.child_value("IsTruncated")) != "true") return;
            const std::string next = result.child_value("NextContinuationToken");
            if (next.empty()) throw Error("S3 listing is truncated but carries no continuation token");
            // A store that hands back the token it was asked with would be listed for ever.
            if (next == token) throw Error("S3 listing of bucket " + settings_.bucket + " repeats its continuation token");
            token = next;
        }
    }

    uint64_t head(std::string_view key, const PeerFollow* within) const override {
        const http::Response response = request_within(
            within, transport_.timeout, [&](auto timeout) { return send("HEAD", key, {}, {}, 1u << 20, timeout); });
        if (!response.ok()) fail(response, std::string(key));
        const std::string length = response.header("Content-Length");
        // A missing length is an error, since parsing the empty text would report a size of 0.
        if (length.empty()) throw Error("S3 HEAD of " + std::string(key) + " gave no Content-Length");
        return std::strtoull(length.c_str(), nullptr, 10);
    }

    std::string get(std::string_view key, std::optional<ByteRange> range, uint64_t max_bytes,
                    const PeerFollow* within) const override {
        // max_bytes goes to both fetch_object and send, because send may let a longer body
        // through: with a cap of 100 it still accepts 64 KiB.
        return fetch_object(
            key, range, max_bytes,
            [&](const http::Headers& extra) {
                return request_within(within, transport_.timeout,
                                      [&](auto timeout) { return send("GET", key, {}, extra, max_bytes, timeout); });
            },
            [&](const http::Response& response) { fail(response, std::string(key)); });
    }

private:
    // Never returns, so callers go on only with a successful answer. A 404 becomes ObjectNotFound,
    // for a bucket being listed as well as for a key; other statuses become a plain Error.
    [[noreturn]] void fail(const http::Response& response, const std::string& what) const {
        const std::vector<std::string> hidden = {settings_.access_key_id, settings_.secret_access_key};
        if (response.status == 404)
            throw ObjectNotFound("S3 object not found: " + what + " (" + s3_error_text(response, hidden) + ")");
        throw Error("S3 request for " + what + " failed: " + s3_error_text(response, hidden));
    }

    // Signs and sends one request. An empty key addresses the bucket itself, as a listing does.
    // Whatever is signed must equal what is sent, so the path, query and headers are built once
    // and used for both.
    http::Response send(const std::string& method, std::string_view key,
                        const std::vector<std::pair<std::string, std::string>>& query, const http::Headers& extra,
                        uint64_t max_bytes, std::optional<std::chrono::milliseconds> timeout = std::nullopt) const {
        std::string path = endpoint_.base_path + "/" + sigv4_uri_encode(settings_.bucket, false);
        if (!key.empty()) path += "/" + sigv4_uri_encode(key, true);
        // The clock is read once, so the x-amz-date header and the signing scope cannot fall on
        // different seconds or days.
        const long long now = transport_.clock ? transport_.clock() : static_cast<long long>(std::time(nullptr));

        SigV4Request signing;
        signing.method = method;
        signing.canonical_uri = path;
        signing.query = query;
        signing.payload_sha256_hex = kEmptyPayloadHash;
        signing.headers = {{"Host", endpoint_.host},
                           {"x-amz-content-sha256", kEmptyPayloadHash},
                           {"x-amz-date", amz_date(now)}};
        // Extra headers such as Range join before the signature is computed, so they are signed
        // too.
        signing.headers.insert(signing.headers.end(), extra.begin(), extra.end());
        const SigV4Scope scope{amz_date(now), settings_.region.empty() ? "us-east-1" : settings_.region, "s3"};

        http::Request request;
        request.method = method;
        request.url = endpoint_.base + path.substr(endpoint_.base_path.size());
        std::string query_text;
        // Names and values use the same encoding as the canonical request. Their order may differ,
        // because canonical_request sorts its own copy.
        for (const auto& [name, value] : query)
            query_text += (query_text.empty() ? "?" : "&") + sigv4_uri_encode(name, false) + "=" + sigv4_uri_encode(value, false);
        request.url += query_text;
        request.headers = signing.headers;
        // Authorization is added last, as it is computed from the other headers and cannot sign
        // itself.
        request.headers.emplace_back(
            "Authorization", sigv4_authorization({settings_.access_key_id, settings_.secret_access_key, ""}, scope, signing));
        request.timeout = timeout.value_or(transport_.timeout);
        // Error bodies may be longer than a small cap; the caller's cap is checked on success.
        request.max_response_bytes = static_cast<size_t>(std::max<uint64_t>(max_bytes, kS3ErrorBodyBytes));
        request.ca_file = transport_.ca_file;
        return http::send(request);
    }

    // The region may be empty here; send then signs for us-east-1, the same default the build
    // function uses for the host name.
    S3ObjectStoreSettings settings_;
    Endpoint endpoint_;
    StoreTransport transport_;
};

}  // namespace

// Any Error raised while building, whether from the bucket check or the endpoint parsing, leaves
// as InvalidInput with the "s3 build: " prefix.
ObjectStoreHandle build_s3_object_store(const S3ObjectStoreSettings& settings, const StoreTransport& transport) {
    try {
        if (settings.bucket.empty()) throw InvalidInput("bucket name is empty");
        // The empty fallback shows that neither the settings nor the variable named an endpoint,
        // so the URL is made from the region.
        std::string url = service_endpoint(settings.endpoint, transport, "AWS_ENDPOINT_URL", "");
        if (url.empty()) {
            const std::string region = settings.region.empty() ? "us-east-1" : settings.region;
            // The region becomes part of a host name, so only letters, digits and hyphens pass;
            // "eu/x" is refused.
            for (char c : region)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') throw InvalidInput("invalid region " + region);
            url = "https://s3." + region + ".amazonaws.com";
        }
        return std::make_shared<S3ObjectStore>(settings, parse_endpoint(url), transport);
    } catch (const Error& e) {
        throw InvalidInput(std::string("s3 build: ") + e.what());
    }
}

}  // namespace varnoth::storage
