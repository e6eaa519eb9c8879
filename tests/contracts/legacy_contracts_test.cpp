// Legacy column-expectation contracts: the check against a schema, and their migration into
// semantic contracts when a knowledge-base file is opened.
#include "contracts/odcs_contract.hpp"
#include "memory/legacy_contracts.hpp"
#include "workspace_docs/docs_fixture.hpp"

namespace varnoth::testing {
namespace {

using LegacyTest = DocsTest;

// Both tables have a column that lowers to id, so table order decides what a bare id means. placed
// has no nullable entry and is reported as allowing nulls, like CustomerID with its explicit true.
// No engine is named, yet BIGINT still meets INT.
constexpr const char* kSchema = R"j({"tables":[
  {"name":"Orders","columns":[{"name":"Id","data_type":"BIGINT","nullable":false},
                              {"name":"CustomerID","data_type":"VARCHAR","nullable":true},
                              {"name":"placed","data_type":"timestamp with time zone"},
                              {"name":"Größe","data_type":"INTEGER","nullable":false}]},
  {"name":"items","columns":[{"name":"id","data_type":"TEXT","nullable":true}]}]})j";

// A contract stored without expectations, status or owner gets an empty list, active and null, and
// its result is unknown until a check has run.
TEST_F(LegacyTest, CheckRecordsTheOutcomeOnTheRow) {
    const Json stored = ok("upsert_data_contract", {{"contractId", "c"}, {"datasetId", "d"}, {"name", "n"}});
    EXPECT_EQ(stored["column_expectations_json"], "[]");
    EXPECT_EQ(stored["status"], "active");
    EXPECT_EQ(stored["last_check_result"], "unknown");
    EXPECT_TRUE(stored["owner"].is_null());

    // Expectations come as objects or as arrays in the order column, type, nullable, pattern.
    // GRÖSSE lowers to grösse, not größe, so it is missing while größe is found. In the last case
    // bare id stops at Orders.Id, a BIGINT, and fails text, while items.id reaches the TEXT column
    // and passes.
    struct Case {
        const char* label;
        const char* expectations;
        const char* violations;  // the recorded violations, compact
        const char* outcome = nullptr;  // the recorded outcome; by default passed exactly without violations
    } cases[] = {
        {"empty list passes", "[]", "[]"},
        // A schema holds no values: a pattern is reported as not checked, never as passed.
        {"pattern is not checked", R"j([{"column":"customerid","pattern":"^C[0-9]+$"}])j", "[]", "not_checked"},
        {"pattern with a violation", R"j([["placed","timestamp",false,"^2"]])j",
         R"j([{"kind":"nullability_violation","column":"placed","message":"Column 'placed' must be NOT NULL per contract but schema allows nulls"}])j",
         "failed"},
        {"case-insensitive, qualified, ICU-lowered",
         R"j([{"column":"customerid"},{"column":"ORDERS.ID","expected_type":"INT","nullable":false},)j"
         R"j({"column":"GRÖSSE","expected_type":"int"},{"column":"größe","nullable":false}])j",
         R"j([{"kind":"missing_column","column":"GRÖSSE","message":"Expected column 'GRÖSSE' not found in schema"}])j"},
        {"type and null violations in order",
         R"j([{"column":"CustomerID","expected_type":"Integer","nullable":false},["placed","timestamp",false,null]])j",
         R"j([{"kind":"type_mismatch","column":"CustomerID","message":"Column 'CustomerID': expected type 'Integer', found 'varchar'"},)j"
         R"j({"kind":"nullability_violation","column":"CustomerID","message":"Column 'CustomerID' must be NOT NULL per contract but schema allows nulls"},)j"
         R"j({"kind":"nullability_violation","column":"placed","message":"Column 'placed' must be NOT NULL per contract but schema allows nulls"}])j"},
        {"first table decides the bare name", R"j([{"column":"id","expected_type":"text"},{"column":"items.id","expected_type":"text"}])j",
         R"j([{"kind":"type_mismatch","column":"id","message":"Column 'id': expected type 'text', found 'bigint'"}])j"},
    };
    for (const Case& c : cases) {
        ok("upsert_data_contract", {{"contractId", "c"}, {"datasetId", "d"}, {"name", "n"}, {"columnExpectationsJson", c.expectations}});
        const Json result = ok("validate_data_contract", {{"contractId", "c"}, {"schemaJson", kSchema}});
        // A violation outweighs an unchecked pattern: the second pattern case has one of each and
        // counts as failed. The string_view makes == compare characters, where two char pointers
        // would compare addresses.
        const std::string outcome = c.outcome ? c.outcome : std::string_view(c.violations) == "[]" ? "passed" : "failed";
        // The dumped text pins the order of the violations and of their keys. kind stands before
        // column, which needs a Json that keeps insertion order.
        EXPECT_EQ(result["violations"].dump(), c.violations) << c.label;
        EXPECT_EQ(result["passed"], outcome == "passed") << c.label;
        // The two cases with an explicit outcome hold one pattern each; the others hold none.
        EXPECT_EQ(result["not_checked"].size(), c.outcome ? 1u : 0u) << c.label;
        const Json row = ok("get_data_contract", {{"contractId", "c"}});
        EXPECT_EQ(row["last_violations_json"], c.violations) << c.label;
        EXPECT_EQ(row["last_check_result"], outcome) << c.label;
    }
    // {} is no readable schema either, so this also pins which error is reported: the missing
    // contract.
    EXPECT_EQ(error("validate_data_contract", {{"contractId", "none"}, {"schemaJson", "{}"}}), "Contract 'none' not found");
}

