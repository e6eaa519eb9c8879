// A MongoDB server's listing of collections, as the engine's schema listing reads it through the
// driver: the input's first byte says whether the listing has more to get (a cursor the server
// then no longer knows), the rest are the listing's entries, BSON documents one after another, each
// framed by its own length. A server on loopback sends them in its listCollections reply and
// answers everything else soundly (its one collection, orders, holds two documents); each listed
// collection is then sampled, as the schema listing samples it. The tables listed are sorted, and
// none is a system collection.
//
// The driver of this build (libmongoc 1.23) ends the process, inside the driver and before anything
// of ours sees the reply, on an entry that is no whole document and on a reply that claims more
// bytes than it holds; so only whole documents are sent, in a reply framed soundly.
#include "fakes/mongo_wire_fake.hpp"
#include "query_engine/mongodb/mongo_engine.hpp"
#include "query_engine/records.hpp"
#include "support/fuzz_input.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

using namespace varnoth;

namespace {

struct Server {
    fakes::MongoWireFake fake;
    MongoEngine engine{fake.uri(), "shop"};

    Server() {
        fake.insert("shop", "orders", R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "amount": {"$numberInt": "3"}})");
        fake.insert("shop", "orders", R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4c"}, "note": "second"})");
    }
};

// The listCollections reply holding the input's whole documents.
std::string listing_reply(std::string_view entries, int64_t cursor_id) {
    bson_t reply = BSON_INITIALIZER, cursor, batch;
    bson_append_document_begin(&reply, "cursor", -1, &cursor);
    bson_append_int64(&cursor, "id", -1, cursor_id);
    bson_append_utf8(&cursor, "ns", -1, "shop.$cmd.listCollections", -1);
    bson_append_array_begin(&cursor, "firstBatch", -1, &batch);
    for (int index = 0; entries.size() >= 5; ++index) {
        int32_t length = 0;
        std::memcpy(&length, entries.data(), sizeof length);
        if (length < 5 || static_cast<size_t>(length) > entries.size()) break;
        bson_t entry;
        size_t bad = 0;
        if (!bson_init_static(&entry, reinterpret_cast<const uint8_t*>(entries.data()), static_cast<size_t>(length)) ||
            !bson_validate(&entry, BSON_VALIDATE_NONE, &bad))
            break;
        const std::string key = std::to_string(index);
        bson_append_document(&batch, key.c_str(), -1, &entry);
        entries.remove_prefix(static_cast<size_t>(length));
    }
    bson_append_array_end(&cursor, &batch);
    bson_append_document_end(&reply, &cursor);
    bson_append_double(&reply, "ok", -1, 1);
    std::string bytes(reinterpret_cast<const char*>(bson_get_data(&reply)), reply.len);
    bson_destroy(&reply);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server s;
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 2);
    s.fake.answer_list_collections(listing_reply(road.rest, road.pick == 0 ? 0 : 42));
    fuzz::read_or_refused([&] {
        const SchemaInfo schema = s.engine.get_schema_info("", "");
        fuzz::expect(std::is_sorted(schema.tables.begin(), schema.tables.end(),
                                    [](const TableInfo& a, const TableInfo& b) { return a.name < b.name; }),
                     "the collections are listed in order");
        for (const TableInfo& table : schema.tables)
            fuzz::expect(!table.name.starts_with("system."), "no system collection is listed");
        (void)compact_json(schema);
    });
    return 0;
}
