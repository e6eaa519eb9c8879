// The PII classifier's rules as a table, and the tag commands through the dispatcher.
#include "quality/pii_classifier.hpp"
#include "quality/pii_tags.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using testing::SessionRuntime;

// Checks PII tagging at two levels. Direct calls to scan_schema_for_pii pin the class, confidence,
// signals and tag id for small schema texts, with one_table building a one-column schema for each
// row of the rule table. The commands for scanning, saving, listing and deleting go through a
// SessionRuntime, whose helpers hand back the answer or the error text. In the save test the order
// of steps matters: one scan result is edited and saved again, and each later count rests on the
// saves and deletes before it.
std::string one_table(const std::string& column) {
    return Json{{"tables", Json::array({Json{{"name", "t"}, {"columns", Json::array({Json{{"name", column}}})}}})}}.dump();
}

TEST(PiiClassifier, NamesGiveTheWinningClassAndAllSignals) {
    struct Case {
        const char* column;
        const char* pii_class;  // "" when not tagged
        double confidence;
        const char* signals;
    };
    // The rules over-flag on purpose (company_id, hotel_id, table_name, business_number).
    const Case cases[] = {
        {"Email_Address", "EMAIL", 0.95, "name:email, name:address"},
        {"ip_address", "IP_ADDRESS", 0.88, "name:ip_address, name:address"},
        {"tax_id_email", "EMAIL", 0.95, "name:email, name:ssn"},
        {"user_ssn", "", 0, ""},
        {"SSN", "SSN", 0.95, "name:ssn"},
        {"business_number", "SSN", 0.95, "name:ssn"},
        {"company_id", "CREDIT_CARD", 0.93, "name:credit_card"},
        {"hotel_id", "PHONE", 0.90, "name:phone"},
        {"table_name", "NAME", 0.80, "name:person_name"},
        {"username", "", 0, ""},
        {"street", "ADDRESS", 0.85, "name:address"},
        {"street_name", "NAME", 0.80, "name:person_name"},
        {"telephone", "PHONE", 0.90, "name:phone"},
        {"passport_no", "NATIONAL_ID", 0.88, "name:national_id"},
        {"birth_date", "DATE_OF_BIRTH", 0.92, "name:dob"},
    };
    // Several rules can match one name, and the signals list them all while one gives the class.
    // For ip_address the 0.88 of IP_ADDRESS beats the 0.85 that street gets for ADDRESS. For
    // tax_id_email both rules carry 0.95, and EMAIL wins the tie.
    for (const Case& c : cases) {
        quality::PiiScanResult r = quality::scan_schema_for_pii("p", one_table(c.column));
        // The total counts columns looked at, so it is 1 even for a name such as username that
        // gets no tag.
        EXPECT_EQ(r.total_columns_scanned, 1) << c.column;
        // An empty class marks a row that expects no tag. Its confidence and signals are then
        // never compared.
        if (std::string(c.pii_class).empty()) {
            EXPECT_TRUE(r.tagged_columns.empty()) << c.column;
            continue;
        }
        // ASSERT leaves the test here if the count is wrong, so the index below never reads from
        // an empty vector.
        ASSERT_EQ(r.tagged_columns.size(), 1u) << c.column;
        EXPECT_EQ(r.tagged_columns[0].pii_class, c.pii_class) << c.column;
        // This is an exact comparison of doubles, so the confidence must come out as the literal
        // itself. A rule that summed or scaled its way to 0.95 could fail on rounding.
        EXPECT_EQ(r.tagged_columns[0].confidence, c.confidence) << c.column;
        EXPECT_EQ(r.tagged_columns[0].signals, c.signals) << c.column;
    }
    // An inner capital starts a new word: DateOfBirth splits before O and B and is then
    // upper-cased.
    EXPECT_EQ(quality::to_screaming_snake_case("DateOfBirth"), "DATE_OF_BIRTH");
    EXPECT_EQ(quality::to_screaming_snake_case("IpAddress"), "IP_ADDRESS");
}