// An expected type is met by any spelling of the column's type on the engine the schema names,
// and not by another type that shares its letters' spelling elsewhere.
TEST_F(LegacyTest, AnExpectedTypeIsMetByTheEnginesOtherSpellingsOfIt) {
    // Whether two names mean one type depends on the engine. float meets FLOAT64 on BigQuery, but
    // FLOAT does not meet DOUBLE on DuckDB, where FLOAT has 4 bytes and DOUBLE 8. The digit in
    // PostgreSQL's int8 counts bytes, so it is bigint and not integer, while int64 counts bits.
    struct Case {
        const char* engine;
        const char* listed;
        const char* expected;
        bool met;
    } cases[] = {
        {"bigquery", "INT64", "INTEGER", true}, {"bigquery", "FLOAT64", "float", true},
        {"bigquery", "BOOL", "boolean", true},  {"bigquery", "STRING", "varchar", true},
        {"postgresql", "integer", "int4", true}, {"postgresql", "bigint", "int8", true},
        {"duckdb", "VARCHAR", "String", true},  {"duckdb", "BIGINT", "int64", true},
        {"duckdb", "DOUBLE", "FLOAT", false},   {"postgresql", "integer", "int8", false},
    };
    for (const Case& c : cases) {
        const Json expectation = Json::array({{{"column", "x"}, {"expected_type", c.expected}}});
        ok("upsert_data_contract",
           {{"contractId", "c"}, {"datasetId", "d"}, {"name", "n"}, {"columnExpectationsJson", expectation.dump()}});
        // The column has no nullable entry, but the expectation does not ask about it, so the type
        // alone decides the result.
        const Json schema = {{"engine_kind", c.engine},
                             {"tables", {{{"name", "t"}, {"columns", {{{"name", "x"}, {"data_type", c.listed}}}}}}}};
        const Json result = ok("validate_data_contract", {{"contractId", "c"}, {"schemaJson", schema.dump()}});
        EXPECT_EQ(result["passed"], c.met) << c.engine << " " << c.listed << " " << c.expected << ": " << result;
    }
}

