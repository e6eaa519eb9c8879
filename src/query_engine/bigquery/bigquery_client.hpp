// An authenticated client of the BigQuery REST API (version 2) for one operation. It fetches its
// access token at the first request and reuses it for the operation's later requests. Every URL
// is the configured service root followed by a path of encoded ids, so the token can only ever
// go to that root; redirects are not followed. A client serves one operation at a time.
#pragma once
#include "common/http_client.hpp"
#include "common/peer_follow.hpp"
#include "common/json.hpp"
#include "query_engine/cancel_token.hpp"
#include "query_engine/google/google_auth.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoth::bigquery {

inline constexpr std::string_view kPublicServiceRoot = "https://bigquery.googleapis.com/bigquery/v2";

// Where the engine's requests go and how credentials are found; tests point every member at
// loopback fakes and a temporary environment.
struct Endpoints {
    std::string service_root = std::string(kPublicServiceRoot);
    std::string ca_file;  // extra trust anchor for the service root (tests' own certificates)
    google::AuthEndpoints auth;
    google::Environment env = google::Environment::system();
    std::chrono::milliseconds request_timeout{120000};
    // How long one jobs.getQueryResults call may wait on the service for an unfinished query.
    std::chrono::milliseconds results_wait{10000};
    // One query with its polls and result pages, and what its pages hold.
    FollowLimits follow = result_paging_limits();
};

// The endpoints an engine uses when it is given none: Google's public services, unless tests
// have pointed them at loopback fakes (nothing else sets them).
Endpoints default_endpoints();
void set_default_endpoints(std::optional<Endpoints> endpoints);

// An id as one path segment, with the application/x-www-form-urlencoded byte serializer:
// letters, digits and "*-._" stay, a space becomes "+", every other byte "%XX".
std::string encode_path_id(std::string_view id);

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// The request failed: no token, transport, a non-success status (the service's error message
// is the text) or an answer that is not a JSON object.
class RequestFailed : public Error {
public:
    using Error::Error;
};

class Client {
public:
    // `hidden`: values no error may quote (a service-account key's private members). They are
    // taken out of a refusal's text before it is cut, so no cut leaves half of one.
    Client(std::unique_ptr<google::TokenSource> tokens, const Endpoints& endpoints,
           std::vector<std::string> hidden = {});

    // `path` starts with "/" and holds only encoded ids. Throw RequestFailed, or QueryCancelled
    // when `cancel` fires.
    Json get(const std::string& path, const QueryParams& query, const CancelToken& cancel) const;
    Json post(const std::string& path, const QueryParams& query, const std::optional<Json>& body,
              const CancelToken& cancel) const;
    // The same, giving a success answer's text unread, for a caller that reads it in pieces.
    std::string get_text(const std::string& path, const QueryParams& query, const CancelToken& cancel) const;
    std::string post_text(const std::string& path, const QueryParams& query, const std::optional<Json>& body,
                          const CancelToken& cancel) const;

    // The answer whatever its status; throws RequestFailed only when no answer arrives.
    http::Response post_raw(const std::string& path, const Json& body, const CancelToken& cancel) const;

    // A POST without a body that no one waits for (the stop of a job its caller gave up on): sent
    // from a spare thread with a short time-out of its own, so the caller is answered at once; a
    // failure is logged as `what`. It needs nothing of the client once it is handed over.
    void post_aside(const std::string& path, const QueryParams& query, std::string what) const;

    // While set, no request starts or runs past `follow`'s deadline (FollowStopped).
    void bound_by(const PeerFollow* follow) { follow_ = follow; }
    // Bytes of the answers received so far.
    uint64_t received_bytes() const { return received_bytes_; }
    const std::vector<std::string>& hidden() const { return hidden_; }

private:
    http::Response send(const std::string& method, const std::string& path, const QueryParams& query,
                        const std::optional<Json>& body, const CancelToken& cancel) const;
    std::string success_text(const std::string& method, const std::string& path, const QueryParams& query,
                             const std::optional<Json>& body, const CancelToken& cancel) const;
    std::string access_token(const CancelToken& cancel) const;

    std::shared_ptr<const google::TokenSource> tokens_;  // shared with requests sent aside
    std::string service_root_;
    std::string ca_file_;
    std::chrono::milliseconds timeout_;
    std::vector<std::string> hidden_;
    mutable std::optional<google::AccessToken> token_;
    const PeerFollow* follow_ = nullptr;
    mutable uint64_t received_bytes_ = 0;
};

// A success answer's text as the JSON object it must be; throws RequestFailed when it is not one.
Json answer_object(std::string_view text);

// The message of a service error answer: the JSON `error.message`, else the start of the body text;
// either without the `hidden` values.
std::string service_error_text(long status, std::string_view body, const std::vector<std::string>& hidden = {});

}  // namespace varnoth::bigquery
