/*
 * Gathers what an agent run is told about its data. The tables of the schema are first written to
 * the search corpus; then catalog datasets, zone promotions, workspace facts and passages matching
 * the query are read into one ContextBundle. Seeding has to come first, because the search is
 * meant to find those tables too. A failure in seeding, the dataset list or the search ends the
 * assembly with a prefixed Error, while promotions and facts are left out when they cannot be
 * read.
 */
#include "tool_dispatch/context_bundle.hpp"

#include "common/crypto.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "memory/catalog_store.hpp"
#include "memory/connection.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/rag_corpus_store.hpp"
#include "memory/workspace_docs_store.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>


namespace varnoth {

namespace {

constexpr const char* kTarget = "zolan_desktop_lib::agent_context";

std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

}  // namespace

Json ContextBundle::to_json() const {
    Json snippets = Json::array();
    for (const auto& s : rag_snippets) {
        Json j = Json::object();
        j["source_kind"] = s.source_kind;
        j["source_ref"] = s.source_ref;
        j["text"] = s.text;
        j["score"] = s.score;
        snippets.push_back(std::move(j));
    }
    Json j = Json::object();
    j["catalog_summary"] = catalog_summary;
    j["schema_json"] = schema_json;
    j["schema_signature"] = schema_signature;
    j["dataset_ids"] = dataset_ids;
    j["rag_snippets"] = std::move(snippets);
    j["assembled_at_iso"] = assembled_at_iso;
    return j;
}

// The hash covers all that to_json writes, assembled_at_iso included, so two bundles with the same
// data but different assembly times hash differently. Adding or renaming a key there changes the
// hash as well.
std::string ContextBundle::content_hash() const { return crypto::sha256_hex(to_json().dump()); }

// The hash is taken as given and not recomputed, so the caller must pass the one belonging to this
// bundle. Only counts go in, never the schema or passage texts.
std::string context_bundle_event_payload(const ContextBundle& bundle, const std::string& hash) {
    Json j = Json::object();
    j["context_bundle_hash"] = hash;
    j["dataset_count"] = bundle.dataset_ids.size();
    j["rag_hits"] = bundle.rag_snippets.size();
    j["assembled_at_iso"] = bundle.assembled_at_iso;
    return j.dump();
}

// Turns free text into a full-text search pattern: "Sales, (eu) --" becomes "Sales"* OR "eu"*. As
// only letters and digits are kept, no quote or operator from the input can reach the search
// syntax, and a typed OR is just another quoted term.
std::optional<std::string> fts_or_pattern(const std::string& input) {
    std::string out;
    int terms = 0;
    for (std::string_view word : text::split_white_space(input)) {
        std::string kept;
        for (size_t i = 0; i < word.size();) {
            // A successful decode moves i past the character; the loop itself steps on only over a
            // byte that does not decode, which is dropped.
            auto cp = text::detail::decode(word, i);
            if (!cp) {
                ++i;
                continue;
            }
            const auto c = static_cast<UChar32>(*cp);
            // The number mask takes in more than decimal digits: letter numbers such as Roman
            // numeral signs and fractions such as ½ are kept too.
            if (u_isUAlphabetic(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK)) text::detail::append_utf8(kept, *cp);
        }
        if (kept.empty()) continue;  // a word of punctuation alone is no term and does not count
        out += (out.empty() ? "\"" : " OR \"") + kept + "\"*";
        if (++terms == 12) break;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::vector<memory::RagSearchHit> rag_search(memory::Connection& conn, const std::string& query, long long limit) {
    auto pattern = fts_or_pattern(query);
    if (!pattern) {
        memory::ensure_rag_schema(conn);
        return {};
    }
    return memory::rag_search_match(conn, *pattern, limit);  // which makes the table when missing
}

std::vector<memory::RagSearchHit> rag_search(const KnowledgeBase& kb, const std::string& query, long long limit) {
    // The acquired handle is a temporary that lives until the whole expression ends, so the
    // connection stays held for the full call. The other KnowledgeBase overloads here rely on the
    // same.
    return rag_search(*kb.acquire(), query, limit);
}

void seed_rag_from_schema_json(const KnowledgeBase& kb, const std::string& schema_json) {
    seed_rag_from_schema_json(*kb.acquire(), schema_json);
}

void seed_rag_from_schema_json(memory::Connection& conn, const std::string& schema_json) {
    // Text that does not parse, or has no "tables" array, seeds nothing and is no error, so a run
    // without a usable schema still gets its bundle.
    Json schema = parse_json_or_discarded(schema_json);
    if (schema.is_discarded() || !schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array())
        return;
    const Json& tables = schema["tables"];
    // The bound is on positions in the array, not on passages written: if ten of the first 64
    // entries have no name, 54 are indexed and the 65th is still not looked at.
    for (size_t i = 0; i < tables.size() && i < 64; ++i) {
        const Json& table = tables[i];
        if (!table.is_object() || !table.contains("name") || !table["name"].is_string()) continue;
        const std::string name = table["name"].get<std::string>();
        std::string columns;
        if (table.contains("columns") && table["columns"].is_array())
            for (const auto& c : table["columns"])
                if (c.is_object() && c.contains("name") && c["name"].is_string())
                    columns += (columns.empty() ? "" : ", ") + c["name"].get<std::string>();
        // A table orders with columns id and total is stored under "schema::orders" as "table
        // orders columns id, total". Without readable columns the table is still indexed by its
        // name.
        memory::rag_index_chunk(conn, "catalog_table", "schema::" + name, "table " + name + " columns " + columns);
    }
}

ContextBundle assemble_context_bundle(const KnowledgeBase& kb, const std::string& schema_json,
                                      const std::optional<std::string>& goal,
                                      const std::optional<std::string>& rag_query, long long top_k) {
    return assemble_context_bundle(*kb.acquire(), schema_json, goal, rag_query, top_k);
}

ContextBundle assemble_context_bundle(memory::Connection& conn, const std::string& schema_json,
                                      const std::optional<std::string>& goal,
                                      const std::optional<std::string>& rag_query, long long top_k) {
    seed_context_corpus(conn, schema_json);
    return read_context_bundle(conn, schema_json, goal, rag_query, top_k);
}

void seed_context_corpus(memory::Connection& conn, const std::string& schema_json) {
    try {
        seed_rag_from_schema_json(conn, schema_json);
    } catch (const std::exception& e) {
        throw Error(std::string("rag seed: ") + e.what());
    }
}

ContextBundle read_context_bundle(memory::Connection& conn, const std::string& schema_json,
                                  const std::optional<std::string>& goal, const std::optional<std::string>& rag_query,
                                  long long top_k) {
    ContextBundle bundle;
    bundle.schema_json = schema_json;
    std::vector<memory::CatalogDatasetRow> datasets;
    try {
        // The ids and the summary lines both come from this one list, so a dataset beyond these 48
        // appears in neither.
        datasets = memory::list_catalog_datasets(conn, std::nullopt, 48);
    } catch (const std::exception& e) {
        throw Error(std::string("catalog: ") + e.what());
    }
    std::string summary;
    for (const auto& d : datasets) {
        bundle.dataset_ids.push_back(d.dataset_id);
        summary += (summary.empty() ? "" : "\n") + ("- " + d.name + " (" + d.dataset_id + ") layer=" + d.layer);
    }
    // This only replaces the dataset lines; promotions and facts may still follow it.
    if (datasets.empty()) summary = "No catalog datasets registered yet.";
    try {
        // The summary is touched only after the list has been read, so a failed read leaves it as
        // it was.
        auto promotions = memory::list_catalog_zone_promotions(conn, std::nullopt, 24);
        if (!promotions.empty()) {
            summary += "\n\nZone promotions (catalog graph):\n";
            for (const auto& p : promotions)
                summary += "- dataset=" + p.dataset_id + " " + p.from_zone + " \u2192 " + p.to_zone +
                           " (promotion_id=" + p.promotion_id + ")\n";
        }
    } catch (const std::exception&) {
        // The block is left out.
    }
    // Stays empty both when no workspace is active and when the lookup fails; either way the facts
    // are skipped and the assembly goes on.
    std::optional<std::string> workspace;
    try {
        workspace = memory::active_workspace_id(conn);
    } catch (const std::exception& e) {
        log::warn(kTarget, std::string("agent_context: get_active_workspace_id failed \u2014 workspace memory facts "
                                       "will be omitted from agent context: ") + e.what());
    }
    if (workspace) {
        try {
            auto facts = memory::list_workspace_memory_facts(conn, *workspace, 16);
            if (!facts.empty()) {
                summary += "\n\nWorkspace memory (approved facts):\n";
                for (const auto& f : facts) summary += "- [" + f.scope + "] " + f.key + " = " + f.value_text + "\n";
            }
        } catch (const std::exception& e) {
            log::warn(kTarget, std::string("agent_context: list_workspace_memory_facts failed \u2014 facts omitted "
                                           "from agent context: ") + e.what());
        }
    }
    bundle.catalog_summary = std::move(summary);
    // Taken over the raw text, so a change of spacing or key order alone gives another signature.
    bundle.schema_signature = crypto::sha256_hex(schema_json);
    // A non-blank rag_query wins over the goal: with rag_query "  " and goal "late orders" the
    // goal is searched. With both blank or absent the query stays empty, no pattern comes of it,
    // and the bundle has no snippets.
    std::string query;
    if (rag_query && !trimmed(*rag_query).empty())
        query = trimmed(*rag_query);
    else if (goal && !trimmed(*goal).empty())
        query = trimmed(*goal);
    if (auto pattern = fts_or_pattern(query)) {
        try {
            for (auto& hit : memory::rag_search_match(conn, *pattern, top_k))
                bundle.rag_snippets.push_back({hit.source_kind, hit.source_ref, hit.body, hit.score});
        } catch (const std::exception& e) {
            throw Error(std::string("rag_search: ") + e.what());
        }
    }
    // Stamped last, after the reads above are done.
    bundle.assembled_at_iso = time::format_rfc3339_offset(time::now_instant());
    return bundle;
}

}  // namespace varnoth
