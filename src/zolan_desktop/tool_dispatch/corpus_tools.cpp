/*
 * Text handed over by a step is split, stored or searched here, and the answer goes back as JSON
 * with a tool record. Parsing only outlines the text it is given, and retrieval searches chunks
 * that are already stored. Chunking and indexing differ in where their chunks come from, the
 * chunker or the caller, and then share one helper that either stores or just counts them.
 * Ingestion takes a whole document with its metadata and makes the same choice itself. In these
 * three, call.human_approved alone decides between writing and previewing.
 */
#include "tool_dispatch/corpus_tools.hpp"

#include "common/unicode_text.hpp"
#include "memory/workspace_docs_store.hpp"
#include "workspace_docs/corpus_chunking.hpp"
#include "workspace_docs/document_ingestion.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

namespace {

// A negative or non-integer size gives the default; the chunker clamps the rest.
std::uint64_t chunk_size(const Json& input) {
    // The sign is tested before the cast because -1 as an unsigned 64-bit number would be
    // 18446744073709551615. A size of 0 is not replaced by the default but passed on to the
    // chunker.
    auto size = input_integer(input, "max_chunk_chars");
    return size && *size >= 0 ? static_cast<std::uint64_t>(*size) : kDefaultChunkChars;
}

// The chunks stored when a person approved the step, else only counted: the answer of
// unstructured.chunk and unstructured.index.
ToolSuccess replace_chunks(const ToolCall& call, const std::string& artifact, const ChunkList& chunks,
                           const char* count_key, const char* write_rationale, const char* preview_rationale) {
    // The write comes before the answer is built, so a store that throws leaves no "ok" payload
    // behind. Without approval the knowledge base is not touched, and chunks serves only for its
    // count.
    if (call.human_approved) memory::replace_unstructured_chunks(*call.kb, artifact, chunk_writes(chunks));
    const bool preview = !call.human_approved;
    // "proposal" is how a caller tells a preview from a write, since "ok" is true for both. The
    // count stands under the key the calling tool chose, in payload and summary alike.
    Json payload = {{"ok", true}, {"proposal", preview}, {count_key, chunks.size()}};
    Json summary = {{"proposal", preview}, {count_key, chunks.size()}};
    return {payload.dump(), tool_record(call.tool_name, std::move(summary), preview ? 0.55 : 0.8,
                                        preview ? preview_rationale : write_rationale)};
}

}  // namespace

