// Statement keys: unstructured_artifacts, unstructured_chunks, idx_unstructured_chunks_artifact,
// unstructured_index_jobs.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// Both child tables refer to unstructured_artifacts, so an artifact row must exist before its
// chunks or jobs when foreign keys are enforced, and deleting it then removes both.
constexpr Statement kCorpus[] = {
    {"unstructured_artifacts", R"sql(CREATE TABLE IF NOT EXISTS unstructured_artifacts (
    artifact_id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    mime_type TEXT NOT NULL,
    source_uri TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    byte_length INTEGER NOT NULL DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"unstructured_chunks", R"sql(CREATE TABLE IF NOT EXISTS unstructured_chunks (
    chunk_id TEXT PRIMARY KEY,
    artifact_id TEXT NOT NULL,
    chunk_index INTEGER NOT NULL,
    text TEXT NOT NULL,
    embedding_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (artifact_id) REFERENCES unstructured_artifacts(artifact_id) ON DELETE CASCADE
))sql"},
    {"idx_unstructured_chunks_artifact",
     "CREATE INDEX IF NOT EXISTS idx_unstructured_chunks_artifact ON unstructured_chunks(artifact_id, chunk_index ASC)"},

    {"unstructured_index_jobs", R"sql(CREATE TABLE IF NOT EXISTS unstructured_index_jobs (
    job_id TEXT PRIMARY KEY,
    artifact_id TEXT NOT NULL,
    status TEXT NOT NULL,
    detail_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (artifact_id) REFERENCES unstructured_artifacts(artifact_id) ON DELETE CASCADE
))sql"},
};

}  // namespace

// The chunk index lets one artifact's chunks be read in chunk_index order without a sort. It is
// not a unique index, so two rows with different chunk_id values may both hold position 0 of an
// artifact; code that replaces chunks has to delete the old ones itself.
std::span<const Statement> corpus() { return kCorpus; }

}  // namespace varnoth::ddl
