// Which engine errors say that a statement names a table or column the source lacks: the words
// each engine opens such an error with, and nothing a value quoted later in an error can fake.
#include "query_engine/missing_objects.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

TEST(MissingObjects, TheEnginesOwnOpeningsAndNothingElse) {
    struct Case {
        const char* error;
        bool missing;
    } cases[] = {
        {"Binder Error: Referenced column \"v\" not found in FROM clause!\nCandidate bindings: \"id\"", true},
        {"Binder Error: Values list \"d\" does not have a column named \"v\"\n\nLINE 1: ...", true},
        {"Binder Error: Table \"t\" does not have a column named \"v\"", true},
        {"Catalog Error: Table with name flights does not exist!\nDid you mean \"fights\"?", true},
        {"ERROR:  column \"v\" does not exist\nLINE 1: select v from t", true},
        {"ERROR:  column d.v does not exist", true},
        {"ERROR:  relation \"flights\" does not exist", true},
        {"Trino query failed: line 1:8: Column 'v' cannot be resolved", true},
        {"Trino query failed: line 1:15: Table 'hive.s.flights' does not exist", true},
        {"BigQuery execution failed: HTTP 400: Unrecognized name: v at [1:8]", true},
        {"BigQuery execution failed: invalidQuery: Name v not found inside d at [1:30]", true},
        {"BigQuery execution failed: notFound: Not found: Table p:d.flights was not found in location US", true},
        // Other failures of a test, which leave its rule untested.
        {"Conversion Error: Could not convert string 'x' to INT32", false},
        {"Conversion Error: Could not convert string 'Binder Error: Referenced column \"v\" not found in FROM clause' to INT32", false},
        {"Catalog Error: Scalar Function with name nofunc does not exist!", false},
        {"Binder Error: Referenced table \"x\" not found!", false},
        {"ERROR:  canceling statement due to statement timeout", false},
        {"ERROR:  invalid input syntax for type integer: \"column x does not exist\"", false},
        {"server closed the connection unexpectedly", false},
        {"Trino query failed: line 1:8: Column 'v' is ambiguous", false},
        {"Trino query failed: 503 Service Unavailable", false},
        {"BigQuery execution failed: HTTP 500: backendError", false},
        {"Query cancelled", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(names_missing_table_or_column(c.error), c.missing) << c.error;
}

}  // namespace
}  // namespace varnoth
