#include "workspace_docs/corpus_chunking.hpp"

#include "common/unicode_text.hpp"
#include "common/crypto.hpp"

#include <algorithm>

namespace varnoth {
namespace {

bool all_white_space(std::string_view s) { return text::trim(s).empty(); }

}  // namespace

ChunkList chunk_text_for_unstructured(std::string_view text, std::uint64_t max_chars) {
    const std::uint64_t width = std::clamp(max_chars, kMinChunkChars, kMaxChunkChars);
    const std::string_view body = text::trim(text);
    ChunkList chunks;
    std::size_t start = 0;
    while (start < body.size()) {
        // Advance `width` characters from `start`.
        std::size_t end = start;
        for (std::uint64_t n = 0; n < width && end < body.size(); ++n)
            if (!text::detail::decode(body, end)) ++end;  // not UTF-8: step one byte
        const std::string_view window = body.substr(start, end - start);
        if (!all_white_space(window)) chunks.emplace_back(static_cast<std::int64_t>(chunks.size()), std::string(window));
        start = end;
    }
    return chunks;
}

std::vector<memory::ChunkWrite> chunk_writes(const ChunkList& chunks) {
    std::vector<memory::ChunkWrite> writes;
    writes.reserve(chunks.size());
    for (const auto& [index, chunk_text] : chunks)
        writes.push_back({index, chunk_text, R"({"kind":"sha256_stub","digest":")" + crypto::sha256_hex(chunk_text) + "\"}"});
    return writes;
}

}  // namespace varnoth
