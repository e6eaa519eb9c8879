/*
 * Collects the context that goes into a SQL prompt. read_knowledge_context gathers text blocks,
 * synonyms and table names from the knowledge base, and assemble_sql_evidence_pack passes the last
 * two on with the question, the schema and catalog hints. Each knowledge base read runs through
 * optional_read, so one failing does not stop the others.
 */
#include "nl2sql/generation_context.hpp"

#include "app/app_state.hpp"
#include "common/log.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/rows/catalog_rows.hpp"
#include "memory/semantic_layer_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/analysis_mode.hpp"
#include "sql/text_case.hpp"

#include <exception>

namespace varnoth {

namespace {

// Runs one optional read; a failure is logged and contributes nothing.
template <class F>
void optional_read(const char* what, F&& read) {
    try {
        read();
    } catch (const std::exception& error) {
        log::warn("nl2sql", std::string(what) + " left out of the prompt: " + error.what());
    }
}

bool is_user_role(const std::string& role) {
    // Checked first so that the loop stays within both strings.
    if (role.size() != 4) return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'U' is 0x55 and becomes 0x75,
    // 'u'.
    for (size_t i = 0; i < 4; ++i)
        if ((role[i] | 0x20) != "user"[i]) return false;
    return true;
}

}  // namespace

std::string last_user_question(const std::vector<ChatMessage>& messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (is_user_role(it->role)) return it->content;
    return "";
}

std::shared_ptr<KnowledgeBase> copy_knowledge_base(const AppState& app) { return app.knowledge_base->get(); }

// The order of the reads fixes the order of the blocks in `text`. If the semantic layer read fails
// partway, what it has already added stays.
KnowledgeContext read_knowledge_context(const KnowledgeBase* kb, const std::string& schema_signature,
                                        bool with_intros) {
    KnowledgeContext context;
    if (!kb) return context;
    optional_read("glossary", [&] {
        context.text += glossary_block(memory::get_all_entries(*kb), with_intros);
    });
    optional_read("semantic model", [&] {
        if (auto payload = memory::get_semantic_model_for_signature(*kb, schema_signature))
            context.text += semantic_model_block(*payload, with_intros);
    });
    optional_read("semantic layer", [&] {
        const memory::SemanticLayerBundle bundle = memory::list_semantic_layer(*kb, schema_signature);
        if (auto block = semantic_layer_block(bundle)) context.text += *block;
        for (const auto& synonym : bundle.synonyms)
            context.synonyms[sql::lower_unicode(synonym.term)] = synonym.canonical;
        for (const auto& join : bundle.joins) {
            context.semantic_tables.insert(join.left_table);
            context.semantic_tables.insert(join.right_table);
        }
        for (const auto& entity : bundle.entities) context.semantic_tables.insert(entity.table_binding);
    });
    return context;
}

graph_index::EvidencePack assemble_sql_evidence_pack(const std::string& question, const std::string& schema_json,
                                                    const KnowledgeContext& context, const KnowledgeBase* kb) {
    graph_index::EvidenceRequest request;
    request.question = question;
    // An empty schema leaves the field unset, so the request can tell "no schema" from a given
    // one.
    if (!schema_json.empty()) request.schema_json = schema_json;
    request.term_expansions = context.synonyms;
    request.pinned_tables = context.semantic_tables;
    if (kb) {
        optional_read("catalog hints", [&] {
            // The list is fetched before the first hint is added, so a failed fetch leaves no
            // hints.
            for (const auto& row : memory::list_catalog_datasets(*kb, std::nullopt, 200))
                request.catalog_hints.push_back(
                    {row.dataset_id, row.name, row.layer, row.sink_uri, row.engine_table_binding});
        });
    }
    return graph_index::assemble_evidence_pack(std::move(request));
}

}  // namespace varnoth
