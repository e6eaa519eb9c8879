// What the model and the tools are told about the data when a run starts: the schema, a catalog
// summary (datasets, zone promotions, workspace facts), dataset ids and matching corpus passages.
#pragma once
#include "common/json.hpp"
#include "memory/rag_corpus_store.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;
namespace memory {
class Connection;
}

struct RagSnippetView {
    std::string source_kind;
    std::string source_ref;
    std::string text;
    double score = 0.0;
};

struct ContextBundle {
    std::string catalog_summary;
    std::string schema_json;
    std::string schema_signature;
    std::vector<std::string> dataset_ids;
    std::vector<RagSnippetView> rag_snippets;
    std::string assembled_at_iso;

    Json to_json() const;
    // SHA-256 hex of the compact JSON.
    std::string content_hash() const;
};

// {"context_bundle_hash", "dataset_count", "rag_hits", "assembled_at_iso"} as compact text.
std::string context_bundle_event_payload(const ContextBundle& bundle, const std::string& hash);

ContextBundle assemble_context_bundle(const KnowledgeBase& kb, const std::string& schema_json,
                                      const std::optional<std::string>& goal,
                                      const std::optional<std::string>& rag_query, long long top_k);
// The same, every read and the corpus seeding on `conn` (which holds no transaction): a caller
// that uses the connection next finds its page cache warm.
ContextBundle assemble_context_bundle(memory::Connection& conn, const std::string& schema_json,
                                      const std::optional<std::string>& goal,
                                      const std::optional<std::string>& rag_query, long long top_k);
// The two halves of the above. The seeding commits on its own, and fails as "rag seed: ...".
void seed_context_corpus(memory::Connection& conn, const std::string& schema_json);
// The bundle of a corpus already seeded from `schema_json`: reads only (but for the one-row
// repair of a missing workspace pointer), so they can join a transaction the caller holds.
ContextBundle read_context_bundle(memory::Connection& conn, const std::string& schema_json,
                                  const std::optional<std::string>& goal, const std::optional<std::string>& rag_query,
                                  long long top_k);

// One corpus passage per schema table (the first 64), so searches find tables by name and column.
void seed_rag_from_schema_json(const KnowledgeBase& kb, const std::string& schema_json);
void seed_rag_from_schema_json(memory::Connection& conn, const std::string& schema_json);

// The letters and digits of the first 12 words that have any (words split at Unicode white space),
// as quoted prefix terms joined by " OR "; none when no word has any.
std::optional<std::string> fts_or_pattern(const std::string& text);

// The corpus passages matching any word of the free text, best first (limit clamped to 1..64). The
// corpus table exists afterwards even when the text has no word to search for.
std::vector<memory::RagSearchHit> rag_search(const KnowledgeBase& kb, const std::string& query, long long limit);
std::vector<memory::RagSearchHit> rag_search(memory::Connection& conn, const std::string& query, long long limit);

}  // namespace varnoth