// A schema that cannot be read fails the check with its reason and records nothing; read as a
// schema without tables it failed every expectation as a missing column. A column whose type the
// schema does not give fails an expected type instead of passing it.
TEST_F(LegacyTest, AnUnreadableSchemaFailsAndRecordsNothing) {
    // Stored once, before the loop, so an outcome recorded by one case would still show in the
    // next.
    ok("upsert_data_contract", {{"contractId", "c"}, {"datasetId", "d"}, {"name", "n"},
                                {"columnExpectationsJson", R"j([{"column":"x","expected_type":"int"}])j"}});
    // The first two texts fail in the parser, the other three are valid JSON of the wrong shape.
    // In no, the n begins null and the o at column 2 breaks it.
    struct Case {
        const char* schema;
        const char* error;
    } cases[] = {
        {"no", "expected ident at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid type: sequence, expected an object whose `tables` is an array"},
        {"{}", "invalid type: map, expected an object whose `tables` is an array"},
        {R"j({"tables":{"name":"t"}})j", "invalid type: map, expected an object whose `tables` is an array"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error("validate_data_contract", {{"contractId", "c"}, {"schemaJson", c.schema}}),
                  std::string("schema JSON cannot be read: ") + c.error)
            << c.schema;
        EXPECT_EQ(ok("get_data_contract", {{"contractId", "c"}})["last_check_result"], "unknown") << c.schema;
    }
    // This schema is readable, so the check gives a violation instead of an error. The absent
    // data_type counts as empty text, shown as found ''.
    const Json untyped = ok("validate_data_contract",
                            {{"contractId", "c"}, {"schemaJson", R"j({"tables":[{"name":"t","columns":[{"name":"x"}]}]})j"}});
    EXPECT_EQ(untyped["violations"].dump(),
              R"j([{"kind":"type_mismatch","column":"x","message":"Column 'x': expected type 'int', found ''"}])j");
    // Without expectations there is nothing to read the schema for.
    ok("upsert_data_contract", {{"contractId", "c"}, {"datasetId", "d"}, {"name", "n"}});
    // The text no was refused above and passes now, because the upsert without
    // columnExpectationsJson put the list back to [].
    EXPECT_EQ(ok("validate_data_contract", {{"contractId", "c"}, {"schemaJson", "no"}})["passed"], true);
}

// Expectations that cannot be read fail the check and leave the last one recorded, instead of
// passing it.
TEST_F(LegacyTest, UnreadableExpectationsFailAndRecordNothing) {
    // Elements count from 0, so the fault in the second object is reported as element 1. The array
    // form needs its four places, with null for an absent pattern. A misspelt key is refused
    // because skipping it would drop the demand it carries: Nullable false would no longer ask for
    // NOT NULL.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\"column\":\"a\"}", "invalid type: map, expected a sequence"},
        {"not json", "expected ident at line 1 column 2"},
        {R"j([{"expected_type":"int"}])j", "element 0: missing field `column`"},
        {R"j([{"column":"a"},{"column":"a","column":"b"}])j", "element 1: duplicate field `column`"},
        {R"j([{"column":"a","nullable":"false"}])j", "element 0: invalid type for `nullable`: string \"false\", expected a boolean"},
        {R"j([["a","int",true]])j", "element 0: expected an array of 4 elements, found 3"},
        {R"j([{"column":"a","expectedType":"int"}])j", "element 0: unknown field `expectedType`: it is spelt `expected_type`"},
        {R"j([{"column":"a","Nullable":false}])j", "element 0: unknown field `Nullable`: it is spelt `nullable`"},
    };
    for (const Case& c : cases) {
        // Storing does not read the list: even not json is accepted here, and the reason comes out
        // when the check runs.
        ok("upsert_data_contract", {{"contractId", "c"}, {"datasetId", "d"}, {"name", "n"}, {"columnExpectationsJson", c.text}});
        EXPECT_EQ(error("validate_data_contract", {{"contractId", "c"}, {"schemaJson", kSchema}}),
                  std::string("column expectations of contract 'c' cannot be read: ") + c.error)
            << c.text;
        EXPECT_EQ(ok("get_data_contract", {{"contractId", "c"}})["last_check_result"], "unknown") << c.text;
    }
}

// An upsert writes the whole row without merging, empty text differs from an omitted argument, and
// a missing row is null for get and delete but not an error.
TEST_F(LegacyTest, CommandsKeepRowsAsGiven) {
    ok("upsert_data_contract", {{"contractId", "c"}, {"datasetId", "d"}, {"name", "n"}, {"owner", "ann"},
                                {"freshnessSlaMinutes", 30}, {"status", ""}});
    // Owner and the freshness limit are left out and go to null instead of keeping ann and 30. A
    // caller who changes one field has to send the others again.
    const Json updated = ok("upsert_data_contract", {{"contractId", "c"}, {"datasetId", "d"}, {"name", "n2"}});
    EXPECT_TRUE(updated["owner"].is_null());
    EXPECT_TRUE(updated["freshness_sla_minutes"].is_null());
    // An omitted status becomes active, but an empty one is stored as it is.
    ok("upsert_data_contract", {{"contractId", "e"}, {"datasetId", "d"}, {"name", "n"}, {"status", ""}});
    EXPECT_EQ(ok("get_data_contract", {{"contractId", "e"}})["status"], "");
    EXPECT_EQ(ok("list_data_contracts", {{"datasetId", "d"}}).size(), 2u);
    // An empty dataset id is matched like another id and finds nothing; it does not mean all
    // datasets.
    EXPECT_EQ(ok("list_data_contracts", {{"datasetId", ""}}), Json::array());
    EXPECT_TRUE(ok("delete_data_contract", {{"contractId", "none"}}).is_null());
    ok("delete_data_contract", {{"contractId", "c"}});
    EXPECT_TRUE(ok("get_data_contract", {{"contractId", "c"}}).is_null());
}

