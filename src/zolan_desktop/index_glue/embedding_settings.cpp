/*
 * Reads and changes the embedding model id kept in the knowledge base and reports it as JSON.
 * Reading falls back to the default model, whereas writing needs an open knowledge base and an id
 * from the known list. Readiness and backlog are reported as constants, not measured.
 */
#include "index_glue/embedding_settings.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/log.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/zolan_index_store.hpp"
#include "zolan_index/embed/embedder.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace embed = zolan_index::embed;

Json known_embedding_models() {
    Json list = Json::array();
    for (const auto& m : embed::kKnownModels)
        list.push_back({{"model_id", m.model_id}, {"dim", m.dim}, {"approx_mb", m.approx_mb}, {"initialized", false}});
    return list;
}

std::string active_embedding_model(const AppState& app) {
    const KnowledgeBaseRef kb = app.knowledge_base->get();
    if (!kb) return std::string(embed::kDefaultModel);
    // The stored id is not checked against the known list, so this can return an id that
    // set_active_embedding_model would refuse.
    return memory::read_active_embedding_model(*kb).value_or(std::string(embed::kDefaultModel));
}

void set_active_embedding_model(const AppState& app, std::string_view model_id) {
    if (!embed::is_known_model(model_id))
        throw InvalidInput("unknown embedding model id: " + std::string(model_id));
    memory::write_active_embedding_model(*app.require_knowledge_base(), model_id);
    log::info("zolan_desktop_lib", "active embedding model updated model_id=" + std::string(model_id));
}

Json embed_status(const AppState& app) {
    const std::string model = active_embedding_model(app);
    return {{"active_model", model}, {"dim", embed::model_dimension(model)}, {"initialized", false}, {"backlog", 0}};
}

void ensure_embedding_model(std::string_view) { throw Error("embeddings feature is disabled in this build"); }

}  // namespace varnoth
