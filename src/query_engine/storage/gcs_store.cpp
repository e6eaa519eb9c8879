/*
 * Lists, measures and reads the objects of one bucket through the JSON API. build_gcs_object_store
 * settles the endpoint and the credentials once; after that a call takes a bearer token from the
 * shared cache or a new grant, sends its request through send_with and turns a failed answer into
 * an error through fail. The token cache is the state that the const methods change, and a mutex
 * guards it. Values from a service-account key stay with the store so that error texts can leave
 * them out.
 */
#include "query_engine/storage/gcs_store.hpp"

#include "common/ascii_space.hpp"
#include "common/http_client.hpp"
#include "common/json_describe.hpp"
#include "common/redact.hpp"
#include "common/time.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <mutex>

namespace varnoth::storage {

namespace {

using nlohmann::json;
using Query = std::vector<std::pair<std::string, std::string>>;

constexpr uint64_t kGcsErrorBodyBytes = 64u << 10;
constexpr uint64_t kListPageBytes = 16u << 20;
// A token this close to its end is renewed first, so it cannot expire in flight.
constexpr std::chrono::seconds kTokenMargin{60};

// The service's `error.message`, else the status alone; without the key's own values.
std::string gcs_error_text(const http::Response& response, const std::vector<std::string>& hidden) {
    std::string text = "HTTP " + std::to_string(response.status);
    const json doc = parse_json_or_discarded<json>(response.body);
    // Each level is checked before it is read, so a body of another shape, such as an HTML page,
    // leaves just the status text.
    if (doc.is_object() && doc.contains("error") && doc["error"].is_object()) {
        const json& error = doc["error"];
        if (auto it = error.find("message"); it != error.end() && it->is_string())
            text += ": " + it->get<std::string>();
    }
    return answer_excerpt(std::move(text), hidden);
}

// Object sizes are decimal texts in the JSON API; emulators sometimes send numbers.
uint64_t size_member(const json& object, const std::string& what) {
    auto it = object.find("size");
    if (it != object.end() && it->is_number_unsigned()) return it->get<uint64_t>();
    if (it != object.end() && it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        uint64_t size = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
        // from_chars stops at the first character that is no digit, so "12x" parses as 12 with
        // `end` short of the text; comparing `end` refuses it. A number too large for 64 bits sets
        // `error`.
        if (!text.empty() && error == std::errc() && end == text.data() + text.size()) return size;
    }
    throw Error("GCS metadata of " + what + " has no usable size");
}

struct Credentials {
    std::unique_ptr<google::TokenSource> tokens;
    std::vector<std::string> hidden;  // a key's values no error may quote
};

Credentials credentials(const std::string& input, const GcsAuth& auth) {
    const std::string scope(kGcsReadOnlyScope);
    // Without a key there are no key values to hide, hence the empty list.
    if (input.empty()) return {google::application_default_source(auth.env, scope, auth.endpoints), {}};
    std::string key_text = input;
    // The first character decides between JSON text and a file path. The caller has trimmed the
    // input; a leading blank would otherwise make a JSON key look like a path.
    if (input.front() != '{') {
        auto text = auth.env.read_file(input);
        if (!text) throw Error("cannot read the service-account key file " + input);
        key_text = std::move(*text);
    }
    const google::ServiceAccountKey key = google::ServiceAccountKey::parse(key_text);
    return {google::service_account_source(key, scope, auth.endpoints), key.secrets()};
}

class GcsObjectStore final : public ObjectStore {
public:
    GcsObjectStore(std::string bucket, std::string base, Credentials credentials, StoreTransport transport)
        : bucket_(std::move(bucket)),
          objects_url_(base + "/storage/v1/b/" + http::percent_encode(bucket_) + "/o"),
          tokens_(std::move(credentials.tokens)),
          hidden_(std::move(credentials.hidden)),
          transport_(std::move(transport)) {}

    std::string_view scheme() const override { return "gs"; }
    const std::string& bucket() const override { return bucket_; }