// ---- migration

std::string open_and_capture(const std::filesystem::path& file) {
    ::testing::internal::CaptureStderr();
    // Opening runs the migration, which reports on stderr, so the capture must start before it.
    // googletest allows one stderr capture at a time, so this helper must not run inside another
    // one.
    KnowledgeBase::init(file);
    return ::testing::internal::GetCapturedStderr();
}

std::string query_text(const std::filesystem::path& file, const std::string& sql) {
    return memory::Connection::open(file)->query_text(sql).value_or("<none>");
}

// c1 is a full row, c2 has unreadable lists and no catalogue entry, c3 has empty but non-null
// values, and c4 shares its dataset with c1. The tables must reach the current layout before rows
// are copied, since the inserts go by dataset_id and the stamp column.
TEST(LegacyMigration, OldLayoutFileMigratesOnceWithFullDocuments) {
    TempDir dir;
    const auto file = dir / "knowledge.db";
    // A file of an earlier layout: semantic_contracts names its dataset column dataset_uri and
    // data_contracts has no stamp column yet.
    memory::Connection::open(file)->exec(R"sql(
CREATE TABLE semantic_contracts (id TEXT PRIMARY KEY, dataset_uri TEXT NOT NULL, version TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft', name TEXT NOT NULL, odcs_json TEXT NOT NULL, created_by TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')), UNIQUE(dataset_uri, version));
CREATE TABLE data_contracts (contract_id TEXT PRIMARY KEY, dataset_id TEXT NOT NULL, name TEXT NOT NULL, owner TEXT,
  column_expectations_json TEXT NOT NULL DEFAULT '[]', quality_thresholds_json TEXT NOT NULL DEFAULT '[]',
  freshness_sla_minutes INTEGER, status TEXT NOT NULL DEFAULT 'active',
  last_check_result TEXT NOT NULL DEFAULT 'unknown', last_checked_at TEXT,
  last_violations_json TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')));
CREATE TABLE catalog_datasets (dataset_id TEXT PRIMARY KEY, name TEXT NOT NULL, layer TEXT NOT NULL,
  sink_uri TEXT NOT NULL);
INSERT INTO catalog_datasets VALUES ('d1', 'o', 'raw', 's3://key:secret@bucket/orders'), ('d3', 'e', 'raw', '');
INSERT INTO data_contracts (contract_id, dataset_id, name, owner, column_expectations_json, quality_thresholds_json,
  freshness_sla_minutes, status) VALUES
  ('c1', 'd1', 'Orders', 'ann',
   '[{"column":" id ","expected_type":"BIGINT","nullable":false,"pattern":"^\\d+$","x":1},{"column":""},5,{"column":"n","nullable":"false"}]',
   '[{"threshold_pct":99,"metric":"completeness"},"loose"]', 0, 'Deprecated'),
  ('c2', 'd2', 'Plain', NULL, 'not json', '{}', NULL, ' active'),
  ('c3', 'd3', 'Empty sink', '', '[]', '[]', -5, 'retired'),
  ('c4', 'd1', 'Same dataset', NULL, '[]', '[]', NULL, 'active');
)sql");

    std::string err = open_and_capture(file);
    // Migrated contracts get version 1.0.0, and c1 already holds that version for d1, so c4 breaks
    // the unique pair. The failure stays with its row: the other three go through.
    EXPECT_NE(err.find("[contracts/legacy_migration] failed to migrate contract c4: UNIQUE constraint failed: "
                       "semantic_contracts.dataset_id, semantic_contracts.version\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[contracts/legacy_migration] migrated 3 legacy data_contracts rows\n"), std::string::npos) << err;

    // The list is read more leniently than in the check: the name id is trimmed, the empty name
    // and the bare 5 are dropped, x is ignored, and n loses its textual nullable. nullable false
    // turns into required true. quality takes just the object, while the custom property keeps the
    // full list. A freshness of 0 is a value and still gives an SLA entry.
    const std::string c1 = query_text(file, "SELECT odcs_json FROM semantic_contracts WHERE id = 'sc_from_dc_c1'");
    EXPECT_EQ(c1,
              R"j({"apiVersion":"v3.0.0","kind":"DataContract","id":"sc_from_dc_c1","name":"Orders","version":"1.0.0",)j"
              R"j("status":"deprecated","schema":[{"name":"d1","properties":[{"name":"id","logicalType":"BIGINT",)j"
              R"j("required":true,"custom.pattern":"^\\d+$"},{"name":"n"}]}],)j"
              R"j("quality":[{"threshold_pct":99,"metric":"completeness"}],)j"
              R"j("servers":[{"server":"s3://bucket/orders","type":"s3","description":"migrated from legacy data_contracts.sink_uri"}],)j"
              R"j("slaProperties":[{"property":"retention","value":0,"unit":"minutes","element":"freshness"}],)j"
              R"j("roles":[{"role":"owner","description":"ann"}],)j"
              R"j("customProperties":[{"property":"varnoth_migrated_from_data_contract","value":true},)j"
              R"j({"property":"varnoth_dataset_uri","value":"s3://bucket/orders"},)j"
              R"j({"property":"varnoth_legacy_quality_thresholds","value":[{"threshold_pct":99,"metric":"completeness"},"loose"]}]})j");
    // Neither list column holds a JSON array and d2 has no catalogue row, so schema, quality and
    // servers are left out. NULL owner and freshness give no entry. The leading space makes the
    // status unknown, hence draft.
    EXPECT_EQ(query_text(file, "SELECT odcs_json FROM semantic_contracts WHERE id = 'sc_from_dc_c2'"),
              R"j({"apiVersion":"v3.0.0","kind":"DataContract","id":"sc_from_dc_c2","name":"Plain","version":"1.0.0",)j"
              R"j("status":"draft","customProperties":[{"property":"varnoth_migrated_from_data_contract","value":true}]})j");
    // An empty sink URI is unknown: no server, no URI entry.
    EXPECT_EQ(query_text(file, "SELECT odcs_json FROM semantic_contracts WHERE id = 'sc_from_dc_c3'"),
              R"j({"apiVersion":"v3.0.0","kind":"DataContract","id":"sc_from_dc_c3","name":"Empty sink","version":"1.0.0",)j"
              R"j("status":"retired","slaProperties":[{"property":"retention","value":-5,"unit":"minutes","element":"freshness"}],)j"
              R"j("roles":[{"role":"owner","description":""}],)j"
              R"j("customProperties":[{"property":"varnoth_migrated_from_data_contract","value":true}]})j");
    // Without ifnull the row of c2 would vanish, because || with NULL gives NULL and group_concat
    // skips it. The dash marks the NULL owner of c2, while c3 ends in its kept empty one.
    EXPECT_EQ(query_text(file, "SELECT group_concat(id || '|' || dataset_id || '|' || status || '|' || "
                               "ifnull(created_by, '-'), ';') FROM (SELECT * FROM semantic_contracts ORDER BY id)"),
              "sc_from_dc_c1|d1|deprecated|ann;sc_from_dc_c2|d2|draft|-;sc_from_dc_c3|d3|retired|");
    // c4 has no stamp after its failure, which is why it is tried again.
    EXPECT_EQ(query_text(file, "SELECT group_concat(contract_id || '=' || ifnull(migrated_to_semantic_contract_id, '-'), ';') "
                               "FROM (SELECT * FROM data_contracts ORDER BY contract_id)"),
              "c1=sc_from_dc_c1;c2=sc_from_dc_c2;c3=sc_from_dc_c3;c4=-");
    // Passing false lets a contract without a dataset URI parse, which c2 and c3 need.
    for (const char* id : {"sc_from_dc_c1", "sc_from_dc_c2", "sc_from_dc_c3"})
        EXPECT_NO_THROW(contracts::parse_contract(
            query_text(file, std::string("SELECT odcs_json FROM semantic_contracts WHERE id = '") + id + "'"), false))
            << id;

    // The next opening only retries the row that failed.
    err = open_and_capture(file);
    // The whole text is compared: no count is printed when nothing was migrated.
    EXPECT_EQ(err, "[contracts/legacy_migration] failed to migrate contract c4: UNIQUE constraint failed: "
                   "semantic_contracts.dataset_id, semantic_contracts.version\n");
    memory::Connection::open(file)->exec("DELETE FROM data_contracts WHERE contract_id = 'c4'");
    EXPECT_EQ(open_and_capture(file), "");
}

