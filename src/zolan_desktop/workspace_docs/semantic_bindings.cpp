#include "workspace_docs/semantic_bindings.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {
namespace {

constexpr const char* kIdsKey = "catalog_dataset_ids";

Json base_document(const std::optional<memory::SignedDocument>& stored, const std::string& signature) {
    if (!stored) return Json{{"version", 1}};
    // One row holds the model of one schema: taking over another schema's model would serve it
    // for the wrong tables.
    if (stored->schema_signature && *stored->schema_signature != signature)
        throw InvalidInput("The stored semantic model belongs to another schema signature (" +
                           *stored->schema_signature + "); build the semantic model for this schema before "
                           "binding catalog datasets");
    Json base;
    try {
        base = parse_json_text(stored->payload);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput(std::string("The stored semantic model is not valid JSON and was left unchanged: ") +
                           e.what());
    }
    if (base.is_null()) return Json::object();
    if (!base.is_object())
        throw InvalidInput("The stored semantic model is not a JSON object and was left unchanged");
    return base;
}

}  // namespace

std::string merge_catalog_dataset_ids(const std::optional<memory::SignedDocument>& stored,
                                      const std::string& signature, const std::vector<std::string>& dataset_ids,
                                      bool replace) {
    Json doc = base_document(stored, signature);
    std::vector<std::string> ids;
    if (!replace && doc.contains(kIdsKey) && doc[kIdsKey].is_array())
        for (const Json& id : doc[kIdsKey])
            if (id.is_string()) ids.push_back(id.get<std::string>());

    for (const std::string& raw : dataset_ids) {
        std::string id(text::trim(raw));
        if (id.empty() || std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        ids.push_back(std::move(id));
    }
    doc[kIdsKey] = ids;  // an existing key keeps its place, a new one goes last
    return doc.dump();
}

void bind_catalog_datasets(const KnowledgeBase& kb, const std::string& signature,
                           const std::vector<std::string>& dataset_ids, bool replace) {
    memory::rewrite_semantic_model(kb, signature, [&](const std::optional<memory::SignedDocument>& stored) {
        return merge_catalog_dataset_ids(stored, signature, dataset_ids, replace);
    });
}

}  // namespace varnoth
