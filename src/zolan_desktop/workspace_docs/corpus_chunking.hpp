// Cutting a document's text into chunks for the corpus: fixed windows of characters (Unicode
// scalar values, never bytes), without overlap and blind to words and lines.
#pragma once
#include "memory/workspace_docs_store.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoth {

inline constexpr std::uint64_t kMinChunkChars = 64;
inline constexpr std::uint64_t kMaxChunkChars = 8192;
inline constexpr std::uint64_t kDefaultChunkChars = 512;

using ChunkList = std::vector<std::pair<std::int64_t, std::string>>;

// Windows of `max_chars` characters (clamped to 64..8192) over the text without its outer white
// space; windows of white space only are dropped and the rest numbered 0, 1, 2... The text must
// be valid UTF-8.
ChunkList chunk_text_for_unstructured(std::string_view text, std::uint64_t max_chars);

// The chunks with their stub embedding {"kind":"sha256_stub","digest":"<sha256 of the text>"}.
std::vector<memory::ChunkWrite> chunk_writes(const ChunkList& chunks);

}  // namespace varnoth
