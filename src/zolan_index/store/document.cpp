/*
 * Names document kinds, builds document ids, converts vectors to and from raw bytes, and scores
 * two vectors against each other.
 */
#include "zolan_index/store/document.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace varnoth::zolan_index::store {

namespace {
// Indexed by the enum's value, so the order must match DocKind; a new kind needs its name at the
// same position.
constexpr std::array<std::string_view, 6> kKindNames = {"dataset", "column", "entity", "metric", "dimension", "attribute"};
}

std::string_view to_string(DocKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

DocKind parse_doc_kind(std::string_view text) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == text) return static_cast<DocKind>(i);
    return DocKind::column;
}

std::string Doc::make_id(DocKind kind, std::string_view workspace_id, std::string_view ref_name) {
    std::string id(to_string(kind));
    id += ':';
    // Workspace "a:b" with ref "x" gives "dataset:a%3Ab:x". The ref needs no escaping because it
    // comes last: everything after the second ':' is the ref.
    for (char c : workspace_id) {
        if (c == '%')
            id += "%25";
        else if (c == ':')
            id += "%3A";
        else
            id += c;
    }
    id += ':';
    id += ref_name;
    return id;
}

static_assert(std::endian::native == std::endian::little, "embedding blobs are written in native order");

std::string encode_embedding(const std::vector<float>& vector) {
    std::string bytes(vector.size() * 4, '\0');
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!vector.empty()) std::memcpy(bytes.data(), vector.data(), bytes.size());
    return bytes;
}

std::optional<std::vector<float>> decode_embedding(std::string_view bytes) {
    if (bytes.empty() || bytes.size() % 4 != 0) return std::nullopt;
    std::vector<float> out(bytes.size() / 4);
    // Copied rather than cast, since the bytes of a view need not be aligned for float.
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

float cosine_score(const std::vector<float>& d, const std::vector<float>& q) {
    if (d.size() != q.size() || d.empty()) return 0.0f;
    float dot = 0.0f, dd = 0.0f, qq = 0.0f;
    for (std::size_t i = 0; i < d.size(); ++i) {
        dot += d[i] * q[i];
        dd += d[i] * d[i];
        qq += q[i] * q[i];
    }
    const float denominator = std::sqrt(dd) * std::sqrt(qq);
    // A zero vector has no direction, and dividing by its length would give NaN.
    if (denominator == 0.0f) return 0.0f;
    const float score = dot / denominator;
    return score > 0.0f ? score : 0.0f;  // NaN compares false
}

}  // namespace varnoth::zolan_index::store
