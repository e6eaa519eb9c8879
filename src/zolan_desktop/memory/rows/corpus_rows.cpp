/*
 * Supplies the field tables for corpus documents and their text pieces. A piece points back to its
 * document through artifact_id, and chunk_index gives its number. Each table is made once, on
 * first use, and is then shared, read-only, by its callers.
 */
#include "zolan_desktop/memory/rows/corpus_rows.hpp"

namespace varnoth::memory {

const RecordSchema<UnstructuredArtifactRow>& UnstructuredArtifactRow::schema() {
    using R = UnstructuredArtifactRow;
    // The underscores in these names don't reach the JSON: byte_length is written as byteLength,
    // while title and sha256 read the same in both styles.
    static const RecordSchema<R> s("UnstructuredArtifactRow", KeyStyle::camel_case,
                                   {
                                       {"artifact_id", &R::artifact_id},
                                       {"title", &R::title},
                                       {"mime_type", &R::mime_type},
                                       {"source_uri", &R::source_uri},
                                       {"sha256", &R::sha256},
                                       {"byte_length", &R::byte_length},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<UnstructuredChunkRow>& UnstructuredChunkRow::schema() {
    using R = UnstructuredChunkRow;
    // artifact_id is spelled as in the document's table, so both records write the same artifactId
    // key.
    static const RecordSchema<R> s("UnstructuredChunkRow", KeyStyle::camel_case,
                                   {
                                       {"chunk_id", &R::chunk_id},
                                       {"artifact_id", &R::artifact_id},
                                       {"chunk_index", &R::chunk_index},
                                       {"text", &R::text},
                                       {"embedding_json", &R::embedding_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

}  // namespace varnoth::memory
