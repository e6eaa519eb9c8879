/*
 * Checks that insert_with_millisecond_id joins a prefix and a millisecond into an id, passes it to
 * the caller's insert, and moves on to the next millisecond only when the named column reports a
 * duplicate.
 */
#include "catalog/catalog_fixture.hpp"
#include "memory/millisecond_ids.hpp"
#include "support/error_of.hpp"

namespace varnoth::testing {
namespace {

TEST_F(CatalogTest, SameMillisecondIdsTakeTheNextFreeMillisecondAndOtherErrorsPassThrough) {
    add_dataset("ds");
    auto insert_event = [&](const std::string& id) {
        auto conn = kb_->acquire();
        conn->execute("INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind) "
                      "VALUES (?1, 'ds', '*', 'x')",
                      {id});
    };
    std::vector<std::string> made;
    // Each round starts at 1000 again. The second finds e_1000 taken and gets e_1001; the third
    // clashes twice before e_1002.
    for (int i = 0; i < 3; ++i)
        made.push_back(memory::insert_with_millisecond_id("e_", 1000, "column_lineage_events.event_id", insert_event));
    EXPECT_EQ(made, (std::vector<std::string>{"e_1000", "e_1001", "e_1002"}));

    // A refusal that is not a clash of ids is the caller's error, raised at once.
    int calls = 0;
    // The dataset does not exist, so the foreign key refuses the row whatever its id. Counting the
    // calls shows that no second id was tried.
    auto refused = [&](const std::string& id) {
        ++calls;
        auto conn = kb_->acquire();
        conn->execute("INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind) "
                      "VALUES (?1, 'missing', '*', 'x')",
                      {id});
    };
    EXPECT_EQ(error_of([&] { memory::insert_with_millisecond_id("f_", 1, "column_lineage_events.event_id", refused); }),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace varnoth::testing
