/*
 * Checks that SCD templates, given as JSON or as a short text form, are stored as one indented
 * JSON document. The helper doc builds the expected document, and the tests compare it with what
 * normalize_scd_template_payload returns. Refused payloads are compared by message through
 * error_of. A last test calls the function from several threads at once.
 */
#include "pipeline/scd_templates.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/error_of.hpp"

namespace varnoth::pipeline {
namespace {

using varnoth::testing::error_of;

// keys, tracked and source are pasted in as JSON, so arrays must come already indented and source
// already quoted and escaped. An empty source leaves the source_sql key out.
std::string doc(const std::string& type, const std::string& keys, const std::string& tracked,
                const std::string& from = "valid_from", const std::string& to = "valid_to",
                const std::string& flag = "is_current", const std::string& source = "") {
    return "{\n  \"version\": 1,\n  \"type\": \"" + type + "\",\n  \"business_key_columns\": " + keys +
           ",\n  \"tracked_columns\": " + tracked + ",\n  \"effective_date_column\": \"" + from +
           "\",\n  \"expire_date_column\": \"" + to + "\",\n  \"current_flag_column\": \"" + flag + "\"" +
           (source.empty() ? "" : ",\n  \"source_sql\": " + source) + "\n}";
}

// In the first case blanks and the number 5 are dropped from the keys, and a tracked_columns that
// is no array becomes []. An empty effective_date_column is kept, but the number 3 gives way to
// the default valid_to. In the second, repeated keys stay and a missing type means scd2.
TEST(ScdTemplates, JsonForm) {
    const std::pair<const char*, std::string> cases[] = {
        {R"({"type": "SCD1", "business_key_columns": [" ", 5, " id "], "tracked_columns": "x", "extra": 1,
             "effective_date_column": "", "expire_date_column": 3})",
         doc("scd1", "[\n    \"id\"\n  ]", "[]", "", "valid_to")},
        {R"({"business_key_columns": ["k", "k"], "tracked_columns": ["a", " b "]})",
         doc("scd2", "[\n    \"k\",\n    \"k\"\n  ]", "[\n    \"a\",\n    \"b\"\n  ]")},
    };
    for (const auto& [payload, stored] : cases) {
        EXPECT_EQ(normalize_scd_template_payload(payload), stored);
        EXPECT_EQ(normalize_scd_template_payload(stored), stored) << "normalizing again changes nothing";
    }
}

// The trimmed text itself is kept as source_sql. TYPE SCD3 is not recognised and leaves the
// default scd2, although the JSON form refuses it. Quotes around names are removed but spaces
// inside them stay, and the empty entry between commas is dropped. An equals sign leaves
// VALID_FROM at its default. With both valid_to and expire_date_column given, the first one
// supplies the name.
TEST(ScdTemplates, TextForm) {
    const std::pair<const char*, std::string> cases[] = {
        {"  TYPE SCD1 BUSINESS KEY (customer_id)\n", doc("scd1", "[\n    \"customer_id\"\n  ]", "[]", "valid_from",
                                                        "valid_to", "is_current", "\"TYPE SCD1 BUSINESS KEY (customer_id)\"")},
        {"TYPE SCD3 KEYS ('a', \"b\", `c`, , d) COLUMNS (x, y) VALID_FROM = start current_flag_column is_active",
         doc("scd2", "[\n    \"a\",\n    \"b\",\n    \"c\",\n    \"d\"\n  ]", "[\n    \"x\",\n    \"y\"\n  ]",
             "valid_from", "valid_to", "is_active",
             "\"TYPE SCD3 KEYS ('a', \\\"b\\\", `c`, , d) COLUMNS (x, y) VALID_FROM = start current_flag_column "
             "is_active\"")},
        {"key (\" spaced \") tracked columns (t) valid_to Ends expire_date_column never",
         doc("scd2", "[\n    \" spaced \"\n  ]", "[\n    \"t\"\n  ]", "valid_from", "Ends", "is_current",
             "\"key (\\\" spaced \\\") tracked columns (t) valid_to Ends expire_date_column never\"")},
    };
    for (const auto& [payload, stored] : cases) EXPECT_EQ(normalize_scd_template_payload(payload), stored) << payload;
}

// The JSON type is lower-cased but not trimmed, so " scd2" is refused.
TEST(ScdTemplates, Errors) {
    const std::pair<const char*, const char*> cases[] = {
        {" \n", "SCD template payload cannot be empty"},
        {"{}", "SCD template requires business_key_columns"},
        {R"({"type": " scd2", "business_key_columns": ["k"]})", "SCD type must be scd1 or scd2"},
        {R"({"type": "scd3", "business_key_columns": ["k"]})", "SCD type must be scd1 or scd2"},
        {R"({"business_key_columns": [" ", ""]})", "SCD template requires business_key_columns"},
        {"TYPE \u017FCD2 KEY (k)", "SCD type must be SCD1 or SCD2"},  // long s folds to s in the pattern only
        {"TYPE SCD2", "SCD SQL must declare business keys, e.g. BUSINESS KEY (customer_id)"},
        {"TYPE \u017FCD9 KEY ()", "SCD SQL must declare business keys, e.g. BUSINESS KEY (customer_id)"},
        {"KEY ()", "SCD SQL must declare business keys, e.g. BUSINESS KEY (customer_id)"},
    };
    for (const auto& [payload, message] : cases)
        EXPECT_EQ(error_of([&] { normalize_scd_template_payload(payload); }), message) << payload;
    EXPECT_TRUE(error_of([] { normalize_scd_template_payload("{nope"); }).starts_with("invalid SCD template JSON: "));
}

// The shared expressions compile once however many threads ask first.
TEST(ScdTemplates, ConcurrentFirstUse) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes an element of its own and the vector
    // never reallocates.
    std::vector<std::string> results(8);
    // i is captured by value because the loop changes it while threads are running.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = normalize_scd_template_payload("TYPE SCD1 KEY (k)"); });
    // Joining makes the results visible here and must come before the vectors are destroyed.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

}  // namespace
}  // namespace varnoth::pipeline
