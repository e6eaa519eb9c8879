// The prompt-grounding corpus: an FTS5 table of passages (source kind, source reference, body)
// searched by bm25 rank.
#pragma once
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

struct RagSearchHit {
    std::string source_kind;
    std::string source_ref;
    std::string body;
    double score = 0.0;  // bm25; lower is better
};

void ensure_rag_schema(const KnowledgeBase& kb);
void ensure_rag_schema(Connection& conn);

// Replaces the passage of this kind and reference by one with `body`.
void rag_index_chunk(const KnowledgeBase& kb, const std::string& source_kind, const std::string& source_ref,
                     const std::string& body);
void rag_index_chunk(Connection& conn, const std::string& source_kind, const std::string& source_ref,
                     const std::string& body);

// Best first; `match_expression` is an FTS5 expression (see fts_or_pattern); limit clamped to 1..64.
std::vector<RagSearchHit> rag_search_match(const KnowledgeBase& kb, const std::string& match_expression,
                                           long long limit);
std::vector<RagSearchHit> rag_search_match(Connection& conn, const std::string& match_expression, long long limit);

}  // namespace memory
}  // namespace varnoth