    void list(std::string_view prefix, const std::function<Listed(const ObjectInfo&)>& visit,
              const PeerFollow* within) const override {
        std::string folder(prefix);
        // The added slash makes the prefix match whole folder names: "logs" becomes "logs/", which
        // leaves out "logs-old/a.csv". An empty prefix lists the whole bucket.
        if (!folder.empty() && folder.back() != '/') folder += '/';
        std::string page_token;
        // One follow serves all pages, so what it counts and limits applies to the listing as a
        // whole and not to a page.
        PeerFollow follow("GCS listing of bucket " + bucket_, transport_.listing, "objects");
        while (true) {
            // Built anew for each page, because the prefix has to go along with the page token and
            // not just with the first request.
            Query query;
            if (!folder.empty()) query.emplace_back("prefix", folder);
            if (!page_token.empty()) query.emplace_back("pageToken", page_token);
            // A grant the page needs keeps its own time-out, shortened to what the listing has left.
            const std::string token = follow.request(std::chrono::milliseconds::max(), [&](auto left) {
                return request_within(within, left, [&](auto bounded) { return access_token(bounded); });
            });
            const http::Response response = follow.request(transport_.timeout, [&](auto timeout) {
                return request_within(within, timeout, [&](auto bounded) {
                    return send_with(token, objects_url_, query, {}, kListPageBytes, bounded);
                });
            });
            if (!response.ok()) fail(response, "bucket " + bucket_);
            const json page = parse_json_or_discarded<json>(response.body);
            if (!page.is_object()) throw Error("GCS listing of bucket " + bucket_ + " is not a JSON object");
            // A page without items is no error: the loop still goes on to its next page token.
            if (auto items = page.find("items"); items != page.end() && items->is_array()) {
                for (const json& item : *items) {
                    if (!item.is_object() || !item.contains("name") || !item["name"].is_string())
                        throw Error("GCS listing of bucket " + bucket_ + " holds an item without a name");
                    ObjectInfo info{item["name"].get<std::string>(), 0};
                    info.size = size_member(item, info.key);
                    // The time is optional, unlike the name and the size, whose absence ends the
                    // listing with an error.
                    if (auto updated = item.find("updated"); updated != item.end() && updated->is_string())
                        info.last_modified_ms = time::parse_rfc3339_ms(updated->get<std::string>());
                    // When the visitor says stop, the rest of this page is dropped and no further
                    // page is requested.
                    if (!hand_out(follow, visit, info)) return;
                }
            }
            auto next = page.find("nextPageToken");
            if (next == page.end() || !next->is_string() || next->get_ref<const std::string&>().empty()) return;
            // The same token again would fetch the same page for ever. On the first page
            // `page_token` is empty and the new one is not, so the test cannot fire there.
            if (next->get<std::string>() == page_token) throw Error("GCS listing repeats its page token");
            page_token = next->get<std::string>();
        }
    }

    uint64_t head(std::string_view key, const PeerFollow* within) const override {
        // The plain object URL answers with metadata, not contents, so a cap of 1 MiB is enough
        // whatever the object's size.
        const http::Response response = send(object_url(key), {}, {}, 1u << 20, within);
        if (!response.ok()) fail(response, std::string(key));
        const json metadata = parse_json_or_discarded<json>(response.body);
        if (!metadata.is_object()) throw Error("GCS metadata of " + std::string(key) + " is not a JSON object");
        return size_member(metadata, std::string(key));
    }

    std::string get(std::string_view key, std::optional<ByteRange> range, uint64_t max_bytes,
                    const PeerFollow* within) const override {
        return fetch_object(
            key, range, max_bytes,
            [&](const http::Headers& extra) {
                // `alt=media` asks for the object's bytes; without it the same URL returns the
                // metadata that head reads.
                return send(object_url(key), {{"alt", "media"}}, extra, max_bytes, within);
            },
            [&](const http::Response& response) { fail(response, std::string(key)); });
    }

private:
    std::string object_url(std::string_view key) const { return objects_url_ + "/" + http::percent_encode(key); }

    // A 404 gets its own type so that callers can tell an absent object from other failures. The
    // listing also ends up here, so a bucket that answers 404 is reported as ObjectNotFound too.
    [[noreturn]] void fail(const http::Response& response, const std::string& what) const {
        if (response.status == 404)
            throw ObjectNotFound("GCS object not found: " + what + " (" + gcs_error_text(response, hidden_) + ")");
        throw Error("GCS request for " + what + " failed: " + gcs_error_text(response, hidden_));
    }

