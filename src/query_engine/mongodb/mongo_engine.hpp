// One MongoDB database behind the engine interface, through libmongoc. SQL in the subset of
// select_subset.hpp becomes one find; the schema is inferred by sampling 40 documents of every
// collection. The client pool is shared by all calls; each call borrows one client.
//
// libmongoc cannot stop a call that waits on its socket, so every call runs aside
// (blocking_call.hpp): a cancelled call throws QueryCancelled at once. The call itself sees the
// cancel at its cursor's next document, and its cursor is then killed on the server; a server
// that went quiet holds it no longer than the socket time-out.
#pragma once
#include "common/peer_follow.hpp"
#include "query_engine/engine.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace varnoth {

struct MongoLimits {
    // The connection string's socketTimeoutMS is lowered to this (the schema-read deadline).
    std::chrono::milliseconds socket_timeout{std::chrono::minutes(3)};
    // A database listing more collections is refused: each is sampled.
    size_t max_collections = 10000;
    // A query read without the caps keeps every document it finds, up to 10,000 of up to 16 MiB
    // each: it stops past these. A schema's samples (forty documents) stop at the deadline alone.
    FollowLimits reads = result_paging_limits();
};

class MongoEngine final : public QueryEngine {
public:
    // Parses the connection string and creates the client pool; no connection is opened until
    // the first call. An unparsable string throws InvalidInput with the driver's message (the
    // password never appears in it).
    MongoEngine(const std::string& connection_uri, std::string database, MongoLimits limits = {});
    ~MongoEngine() override;

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    // The find's limit is lowered to `max_rows`.
    QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows,
                                      const CancelToken& cancel = CancelToken()) const override;
    // The find reads documents only while the caps keep them, at most one past the row cap, in
    // batches the byte cap has room for (capped_documents.hpp).
    Capped<QueryResult> execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                             const CancelToken& cancel = CancelToken()) const override;
    Capped<ResultText> execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                 const CancelToken& cancel = CancelToken()) const override;
    // The catalog and schema arguments are ignored; the result carries the kind "mongodb".
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;
    std::string_view engine_kind() const override;

    const std::string& database() const { return database_; }

private:
    struct Pool;
    template <class Rows>
    Capped<Rows> capped(std::string_view sql, const ResultCaps& caps, const CancelToken& cancel) const;

    std::shared_ptr<const Pool> pool_;  // shared with calls that outlive their caller
    std::string database_;
};

}  // namespace varnoth
