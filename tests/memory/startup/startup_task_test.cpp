/*
 * Runs the startup task against temporary data directories and checks its console output, the
 * files on disk and whether the app state then hands out a knowledge base. The cases cover a first
 * start, a database that cannot be opened, and cleanup of expired dry-run artifacts.
 */
#include "app/app_state.hpp"
#include "app/startup_task.hpp"
#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace varnoth {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

struct Output {
    std::string out;
    std::string err;
};

// Captures both streams around a single task run. Each capture must be fetched before the next
// begins, because GoogleTest allows one active capturer per stream.
Output run_task(AppState& app, const fs::path& data_dir) {
    CaptureStdout();
    CaptureStderr();
    run_startup_task(app, data_dir);
    Output o;
    o.out = GetCapturedStdout();
    o.err = GetCapturedStderr();
    return o;
}

TEST(StartupTask, FirstStartCreatesTheDirectoryAndPublishesTheKnowledgeBase) {
    TempDir dir;
    auto app = AppState::create();
    EXPECT_THROW(app->require_knowledge_base(), NotReady);

    // Neither path level exists yet, so the task has to create nested directories.
    Output o = run_task(*app, dir / "data" / "varnoth");
    EXPECT_EQ(o.out, "Knowledge base initialized successfully.\n");
    EXPECT_TRUE(fs::is_regular_file(dir / "data" / "varnoth" / "knowledge.db"));
    auto kb = app->require_knowledge_base();
    EXPECT_EQ(kb->acquire()->query_text("SELECT workspace_id FROM workspaces"), "ws_default");
}

TEST(StartupTask, UnopenableFileLeavesTheKnowledgeBaseEmpty) {
    TempDir dir;
    // A directory occupying the database path makes opening fail without relying on file
    // permissions.
    fs::create_directory(dir / "knowledge.db");
    auto app = AppState::create();
    Output o = run_task(*app, dir.path());
    EXPECT_EQ(o.out, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the error detail free.
    EXPECT_EQ(o.err.rfind("Failed to initialize knowledge base: ", 0), 0u) << o.err;
    EXPECT_EQ(o.err.back(), '\n');
    try {
        app->require_knowledge_base();
        FAIL();
    } catch (const NotReady& e) {
        EXPECT_STREQ(e.what(), "Knowledge base not initialized");
    }
}

TEST(StartupTask, ExpiredArtifactsAreCleanedBeforePublishing) {
    TempDir dir;
    fs::create_directories(dir / "prefix");
    fs::create_directories(dir / "elsewhere");
    auto inside = dir / "prefix" / "a.marker.json";
    auto outside = dir / "elsewhere" / "b.marker.json";
    std::ofstream(inside) << "x";
    std::ofstream(outside) << "x";
    {
        // The block destroys this knowledge base and its connection before the task opens the same
        // file.
        KnowledgeBase kb = KnowledgeBase::init(dir / "knowledge.db");
        auto c = kb.acquire();
        c->execute("INSERT INTO dry_run_workspace_policy (id, temp_prefix_uri) VALUES (1, ?1)",
                   {"file://" + (dir / "prefix").string()});
        c->execute("INSERT INTO dry_run_temp_artifacts (artifact_id, pipeline_id, uri, expires_at) VALUES "
                   "('dra_1', 'p', ?1, '2001-01-01T00:00:00Z'), ('dra_2', 'p', ?2, '2001-01-01T00:00:00Z')",
                   {inside.string(), outside.string()});
    }
    auto app = AppState::create();
    Output o = run_task(*app, dir.path());
    // The count follows expired rows, not deleted files: two rows go, but only the file under the
    // prefix is removed.
    EXPECT_EQ(o.out, "Cleaned 2 expired dry-run temp artifact(s).\nKnowledge base initialized successfully.\n");
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_TRUE(fs::exists(outside));  // its row is gone, its file untouched
    EXPECT_EQ(app->require_knowledge_base()->acquire()->query_int("SELECT COUNT(*) FROM dry_run_temp_artifacts"), 0);
}

}  // namespace
}  // namespace varnoth
