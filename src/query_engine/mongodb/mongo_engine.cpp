#include "query_engine/mongodb/mongo_engine.hpp"

#include "common/log.hpp"
#include "query_engine/kinds.hpp"
#include "query_engine/mongodb/documents.hpp"
#include "query_engine/redact.hpp"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <mutex>

namespace varnoth {

namespace {

constexpr int64_t kSampleSize = 40;
constexpr int32_t kBatchSize = 500;  // cancel is checked between batches

// The driver's own messages go to our log (it would print them, debug lines included, on stderr).
void forward_driver_log(mongoc_log_level_t level, const char* domain, const char* message, void*) {
    std::string line = std::string(domain ? domain : "mongoc") + ": " + (message ? message : "");
    if (level <= MONGOC_LOG_LEVEL_WARNING)
        log::warn("mongodb", line);
    else if (level <= MONGOC_LOG_LEVEL_INFO)
        log::info("mongodb", line);
}

void init_driver() {
    static std::once_flag once;
    std::call_once(once, [] {
        mongoc_log_set_handler(forward_driver_log, nullptr);
        mongoc_init();  // never cleaned up: other engines may live on
    });
}

std::string password_of(const mongoc_uri_t* uri) {
    const char* password = mongoc_uri_get_password(uri);
    return password ? password : "";
}

}  // namespace

struct MongoEngine::Pool {
    mongoc_uri_t* uri = nullptr;
    mongoc_client_pool_t* pool = nullptr;
    std::string password;  // only to strip it from driver messages

    ~Pool() {
        if (pool) mongoc_client_pool_destroy(pool);
        if (uri) mongoc_uri_destroy(uri);
    }

    [[noreturn]] void fail(const bson_error_t& error) const {
        throw Error(redact_secret(error.message, password));
    }

    // A client borrowed from the pool for one call, given back on every path.
    struct Client {
        explicit Client(const Pool& owner) : owner(owner), client(mongoc_client_pool_pop(owner.pool)) {}
        ~Client() { mongoc_client_pool_push(owner.pool, client); }
        const Pool& owner;
        mongoc_client_t* client;
    };

    // Every document of the find, in the server's order.
    std::vector<mongo::BsonDoc> find(const std::string& database, const std::string& collection,
                                     const bson_t* filter, int64_t limit, const CancelToken& cancel) const {
        // The driver ends the process on a find of a collection without a name, and reads a name
        // only up to a NUL byte (another collection's); no server has either.
        if (collection.empty()) throw InvalidInput("MongoDB collection name is empty");
        if (collection.find('\0') != std::string::npos) throw InvalidInput("MongoDB collection name holds a NUL byte");
        cancel.throw_if_cancelled();
        Client borrowed(*this);
        mongoc_collection_t* coll =
            mongoc_client_get_collection(borrowed.client, database.c_str(), collection.c_str());
        bson_t* opts = BCON_NEW("limit", BCON_INT64(limit), "batchSize", BCON_INT32(std::min<int64_t>(limit, kBatchSize)));
        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, filter, opts, nullptr);
        bson_destroy(opts);

        std::vector<mongo::BsonDoc> documents;
        const bson_t* doc = nullptr;
        bson_error_t error;
        bool cancelled = false;
        while (mongoc_cursor_next(cursor, &doc)) {
            documents.emplace_back(bson_copy(doc));
            // A batch has been read when the cursor would go back to the server next.
            if (static_cast<int64_t>(documents.size()) % kBatchSize == 0 && cancel.cancelled()) {
                cancelled = true;
                break;
            }
        }
        bool failed = !cancelled && mongoc_cursor_error(cursor, &error);
        mongoc_cursor_destroy(cursor);  // kills a server cursor that is still open
        mongoc_collection_destroy(coll);
        if (cancelled) throw QueryCancelled();
        if (failed) fail(error);
        return documents;
    }

    // Read from the listing's cursor here: the driver's own list of names loses the names it
    // had collected when the listing fails part-way.
    std::vector<std::string> collection_names(const std::string& database) const {
        Client borrowed(*this);
        mongoc_database_t* db = mongoc_client_get_database(borrowed.client, database.c_str());
        mongoc_cursor_t* cursor = mongoc_database_find_collections_with_opts(db, nullptr);
        std::vector<std::string> out;
        const bson_t* entry = nullptr;
        while (mongoc_cursor_next(cursor, &entry)) {
            bson_iter_t name;
            uint32_t length = 0;
            if (!bson_iter_init_find(&name, entry, "name") || !BSON_ITER_HOLDS_UTF8(&name)) continue;
            const char* text = bson_iter_utf8(&name, &length);
            if (!std::string_view(text, length).starts_with("system.")) out.emplace_back(text, length);
        }
        bson_error_t error;
        const bool failed = mongoc_cursor_error(cursor, &error);
        mongoc_cursor_destroy(cursor);
        mongoc_database_destroy(db);
        if (failed) fail(error);
        std::sort(out.begin(), out.end());
        return out;
    }
};

MongoEngine::MongoEngine(const std::string& connection_uri, std::string database)
    : pool_(std::make_unique<Pool>()), database_(std::move(database)) {
    init_driver();
    bson_error_t error;
    pool_->uri = mongoc_uri_new_with_error(connection_uri.c_str(), &error);
    if (!pool_->uri) throw InvalidInput(redact_secret(error.message, connection_uri));
    pool_->password = password_of(pool_->uri);
    pool_->pool = mongoc_client_pool_new_with_error(pool_->uri, &error);
    if (!pool_->pool) pool_->fail(error);
    mongoc_client_pool_set_error_api(pool_->pool, MONGOC_ERROR_API_VERSION_2);
    mongoc_client_pool_set_appname(pool_->pool, "varnoth");
}

MongoEngine::~MongoEngine() = default;

std::string_view MongoEngine::engine_kind() const { return kinds::kMongoDB; }

QueryResult MongoEngine::execute_query(std::string_view sql, const CancelToken& cancel) const {
    mongo_sql::ParsedSelect select = mongo_sql::parse_select(sql);
    mongo::BsonDoc filter = mongo::filter_document(select);
    auto documents = pool_->find(database_, select.collection, filter.get(), select.limit, cancel);
    return mongo::build_result(select, documents);
}

SchemaInfo MongoEngine::get_schema_info(std::string_view, std::string_view, const CancelToken& cancel) const {
    SchemaInfo schema;
    bson_t empty = BSON_INITIALIZER;
    for (const auto& name : pool_->collection_names(database_)) {
        auto sample = pool_->find(database_, name, &empty, kSampleSize, cancel);
        schema.tables.push_back(TableInfo{name, mongo::infer_columns(sample)});
    }
    return with_engine_kind(std::move(schema), kinds::kMongoDB);
}

}  // namespace varnoth
