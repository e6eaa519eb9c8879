/*
 * Prunes a schema to what a question needs, steering the retrieval with the stored semantic layer.
 * The layer is looked up by the signature of the exact schema text, so a reformatted schema finds
 * no layer stored under the old text.
 */
#include "nl2sql/schema_grounding.hpp"

#include "app/app_state.hpp"
#include "memory/semantic_layer_store.hpp"
#include "nl2sql/schema_signature.hpp"
#include "sql/text_case.hpp"

namespace varnoth {

schema_rag::SchemaRetrievalHints semantic_retrieval_hints(const memory::SemanticLayerBundle& layer,
                                                          const std::string& question) {
    schema_rag::SchemaRetrievalHints hints;
    hints.question = question;
    // Terms are lower-cased as keys; when two differ only in case, the later one wins.
    for (const auto& s : layer.synonyms) hints.synonyms[sql::lower_unicode(s.term)] = s.canonical;
    for (const auto& j : layer.joins) {
        hints.pinned_tables.insert(j.left_table);
        hints.pinned_tables.insert(j.right_table);
        hints.pinned_columns.insert(j.left_table + "." + j.left_key);
        hints.pinned_columns.insert(j.right_table + "." + j.right_key);
    }
    for (const auto& e : layer.entities) hints.pinned_tables.insert(e.table_binding);
    return hints;
}

schema_rag::SchemaRetrievalResult ground_schema_for_question(const AppState& app, const std::string& schema_json,
                                                             const std::string& question) {
    schema_rag::SchemaRetrievalHints hints;
    // Set before the lookup so that the question survives a missing knowledge base or a throw;
    // `hints` is replaced only once the whole layer has been read.
    hints.question = question;
    if (KnowledgeBaseRef kb = app.knowledge_base->get()) {
        try {
            hints = semantic_retrieval_hints(memory::list_semantic_layer(*kb, schema_signature(schema_json)), question);
        } catch (const std::exception&) {
            // An unreadable layer only costs the hints; the question still grounds the schema.
        }
    }
    return schema_rag::retrieve_schema_context(schema_json, hints);
}

}  // namespace varnoth
