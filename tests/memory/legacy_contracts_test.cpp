/*
 * Follows old data_contracts rows into semantic_contracts as a knowledge base opens. A database is
 * created first, filled with old rows through a plain connection, and opened again so that the
 * migration meets them. Each row succeeds or fails alone, and a mark on the old row keeps it out
 * of later passes. Results are read from the tables and from the messages on standard error.
 */
#include "memory/knowledge_base.hpp"
#include "memory/legacy_contracts.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using testing::TempDir;

TEST(LegacyContracts, MigrateOnceAtOpeningAndReportFailuresPerRow) {
    TempDir dir;
    auto path = dir / "knowledge.db";
    KnowledgeBase::init(path);
    // Each row is a case: c1 has a capitalised status and no owner, c2 shares the dataset of c1,
    // c3 has a status that is not carried over, and the last has an empty id.
    memory::Connection::open(path)->exec(R"sql(
INSERT INTO data_contracts (contract_id, dataset_id, name, owner, status) VALUES
    ('c1', 'd1', 'Orders', NULL, 'Deprecated'),
    ('c2', 'd1', 'Orders again', 'ann', 'active'),
    ('c3', 'd2', 'Paused one', 'bob', 'paused'),
    ('', 'd3', 'no id', NULL, 'active');
)sql");

    ::testing::internal::CaptureStderr();
    // The migration reports while the file is being opened, so the capture has to start before
    // this call.
    KnowledgeBase kb = KnowledgeBase::init(path);
    std::string err = ::testing::internal::GetCapturedStderr();
    // c2 collides with c1 on (dataset, version "1.0.0") and stays unmigrated.
    EXPECT_NE(err.find("[contracts/legacy_migration] failed to migrate contract c2: UNIQUE constraint failed: "
                       "semantic_contracts.dataset_id, semantic_contracts.version\n"),
              std::string::npos)
        << err;
    // Of the four rows only c1 and c3 are migrated.
    EXPECT_NE(err.find("[contracts/legacy_migration] migrated 2 legacy data_contracts rows\n"), std::string::npos) << err;

    auto conn = kb.acquire();
    auto row = conn->query("SELECT * FROM semantic_contracts WHERE id = 'sc_from_dc_c1'");
    // The new id is sc_from_dc_ followed by the old one. The status is lowercased and a missing
    // owner stays NULL.
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.text("dataset_id"), "d1");
    EXPECT_EQ(row.text("version"), "1.0.0");
    EXPECT_EQ(row.text("status"), "deprecated");
    EXPECT_TRUE(row.is_null("created_by"));
    EXPECT_EQ(row.text("odcs_json"),
              R"({"apiVersion":"v3.0.0","kind":"DataContract","id":"sc_from_dc_c1","name":"Orders","version":"1.0.0",)"
              R"("status":"deprecated","customProperties":[{"property":"varnoth_migrated_from_data_contract","value":true}]})");
    // paused becomes draft, and the owner bob becomes created_by.
    EXPECT_EQ(conn->query_text("SELECT status || '|' || created_by FROM semantic_contracts WHERE id = 'sc_from_dc_c3'"),
              "draft|bob");
    // Two ids are joined here, the empty one and c2, hence the leading comma. The inner ORDER BY
    // puts the empty id first.
    EXPECT_EQ(conn->query_text("SELECT group_concat(contract_id) FROM (SELECT contract_id FROM data_contracts "
                               "WHERE migrated_to_semantic_contract_id IS NULL ORDER BY contract_id)"),
              ",c2");

    // The next pass selects only the rows still unmarked.
    ::testing::internal::CaptureStderr();
    // c2 was never marked, so it is tried and reported again, but it adds nothing to the returned
    // count.
    EXPECT_EQ(migrate_legacy_data_contracts(kb), 0);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("failed to migrate contract c2"), std::string::npos);
    // The summary line is left out when nothing was migrated. The search text ends in d and a
    // space, so the message about c2, which says migrate, does not match.
    EXPECT_EQ(err.find("migrated "), std::string::npos);
}

TEST(LegacyContracts, UnreadableLegacyTableCountsAsEmpty) {
    TempDir dir;
    KnowledgeBase kb = KnowledgeBase::init(dir / "knowledge.db");
    // Without the table the rows cannot be read at all; the call returns 0 instead of throwing.
    kb.acquire()->exec("DROP TABLE data_contracts");
    EXPECT_EQ(migrate_legacy_data_contracts(kb), 0);
}

}  // namespace
}  // namespace varnoth
