// The log of natural-language drafts: what was asked, what was generated, what became of it.
#pragma once
#include "memory/rows/nl_draft_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

struct NlDraftSeed {
    std::string draft_id;
    std::string kind;
    std::string intent;
    std::string generated_json;
    std::optional<std::string> warnings_json;
    std::optional<std::string> model;
};

// Intent and generated JSON are size-checked (intent first); a repeated id fails on the key.
void record_nl_draft(const KnowledgeBase& kb, const NlDraftSeed& seed);

// Throws InvalidInput for a word other than drafted, accepted, edited, rejected, and NotFound
// ("NL draft {id} not found") when no row has the id.
void record_nl_draft_outcome(const KnowledgeBase& kb, const std::string& draft_id, const std::string& outcome);

// Newest first; limit absent means 5, then clamped to 1..100.
std::vector<NlDraftRow> list_recent_nl_drafts(const KnowledgeBase& kb, const std::string& kind,
                                              std::optional<std::int64_t> limit);

}  // namespace memory
}  // namespace varnoth
