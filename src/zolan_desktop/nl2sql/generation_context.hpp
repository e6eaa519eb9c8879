// What SQL generation gathers before it asks the model: the question of a chat, the knowledge
// base's context for the schema (glossary, semantic model, semantic layer) and the compact schema
// of an evidence pack. Reads that fail leave their part out; generation goes on without it.
#pragma once
#include "llm/chat_types.hpp"
#include "graph_index/evidence_pack.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;
struct AppState;

// The content of the last message whose role is "user" in any ASCII case; empty when none.
std::string last_user_question(const std::vector<ChatMessage>& messages);

// The knowledge base slot's handle, copied under the slot's lock (released at once); null when the
// knowledge base is not open.
std::shared_ptr<KnowledgeBase> copy_knowledge_base(const AppState& app);

struct KnowledgeContext {
    std::string text;                             // glossary, semantic-model and semantic-layer blocks
    std::map<std::string, std::string> synonyms;  // lower-cased term -> canonical name
    std::set<std::string> semantic_tables;        // join sides and entity bindings
};

// Empty without a knowledge base. `with_intros`: the blocks carry their instruction sentences.
KnowledgeContext read_knowledge_context(const KnowledgeBase* kb, const std::string& schema_signature,
                                        bool with_intros);

// The evidence pack of the question over the schema, with the newest 200 catalog datasets as hints;
// the semantic layer's synonyms expand the question and its tables are pinned.
graph_index::EvidencePack assemble_sql_evidence_pack(const std::string& question, const std::string& schema_json,
                                        const KnowledgeContext& context, const KnowledgeBase* kb);

}  // namespace varnoth
