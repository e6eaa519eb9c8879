#include "query_engine/mongodb/mongo_engine.hpp"

#include "query_engine/blocking_call.hpp"
#include "query_engine/kinds.hpp"
#include "query_engine/mongodb/capped_documents.hpp"
#include "query_engine/mongodb/documents.hpp"
#include "query_engine/mongodb/driver_log.hpp"
#include "common/redact.hpp"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

namespace varnoth {

namespace {

constexpr int64_t kSampleSize = 40;
constexpr int32_t kBatchSize = 500;  // the most documents asked for in one batch
constexpr int32_t kFirstBatch = 100;  // under the caps, before the documents' size is known

// The connection string's socket time-out, lowered to `most`: it is how long a server that went
// quiet holds a driver call (the driver's own default is five minutes, and 0 means never).
void bound_socket_timeout(mongoc_uri_t* uri, std::chrono::milliseconds most) {
    const int32_t limit = static_cast<int32_t>(std::clamp<int64_t>(most.count(), 1, std::numeric_limits<int32_t>::max()));
    const int32_t given = mongoc_uri_get_option_as_int32(uri, MONGOC_URI_SOCKETTIMEOUTMS, 0);
    if (given <= 0 || given > limit) mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SOCKETTIMEOUTMS, limit);
}

// Documents kept whole, up to the find's limit and within the read limits: a schema's samples and
// uncapped reads.
class AllDocuments {
public:
    explicit AllDocuments(const FollowLimits& limits) : follow_("MongoDB find", limits, "documents") {}
    bool take(const bson_t* document) {
        // A stop waits until the find has closed its cursor.
        try {
            follow_.check_deadline();
            follow_.took(document->len, 1);
        } catch (const FollowStopped&) {
            stopped_ = std::current_exception();
            return false;
        }
        documents.emplace_back(bson_copy(document));
        return true;
    }
    int32_t batch_size() const { return kBatchSize; }
    // Throws FollowStopped when the find was stopped at the read limits.
    void check() const {
        if (stopped_) std::rethrow_exception(stopped_);
    }
    std::vector<mongo::BsonDoc> documents;

private:
    PeerFollow follow_;
    std::exception_ptr stopped_;
};

// Documents for the caps: a batch asks for about as many as the byte cap still has room for, at
// the mean size of those read so far, so the driver holds little past what the caps keep.
template <class Rows>
class CappedBatches {
public:
    CappedBatches(const mongo_sql::ParsedSelect& select, const ResultCaps& caps) : rows(select, caps) {}
    bool take(const bson_t* document) {
        bytes_ += document->len;
        ++documents_;
        return rows.take(document);
    }
    int32_t batch_size() const {
        if (documents_ == 0) return kFirstBatch;
        const uint64_t mean = std::max<uint64_t>(1, bytes_ / documents_);
        return static_cast<int32_t>(std::min<uint64_t>(rows.bytes_left() / mean, kBatchSize - 1) + 1);
    }
    mongo::CappedDocuments<Rows> rows;

private:
    uint64_t bytes_ = 0;
    uint64_t documents_ = 0;
};

}  // namespace

struct MongoEngine::Pool {
    mongoc_uri_t* uri = nullptr;
    mongoc_client_pool_t* pool = nullptr;
    // The connection string's secrets, kept out of the driver's log lines and of its errors.
    std::optional<mongo::SecretsKeptFromLog> secrets;
    MongoLimits limits;

    ~Pool() {
        if (pool) mongoc_client_pool_destroy(pool);
        if (uri) mongoc_uri_destroy(uri);
    }

    [[noreturn]] void fail(const bson_error_t& error) const {
        throw Error(redact_secrets(error.message, secrets->values()));
    }

    // A client borrowed from the pool for one call, given back on every path.
    struct Client {
        explicit Client(const Pool& owner) : owner(owner), client(mongoc_client_pool_pop(owner.pool)) {}
        ~Client() { mongoc_client_pool_push(owner.pool, client); }
        const Pool& owner;
        mongoc_client_t* client;
    };

    // Hands the find's documents, in the server's order, to `taker` until it wants no more; the
    // cursor is then closed (which kills it on the server). Cancelling is seen at every document.
    template <class Taker>
    void find(const std::string& database, const std::string& collection, const bson_t* filter, int64_t limit,
              const CancelToken& cancel, Taker& taker) const {
        // The driver ends the process on a find of a collection without a name, and reads a name
        // only up to a NUL byte (another collection's); no server has either.
        if (collection.empty()) throw InvalidInput("MongoDB collection name is empty");
        if (collection.find('\0') != std::string::npos) throw InvalidInput("MongoDB collection name holds a NUL byte");
        cancel.throw_if_cancelled();
        Client borrowed(*this);
        mongoc_collection_t* coll =
            mongoc_client_get_collection(borrowed.client, database.c_str(), collection.c_str());
        bson_t* opts = BCON_NEW("limit", BCON_INT64(limit), "batchSize",
                                BCON_INT32(static_cast<int32_t>(std::min<int64_t>(limit, taker.batch_size()))));
        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, filter, opts, nullptr);
        bson_destroy(opts);

