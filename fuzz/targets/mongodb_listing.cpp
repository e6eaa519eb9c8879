// A MongoDB server's answer to listCollections, as the engine's schema listing reads it through the
// driver: the input is the reply document (BSON), sent as it is by a server on loopback that
// answers everything else soundly (its one collection, orders, holds two documents). Each listed
// collection is then sampled, as the schema listing samples it. The tables listed are sorted, and
// none is a system collection.
//
// The driver of this build (libmongoc 1.23) reads past a reply whose document claims more bytes
// than the message holds, inside the driver and before anything of ours sees it; such an input is
// not sent, so the runs reach what the driver hands on.
#include "fakes/mongo_wire_fake.hpp"
#include "query_engine/mongodb/mongo_engine.hpp"
#include "query_engine/records.hpp"
#include "support/fuzz_input.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server s;
    bson_t framed;
    if (!bson_init_static(&framed, data, size)) return 0;
    s.fake.answer_list_collections(std::string(fuzz::as_text(data, size)));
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
