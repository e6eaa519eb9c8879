// The Ask flow's pruned schema: schema retrieval with hints from the semantic layer stored for the
// schema (synonyms widen the question; join and entity tables and join keys are pinned).
#pragma once
#include "schema_rag/schema_retrieval.hpp"

#include <string>

namespace varnoth {

struct AppState;

namespace memory {
struct SemanticLayerBundle;
}

schema_rag::SchemaRetrievalHints semantic_retrieval_hints(const memory::SemanticLayerBundle& layer,
                                                          const std::string& question);

// Never fails: without a knowledge base, or when the layer cannot be read, the question alone
// is the hint.
schema_rag::SchemaRetrievalResult ground_schema_for_question(const AppState& app, const std::string& schema_json,
                                                             const std::string& question);

}  // namespace varnoth
