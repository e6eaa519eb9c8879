// The document corpus: document rows, their numbered chunks and the index-job marker. The corpus
// belongs to the whole installation, not to a workspace.
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include "common/unicode_text.hpp"

#include <algorithm>

namespace varnoth::memory {
namespace {

// Spliced by the preprocessor, so each statement stays one literal.
#define ARTIFACT_COLUMNS "artifact_id, title, mime_type, source_uri, sha256, byte_length, created_at, updated_at"

}  // namespace

// Inserts the artifact or overwrites the row with the same artifact_id, then reads it back, so the
// caller gets the timestamps the database holds. The three size checks run before a connection is
// acquired.
UnstructuredArtifactRow upsert_unstructured_artifact(const KnowledgeBase& kb, const ArtifactWrite& artifact) {
    enforce_metadata_payload_size("unstructured_artifacts.title", artifact.title);
    enforce_metadata_payload_size("unstructured_artifacts.mime_type", artifact.mime_type);
    enforce_metadata_payload_size("unstructured_artifacts.source_uri", artifact.source_uri);
    auto conn = kb.acquire();
    // created_at is not in the update list, so it survives a conflict, while updated_at moves even
    // when the new values equal the old ones.
    conn->execute("INSERT INTO unstructured_artifacts (artifact_id, title, mime_type, source_uri, sha256, byte_length) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(artifact_id) DO UPDATE SET "
                  "title = excluded.title, mime_type = excluded.mime_type, source_uri = excluded.source_uri, "
                  "sha256 = excluded.sha256, byte_length = excluded.byte_length, updated_at = CURRENT_TIMESTAMP",
                  {artifact.artifact_id, artifact.title, artifact.mime_type, artifact.source_uri, artifact.sha256,
                   artifact.byte_length});
    auto rows = conn->query("SELECT " ARTIFACT_COLUMNS
                                " FROM unstructured_artifacts WHERE artifact_id = ?1",
                            {artifact.artifact_id});
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<UnstructuredArtifactRow>(rows);
}

// Swaps the whole chunk set of one artifact: the old rows go first, then the new ones are inserted
// and the index job is marked completed, all in one transaction. An empty vector leaves the
// artifact without chunks but still records a completed job.
void replace_unstructured_chunks(const KnowledgeBase& kb, const std::string& artifact_id,
                                 const std::vector<ChunkWrite>& chunks) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    // The delete has to come first because chunk ids are rebuilt from the same artifact id and
    // index, so a second indexing run would otherwise produce ids that are already stored.
    conn->execute("DELETE FROM unstructured_chunks WHERE artifact_id = ?1", {artifact_id});
    for (const ChunkWrite& chunk : chunks) {
        enforce_metadata_payload_size("unstructured_chunks.text", chunk.text);
        // Artifact "a1" with chunk_index 3 gives "a1#3", so the indexes within one call must
        // differ for the ids to differ.
        const std::string chunk_id = artifact_id + "#" + std::to_string(chunk.chunk_index);
        conn->execute("INSERT INTO unstructured_chunks (chunk_id, artifact_id, chunk_index, text, embedding_json) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)",
                      {chunk_id, artifact_id, chunk.chunk_index, chunk.text, chunk.embedding_json});
    }
    // The job id depends only on the artifact, for example "job_a1", so indexing again updates
    // that one row instead of adding another.
    conn->execute("INSERT INTO unstructured_index_jobs (job_id, artifact_id, status, detail_json) "
                  "VALUES (?1, ?2, 'completed', '{\"indexed\":true}') ON CONFLICT(job_id) DO UPDATE SET "
                  "status = excluded.status, detail_json = excluded.detail_json, updated_at = CURRENT_TIMESTAMP",
                  {"job_" + artifact_id, artifact_id});
    // Reached only after every chunk and the job row went in; an exception before this point skips
    // the commit.
    tx.commit();
}

// The backslash is the escape character, so it is escaped first; otherwise "a\_b" would match
// "a_b" and a trailing backslash would make the pattern malformed.
std::string like_contains_pattern(std::string_view text) {
    std::string pattern = "%";
    pattern.reserve(text.size() + 2);
    for (char c : text) {
        // "50%_a" becomes "%50\%\_a%": the inner signs match literally and only the outer two stay
        // wildcards.
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// Substring search over the chunks of all artifacts, without ranking: the order is by chunk_index
// alone, so the first chunks of different artifacts come before any second chunk.
std::vector<UnstructuredChunkRow> retrieve_unstructured_chunks(const KnowledgeBase& kb, const std::string& query,
                                                               std::int64_t limit) {
    const std::string_view trimmed = text::trim(query);
    // A blank query would otherwise turn into the pattern "%%", which matches every text.
    if (trimmed.empty()) throw InvalidInput("query cannot be empty");
    const std::string pattern = like_contains_pattern(trimmed);
    // 0 or -5 becomes 1 and 1000 becomes 200. SQLite reads a negative LIMIT as no limit, so the
    // lower bound matters too.
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 200);
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT chunk_id, artifact_id, chunk_index, text, embedding_json, created_at "
                            "FROM unstructured_chunks WHERE text LIKE ?1 ESCAPE '\\' "
                            "ORDER BY chunk_index ASC LIMIT ?2",
                            {pattern, clamped});
    std::vector<UnstructuredChunkRow> chunks;
    while (rows.next()) chunks.push_back(read_record<UnstructuredChunkRow>(rows));
    return chunks;
}

std::vector<UnstructuredArtifactRow> list_unstructured_artifacts(const KnowledgeBase& kb, std::int64_t limit) {
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 500);
    auto conn = kb.acquire();
    // datetime() brings differing time spellings to one form before they are compared; a value it
    // cannot parse becomes NULL and sorts last.
    auto rows = conn->query("SELECT " ARTIFACT_COLUMNS
                                " FROM unstructured_artifacts ORDER BY datetime(updated_at) DESC LIMIT ?1",
                            {clamped});
    std::vector<UnstructuredArtifactRow> artifacts;
    while (rows.next()) artifacts.push_back(read_record<UnstructuredArtifactRow>(rows));
    return artifacts;
}

}  // namespace varnoth::memory
