// The one-time YAML export: files read back with libyaml, warnings, orphans, collisions and the
// confinement of every write to the output folder.
#include "workspace_docs/docs_fixture.hpp"

#include <yaml.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <unistd.h>

namespace varnoth::testing {
namespace {

namespace fs = std::filesystem;

// One YAML document as JSON: a plain null, ~ or empty scalar is null; every other scalar is its
// text, quoted or not; mappings keep their key order.
Json node_to_json(yaml_document_t& doc, yaml_node_t* node) {
    switch (node->type) {
    case YAML_SCALAR_NODE: {
        // libyaml gives the length separately, so a scalar with a zero byte inside is still taken
        // whole.
        const std::string text(reinterpret_cast<char*>(node->data.scalar.value), node->data.scalar.length);
        // The style decides: a plain null becomes a JSON null, while a quoted "null" stays text.
        // The tests rely on this to see whether the writer put quotes around a name that looks
        // like null.
        if (node->data.scalar.style == YAML_PLAIN_SCALAR_STYLE && (text.empty() || text == "~" || text == "null"))
            return nullptr;
        return text;
    }
    case YAML_SEQUENCE_NODE: {
        Json list = Json::array();
        // The items are node numbers, not nodes, so each is looked up in the document; top points
        // one past the last.
        for (auto* item = node->data.sequence.items.start; item < node->data.sequence.items.top; ++item)
            list.push_back(node_to_json(doc, yaml_document_get_node(&doc, *item)));
        return list;
    }
    case YAML_MAPPING_NODE: {
        Json map = Json::object();
        // A key must come out as text: a plain null key would make get throw.
        for (auto* pair = node->data.mapping.pairs.start; pair < node->data.mapping.pairs.top; ++pair)
            map[node_to_json(doc, yaml_document_get_node(&doc, pair->key)).get<std::string>()] =
                node_to_json(doc, yaml_document_get_node(&doc, pair->value));
        return map;
    }
    default:
        return "?";
    }
}

Json read_yaml(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The parser keeps a pointer into this string and does not copy it, so it has to live until
    // the parser is deleted.
    const std::string s = text.str();
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    yaml_document_t doc;
    EXPECT_TRUE(yaml_parser_load(&parser, &doc)) << file;
    // The conversion copies all text into the Json, so the document can be deleted right after it.
    Json out = node_to_json(doc, yaml_document_get_root_node(&doc));
    yaml_document_delete(&doc);
    yaml_parser_delete(&parser);
    return out;
}

// Folders are listed along with files, so an empty folder shows up in the expectations. Directory
// iteration has no fixed order, hence the sort.
std::vector<std::string> files_under(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

class LegacyExportTest : public DocsTest {
protected:
    void entity(const std::string& sig, const std::string& id, const std::string& name, const std::string& table,
                const Json& description = nullptr) {
        ok("upsert_semantic_entity", {{"entityId", id}, {"schemaSignature", sig}, {"name", name},
                                      {"tableBinding", table}, {"description", description}});
    }
    // The keys are fixed to lk and rk, which is why those two names turn up in the expected
    // warnings and joins.
    void join(const std::string& sig, const std::string& id, const std::string& lt, const std::string& rt,
              const Json& cardinality = nullptr) {
        ok("upsert_semantic_join", {{"joinId", id}, {"schemaSignature", sig}, {"leftTable", lt}, {"leftKey", "lk"},
                                    {"rightTable", rt}, {"rightKey", "rk"}, {"cardinality", cardinality}});
    }
    Json run() { return ok("run_legacy_semantic_export", {{"outputDir", out_.string()}}); }

    // Neither folder exists yet, so the export has to create the whole path. The extra level also
    // gives a write that climbs out with ".." a place to be noticed, as export/entities.
    fs::path out_ = dir_ / "export" / "deep";
};

TEST_F(LegacyExportTest, WritesTheEntityWithItsJoinOnceThenSkips) {
    entity("S", "e1", "orders", "sales.orders");
    ok("upsert_semantic_join", {{"joinId", "j"}, {"schemaSignature", "S"}, {"leftTable", "sales.orders"},
                                {"leftKey", "customer_id"}, {"rightTable", "sales.customers"}, {"rightKey", "id"},
                                {"cardinality", "many_to_one"}});
    // The synonym appears in neither the report nor the files, and it raises no warning.
    ok("upsert_semantic_synonym", {{"synonymId", "y"}, {"schemaSignature", "S"}, {"term", "t"}, {"canonical", "c"}});

    const Json report = run();
    // The old data has no primary key, so "id" is filled in and a warning names the entity.
    // Comparing the dumps also fixes the order of the report's keys.
    EXPECT_EQ(report.dump(),
              Json({{"schema_signatures", {"S"}},
                    {"entities_written", 1},
                    {"metrics_written", 0},
                    {"orphan_joins", 0},
                    {"warnings", {"schema_signature=S: entity 'orders' has no primary_key in legacy data — defaulted "
                                  "to 'id'; please review"}},
                    {"skipped_already_done", false}})
                  .dump());
    // The metrics folder is made even though no metric was written.
    EXPECT_EQ(files_under(out_), (std::vector<std::string>{"S", "S/entities", "S/entities/orders.yaml", "S/metrics"}));
    // No entity is bound to sales.customers, so the join names the table itself.
    EXPECT_EQ(read_yaml(out_ / "S/entities/orders.yaml").dump(),
              R"j({"name":"orders","description":"","canonical_table":"sales.orders","primary_key":"id",)j"
              R"j("attributes":[],"joins":[{"to":"sales.customers","on":{"left":"customer_id","right":"id"},)j"
              R"j("cardinality":"many_to_one"}]})j");

    const std::string marker = kb_->meta_get("index.legacy_yaml_export_done").value_or("");
    EXPECT_TRUE(std::regex_match(
        marker, std::regex(R"j(\{"version":1,"exported_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?\+00:00"\})j")))
        << marker;

    // With the files gone, only the marker can tell the second run that the export was done. That
    // run must report a skip and must not even create the output folder again.
    fs::remove_all(out_);
    EXPECT_EQ(run().dump(), R"j({"schema_signatures":[],"entities_written":0,"metrics_written":0,"orphan_joins":0,)j"
                            R"j("warnings":[],"skipped_already_done":true})j");
    EXPECT_FALSE(fs::exists(out_));
}

TEST_F(LegacyExportTest, CarriesWhatItCanAndWarnsAboutTheRest) {
    // Used as a folder name, this signature would lead out of the output folder; it is written
    // under "_unnamed_" instead, while the report and warnings keep the real text.
    const std::string sig = "..";
    entity(sig, "e1", "orders", "sales.orders", "  Orders placed \n");
    entity(sig, "e2", "customers", "sales.customers");
    entity(sig, "e3", "blank", "   ");
    // A blank is replaced by an underscore in file names, so this entity and the next both map to
    // a_b.yaml. The first keeps the name and the second gets a_b_2.yaml.
    entity(sig, "e4", "a b", "t.ab1");
    entity(sig, "e5", "a_b", "t.ab2");
    // The accented letter is two bytes in UTF-8 but becomes a single underscore: _nit.yaml.
    entity(sig, "e6", "\xC3\xA9nit", "t.nit");  // énit
    join(sig, "j1", "sales.orders", "sales.customers", "One_To_One");
    join(sig, "j2", "sales.orders", "sales.other", "one_to_many");
    join(sig, "j3", "unbound", "sales.orders");
    // The left table is as blank as the binding of entity 'blank', so this join belongs to an
    // entity that is skipped and is dropped with it.
    join(sig, "j4", "   ", "sales.orders");
    ok("upsert_semantic_metric", {{"metricId", "m1"}, {"schemaSignature", sig}, {"name", "null"},
                                  {"expressionSql", "count(*)"}, {"entityId", "e1"}, {"grain", "day"},
                                  {"description", " d "}});
    // With no entity and no grain given, this metric gets the grain "row", an empty source and a
    // warning.
    ok("upsert_semantic_metric", {{"metricId", "m2"}, {"schemaSignature", sig}, {"name", "loose"},
                                  {"expressionSql", "1"}});

    const Json report = run();
    EXPECT_EQ(report["schema_signatures"], Json::array({".."}));
    // Six entities went in and 'blank' was skipped, which leaves five.
    EXPECT_EQ(report["entities_written"], 5);
    EXPECT_EQ(report["metrics_written"], 2);
    // One join has an unbound left table and the other belongs to 'blank'; both count as orphans,
    // though their warnings differ.
    EXPECT_EQ(report["orphan_joins"], 2);
    const std::vector<std::string> warnings = report["warnings"];
    auto has = [&](const std::string& w) { return std::find(warnings.begin(), warnings.end(), w) != warnings.end(); };
    EXPECT_TRUE(has("schema_signature=..: join unbound.lk → sales.orders.rk has no matching entity (left_table not "
                    "bound)"));
    EXPECT_TRUE(has("schema_signature=..: entity 'blank' has empty table_binding; skipping"));
    EXPECT_TRUE(has("schema_signature=..: 1 join(s) for entity 'blank' dropped because the entity row was missing or "
                    "empty"));
    EXPECT_TRUE(has("schema_signature=..: entity 'a_b' maps to a_b.yaml, already written for another entity; written "
                    "as a_b_2.yaml instead"));
    EXPECT_TRUE(has("schema_signature=..: metric 'loose' has no resolvable source table; please fill in `source:` "
                    "after review"));
    EXPECT_EQ(warnings.size(), 10u);  // 5 primary-key warnings besides the five above

    const fs::path root = out_ / "_unnamed_";
    EXPECT_EQ(files_under(root / "entities"),
              (std::vector<std::string>{"_nit.yaml", "a_b.yaml", "a_b_2.yaml", "customers.yaml", "orders.yaml"}));
    // The name inside the file stays as it was entered, so the entity can still be told apart when
    // its file was renamed.
    EXPECT_EQ(read_yaml(root / "entities/a_b.yaml")["name"], "a b");
    EXPECT_EQ(read_yaml(root / "entities/a_b_2.yaml")["name"], "a_b");
    // sales.customers is bound to an entity, so the join gives that entity's name; sales.other is
    // not, so its table name stays. "One_To_One" comes out as many_to_one, while one_to_many is
    // kept. The description has lost its outer blanks.
    EXPECT_EQ(read_yaml(root / "entities/orders.yaml").dump(),
              R"j({"name":"orders","description":"Orders placed","canonical_table":"sales.orders","primary_key":"id",)j"
              R"j("attributes":[],"joins":[{"to":"customers","on":{"left":"lk","right":"rk"},)j"
              R"j("cardinality":"many_to_one"},{"to":"sales.other","on":{"left":"lk","right":"rk"},)j"
              R"j("cardinality":"one_to_many"}]})j");
    // A name that a reader could take for null stays text; absent optionals are plain nulls.
    EXPECT_EQ(read_yaml(root / "metrics/null.yaml").dump(),
              R"j({"name":"null","description":"d","formula":"count(*)","source":"sales.orders","filters":[],)j"
              R"j("grain":"day","default_time_dim":null,"default_currency":null,"related_entity":"orders"})j");
    EXPECT_EQ(read_yaml(root / "metrics/loose.yaml").dump(),
              R"j({"name":"loose","description":"","formula":"1","source":"","filters":[],"grain":"row",)j"
              R"j("default_time_dim":null,"default_currency":null,"related_entity":null})j");
    // This is where the files would have landed had ".." been used as a folder name: one level
    // above out_.
    EXPECT_FALSE(fs::exists(dir_ / "export" / "entities"));
}

TEST_F(LegacyExportTest, EmptyLayerAndJoinOnlySignatures) {
    // An empty layer still counts as a finished export: it is not reported as skipped, the folder
    // is created and the marker is set.
    EXPECT_EQ(run().dump(), R"j({"schema_signatures":[],"entities_written":0,"metrics_written":0,"orphan_joins":0,)j"
                            R"j("warnings":[],"skipped_already_done":false})j");
    EXPECT_TRUE(fs::is_directory(out_));
    EXPECT_TRUE(kb_->meta_get("index.legacy_yaml_export_done"));

    // Without this the next run would return at the marker and never look at the joins.
    kb_->acquire()->execute("DELETE FROM schema_meta WHERE key = 'index.legacy_yaml_export_done'");
    // No entity exists under this signature, so it is known only through its joins. Both are
    // orphans, and its two folders are made but stay empty.
    join("only", "j1", "a", "b");
    join("only", "j2", "c", "d");
    const Json report = run();
    EXPECT_EQ(report["orphan_joins"], 2);
    EXPECT_EQ(files_under(out_ / "only"), (std::vector<std::string>{"entities", "metrics"}));
}

// A link planted inside the output folder is never followed; the signature fails with a warning
// that names it, the next one is still exported, and the marker is written.
TEST_F(LegacyExportTest, ALinkOutOfTheFolderFailsOnlyItsSignature) {
    entity("a", "e1", "orders", "t.orders");
    entity("b", "e2", "orders", "t.orders");
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside);
    fs::create_directories(out_ / "a");
    // The link sits exactly where the export of signature a would put its entity files, so
    // following it would write into outside.
    fs::create_directory_symlink(outside, out_ / "a" / "entities");

    const Json report = run();
    // The failed signature is still listed; only the count of written entities shows that a gave
    // nothing.
    EXPECT_EQ(report["schema_signatures"], Json::array({"a", "b"}));
    EXPECT_EQ(report["entities_written"], 1);
    // One warning is a's failure and the other is b's defaulted primary key. The test stops on a
    // wrong count because the next line indexes the list.
    ASSERT_EQ(report["warnings"].size(), 2u);
    EXPECT_TRUE(report["warnings"][0].get<std::string>().starts_with("schema_signature=a export failed: "));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::exists(out_ / "b/entities/orders.yaml"));
    // Since the marker is set despite the failure, a second run would skip a as well.
    EXPECT_TRUE(kb_->meta_get("index.legacy_yaml_export_done"));
}

TEST_F(LegacyExportTest, RelativeOutputFolderIsTakenFromTheWorkingDirectory) {
    entity("s", "e1", "orders", "t.orders");
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process, so it is set back straight after the
    // command, before any check.
    fs::current_path(dir_.path());
    const Json report = ok("run_legacy_semantic_export", {{"outputDir", "rel/out"}});
    fs::current_path(before);
    EXPECT_EQ(report["entities_written"], 1);
    EXPECT_TRUE(fs::exists(dir_ / "rel/out/s/entities/orders.yaml"));
    // A value of the wrong type is refused with an error that names the argument.
    EXPECT_EQ(error("run_legacy_semantic_export", {{"outputDir", 5}}).find("outputDir") != std::string::npos, true);
}

}  // namespace
}  // namespace varnoth::testing
