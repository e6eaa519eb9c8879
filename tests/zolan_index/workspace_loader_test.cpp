// The loader over fixture folders built in a temporary directory.
#include "memory/temp_dir.hpp"
#include "zolan_index/error.hpp"
#include "zolan_index/loader/validate.hpp"
#include "zolan_index/loader/workspace_loader.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace varnoth::zolan_index::loader {
namespace {

namespace fs = std::filesystem;

// Writes small YAML trees into a temporary directory, loads them and checks either the records
// found or the exact error; the `Validate` test instead builds a workspace in memory and checks
// the issue list. Records live in `semantic/entities` and `semantic/metrics`. GoogleTest makes a
// new fixture for each test, so no files carry over between tests, but the steps inside one test
// share the directory, and a broken file has to be removed before the next failure can show.
class Loader : public ::testing::Test {
protected:
    // Creates missing parent folders and overwrites an existing file. The stream is a temporary,
    // so it is closed at the end of the statement and the loader sees the whole text.
    void write(const std::string& rel, const std::string& text) {
        const fs::path p = dir_.path() / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // The smallest record these tests load as an entity; `extra` is appended as further YAML
    // lines.
    static std::string entity(const std::string& name, const std::string& extra = "") {
        return "name: " + name + "\ncanonical_table: t\nprimary_key: id\n" + extra;
    }
    // Returns "loaded" on success, so a missing error shows up as a text mismatch. Exceptions of
    // other types pass through and fail the test.
    std::string load_error() {
        try {
            load_workspace(dir_.path());
        } catch (const IndexError& e) {
            return e.what();
        }
        return "loaded";
    }
    testing::TempDir dir_;
};

TEST_F(Loader, MissingFoldersAreEmpty) {
    // An absent workspace folder is an empty workspace, not an error, and so is an absent
    // `metrics` folder below.
    EXPECT_TRUE(load_workspace(dir_.path() / "nowhere").entities.empty());
    write("semantic/entities/orders.yaml", entity("orders"));
    const auto ws = load_workspace(dir_.path());
    EXPECT_EQ(ws.entities.size(), 1u);
    EXPECT_TRUE(ws.metrics.empty());
}

TEST_F(Loader, SkipsWhatIsNotARecordFile) {
    write("semantic/entities/orders.yml", entity("customers"));  // the name inside wins
    // The extension is matched by case, so `.YAML` is passed over while `.yml` above is read.
    // Hidden files, other extensions and subfolders are passed over too, which leaves two of the
    // six files.
    write("semantic/entities/orders.YAML", entity("upper"));
    write("semantic/entities/.hidden.yaml", entity("hidden"));
    write("semantic/entities/orders.json", entity("json"));
    write("semantic/entities/archive/old.yaml", entity("old"));
    write("semantic/entities/orders.daily.yaml", entity("orders.daily"));
    const auto ws = load_workspace(dir_.path());
    EXPECT_EQ(ws.entities.size(), 2u);
    EXPECT_TRUE(ws.entities.contains("customers"));
    EXPECT_TRUE(ws.entities.contains("orders.daily"));
    // Just the last extension is cut off: the stem here is "orders.daily", not "orders".
    EXPECT_FALSE(file_stem_matches("x/orders.daily.yaml", "orders"));
    EXPECT_TRUE(file_stem_matches("x/orders.daily.yaml", "orders.daily"));
}

TEST_F(Loader, Failures) {
    write("semantic/entities/a.yaml", entity("orders"));
    write("semantic/entities/b.yaml", entity("orders"));
    // "<earlier>" is literal text in the message, and the search stops before the second path.
    EXPECT_NE(load_error().find("duplicate entity 'orders' (defined at <earlier> and "), std::string::npos);

    fs::remove(dir_.path() / "semantic/entities/b.yaml");
    // Valid YAML, but a required field is absent; the message gives both the path and the field.
    write("semantic/entities/bad.yaml", "name: x\n");
    const std::string bad = load_error();
    EXPECT_NE(bad.find("yaml parse error at " + (dir_.path() / "semantic/entities/bad.yaml").string() + ": "),
              std::string::npos)
        << bad;
    EXPECT_NE(bad.find("missing field `canonical_table`"), std::string::npos) << bad;

    fs::remove(dir_.path() / "semantic/entities/bad.yaml");
    // Tests run as root, so an unreadable file is a link to nothing.
    fs::create_symlink(dir_.path() / "gone", dir_.path() / "semantic/entities/x.yaml");
    // Compares the start alone, because the rest is the system's own wording.
    EXPECT_EQ(load_error().rfind("io error at " + (dir_.path() / "semantic/entities/x.yaml").string() + ": ", 0), 0u);

    fs::remove(dir_.path() / "semantic/entities/x.yaml");
    // A file in place of a record folder is an error, although a missing folder is not.
    write("semantic/metrics", "a file");
    EXPECT_EQ(load_error().rfind("io error at " + (dir_.path() / "semantic/metrics").string() + ": ", 0), 0u);

    fs::remove_all(dir_.path() / "semantic");
    // One level up, the same mistake gives a different message, compared in full.
    write("semantic", "a file");
    EXPECT_EQ(load_error(), "workspace path is not a directory: " + (dir_.path() / "semantic").string());
}

TEST_F(Loader, EntityAndMetricMayShareAName) {
    write("semantic/entities/revenue.yaml", entity("revenue"));
    write("semantic/metrics/revenue.yaml", "name: revenue\nformula: f\nsource: s\ngrain: g\n");
    const auto ws = load_workspace(dir_.path());
    EXPECT_EQ(ws.entities.size() + ws.metrics.size(), 2u);
}

TEST(Validate, Rules) {
    Workspace ws;
    model::Entity orders;
    orders.name = "orders";
    orders.attributes = {{"id", "id", model::AttributeRole::id}, {"total", "total", model::AttributeRole::number}};
    // Join #0 points back at its own entity, which exists, so just its left key is reported:
    // "customer_id" is neither "id" nor "total". Join #1 has an unknown target and an unknown left
    // key, but yields the target error alone.
    orders.joins = {{"orders", {"customer_id", "id"}, model::Cardinality::many_to_one},
                    {"customers", {"nope", "id"}, model::Cardinality::many_to_one}};
    ws.entities["orders"] = orders;
    model::Entity bare;  // no attributes: an unknown left key is no issue
    bare.name = "bare";
    bare.joins = {{"orders", {"anything", "id"}, model::Cardinality::one_to_one}};
    ws.entities["bare"] = bare;
    model::Metric m;
    m.name = "m";
    // Names are matched by case, so "Orders" does not find "orders".
    m.related_entity = "Orders";
    ws.metrics["m"] = m;
    model::Metric ok;
    // Its related entity is left unset, which is no issue; the dimension below sets an empty one,
    // and that is reported.
    ok.name = "ok";
    ws.metrics["ok"] = ok;
    model::SemanticDimension d;
    d.name = "d";
    d.related_entity = "";
    ws.dimensions["d"] = d;
    // The expected order is entities, then metrics, then dimensions, with an entity's joins
    // numbered from 0.
    EXPECT_EQ(validate::validate(ws).to_json().dump(),
              R"({"issues":[)"
              R"({"severity":"warning","kind":"entity","name":"orders","code":"join.unknown_left_attribute","message":"join #0 left key 'customer_id' is not in attributes; add it explicitly or rename for clarity"},)"
              R"({"severity":"error","kind":"entity","name":"orders","code":"join.dangling_target","message":"join #1 references unknown entity 'customers'"},)"
              R"({"severity":"warning","kind":"metric","name":"m","code":"metric.unknown_related_entity","message":"related_entity 'Orders' is not declared"},)"
              R"({"severity":"warning","kind":"dimension","name":"d","code":"dimension.unknown_related_entity","message":"related_entity '' is not declared"}]})");
    EXPECT_EQ(validate::validate(Workspace{}).to_json().dump(), R"({"issues":[]})");
}

}  // namespace
}  // namespace varnoth::zolan_index::loader
