/*
 * Stores semantic contracts, the pairs that bind rules to them, and a mark on each bound rule in
 * dq_rules that names one contract and its version. A rule may have several pairs but only one
 * mark, so binding moves the mark and unbinding clears it only if it names that contract. Writes
 * that touch or check more than one row run in a transaction, and an exception leaves before the
 * commit. The lookup for a rule prefers the marked pair.
 */
#include "memory/semantic_contract_store.hpp"

#include "memory/knowledge_base.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

constexpr const char* kSelectById = "SELECT * FROM semantic_contracts WHERE id = ?1";

// Maps the first row, or gives nullopt when the query has none; further rows are ignored, so the
// SQL must select by a unique key or order its result. Taking the statement by value ends its life
// with the call.
template <Record R>
std::optional<R> first_record(Statement stmt) {
    if (!stmt.next()) return std::nullopt;
    return read_record<R>(stmt);
}

}  // namespace

std::optional<SemanticContractRow> semantic_contract_get(const KnowledgeBase& kb, const std::string& id) {
    auto conn = kb.acquire();
    return first_record<SemanticContractRow>(conn->query(kSelectById, {id}));
}

std::vector<SemanticContractRow> semantic_contract_list(const KnowledgeBase& kb,
                                                        const std::optional<std::string>& dataset_id,
                                                        std::int64_t limit) {
    limit = std::clamp<std::int64_t>(limit, 1, 1000);
    auto conn = kb.acquire();
    // The limit is ?2 with a dataset filter and ?1 without, so the argument lists differ as well
    // as the SQL.
    auto stmt = dataset_id ? conn->query("SELECT * FROM semantic_contracts WHERE dataset_id = ?1 "
                                         "ORDER BY created_at DESC LIMIT ?2",
                                         {*dataset_id, limit})
                           : conn->query("SELECT * FROM semantic_contracts ORDER BY created_at DESC LIMIT ?1", {limit});
    return read_records<SemanticContractRow>(stmt);
}

SemanticContractRow semantic_contract_store(const KnowledgeBase& kb, const SemanticContractRow& row,
                                            const ContractWriteCheck& check) {
    auto conn = kb.acquire();
    // Opened before the reads, so that the rows the check judges and the write that follows belong
    // to one transaction.
    Transaction tx(*conn);
    const auto same_id = first_record<SemanticContractRow>(conn->query(kSelectById, {row.id}));
    auto others_stmt = conn->query("SELECT * FROM semantic_contracts WHERE dataset_id = ?1 AND id <> ?2",
                                   {row.dataset_id, row.id});
    // Called outside the try block below, so a refusal reaches the caller with its own text. A
    // throw here skips both the write and the commit.
    check(same_id, read_records<SemanticContractRow>(others_stmt));
    try {
        // On an existing id, dataset_id, version and created_by keep their stored values: a
        // contract stored as version 1 and passed again as version 2 remains version 1.
        conn->execute(
            "INSERT INTO semantic_contracts (id, dataset_id, version, status, name, odcs_json, created_by, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, strftime('%Y-%m-%dT%H:%M:%SZ','now')) "
            "ON CONFLICT(id) DO UPDATE SET status = excluded.status, name = excluded.name, "
            "odcs_json = excluded.odcs_json, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now')",
            {row.id, row.dataset_id, row.version, row.status, row.name, row.odcs_json, row.created_by});
    } catch (const SqliteError&) {
        throw Error("upsert semantic_contracts");
    }
    // Read back because the stored row can differ from the argument in the columns the update
    // leaves alone.
    auto stored = first_record<SemanticContractRow>(conn->query(kSelectById, {row.id}));
    if (!stored) throw Error("contract " + row.id + " missing after upsert");
    tx.commit();
    return *stored;
}

