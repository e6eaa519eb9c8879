// The endpoint on a temporary knowledge base for clients outside this process (the Node SDK test
// and the benchmark). Usage: mcp_harness <dir> [datasets] [engine]. Seeds `datasets` catalogue
// rows (ds_0, ds_1, ... named t0, t1, ..., layers alternating gold and bronze) and the row
// ds_Users, with stored column sketches in the workspace "default" (ds_Users: a distinct-count
// sketch of user_id and a frequency sketch of country; ds_0: an undecodable distinct-count blob
// beside a frequency sketch of status); `engine` "users" makes the active engine list the tables
// users, t0 and audit_log, "failing" one whose schema read fails, absent none. Starts the endpoint on a free port, prints {"port","token"} on
// one line and serves until its standard input closes.
#include "common/error.hpp"
#include "identity/keychain.hpp"
#include "index_glue/sketch_storage.hpp"
#include "mcp_server/mcp_access.hpp"
#include "mcp_server/mcp_endpoint.hpp"
#include "memory/catalog_store.hpp"
#include "memory/column_sketch_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/engine.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <string>

using namespace varnoth;

namespace {

class HarnessEngine final : public QueryEngine {
public:
    explicit HarnessEngine(bool failing) : failing_(failing) {}
    QueryResult execute_query(std::string_view, const CancelToken&) const override { throw Error("no queries here"); }
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken&) const override {
        if (failing_) throw Error("connection refused");
        return SchemaInfo{{TableInfo{"users", {ColumnInfo{"user_id", "BIGINT", false, {}, {}}}},
                           TableInfo{"t0", {ColumnInfo{"status", "TEXT", true, {}, {}}}},
                           TableInfo{"audit_log", {ColumnInfo{"note", "TEXT", true, {}, {}}}}},
                          std::string("harness")};
    }
    std::string_view engine_kind() const override { return "harness"; }

private:
    bool failing_;
};

void seed_catalogue(const KnowledgeBase& kb, int count) {
    auto add = [&](const std::string& id, const std::string& name, const std::string& layer) {
        memory::CatalogDatasetInput in;
        in.dataset_id = id;
        in.name = name;
        in.layer = layer;
        in.sink_uri = "file:///lake/" + name;
        in.tags_json = R"(["layer:)" + layer + R"("])";
        memory::upsert_catalog_dataset(kb, in);
    };
    add("ds_Users", "users", "silver");
    for (int i = 0; i < count; ++i) add("ds_" + std::to_string(i), "t" + std::to_string(i), i % 2 ? "bronze" : "gold");
    // One second apart in seeding order, so "newest first" is one fixed order.
    kb.acquire()->execute("UPDATE catalog_datasets SET updated_at = datetime('2026-01-01', '+' || rowid || ' seconds')");
}

void seed_sketches(const KnowledgeBase& kb, int datasets) {
    StoredColumnSketch users;
    users.workspace_id = "default";
    users.dataset_id = "ds_Users";
    users.column_name = "user_id";
    users.sketch = zolan_index::sketch::ColumnSketch("user_id", "BIGINT");
    for (const char* v : {"1", "2", "3"}) users.sketch.observe(std::string_view(v));
    upsert_column_sketches(kb, {users});
    auto freq = [&](const std::string& dataset_id, const std::string& column) {
        StoredColumnFreq row;
        row.workspace_id = "default";
        row.dataset_id = dataset_id;
        row.column_name = column;
        row.sketch = zolan_index::sketch::ColumnFreq::with_capacity(column, "TEXT", 3);
        for (const char* v : {"a", "a", "b"}) row.sketch.observe(std::string_view(v));
        upsert_column_freqs(kb, {row});
    };
    freq("ds_Users", "country");
    if (datasets == 0) return;
    freq("ds_0", "status");
    memory::ColumnSketchRow broken;
    broken.workspace_id = "default";
    broken.dataset_id = "ds_0";
    broken.column_name = "status";
    broken.sketch_kind = "hll";
    broken.sketch_blob = {0xde, 0xad};
    memory::upsert_column_sketch_rows(kb, {broken});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: mcp_harness <dir> [datasets]\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const int datasets = argc > 2 ? std::stoi(argv[2]) : 3;
    const std::string engine = argc > 3 ? argv[3] : "";
    try {
        auto kb = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir / "knowledge.db"));
        seed_catalogue(*kb, datasets);
        seed_sketches(*kb, datasets);
        mcp_server::ToolState state;
        state.knowledge_base = std::make_shared<Guarded<KnowledgeBaseRef>>(kb);
        state.active_engine = std::make_shared<Guarded<EngineRef>>();
        if (!engine.empty()) state.active_engine->set(std::make_shared<HarnessEngine>(engine == "failing"));
        InMemoryKeychain keychain;
        const std::string token = mcp_server::load_or_create_token(keychain);
        mcp_server::McpEndpoint endpoint(state, token);
        endpoint.start(0);
        std::cout << Json{{"port", endpoint.bound_port()}, {"token", token}}.dump() << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        endpoint.stop();
    } catch (const std::exception& e) {
        std::cerr << "mcp_harness: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
