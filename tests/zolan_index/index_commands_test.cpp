// The workspace, embedding and grounding commands through the dispatcher on a temporary
// knowledge base.
#include "index_glue/workspace_service.hpp"
#include "support/kb_command_test.hpp"

#include <fstream>

namespace varnoth::testing {
namespace {

namespace fs = std::filesystem;

// The semantic root reported for a workspace folder without semantic files, both when loading and
// when recomputing.
const char* kEmptySemanticRoot = "04e5b04aeab7faefb3c3234c07d87978100321881bd7b63cc819b7c50e11b382";
// 64 hex digits, or 32 zero bytes: what a root reads as when the caller has not supplied it.
const std::string kZero(64, '0');

class IndexCommands : public KbCommandTest {
protected:
    // Creates missing parent folders, then writes through a temporary stream that closes at the
    // end of the statement, so the content is on file before the next command reads it.
    void write(const std::string& rel, const std::string& text) {
        const fs::path p = ws_.path() / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // Keys in extra are merged over the two defaults, so a test can add or replace arguments.
    Json recompute(const Json& extra = Json::object()) {
        Json args = {{"workspaceId", "w1"}, {"workspaceRootPath", ws_.path().string()}};
        args.update(extra);
        return ok("recompute_and_persist_workspace_root", args);
    }
    TempDir ws_;
};

TEST_F(IndexCommands, LoadEmptyAndWithIssues) {
    // A folder without semantic files is a valid, empty workspace and not an error.
    const Json empty = ok("load_semantic_workspace_yaml", {{"workspaceRootPath", ws_.path().string()}});
    EXPECT_EQ(empty["snapshot"]["workspace"].dump(), R"({"entities":{},"metrics":{},"dimensions":{}})");
    EXPECT_EQ(empty["snapshot"]["root"]["semantic_root"], kEmptySemanticRoot);
    EXPECT_EQ(empty["snapshot"]["root"]["catalog_root"], kZero);
    EXPECT_EQ(empty["validation"].dump(), R"({"issues":[]})");

    // The join points at an entity "customers" that no file defines. That is a validation issue,
    // not a load failure: the snapshot still holds "orders" with its hash.
    write("semantic/entities/orders.yaml",
          "name: orders\ncanonical_table: t\nprimary_key: id\n"
          "joins:\n  - {to: customers, on: {left: cid, right: id}, cardinality: many_to_one}\n");
    const Json loaded = ok("load_semantic_workspace_yaml", {{"workspaceRootPath", ws_.path().string()}});
    ASSERT_EQ(loaded["validation"]["issues"].size(), 1u);
    EXPECT_EQ(loaded["validation"]["issues"][0]["code"], "join.dangling_target");
    EXPECT_EQ(loaded["snapshot"]["root"]["entity_hashes"][0]["name"], "orders");

    // The unclosed bracket is a syntax error, and one such file fails the whole load although
    // orders.yaml is still readable. Searching backwards from position 0 tests for a prefix, which
    // leaves the parser's own detail after the path open.
    write("semantic/entities/bad.yaml", "name: [x\n");
    EXPECT_EQ(error("load_semantic_workspace_yaml", {{"workspaceRootPath", ws_.path().string()}})
                  .rfind("yaml parse error at " + (ws_.path() / "semantic/entities/bad.yaml").string(), 0),
              0u);
    EXPECT_NE(error("load_semantic_workspace_yaml").find("workspaceRootPath"), std::string::npos);
}

TEST_F(IndexCommands, RecomputeStoresRootsAndChecksHexFirst) {
    // Upper-case hex is accepted and comes back in lower case, and a JSON null counts as not
    // given, so index_meta reads as zeros.
    const Json upper = recompute({{"catalogRootHex", std::string(64, 'A')}, {"indexMetaHex", nullptr}});
    EXPECT_EQ(upper["catalog_root"], std::string(64, 'a'));
    EXPECT_EQ(upper["index_meta"], kZero);
    // Roots are stored as raw bytes: 64 hex digits become a 32-byte blob, which the length check
    // and the blob literal both rely on.
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_root_history WHERE workspace_id = 'w1' "
                    "AND length(root) = 32 AND catalog_root = x'" + std::string(64, 'a') + "'"),
              1);

    // Same second: one row, holding the later result.
    recompute_and_persist_workspace_root(*runtime_->app, "w3", ws_.path().string(), std::string(64, 'b'), {}, 100);
    // Passing the time, 100 in both calls, makes them meet on one row. The empty catalog root is
    // stored as zeros instead of being refused for its length, so the row shows which call came
    // last.
    recompute_and_persist_workspace_root(*runtime_->app, "w3", ws_.path().string(), "", {}, 100);
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_root_history WHERE workspace_id = 'w3' AND catalog_root = zeroblob(32)"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_root_history WHERE workspace_id = 'w3'"), 1);

    // The folder does not exist either, yet the error is about the hex: arguments are checked
    // before any file is read.
    EXPECT_EQ(error("recompute_and_persist_workspace_root",
                    {{"workspaceId", "w2"}, {"workspaceRootPath", "/nonexistent"}, {"catalogRootHex", std::string(40, 'a')}}),
              "expected 64 hex chars, got 40");
    EXPECT_EQ(error("recompute_and_persist_workspace_root", {{"workspaceId", "w2"},
                                                             {"workspaceRootPath", ws_.path().string()},
                                                             {"indexMetaHex", std::string(63, 'a')},
                                                             {"catalogRootHex", "x"}}),
              "expected 64 hex chars, got 1");  // the catalog root is checked first
    // Neither refused call may leave a row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_root_history WHERE workspace_id = 'w2'"), 0);

    const Json health = ok("grounding_health", {{"workspaceId", "w1"}});
    EXPECT_TRUE(health["last_root_computed_at_ms"].is_number_integer());
}

