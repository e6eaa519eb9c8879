#include "drafting/semantic_model.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "drafting/nl_artifact.hpp"
#include "llm/provider_exchange.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/request_fields.hpp"
#include "memory/row_record.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/schema_signature.hpp"
#include "query_engine/engine.hpp"
#include "sessions/schema_read.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::drafting {

namespace {

const char* const kSystemPrompt =
    "You are a data modeling agent. Given the JSON schema (tables, columns, engine_kind), output a single valid "
    "JSON object ONLY (no markdown) with this shape:\n"
    "{\n"
    "  \"entities\": [{\"name\": string, \"table\": string, \"grain\": string, \"candidate_measures\": [string], "
    "\"candidate_dimensions\": [string]}],\n"
    "  \"relationships\": [{\"from_entity\": string, \"to_entity\": string, \"join_keys\": [string], "
    "\"confidence\": number}],\n"
    "  \"notes\": string\n"
    "}\n"
    "Infer reasonably from column names and types. If unsure, lower confidence.";

constexpr uint32_t kSemanticModelMaxTokens = 8192;

// A member given twice is kept by parse_record_json under a marker; refuse it for listed members.
void refuse_duplicates(const Json& object, std::initializer_list<std::string_view> listed) {
    if (!object.is_object()) memory::detail::throw_invalid_type(object, "a struct");
    for (const auto& [key, _] : object.items()) {
        std::string_view original = memory::detail::duplicated_key(key);
        for (auto name : listed)
            if (!original.empty() && original == name) memory::detail::throw_duplicate_field(name);
    }
}

// Absent: empty. Present: must be an array of strings (null refused).
std::vector<std::string> optional_list(const Json& object, const char* key) {
    if (!object.contains(key)) return {};
    const Json& v = object[key];
    if (!v.is_array()) memory::detail::throw_invalid_type(v, "a sequence");
    std::vector<std::string> out;
    for (const Json& item : v) out.push_back(memory::detail::json_text(item));
    return out;
}

std::string required_text(const Json& object, const char* key) {
    if (!object.contains(key)) memory::detail::throw_missing_field(key);
    return memory::detail::json_text(object[key]);
}

template <class T, class Read>
std::vector<T> optional_records(const Json& object, const char* key, Read read) {
    std::vector<T> out;
    if (!object.contains(key)) return out;
    const Json& v = object[key];
    if (!v.is_array()) memory::detail::throw_invalid_type(v, "a sequence");
    for (const Json& item : v) out.push_back(read(item));
    return out;
}

SemanticModelEntity read_entity(const Json& v) {
    refuse_duplicates(v, {"name", "table", "grain", "candidate_measures", "candidate_dimensions"});
    return {required_text(v, "name"), required_text(v, "table"), required_text(v, "grain"),
            optional_list(v, "candidate_measures"), optional_list(v, "candidate_dimensions")};
}

SemanticRelationship read_relationship(const Json& v) {
    refuse_duplicates(v, {"from_entity", "to_entity", "join_keys", "confidence"});
    SemanticRelationship r;
    r.from_entity = required_text(v, "from_entity");
    r.to_entity = required_text(v, "to_entity");
    r.join_keys = optional_list(v, "join_keys");
    if (!v.contains("confidence")) memory::detail::throw_missing_field("confidence");
    r.confidence = memory::detail::json_real(v["confidence"]);
    return r;
}

// The reply as JSON; read with the duplicate-aware parser when the whole text is the document.
Json reply_json(const std::string& reply) {
    const std::string_view trimmed = text::trim(reply);
    try {
        return memory::parse_record_json(trimmed);
    } catch (const std::exception&) {
        return parse_llm_json_object(trimmed);
    }
}

}  // namespace

SemanticModelPayload SemanticModelPayload::from_json(const Json& value) {
    refuse_duplicates(value, {"entities", "relationships", "notes"});
    SemanticModelPayload p;
    p.entities = optional_records<SemanticModelEntity>(value, "entities", read_entity);
    p.relationships = optional_records<SemanticRelationship>(value, "relationships", read_relationship);
    if (value.contains("notes")) p.notes = memory::detail::json_text(value["notes"]);
    return p;
}

Json SemanticModelPayload::to_json() const {
    Json out = Json::object();
    out["entities"] = Json::array();
    for (const auto& e : entities)
        out["entities"].push_back({{"name", e.name},
                                   {"table", e.table},
                                   {"grain", e.grain},
                                   {"candidate_measures", e.candidate_measures},
                                   {"candidate_dimensions", e.candidate_dimensions}});
    out["relationships"] = Json::array();
    for (const auto& r : relationships)
        out["relationships"].push_back({{"from_entity", r.from_entity},
                                        {"to_entity", r.to_entity},
                                        {"join_keys", r.join_keys},
                                        {"confidence", memory::detail::real_to_json(r.confidence)}});
    out["notes"] = notes;
    return out;
}

std::string build_semantic_model(const AppState& app, LlmState& llm) {
    EngineRef engine = app.active_engine->get();
    if (!engine) throw NotReady("No engine configured");
    SchemaInfo schema = read_schema_within_deadline(*engine);
    if (!schema.engine_kind) schema.engine_kind = std::string(engine->engine_kind());
    // The same bytes go to the model and into the signature.
    const std::string schema_text = schema.to_json().dump(2);

    const ModelAccess model = ModelAccess::from(app, llm);
    const Json reply = reply_json(ask_model_for_json(model, "build_semantic_model", kSystemPrompt,
                                                     {{"user", "Schema:\n" + schema_text}}, kSemanticModelMaxTokens));
    SemanticModelPayload payload;
    try {
        payload = SemanticModelPayload::from_json(reply);
    } catch (const std::exception& e) {
        throw InvalidInput(std::string("Semantic model validation failed: ") + e.what());
    }
    if (payload.entities.empty()) throw InvalidInput("Semantic model must include at least one entity");
    const std::string text = payload.to_json().dump(2);

    KnowledgeBaseRef kb = app.require_knowledge_base();
    memory::rewrite_semantic_model(*kb, schema_signature(schema_text),
                                   [&](const std::optional<memory::SignedDocument>&) { return text; });
    return text;
}

}  // namespace varnoth::drafting
