/*
 * Ties the contract logic to the knowledge base. Writing takes two steps: a document is first
 * parsed into a row, then the row is stored while a callback applies the version rule. The other
 * operations load a stored row by id, parse its document again where they need its content, and
 * hand it to the diff, bump or gate code. Refusals are thrown as InvalidInput.
 */
#include "contracts/contract_service.hpp"

#include "catalog/identifiers.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "memory/data_contract_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/semantic_contract_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::contracts {

namespace {

std::string resolve_dataset(const ContractUpsert& input, const OdcsContract& contract) {
    if (input.dataset_id) {
        // A blank id counts as not given and falls through to the document's own URI. Any other id
        // goes through catalog::DatasetId, while the document's URI is returned as parsed.
        const std::string_view trimmed = text::trim(*input.dataset_id);
        if (!trimmed.empty()) return catalog::DatasetId(trimmed).str();
    }
    if (contract.dataset_uri.empty())
        throw InvalidInput("either `dataset_id` or `varnoth_dataset_uri` extension is required");
    return contract.dataset_uri;
}

// For versions that may be unreadable without failing the whole operation. Only InvalidInput is
// turned into an empty result; other exceptions pass through.
std::optional<Semver> try_semver(const std::string& text) {
    try {
        return parse_semver(text);
    } catch (const InvalidInput&) {
        return std::nullopt;
    }
}

// Compared with the highest readable version of the dataset's other contracts, whatever their age.
void check_version_rule(const memory::SemanticContractRow& incoming,
                        const std::optional<memory::SemanticContractRow>& same_id,
                        const std::vector<memory::SemanticContractRow>& others) {
    // Tested before the versions, so that the move is refused even when the incoming version
    // cannot be read.
    if (same_id && same_id->dataset_id != incoming.dataset_id)
        throw InvalidInput("contract " + incoming.id + " already governs " + same_id->dataset_id +
                           "; a stored contract cannot move to " + incoming.dataset_id +
                           ", store it under a new id");
    const std::optional<Semver> version = try_semver(incoming.version);
    // An unreadable incoming version cannot be ordered, so it is not held against the others.
    if (!version) return;
    // Points into others, so it is valid only as long as that vector is left alone. Null means no
    // readable version was found, which is why the first readable one is taken whatever its value.
    const memory::SemanticContractRow* highest = nullptr;
    Semver highest_version;
    for (const auto& other : others)
        if (auto v = try_semver(other.version); v && (!highest || *v > highest_version)) {
            highest = &other;
            highest_version = *v;
        }
    // Only a strictly higher version refuses. With others at 1.2.0 and 2.0.0, an incoming 1.9.0 is
    // refused naming 2.0.0, while 2.0.0 itself is accepted.
    if (highest && highest_version > *version)
        throw InvalidInput("contract " + highest->id + " v" + highest->version + " already governs " +
                           incoming.dataset_id + "; bump to v>" + highest->version + " or pick a new dataset");
}

memory::SemanticContractRow stored_contract(const KnowledgeBase& kb, const std::string& id) {
    auto row = memory::semantic_contract_get(kb, id);
    if (!row) throw InvalidInput("contract " + id + " not found");
    return *row;
}

}  // namespace

memory::SemanticContractRow prepare_semantic_contract(const ContractUpsert& input) {
    // Parsing comes first because the dataset may have to be taken from the parsed contract.
    const OdcsContract contract = parse_contract(input.odcs_json, input.require_varnoth_ext);
    memory::SemanticContractRow row;
    row.id = contract.id;
    row.dataset_id = resolve_dataset(input, contract);
    row.version = contract.version;
    row.status = contract.status;
    row.name = contract.name;
    // The caller's text is kept, not a new dump of the parsed contract, because the export returns
    // this column unchanged.
    row.odcs_json = input.odcs_json;
    row.created_by = input.created_by;
    return row;
}

memory::SemanticContractRow store_semantic_contract(const KnowledgeBase& kb, const memory::SemanticContractRow& row) {
    // The rule runs inside the store call, on the rows the store passes in. It refuses the write
    // by throwing; returning normally lets it go on.
    return memory::semantic_contract_store(kb, row, [&](const auto& same_id, const auto& others) {
        check_version_rule(row, same_id, others);
    });
}

ContractDiff diff_stored_contracts(const KnowledgeBase& kb, const std::string& a_id, const std::string& b_id) {
    const auto a = stored_contract(kb, a_id);
    const auto b = stored_contract(kb, b_id);
    // The false drops the demand for the extension, since a contract may have been stored with
    // require_varnoth_ext off and must still be comparable.
    return diff_contracts(parse_contract(a.odcs_json, false), parse_contract(b.odcs_json, false));
}

std::string bump_contract_version(const KnowledgeBase& kb, const std::string& id, const std::string& kind) {
    // Parsed before the lookup, so an unknown kind is reported even when the id does not exist
    // either. The call only computes the version; it writes nothing back.
    const BumpKind bump_kind = parse_bump_kind(kind);
    const auto row = stored_contract(kb, id);
    // Throws when the row's version cannot be read, whereas an unreadable version in the document
    // below is just passed over.
    Semver from = parse_semver(row.version);
    // A later upsert of the same id may carry a higher version in its document.
    const Json doc = parse_json_or_discarded(row.odcs_json);
    // With 1.2.0 in the row and 1.4.0 in the document, a minor bump gives 1.5.0. An absent,
    // unreadable or lower document version leaves the row's as the start.
    if (auto v = doc.is_object() ? doc.find("version") : doc.end(); v != doc.end() && v->is_string())
        if (auto doc_version = try_semver(v->get<std::string>()); doc_version && *doc_version > from)
            from = *doc_version;
    return bump(from, bump_kind).to_string();
}

Json evaluate_stored_consumption(const KnowledgeBase& kb, const std::string& contract_id,
                                 const ConsumptionSignals& signals) {
    const auto row = stored_contract(kb, contract_id);
    // A contract without a threshold is passed on as an empty optional, which the gate allows with
    // a reason.
    return evaluate_consumption(parse_contract(row.odcs_json, false).ext.consumption_threshold, signals);
}

std::string export_odcs(const KnowledgeBase& kb, const std::string& id) { return stored_contract(kb, id).odcs_json; }

ContractCheckResult validate_data_contract(const KnowledgeBase& kb, const std::string& contract_id,
                                           const std::string& schema_json) {
    auto row = memory::get_data_contract(kb, contract_id);
    if (!row) throw InvalidInput("Contract '" + contract_id + "' not found");
    // Kept outside the try: an exception from the check itself must reach the caller, while one
    // from recording it must not hide a finished result.
    ContractCheckResult result = validate_contract_against_schema(*row, schema_json);
    try {
        memory::record_data_contract_check(kb, contract_id, result.outcome(),
                                           result.violations_json().dump());
    } catch (const Error& e) {
        // The result stands; the row keeps its previous check.
        log::warn("zolan_desktop::contracts", "recording the check of " + contract_id + " failed: " + e.what());
    }
    return result;
}

}  // namespace varnoth::contracts