    // A cached token while it has time left; a new one otherwise. The lock is held only to read or
    // store the cache, never during the grant.
    std::string access_token(std::optional<std::chrono::milliseconds> within) const {
        {
            std::lock_guard lock(token_mutex_);
            // With the margin of 60 s, a token that ends in 50 s is passed over and one that ends
            // in 70 s is reused.
            if (token_ && token_->expires_at - kTokenMargin > std::chrono::steady_clock::now()) return token_->value;
        }
        google::AccessToken fresh;
        try {
            // As the lock is free here, two threads that both find the cache stale may each fetch
            // a token. Each returns its own, and the one stored last stays cached.
            fresh = tokens_->fetch({}, within);
        } catch (const Error& e) {
            throw Error(std::string("GCS credentials: ") + e.what());
        }
        std::lock_guard lock(token_mutex_);
        token_ = fresh;
        return fresh.value;
    }

    // A request with a token, both within `within`'s deadline when there is one.
    http::Response send(const std::string& url, const Query& query, const http::Headers& extra, uint64_t max_bytes,
                        const PeerFollow* within) const {
        // The grant gets no time-out of its own from here, only what is left of the deadline.
        // Without a deadline, nullopt is passed on.
        const std::string token = within ? within->request(std::chrono::milliseconds::max(),
                                                           [&](auto left) { return access_token(left); })
                                         : access_token(std::nullopt);
        // The token is already in hand, so the time spent on the grant does not count against
        // transport_.timeout.
        return request_within(within, transport_.timeout, [&](auto timeout) {
            return send_with(token, url, query, extra, max_bytes, timeout);
        });
    }

    http::Response send_with(const std::string& token, const std::string& url, const Query& query,
                             const http::Headers& extra, uint64_t max_bytes, std::chrono::milliseconds timeout) const {
        http::Request request;
        request.url = url;
        // The first parameter follows "?" and later ones "&", so the URL must arrive without a
        // query of its own; an empty query leaves it unchanged.
        char separator = '?';
        for (const auto& [name, value] : query) {
            request.url += separator + http::percent_encode(name) + "=" + http::percent_encode(value);
            separator = '&';
        }
        request.headers = extra;
        request.headers.emplace_back("Authorization", "Bearer " + token);
        request.timeout = timeout;
        // Error bodies may be longer than a small cap; the caller's cap is checked on success.
        request.max_response_bytes = static_cast<size_t>(std::max<uint64_t>(max_bytes, kGcsErrorBodyBytes));
        request.ca_file = transport_.ca_file;
        return http::send(request);
    }

    // Must stay declared before objects_url_: members are initialised in this order, and that URL
    // is built from bucket_ after the constructor's parameter has been moved away.
    std::string bucket_;
    std::string objects_url_;
    std::unique_ptr<google::TokenSource> tokens_;
    std::vector<std::string> hidden_;
    StoreTransport transport_;
    // Mutable because the store's methods are const yet refresh the token; token_ is read and
    // written only under this lock.
    mutable std::mutex token_mutex_;
    mutable std::optional<google::AccessToken> token_;
};

}  // namespace

ObjectStoreHandle build_gcs_object_store(const GcsObjectStoreSettings& settings, const StoreTransport& transport,
                                         const GcsAuth& auth) {
    try {
        if (settings.bucket.empty()) throw InvalidInput("bucket name is empty");
        std::string base = service_endpoint(settings.endpoint, transport, "STORAGE_EMULATOR_HOST",
                                            std::string(kGcsPublicEndpoint));
        while (!base.empty() && base.back() == '/') base.pop_back();
        // Called for its checks alone; the parsed result is dropped. A bad endpoint thus fails
        // here, before a key file is read.
        http::parse_url(base);
        http::check_url_allowed(base);
        Credentials found = credentials(std::string(text::trim_ascii_space(settings.service_account_input)), auth);
        return std::make_shared<GcsObjectStore>(settings.bucket, base, std::move(found), transport);
    } catch (const Error& e) {
        // Failures of the endpoint, the key file and the key itself all come out as InvalidInput
        // with one prefix, so callers handle a single type.
        throw InvalidInput(std::string("gcs build: ") + e.what());
    }
}

}  // namespace varnoth::storage