// edited has no stamp although a contract with its derived id exists. old has a stamp, but its
// document lacks the owner that its row holds.
TEST(LegacyMigration, ExistingContractsAreNotOverwrittenAndMinimalOnesAreRebuiltOnce) {
    TempDir dir;
    const auto file = dir / "knowledge.db";
    KnowledgeBase::init(file);
    memory::Connection::open(file)->exec(R"sql(
INSERT INTO data_contracts (contract_id, dataset_id, name, owner, freshness_sla_minutes, migrated_to_semantic_contract_id)
  VALUES ('edited', 'd1', 'Edited', NULL, 10, NULL), ('old', 'd2', 'Old', 'bob', NULL, 'sc_from_dc_old');
INSERT INTO semantic_contracts (id, dataset_id, version, name, odcs_json) VALUES
  ('sc_from_dc_edited', 'd1', '1.0.0', 'Edited by hand', '{"edited":true}'),
  ('sc_from_dc_old', 'd2', '1.0.0', 'Old',
   '{"apiVersion":"v3.0.0","kind":"DataContract","id":"sc_from_dc_old","name":"Old","version":"1.0.0","status":"active","customProperties":[{"property":"varnoth_migrated_from_data_contract","value":true}]}');
)sql");
    EXPECT_EQ(open_and_capture(file), "[contracts/legacy_migration] migrated 2 legacy data_contracts rows\n");
    EXPECT_EQ(query_text(file, "SELECT name || odcs_json FROM semantic_contracts WHERE id = 'sc_from_dc_edited'"),
              "Edited by hand{\"edited\":true}");
    // The row is linked to the contract found under its id and counts as migrated, though nothing
    // was written over.
    EXPECT_EQ(query_text(file, "SELECT migrated_to_semantic_contract_id FROM data_contracts WHERE contract_id = 'edited'"),
              "sc_from_dc_edited");
    // The stored document had no roles, so finding the owner proves the rebuild.
    EXPECT_NE(query_text(file, "SELECT odcs_json FROM semantic_contracts WHERE id = 'sc_from_dc_old'")
                  .find(R"j("roles":[{"role":"owner","description":"bob"}])j"),
              std::string::npos);
    EXPECT_EQ(open_and_capture(file), "");
}