        const bson_t* doc = nullptr;
        bson_error_t error;
        bool stopped = false;
        while (!stopped && mongoc_cursor_next(cursor, &doc)) {
            stopped = cancel.cancelled() || !taker.take(doc);
            mongoc_cursor_set_batch_size(cursor, static_cast<uint32_t>(taker.batch_size()));
        }
        const bool failed = !stopped && mongoc_cursor_error(cursor, &error);
        mongoc_cursor_destroy(cursor);
        mongoc_collection_destroy(coll);
        cancel.throw_if_cancelled();
        if (failed) fail(error);
    }

    // The collections' names but system.*, sorted; more than the limits allow is refused. The
    // listing is a cursor too: cancelling is seen at every name.
    std::vector<std::string> collection_names(const std::string& database, const CancelToken& cancel) const {
        cancel.throw_if_cancelled();
        Client borrowed(*this);
        mongoc_database_t* db = mongoc_client_get_database(borrowed.client, database.c_str());
        bson_t* opts = BCON_NEW("nameOnly", BCON_BOOL(true));
        mongoc_cursor_t* cursor = mongoc_database_find_collections_with_opts(db, opts);
        bson_destroy(opts);

        std::vector<std::string> out;
        const bson_t* entry = nullptr;
        bson_error_t error;
        bool too_many = false;
        while (!cancel.cancelled() && mongoc_cursor_next(cursor, &entry)) {
            bson_iter_t name;
            uint32_t length = 0;
            if (!bson_iter_init_find(&name, entry, "name") || !BSON_ITER_HOLDS_UTF8(&name)) continue;
            const char* chars = bson_iter_utf8(&name, &length);
            const std::string_view text(chars, length);
            if (text.starts_with("system.")) continue;
            if (out.size() == limits.max_collections) {
                too_many = true;
                break;
            }
            out.emplace_back(text);
        }
        const bool failed = !cancel.cancelled() && !too_many && mongoc_cursor_error(cursor, &error);
        mongoc_cursor_destroy(cursor);
        mongoc_database_destroy(db);
        cancel.throw_if_cancelled();
        if (too_many)
            throw Error("MongoDB database " + database + " holds more than " + std::to_string(limits.max_collections) +
                        " collections; its schema is not read");
        if (failed) fail(error);
        std::sort(out.begin(), out.end());
        return out;
    }
};

MongoEngine::MongoEngine(const std::string& connection_uri, std::string database, MongoLimits limits)
    : database_(std::move(database)) {
    mongo::init_driver();
    auto pool = std::make_shared<Pool>();
    pool->limits = limits;
    // Before the parse, which may log a line or fail quoting a piece of the string.
    pool->secrets.emplace(mongo::uri_secrets(connection_uri));
    bson_error_t error;
    pool->uri = mongoc_uri_new_with_error(connection_uri.c_str(), &error);
    if (!pool->uri) throw InvalidInput(redact_secrets(error.message, pool->secrets->values()));
    bound_socket_timeout(pool->uri, limits.socket_timeout);
    pool->pool = mongoc_client_pool_new_with_error(pool->uri, &error);
    if (!pool->pool) pool->fail(error);
    mongoc_client_pool_set_error_api(pool->pool, MONGOC_ERROR_API_VERSION_2);
    mongoc_client_pool_set_appname(pool->pool, "varnoth");
    pool_ = std::move(pool);
}

MongoEngine::~MongoEngine() = default;

std::string_view MongoEngine::engine_kind() const { return kinds::kMongoDB; }

QueryResult MongoEngine::execute_query(std::string_view sql, const CancelToken& cancel) const {
    return execute_query_limited(sql, std::numeric_limits<uint64_t>::max(), cancel);
}

QueryResult MongoEngine::execute_query_limited(std::string_view sql, uint64_t max_rows, const CancelToken& cancel) const {
    mongo_sql::ParsedSelect select = mongo_sql::parse_select(sql);
    // A limit of 0 would read every document: the one read for no row is dropped below.
    select.limit = static_cast<int64_t>(std::clamp<uint64_t>(max_rows, 1, select.limit));
    QueryResult result = call_until_cancelled(cancel, [pool = pool_, database = database_, select, cancel] {
        mongo::BsonDoc filter = mongo::filter_document(select);
        AllDocuments found(pool->limits.reads);
        pool->find(database, select.collection, filter.get(), select.limit, cancel, found);
        found.check();
        return mongo::build_result(select, found.documents);
    });
    keep_first_rows(result, max_rows);
    return result;
}

template <class Rows>
Capped<Rows> MongoEngine::capped(std::string_view sql, const ResultCaps& caps, const CancelToken& cancel) const {
    mongo_sql::ParsedSelect select = mongo_sql::parse_select(sql);
    return call_until_cancelled(cancel, [pool = pool_, database = database_, select, caps, cancel] {
        mongo::BsonDoc filter = mongo::filter_document(select);
        // One document past the row cap tells that rows were cut; none further is asked for.
        const auto limit = static_cast<int64_t>(std::min<uint64_t>(select.limit, rows_to_read(caps)));
        CappedBatches<Rows> batches(select, caps);
        pool->find(database, select.collection, filter.get(), limit, cancel, batches);
        return batches.rows.finish();
    });
}

Capped<QueryResult> MongoEngine::execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                                      const CancelToken& cancel) const {
    return capped<QueryResult>(sql, caps, cancel);
}

Capped<ResultText> MongoEngine::execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                          const CancelToken& cancel) const {
    return capped<ResultText>(sql, caps, cancel);
}

SchemaInfo MongoEngine::get_schema_info(std::string_view, std::string_view, const CancelToken& cancel) const {
    return call_until_cancelled(cancel, [pool = pool_, database = database_, cancel] {
        SchemaInfo schema;
        bson_t empty = BSON_INITIALIZER;
        for (const auto& name : pool->collection_names(database, cancel)) {
            // Forty documents at most, whatever their size: the sample is not bound by the bytes.
            AllDocuments sample(deadline_only(pool->limits.reads));
            pool->find(database, name, &empty, kSampleSize, cancel, sample);
            sample.check();
            schema.tables.push_back(TableInfo{name, mongo::infer_columns(sample.documents)});
        }
        return with_engine_kind(std::move(schema), kinds::kMongoDB);
    });
}

}  // namespace varnoth