TEST(PiiTags, ASchemaThatCannotBeReadIsRefusedNotScannedAsEmpty) {
    SessionRuntime rt;
    struct Case {
        const char* schema;
        const char* error;
    };
    // Positions in the messages count from 1, so the 7 after qty is column 2. A table is named by
    // position while its name is unusable and by its name afterwards. An empty table name counts
    // as none, and one bad table refuses the whole schema even when the table before it reads
    // well.
    const Case cases[] = {
        {"{tables", "schema is not valid JSON: expected value at line 1 column 3"},
        {"[]", "schema has no \"tables\" array"},
        {R"({"tables":{}})", "schema has no \"tables\" array"},
        {R"({"tables":[{"columns":[{"name":"email"}]}]})", "table 1 of the schema has no name"},
        {R"({"tables":[{"name":"t","columns":[]},{"name":"","columns":[{"name":"email"}]}]})",
         "table 2 of the schema has no name"},
        {R"({"tables":[7]})", "table 1 of the schema has no name"},
        {R"({"tables":[{"name":"t"}]})", "table `t` of the schema has no \"columns\" array"},
        {R"({"tables":[{"name":"t","columns":{"name":"email"}}]})", "table `t` of the schema has no \"columns\" array"},
        {R"({"tables":[{"name":"t","columns":[{"name":"qty"},7]}]})", "column 2 of table `t` has no name"},
        {R"({"tables":[{"name":"t","columns":[{"name":1}]}]})", "column 1 of table `t` has no name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt.error("scan_pii", {{"profileKey", "dev"}, {"schemaJson", c.schema}}), c.error) << c.schema;

    // What reads is scanned: no tables, a table without columns, an empty column name.
    EXPECT_EQ(rt.ok("scan_pii", {{"profileKey", "dev"}, {"schemaJson", R"({"tables":[]})"}})["total_columns_scanned"], 0);
    // Unlike a table, a column may have an empty name: it is counted as scanned and matches no
    // rule.
    Json empty_name = rt.ok("scan_pii", {{"profileKey", "dev"}, {"schemaJson", R"({"tables":[{"name":"t","columns":[{"name":""}]}]})"}});
    EXPECT_EQ(empty_name["total_columns_scanned"], 1);
    EXPECT_TRUE(empty_name["tagged_columns"].empty());
}

TEST(PiiClassifier, SpacesBecomeUnderscoresInTheTagIdOnly) {
    quality::PiiScanResult spaced = quality::scan_schema_for_pii(
        "dev box", R"({"tables":[{"name":"My Table","columns":[{"name":"Phone Number"}]}]})");
    ASSERT_EQ(spaced.tagged_columns.size(), 1u);
    // The id joins profile key, table and column with underscores. The column part is lower-cased,
    // as is the stored column name, while the table keeps its capitals.
    EXPECT_EQ(spaced.tagged_columns[0].tag_id, "pii_dev_box_My_Table_phone_number");
    EXPECT_EQ(spaced.tagged_columns[0].table_name, "My Table");
    EXPECT_EQ(spaced.tagged_columns[0].column_name, "phone number");
}

TEST(PiiTags, SaveListDeleteThroughTheCommands) {
    SessionRuntime rt;
    // Two of these three columns match a rule. qty matches none, so it raises the scanned total
    // but adds no tag.
    const std::string schema =
        R"({"tables":[{"name":"My Table","columns":[{"name":"Phone Number"},{"name":"email"},{"name":"qty"}]}]})";
    Json scan = rt.ok("scan_pii", {{"profileKey", "dev box"}, {"schemaJson", schema}});
    EXPECT_EQ(scan["total_columns_scanned"], 3);
    ASSERT_EQ(scan["tagged_columns"].size(), 2u);

    Json first = rt.ok("save_pii_scan", {{"scan", scan}});
    ASSERT_EQ(first.size(), 2u);
    // Only the start is compared, because the stored id ends in a clock value that differs from
    // run to run. The last test fixes the clock and checks the whole id.
    EXPECT_TRUE(first[0]["tag_id"].get<std::string>().starts_with("pii_dev_box_My_Table_phone_number_"));
    EXPECT_EQ(first[0]["table_name"], "My Table");

    // A second save keeps the id and created_at and takes the new class; a tag's own profile key
    // is not used.
    scan["tagged_columns"][0]["pii_class"] = "LIKELY";
    scan["tagged_columns"][0]["profile_key"] = "elsewhere";
    Json second = rt.ok("save_pii_scan", {{"scan", scan}});
    // The row is found again although its class has changed, so the class is no part of what
    // identifies a tag.
    EXPECT_EQ(second[0]["tag_id"], first[0]["tag_id"]);
    EXPECT_EQ(second[0]["created_at"], first[0]["created_at"]);
    EXPECT_EQ(second[0]["pii_class"], "LIKELY");
    EXPECT_EQ(second[0]["profile_key"], "dev box");

    rt.ok("save_pii_scan", {{"scan", rt.ok("scan_pii", {{"profileKey", "alpha"}, {"schemaJson", schema}})}});
    Json all = rt.ok("list_pii_tags");
    // Two tags for each of the two profiles. The repeated save of dev box replaced its rows; had
    // it added new ones, the count would be 6.
    ASSERT_EQ(all.size(), 4u);
    // alpha was saved last but is listed first, so the list does not follow the order of saving.
    EXPECT_EQ(all[0]["profile_key"], "alpha");
    EXPECT_EQ(rt.ok("list_pii_tags", {{"profileKey", "dev box"}}).size(), 2u);
    // An empty key is a filter like any other and matches no saved tag. Leaving the argument out
    // is what lists every profile.
    EXPECT_TRUE(rt.ok("list_pii_tags", {{"profileKey", ""}}).empty());

    // Deleting a tag that does not exist is no error: the stored column is email, so EMAIL matches
    // nothing, and the answer is still null.
    EXPECT_TRUE(rt.ok("delete_pii_tag", {{"profileKey", "dev box"}, {"tableName", "My Table"}, {"columnName", "EMAIL"}})
                    .is_null());
    EXPECT_EQ(rt.ok("list_pii_tags", {{"profileKey", "dev box"}}).size(), 2u);  // case-sensitive
    rt.ok("delete_pii_tag", {{"profileKey", "dev box"}, {"tableName", "My Table"}, {"columnName", "email"}});
    EXPECT_EQ(rt.ok("list_pii_tags", {{"profileKey", "dev box"}}).size(), 1u);

    Json incomplete = scan;
    incomplete["tagged_columns"][0].erase("signals");
    EXPECT_NE(rt.error("save_pii_scan", {{"scan", incomplete}}).find("missing field `signals`"), std::string::npos);
    // A key given twice inside a tag of the scan is refused, and nothing is saved.
    EXPECT_EQ(rt.raw_error("save_pii_scan", R"({"scan":{"profile_key":"q","total_columns_scanned":1,"tagged_columns":[)"
                                            R"({"table_name":"t","column_name":"c","column_name":"d","pii_class":"EMAIL",)"
                                            R"("signals":"","confidence":1}]}})"),
              "invalid args `scan` for command `save_pii_scan`: duplicate field `column_name`");
    EXPECT_TRUE(rt.ok("list_pii_tags", {{"profileKey", "q"}}).empty());

    // Built with false, the runtime has no knowledge base. Saving is refused even for a scan with
    // no tags, while scanning needs nothing but the schema text and still answers.
    SessionRuntime closed(false);
    EXPECT_EQ(closed.error("save_pii_scan", {{"scan", Json::parse(R"({"profile_key":"p","tagged_columns":[],"total_columns_scanned":0})")}}),
              "Knowledge base not initialized");
    EXPECT_EQ(closed.ok("scan_pii", {{"profileKey", "p"}, {"schemaJson", R"({"tables":[]})"}})["total_columns_scanned"], 0);
}

TEST(PiiTags, TheInjectedClockFormsTheStoredId) {
    SessionRuntime rt;
    quality::PiiScanResult scan =
        quality::scan_schema_for_pii("k", R"({"tables":[{"name":"t","columns":[{"name":"email"}]}]})");
    // The clock is passed as a function, here one with a fixed answer. The scan's own id
    // pii_k_t_email gets an underscore and that number appended.
    auto saved = quality::save_pii_scan(rt.app(), scan, [] { return int64_t{1734567890123}; });
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].tag_id, "pii_k_t_email_1734567890123");
}

}  // namespace
}  // namespace varnoth
