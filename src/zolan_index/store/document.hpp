// Index documents: one per dataset, column, entity, metric, dimension or attribute of a
// workspace, with its text, optional vector and source digest.
#pragma once
#include "zolan_index/merkle/hash.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::zolan_index::store {

enum class DocKind { dataset, column, entity, metric, dimension, attribute };

std::string_view to_string(DocKind kind);
// Exact names; anything else (the empty text included) is column.
DocKind parse_doc_kind(std::string_view text);

struct Doc {
    std::string id;
    DocKind kind = DocKind::column;
    std::string workspace_id;
    std::string ref_name;
    std::string text;
    std::optional<std::vector<float>> embedding;
    Hash source_hash;
    std::int64_t updated_at = 0;
    bool is_pii = false;

    // "kind:workspace:ref". ':' and '%' in the workspace id are percent-escaped so that two
    // (workspace, ref) pairs never share an id; ids of other workspaces are unchanged.
    static std::string make_id(DocKind kind, std::string_view workspace_id, std::string_view ref_name);
};

struct Hit {
    std::string id;
    DocKind kind = DocKind::column;
    std::string ref_name;
    float score = 0;
};

struct SearchQuery {
    std::string workspace_id;
    std::optional<std::vector<float>> vector;
    std::optional<std::vector<DocKind>> kinds;
    std::size_t k = 0;
    std::optional<std::vector<std::string>> tags;
};

// Little-endian f32s, no header. No vector for 0 bytes or a ragged length.
std::string encode_embedding(const std::vector<float>& vector);
std::optional<std::vector<float>> decode_embedding(std::string_view bytes);

// Cosine in single precision, index order; 0 for a length mismatch, an empty or zero vector, a
// negative or NaN result.
float cosine_score(const std::vector<float>& doc, const std::vector<float>& query);

}  // namespace varnoth::zolan_index::store
