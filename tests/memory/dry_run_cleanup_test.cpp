/*
 * Checks which files and rows the cleanup of expired dry-run artifacts removes. Each test writes
 * marker files in or beside a prefix directory, records them as artifact rows, sets a policy or
 * none, and runs the cleanup. Rows and files are judged apart: a due row is forgotten even where
 * its file has to stay. The returned number counts rows, so the tests look at the disk as well.
 */
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace varnoth {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class DryRunCleanup : public ::testing::Test {
protected:
    TempDir dir;
    fs::path prefix = dir / "prefix";
    fs::path outside = dir / "outside";
    KnowledgeBase kb = KnowledgeBase::init(dir / "knowledge.db");

    void SetUp() override {
        fs::create_directories(prefix / "sub");
        fs::create_directories(outside);
    }
    fs::path touch(const fs::path& p) {
        std::ofstream(p) << "marker";
        return p;
    }
    // The policy is the single row with id 1, so a second call replaces the first.
    void policy(const std::string& prefix_uri, const std::string& cleanup = "delete_prefix") {
        kb.acquire()->execute(
            "INSERT OR REPLACE INTO dry_run_workspace_policy (id, temp_prefix_uri, cleanup_policy) VALUES (1, ?1, ?2)",
            {prefix_uri, cleanup});
    }
    // By default a row is due: it expired in 2000 and is active. A test passes other values to
    // keep a row out of the cleanup.
    void artifact(const std::string& id, const std::string& uri, const std::string& expires = "2000-01-01T00:00:00Z",
                  const std::string& status = "active") {
        kb.acquire()->execute(
            "INSERT INTO dry_run_temp_artifacts (artifact_id, pipeline_id, uri, expires_at, status) "
            "VALUES (?1, 'p', ?2, ?3, ?4)",
            {id, uri, expires, status});
    }
    // A query without a value gives -1, which cannot be mistaken for a count.
    std::int64_t rows() { return kb.acquire()->query_int("SELECT COUNT(*) FROM dry_run_temp_artifacts").value_or(-1); }
};

TEST_F(DryRunCleanup, DeletesOnlyRegularFilesInsideThePrefix) {
    // The prefix is given as a file URI here and as a plain path in the next test; the artifacts
    // below mix both forms too.
    policy("file://" + prefix.string());
    auto inside = touch(prefix / "a.marker.json");
    auto dotted = touch(prefix / "b.marker.json");
    auto escaped = touch(outside / "c.marker.json");
    auto target = touch(outside / "d.marker.json");
    // Both links lie inside the prefix but lead outside it, so a check on the path text alone
    // would accept them.
    fs::create_symlink(target, prefix / "link.marker.json");
    fs::create_directory_symlink(outside, prefix / "linkdir");
    auto fresh = touch(prefix / "fresh.marker.json");

    artifact("a", inside.string());
    // The path steps into sub and back out, so it still names a file inside the prefix and is
    // deleted.
    artifact("b", "file://" + (prefix / "sub" / ".." / "b.marker.json").string());
    artifact("c", escaped.string());
    // The text starts with the prefix, but the path resolves to the file outside, which must stay.
    artifact("c2", (prefix / ".." / "outside" / "c.marker.json").string());
    artifact("d", (prefix / "link.marker.json").string());
    artifact("e", (prefix / "linkdir" / "d.marker.json").string());
    // No file was written for this row; a missing file does not keep the row from being cleared.
    artifact("gone", (prefix / "never-written.marker.json").string());
    artifact("not-expired", fresh.string(), "2999-01-01T00:00:00Z");
    artifact("not-active", fresh.string(), "2000-01-01T00:00:00Z", "deleted");

    // Seven rows are due: a, b, c, c2, d, e and gone. Only the files of a and b are deleted. The
    // two rows left are not-expired and not-active.
    EXPECT_EQ(kb.cleanup_expired_dry_run_temp_artifacts(), 7);
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_FALSE(fs::exists(dotted));
    EXPECT_TRUE(fs::exists(escaped));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(prefix / "link.marker.json"));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(rows(), 2);
    // The due rows are gone, so a second run finds nothing to do.
    EXPECT_EQ(kb.cleanup_expired_dry_run_temp_artifacts(), 0);
}

TEST_F(DryRunCleanup, OtherPoliciesForgetTheRowsAndKeepTheFiles) {
    auto file = touch(prefix / "a.marker.json");
    artifact("a", file.string());
    // With retain the due row still counts and disappears, but its file is left, even though it
    // lies inside the prefix.
    policy(prefix.string(), "retain");
    EXPECT_EQ(kb.cleanup_expired_dry_run_temp_artifacts(), 1);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(rows(), 0);
}

TEST_F(DryRunCleanup, WithoutAPrefixNoFileIsDeleted) {
    auto file = touch(prefix / "a.marker.json");
    artifact("a", file.string());  // no policy row: delete_prefix, but nothing to confine to
    EXPECT_EQ(kb.cleanup_expired_dry_run_temp_artifacts(), 1);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(rows(), 0);
}

}  // namespace
}  // namespace varnoth