bool semantic_contract_delete(const KnowledgeBase& kb, const std::string& id) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    conn->execute("DELETE FROM semantic_contract_bindings WHERE contract_id = ?1", {id});
    // Only this count decides the result. For an id without a contract row, any leftover bindings
    // are still deleted and committed, yet the answer is false.
    const bool removed = conn->execute("DELETE FROM semantic_contracts WHERE id = ?1", {id}) > 0;
    tx.commit();
    return removed;
}

SemanticContractBindingRow semantic_contract_bind_rule(const KnowledgeBase& kb, const std::string& contract_id,
                                                       const std::string& rule_id) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    // Looked up for its version as well as its existence, since the version is copied into the
    // rule's mark below.
    const auto contract = first_record<SemanticContractRow>(conn->query(kSelectById, {contract_id}));
    if (!contract) throw Error("contract " + contract_id + " not found");
    try {
        conn->execute("INSERT INTO semantic_contract_bindings (contract_id, rule_id) VALUES (?1, ?2) "
                      "ON CONFLICT(contract_id, rule_id) DO NOTHING",
                      {contract_id, rule_id});
    } catch (const SqliteError&) {
        throw Error("bind rule to semantic contract");
    }
    // Runs even when the pair already existed, so binding again refreshes the mark and its
    // version. Binding a rule to A and then to B keeps both pairs and leaves the mark on B.
    conn->execute("UPDATE dq_rules SET semantic_contract_id = ?1, semantic_contract_version = ?2 WHERE rule_id = ?3",
                  {contract_id, contract->version, rule_id});
    auto binding = first_record<SemanticContractBindingRow>(
        conn->query("SELECT contract_id, rule_id, bound_at FROM semantic_contract_bindings "
                    "WHERE contract_id = ?1 AND rule_id = ?2",
                    {contract_id, rule_id}));
    tx.commit();
    return *binding;  // written just above in this transaction
}

bool semantic_contract_unbind_rule(const KnowledgeBase& kb, const std::string& contract_id,
                                   const std::string& rule_id) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    const bool removed = conn->execute("DELETE FROM semantic_contract_bindings WHERE contract_id = ?1 AND rule_id = ?2",
                                       {contract_id, rule_id}) > 0;
    // The second condition protects a mark that names another contract. With pairs A and B and the
    // mark on B, unbinding A leaves the mark, while unbinding B clears it. This runs whether or
    // not a pair was removed.
    conn->execute("UPDATE dq_rules SET semantic_contract_id = NULL, semantic_contract_version = NULL "
                  "WHERE rule_id = ?1 AND semantic_contract_id = ?2",
                  {rule_id, contract_id});
    tx.commit();
    return removed;
}

std::vector<SemanticContractBindingRow> semantic_contract_list_bindings(const KnowledgeBase& kb,
                                                                        const std::string& contract_id) {
    auto conn = kb.acquire();
    auto stmt = conn->query("SELECT contract_id, rule_id, bound_at FROM semantic_contract_bindings "
                            "WHERE contract_id = ?1 ORDER BY bound_at DESC",
                            {contract_id});
    return read_records<SemanticContractBindingRow>(stmt);
}

// The sort term (r.rule_id IS NULL) is 0 for the pair the mark names and 1 for the others, so the
// marked pair wins even over a newer one. The LEFT JOIN keeps unmarked pairs in the result. A mark
// whose pair is gone has no effect, because the rows start from the bindings.
std::optional<SemanticContractBindingRow> semantic_contract_get_binding_for_rule(const KnowledgeBase& kb,
                                                                                 const std::string& rule_id) {
    auto conn = kb.acquire();
    // The pair the rule's mark names first, then the rest newest first.
    return first_record<SemanticContractBindingRow>(conn->query(
        "SELECT b.contract_id, b.rule_id, b.bound_at FROM semantic_contract_bindings b "
        "LEFT JOIN dq_rules r ON r.rule_id = b.rule_id AND r.semantic_contract_id = b.contract_id "
        "WHERE b.rule_id = ?1 ORDER BY (r.rule_id IS NULL), b.bound_at DESC LIMIT 1",
        {rule_id}));
}

}  // namespace varnoth::memory
