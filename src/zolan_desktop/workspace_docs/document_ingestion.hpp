// Ingesting documents into the corpus: a text file the user picked, or a text sent whole. Both
// store the document row, cut the text into chunks and replace the document's chunks.
#pragma once
#include "memory/rows/corpus_rows.hpp"
#include "workspace_docs/write_origin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

class KnowledgeBase;

// Larger files are refused: the whole text is held in memory and digested, chunked and stored.
inline constexpr std::uint64_t kMaxIngestFileBytes = 16ull * 1024 * 1024;

// The argument object of a text ingestion; camelCase keys, unknown keys ignored.
struct UnstructuredIngestInput {
    std::string artifact_id;
    std::string title;
    std::string mime_type;
    std::string source_uri;
    std::string body_text;
    std::optional<std::int64_t> max_chunk_chars;  // 512 when absent; never negative

    static const memory::RecordSchema<UnstructuredIngestInput>& schema();
    static UnstructuredIngestInput from_json(const Json& value);
};

memory::UnstructuredArtifactRow ingest_text(const KnowledgeBase& kb, const UnstructuredIngestInput& input);

// A text file read from disk, before the knowledge base is touched.
struct DocumentFile {
    std::string path;            // as the user gave it
    std::string canonical_path;  // absolute, symlinks resolved
    std::string text;            // valid UTF-8
};

// Reads a regular file of at most kMaxIngestFileBytes holding UTF-8 text. Only the user picks
// files: every other origin is refused. Failures read "Cannot read file '{path}': {reason}".
DocumentFile read_document_file(const std::string& path, WriteOrigin origin);

// "file_" + the file's stem (spaces as "_") + "_" + 12 hex digits of the canonical path's digest,
// so two files of the same name in different folders stay two documents while the same file
// ingested again replaces itself.
std::string file_artifact_id(std::string_view path, std::string_view canonical_path);

// Title: `title`, else the file name; MIME type: "text/markdown" for a path ending ".md", else
// "text/plain"; source URI: the path as given.
memory::UnstructuredArtifactRow ingest_file(const KnowledgeBase& kb, const DocumentFile& file,
                                            const std::optional<std::string>& title,
                                            std::optional<std::uint64_t> max_chunk_chars);

}  // namespace varnoth