TEST_F(IndexCommands, RecomputeWithoutKnowledgeBaseReturnsTheRoot) {
    runtime_->app->knowledge_base->set(nullptr);
    // Without a knowledge base the root is still computed and returned; only storing it is
    // skipped. The commands that need stored data report an error.
    EXPECT_EQ(recompute()["semantic_root"], kEmptySemanticRoot);
    EXPECT_EQ(error("grounding_health", {{"workspaceId", "w1"}}), "Knowledge base not initialized");
    EXPECT_EQ(error("clear_evidence_cache", {{"workspaceId", "w1"}}), "Knowledge base not initialized");
    // With no stored setting to read, the active model falls back to the default.
    EXPECT_EQ(ok("get_active_embedding_model"), "bge-small-en-v1.5");
    // The id is checked before the knowledge base is needed: an unknown id is refused as unknown,
    // and only a known one gets as far as the missing store.
    EXPECT_EQ(error("set_active_embedding_model", {{"modelId", "nope"}}), "unknown embedding model id: nope");
    EXPECT_EQ(error("set_active_embedding_model", {{"modelId", "bge-base-en-v1.5"}}), "Knowledge base not initialized");
}

TEST_F(IndexCommands, EmbeddingSettings) {
    EXPECT_EQ(ok("list_known_embedding_models").dump(),
              R"([{"model_id":"bge-small-en-v1.5","dim":384,"approx_mb":133,"initialized":false},)"
              R"({"model_id":"bge-base-en-v1.5","dim":768,"approx_mb":436,"initialized":false}])");
    EXPECT_EQ(ok("embed_status").dump(),
              R"({"active_model":"bge-small-en-v1.5","dim":384,"initialized":false,"backlog":0})");
    // Ids match exactly: other letter case, a leading space and the empty string are all refused,
    // and the message repeats the input unchanged.
    for (const char* bad : {"BGE-SMALL-EN-V1.5", " bge-small-en-v1.5", ""})
        EXPECT_EQ(error("set_active_embedding_model", {{"modelId", bad}}),
                  std::string("unknown embedding model id: ") + bad);
    EXPECT_TRUE(ok("set_active_embedding_model", {{"modelId", "bge-base-en-v1.5"}}).is_null());
    // Setting the same model twice must update the one settings row, not add another.
    ok("set_active_embedding_model", {{"modelId", "bge-base-en-v1.5"}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_meta WHERE key = 'index.active_embedding_model'"), 1);
    EXPECT_EQ(ok("get_active_embedding_model"), "bge-base-en-v1.5");
    EXPECT_EQ(ok("embed_status")["dim"], 768);
    EXPECT_EQ(ok("grounding_health", {{"workspaceId", "w"}})["model_dim"], 768);

    // Written straight to the table, as the command would refuse this id. Reading gives the stored
    // value back unchecked, and a model outside the known list reports dimension 0 instead of
    // failing.
    kb_->acquire()->execute("UPDATE schema_meta SET value = 'custom' WHERE key = 'index.active_embedding_model'");
    EXPECT_EQ(ok("get_active_embedding_model"), "custom");
    EXPECT_EQ(ok("embed_status")["dim"], 0);
    EXPECT_EQ(error("ensure_embedding_model", {{"modelId", "bge-small-en-v1.5"}}),
              "embeddings feature is disabled in this build");
}

TEST_F(IndexCommands, GroundingHealthAndCache) {
    // A workspace nobody has used reports zeros and a null time, not an error.
    EXPECT_EQ(ok("grounding_health", {{"workspaceId", "nowhere"}}).dump(),
              R"({"workspace_id":"nowhere","store_kind":"sqlite","doc_count":0,"cache_entries":0,)"
              R"("active_model":"bge-small-en-v1.5","model_dim":384,"last_root_computed_at_ms":null})");
    // The connection stays checked out until the test ends, so the commands below must do their
    // work while it is held.
    auto conn = kb_->acquire();
    conn->execute("INSERT INTO evidence_pack_cache VALUES ('k1', 'a', 'q', '[]', 1), ('k2', 'a', 'q', '[]', 2), "
                  "('k3', 'b', 'q', '[]', 3)");
    // Two stored roots, at 5 and 9; the health report must give the latest, 9.
    conn->execute("INSERT INTO workspace_root_history VALUES ('a', x'00', x'00', x'00', x'00', 5), "
                  "('a', x'00', x'00', x'00', x'00', 9)");
    const Json health = ok("grounding_health", {{"workspaceId", "a"}});
    EXPECT_EQ(health["cache_entries"], 2);
    EXPECT_EQ(health["last_root_computed_at_ms"], 9);
    // The result is the number of entries removed: k1 and k2 first, then none. k3 belongs to
    // workspace "b" and is the one left in the count.
    EXPECT_EQ(ok("clear_evidence_cache", {{"workspaceId", "a"}}), 2);
    EXPECT_EQ(ok("clear_evidence_cache", {{"workspaceId", "a"}}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_pack_cache"), 1);

    // A missing settings table is reported as an error and not covered by the default model,
    // unlike a missing knowledge base. It comes last because the table is gone for good.
    conn->execute("DROP TABLE schema_meta");
    EXPECT_NE(error("grounding_health", {{"workspaceId", "a"}}).find("schema_meta"), std::string::npos);
}

}  // namespace
}  // namespace varnoth::testing