TEST(LegacyMigration, StatusAndUriHelpers) {
    // Case is ignored but blanks are not: RETIRED becomes retired, while active after a space
    // falls to draft like an unknown word.
    for (auto [in, out] : {std::pair{"active", "active"}, {"Deprecated", "deprecated"}, {"RETIRED", "retired"},
                           {" active", "draft"}, {"", "draft"}, {"paused", "draft"}})
        EXPECT_EQ(memory::canonical_status(in), out) << in;
    // The user part is cut between the scheme and the next slash. In the first URI the @ before
    // bucket goes and the one in the path stays. plain@path has no scheme and comes back
    // unchanged.
    for (auto [in, out] : {std::pair{"s3://u:p@bucket/a@b", "s3://bucket/a@b"}, {"postgres://u@h:5/db", "postgres://h:5/db"},
                           {"gs://bucket/x", "gs://bucket/x"}, {"plain@path", "plain@path"}})
        EXPECT_EQ(memory::strip_uri_userinfo(in), out) << in;
}

TEST(LegacyMigration, ANestingDeeperThanAnyDocumentReadsAsNoExpectations) {
    TempDir dir;
    const auto file = dir / "knowledge.db";
    KnowledgeBase::init(file);
    // The brackets balance, so depth is the one unusual thing about this text. Recursive work on
    // the parsed value takes a stack frame per level, so the depth must be caught before such work
    // starts.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    memory::Connection::open(file)->execute(
        "INSERT INTO data_contracts (contract_id, dataset_id, name, column_expectations_json, "
        "quality_thresholds_json) VALUES ('deep', 'd', 'Deep', ?1, ?1)",
        {deep});
    open_and_capture(file);  // used to overflow the stack copying the parsed value
    // The row still gets its document: an unreadable list costs the details and not the contract.
    EXPECT_NE(query_text(file, "SELECT odcs_json FROM semantic_contracts WHERE name = 'Deep'"), "<none>");
}

}  // namespace
}  // namespace varnoth::testing