// Walks the text from one blank line to the next. With "a\n\n\n\nb" the first piece is "a", the
// second lies between two adjacent separators and is dropped, and the third is "b", which gives
// two sections with indexes 0 and 1.
Json unstructured_outline(std::string_view text, std::uint64_t max_sections) {
    const std::uint64_t limit = max_sections == 0 ? 1 : std::min<std::uint64_t>(max_sections, 64);
    Json sections = Json::array();
    size_t start = 0;
    // start may equal text.size() when the text ends in "\n\n"; substr still accepts that position
    // and yields an empty piece, which is dropped. The limit counts kept sections, so empty pieces
    // do not use it up.
    while (start <= text.size() && sections.size() < limit) {
        size_t end = text.find("\n\n", start);
        std::string_view piece = text::trim(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (!piece.empty()) {
            Json section = Json::object();
            // Taken before the push, so indexes run from 0 without gaps even where empty pieces
            // were skipped.
            section["index"] = sections.size();
            section["preview"] = text::first_chars(piece, 240);
            // Length in bytes of the whole trimmed piece, not of the shortened preview.
            section["chars"] = piece.size();
            sections.push_back(std::move(section));
        }
        // The last piece has no separator after it. Without this break, npos + 2 would wrap round
        // to 1 and the scan would start again near the beginning.
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    Json outline = Json::object();
    // Read before sections is moved into the outline, since the moved-from value no longer holds
    // the count.
    const auto count = sections.size();
    outline["sections"] = std::move(sections);
    outline["section_count"] = count;
    return outline;
}

ToolSuccess run_unstructured_parse_tool(const ToolCall& call) {
    const std::string body = required_string(call.input, "unstructured.parse", "body_text");
    // A negative count reads as a very large unsigned one, which the cap turns into 64.
    const auto sections = static_cast<std::uint64_t>(input_integer(call.input, "max_sections").value_or(12));
    Json outline = unstructured_outline(body, sections);
    // The summary has to copy section_count before the next statement moves the outline into the
    // payload.
    Json summary = {{"sections", outline["section_count"]}};
    return {Json{{"outline", std::move(outline)}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.5, "Deterministic paragraph split outline (no KB writes)")};
}

ToolSuccess run_unstructured_retrieve_tool(const ToolCall& call) {
    const std::string query = required_string(call.input, "unstructured.retrieve", "query");
    // A wider range than context.retrieve_documents allows: 32 when missing, otherwise held
    // between 1 and 200, so 0 becomes 1 and 1000 becomes 200.
    const int64_t limit = std::clamp<int64_t>(input_integer(call.input, "limit").value_or(32), 1, 200);
    Json hits = Json::array();
    for (const auto& chunk : memory::retrieve_unstructured_chunks(*call.kb, query, limit)) hits.push_back(chunk);
    // Counted before hits is moved into the payload below.
    Json summary = {{"hit_count", hits.size()}};
    return {Json{{"hits", std::move(hits)}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.65, "Lexical retrieval over persisted unstructured chunks")};
}

// "approved" in the step input is ignored here and below: only a person's approval writes.
ToolSuccess run_unstructured_chunk_tool(const ToolCall& call) {
    const std::string artifact = required_string(call.input, "unstructured.chunk", "artifact_id");
    const std::string body = required_string(call.input, "unstructured.chunk", "body_text");
    return replace_chunks(call, artifact, chunk_text_for_unstructured(body, chunk_size(call.input)), "chunk_count",
                          "Persisted chunks for artifact (approved path)",
                          "Proposal-only chunking preview (no KB writes unless approved=true)");
}

ToolSuccess run_unstructured_index_tool(const ToolCall& call) {
    const std::string artifact = required_string(call.input, "unstructured.index", "artifact_id");
    auto given = input_value(call.input, "chunks");
    if (!given || !given->is_array()) throw ToolFailure("unstructured.index requires chunks[]");
    ChunkList chunks;
    // The whole array is checked before replace_chunks runs, so one element that is not a string
    // fails the step with nothing written. An empty array passes and counts as 0 chunks.
    for (const auto& element : *given) {
        if (!element.is_string()) throw ToolFailure("unstructured.index chunks must be strings");
        // The list's size before the insertion becomes the chunk's number: ["x", "y"] gives (0,
        // "x") and (1, "y"), in the caller's order.
        chunks.emplace_back(static_cast<std::int64_t>(chunks.size()), element.get<std::string>());
    }
    return replace_chunks(call, artifact, chunks, "indexed_chunks",
                          "Replaced unstructured chunks + index job row (approved path)",
                          "Proposal-only index replace (no KB writes unless approved=true)");
}

ToolSuccess run_unstructured_ingest_tool(const ToolCall& call) {
    UnstructuredIngestInput input;
    input.artifact_id = required_string(call.input, "unstructured.ingest", "artifact_id");
    input.title = required_string(call.input, "unstructured.ingest", "title");
    input.mime_type = required_string(call.input, "unstructured.ingest", "mime_type");
    input.source_uri = required_string(call.input, "unstructured.ingest", "source_uri");
    input.body_text = required_string(call.input, "unstructured.ingest", "body_text");
    // The cast back to signed loses nothing for a size the step gave, as chunk_size only lets
    // through values that came from a non-negative int64_t.
    input.max_chunk_chars = static_cast<std::int64_t>(chunk_size(call.input));
    // The five required inputs are read before this choice, so a preview asks for the same fields
    // as a real ingest.
    if (call.human_approved) {
        auto stored = ingest_text(*call.kb, input);
        Json payload = {{"ok", true}, {"proposal", false}, {"artifact", stored}};
        return {payload.dump(), tool_record(call.tool_name, {{"proposal", false}, {"persisted", true}}, 0.85,
                                            "Persisted unstructured artifact + chunks (approved path)")};
    }
    // The body is really chunked here, at the size an approved ingest would be given, but only the
    // number of chunks is kept.
    const auto estimated = chunk_text_for_unstructured(input.body_text, chunk_size(call.input)).size();
    Json artifact = Json::object();
    artifact["artifact_id"] = input.artifact_id;
    artifact["title"] = input.title;
    artifact["mime_type"] = input.mime_type;
    artifact["source_uri"] = input.source_uri;
    artifact["byte_length"] = input.body_text.size();
    artifact["estimated_chunks"] = estimated;
    artifact["note"] = "Set approved=true to persist via KB (HITL / explicit test lane).";
    Json payload = {{"ok", true}, {"proposal", true}, {"artifact", std::move(artifact)}};
    return {payload.dump(), tool_record(call.tool_name, {{"proposal", true}, {"estimated_chunks", estimated}}, 0.55,
                                        "Proposal-only ingest (no KB writes unless approved=true)")};
}

}  // namespace varnoth
