// Records of the unstructured corpus: documents and their numbered text pieces. Both are written
// as JSON with camelCase keys; the indexing-job table has no record.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <string>

namespace varnoth::memory {

struct UnstructuredArtifactRow {
    std::string artifact_id;
    std::string title;
    std::string mime_type;
    std::string source_uri;
    std::string sha256;
    std::int64_t byte_length = 0;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<UnstructuredArtifactRow>& schema();
};

struct UnstructuredChunkRow {
    std::string chunk_id;
    std::string artifact_id;
    std::int64_t chunk_index = 0;
    std::string text;
    std::string embedding_json;  // JSON text inside a string
    std::string created_at;

    static const RecordSchema<UnstructuredChunkRow>& schema();
};

}  // namespace varnoth::memory
