// One MongoDB database behind the engine interface, through libmongoc. SQL in the subset of
// select_subset.hpp becomes one find; the schema is inferred by sampling 40 documents of every
// collection. The client pool is shared by all calls; each call borrows one client.
//
// Cancelling a call is checked before the find and between the batches of its cursor; the cursor
// is then killed on the server and the call throws QueryCancelled.
#pragma once
#include "query_engine/engine.hpp"

#include <memory>
#include <string>

namespace varnoth {

class MongoEngine final : public QueryEngine {
public:
    // Parses the connection string and creates the client pool; no connection is opened until
    // the first call. An unparsable string throws InvalidInput with the driver's message (the
    // password never appears in it).
    MongoEngine(const std::string& connection_uri, std::string database);
    ~MongoEngine() override;

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    // The catalog and schema arguments are ignored; the result carries the kind "mongodb".
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;
    std::string_view engine_kind() const override;

    const std::string& database() const { return database_; }

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
    std::string database_;
};

}  // namespace varnoth
