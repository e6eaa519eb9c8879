#include "workspace_docs/document_ingestion.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/workspace_docs_store.hpp"
#include "common/crypto.hpp"
#include "workspace_docs/corpus_chunking.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoth {
namespace {

// Store the row, then replace the chunks: the two are separate units, so a failed chunk
// replacement leaves the new row beside the previous chunks.
memory::UnstructuredArtifactRow store_document(const KnowledgeBase& kb, memory::ArtifactWrite artifact,
                                               std::string_view text, std::uint64_t max_chunk_chars) {
    artifact.sha256 = crypto::sha256_hex(text);
    artifact.byte_length = static_cast<std::int64_t>(text.size());
    memory::UnstructuredArtifactRow row = memory::upsert_unstructured_artifact(kb, artifact);
    memory::replace_unstructured_chunks(kb, artifact.artifact_id,
                                        chunk_writes(chunk_text_for_unstructured(text, max_chunk_chars)));
    return row;
}

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The reason the file cannot be ingested, or nothing when `text` now holds it.
std::optional<std::string> read_text(const std::string& path, std::string& text) {
    // Non-blocking open: a FIFO must not hang the command; regular files ignore the flag.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return os_error_text(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error_text(errno);
    if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxIngestFileBytes)
        return "file is " + std::to_string(size) + " bytes (limit " + std::to_string(kMaxIngestFileBytes) + " bytes)";

    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxIngestFileBytes)  // the file grew while it was read
            return "file is larger than " + std::to_string(kMaxIngestFileBytes) + " bytes";
    }
    if (!text::is_valid_utf8(text)) return std::string("stream did not contain valid UTF-8");
    return std::nullopt;
}

}  // namespace

const memory::RecordSchema<UnstructuredIngestInput>& UnstructuredIngestInput::schema() {
    using R = UnstructuredIngestInput;
    static const memory::RecordSchema<R> s("UnstructuredIngestInput", memory::KeyStyle::camel_case,
                                           {
                                               {"artifact_id", &R::artifact_id},
                                               {"title", &R::title},
                                               {"mime_type", &R::mime_type},
                                               {"source_uri", &R::source_uri},
                                               {"body_text", &R::body_text},
                                               {"max_chunk_chars", &R::max_chunk_chars},
                                           });
    return s;
}

UnstructuredIngestInput UnstructuredIngestInput::from_json(const Json& value) {
    UnstructuredIngestInput input = memory::record_from_json<UnstructuredIngestInput>(value);
    if (input.max_chunk_chars && *input.max_chunk_chars < 0)
        throw memory::RecordJsonError("invalid value: integer `" + std::to_string(*input.max_chunk_chars) +
                                      "`, expected u64");
    return input;
}

memory::UnstructuredArtifactRow ingest_text(const KnowledgeBase& kb, const UnstructuredIngestInput& input) {
    const auto max_chars = static_cast<std::uint64_t>(input.max_chunk_chars.value_or(kDefaultChunkChars));
    return store_document(kb, {input.artifact_id, input.title, input.mime_type, input.source_uri, {}, 0},
                          input.body_text, max_chars);
}

DocumentFile read_document_file(const std::string& path, WriteOrigin origin) {
    auto fail = [&](const std::string& reason) { return InvalidInput("Cannot read file '" + path + "': " + reason); };
    // Files reach the corpus, and from there prompts and providers: only the user chooses them.
    if (origin != WriteOrigin::page)
        throw fail("files can only be ingested by the user, not by " + std::string(write_origin_name(origin)));
    DocumentFile file;
    file.path = path;
    if (auto reason = read_text(path, file.text)) throw fail(*reason);
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) canonical = std::filesystem::absolute(path, ec).lexically_normal();
    file.canonical_path = canonical.string();
    return file;
}

std::string file_artifact_id(std::string_view path, std::string_view canonical_path) {
    std::string stem = std::filesystem::path(path).stem().string();
    for (char& c : stem)
        if (c == ' ') c = '_';
    return "file_" + stem + "_" + crypto::sha256_hex(canonical_path).substr(0, 12);
}

memory::UnstructuredArtifactRow ingest_file(const KnowledgeBase& kb, const DocumentFile& file,
                                            const std::optional<std::string>& title,
                                            std::optional<std::uint64_t> max_chunk_chars) {
    memory::ArtifactWrite artifact;
    artifact.artifact_id = file_artifact_id(file.path, file.canonical_path);
    artifact.title = title.value_or(std::filesystem::path(file.path).filename().string());
    artifact.mime_type = file.path.ends_with(".md") ? "text/markdown" : "text/plain";
    artifact.source_uri = file.path;
    return store_document(kb, std::move(artifact), file.text, max_chunk_chars.value_or(kDefaultChunkChars));
}

}  // namespace varnoth
