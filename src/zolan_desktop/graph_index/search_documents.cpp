#include "graph_index/search_documents.hpp"

#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace varnoth::graph_index {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string join_words(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace

std::string rule_document_text(const memory::DqRuleRow& rule) {
    std::vector<std::string> words = {rule.name, "severity=" + rule.severity};
    const auto doc = parse_json_or_discarded<nlohmann::json>(rule.rule_json);
    if (!doc.is_discarded()) {
        if (const auto* scope = string_member(doc, "scope")) words.push_back("scope=" + *scope);
        if (const auto* expectations = member(doc, "expectations"); expectations && expectations->is_array())
            for (const auto& element : *expectations) {
                if (const auto* expectation = string_member(element, "expectation")) words.push_back(*expectation);
                if (const auto* column = string_member(element, "column")) words.push_back("column=" + *column);
            }
    }
    return join_words(words);
}

std::string contract_document_text(const memory::SemanticContractRow& contract) {
    std::vector<std::string> words = {contract.name, contract.dataset_id};
    const auto doc = parse_json_or_discarded<nlohmann::json>(contract.odcs_json);
    if (!doc.is_discarded()) {
        if (const auto* domain = string_member(doc, "domain")) words.push_back("domain=" + *domain);
        if (const auto* description = member(doc, "description"))
            for (const char* key : {"purpose", "usage", "limitations"})
                if (const auto* text = string_member(*description, key)) words.push_back(*text);
    }
    return join_words(words);
}

std::string short_run_label(const std::string& run_id) {
    if (run_id.size() <= 12) return run_id;
    return std::string(text::utf8_prefix(run_id, 10)) + "\u2026";
}

}  // namespace varnoth::graph_index
