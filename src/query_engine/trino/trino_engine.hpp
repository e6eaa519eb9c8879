// A Trino coordinator reached over its REST statement protocol: the SQL text is POSTed to
// /v1/statement and the answer's `nextUri` is followed until the query has finished, collecting
// columns and rows from every page; an `error` member fails the call with its message.
//
// The coordinator is reached over HTTPS with certificate checks. Plain HTTP is used only for a
// loopback coordinator (local development) or when the host is written with "http://", and the
// HTTP client refuses plain HTTP to any other host. A password goes as Basic auth, only to the
// configured host: a `nextUri` pointing elsewhere fails the query.
//
// Cancelling a call aborts the transfer in flight and DELETEs the query's `nextUri`, which tells
// the coordinator to stop the query. So does a call that has all the rows it asked for while the
// coordinator has more, and one stopped by its follow limits: a coordinator may hand out a fresh
// `nextUri` for ever, with rows on every page.
#pragma once
#include "common/peer_follow.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/paged_rows.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

struct TrinoSettings {
    // A host name or address; "https://name" or "http://name" picks the scheme explicitly.
    std::string host;
    uint16_t port = 443;
    std::string catalog;
    std::string schema;
    std::optional<std::string> user;      // "default" when absent; an empty text stays empty
    std::optional<std::string> password;  // sent as Basic auth when present
    std::string ca_file;                  // an extra trust anchor (a test certificate authority)
    std::chrono::milliseconds request_timeout{60000};  // per HTTP request, not per query
    FollowLimits follow = result_paging_limits();      // the whole query: its pages and what they hold
};

class TrinoEngine final : public QueryEngine {
public:
    // Makes no network call. Throws InvalidInput for a host that is not a plain host name, a
    // header value with control characters, or a plain-HTTP address that is not loopback.
    explicit TrinoEngine(TrinoSettings settings);

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    // These stop following the coordinator once the rows they keep are in.
    QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows,
                                      const CancelToken& cancel = CancelToken()) const override;
    Capped<QueryResult> execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                             const CancelToken& cancel = CancelToken()) const override;
    Capped<ResultText> execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                 const CancelToken& cancel = CancelToken()) const override;
    // Follows every page, dropping each page's rows once counted; only the deadline bounds it.
    RowCount count_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;

    // A non-empty argument replaces the engine's catalog or schema for this call.
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;

    std::string_view engine_kind() const override;

    const std::string& base_url() const { return base_url_; }
    const std::string& user() const { return user_; }

private:
    // Posts the query and follows its pages within `limits`, handing each row to `take` until it
    // wants no more; gives the column names.
    std::vector<std::string> follow_pages(std::string_view sql, const CancelToken& cancel, const TakeRow& take,
                                          const FollowLimits& limits) const;

    std::string base_url_;  // scheme://host:port, no trailing slash
    std::string catalog_;
    std::string schema_;
    std::string user_;
    std::string authorization_;  // "Basic ..." or empty
    std::string ca_file_;
    std::chrono::milliseconds request_timeout_;
    FollowLimits follow_;
};

}  // namespace varnoth
