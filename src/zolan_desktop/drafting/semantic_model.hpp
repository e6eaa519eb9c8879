// The semantic model: the model's first reading of the active schema (entities with their grain,
// measures and dimensions, relationships with join keys), stored as row 1 of semantic_model under
// the signature of the schema text it was built from.
#pragma once
#include "common/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

struct AppState;
class LlmState;

namespace drafting {

struct SemanticModelEntity {
    std::string name;
    std::string table;
    std::string grain;
    std::vector<std::string> candidate_measures;
    std::vector<std::string> candidate_dimensions;
};

struct SemanticRelationship {
    std::string from_entity;
    std::string to_entity;
    std::vector<std::string> join_keys;
    double confidence = 0;
};

struct SemanticModelPayload {
    std::vector<SemanticModelEntity> entities;
    std::vector<SemanticRelationship> relationships;
    std::string notes;

    // Strict: a missing required member, a listed member given twice (in a value read with
    // memory::parse_record_json) or a wrong type, null included, throws with the record decoder's
    // text. Unlisted members are ignored.
    static SemanticModelPayload from_json(const Json& value);
    // Every member, in declared order.
    Json to_json() const;
};

// The stored payload text. Throws NotReady "No engine configured" or "Knowledge base not
// initialized" (after the model call), the engine's or the model layer's error,
// "Semantic model validation failed: {}", "Semantic model must include at least one entity" or
// the payload-size refusal; a failed build leaves the stored row as it was.
std::string build_semantic_model(const AppState& app, LlmState& llm);

}  // namespace drafting
}  // namespace varnoth
