/*
 * Copies rows of data_contracts into semantic_contracts as JSON documents and can be run
 * repeatedly. The legacy rows are first read into memory, then each one is turned into a document
 * and either inserted and stamped, or, if already stamped, rebuilt when its contract still holds
 * the earlier minimal text. The target id is derived from the legacy id, which is what lets a
 * later run recognise work already done. A failed write for one row is logged and the loop moves
 * on to the next.
 */
#include "memory/legacy_contracts.hpp"

#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "common/uri_userinfo.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <vector>

namespace varnoth {
namespace memory {

// Folds ASCII letters only and does not trim: "ACTIVE" becomes "active", while " active", an empty
// text or an unknown word becomes "draft".
std::string canonical_status(std::string_view status) {
    std::string lower(status);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (lower == "active" || lower == "deprecated" || lower == "retired") return lower;
    return "draft";
}

std::string strip_uri_userinfo(std::string_view uri) { return split_uri_userinfo(uri).uri; }

namespace {

// Depth-limited: a stored text nested deeper than any document was copied by recursion and
// overflowed the stack of the start-up migration.
Json parse_array_or_empty(const std::string& text) {
    // Malformed text and valid JSON that is not an array both end as an empty array, so damaged
    // expectations or thresholds do not stop a contract from being migrated.
    try {
        Json parsed = parse_json_text(text);
        if (parsed.is_array()) return parsed;
    } catch (const JsonSyntaxError&) {
    }
    return Json::array();
}

std::string scheme_of(const std::string& uri) {
    const auto end = uri.find("://");
    return end == std::string::npos ? uri : uri.substr(0, end);
}

Json entry(const char* property, Json value) {
    Json e = Json::object();
    e["property"] = property;
    e["value"] = std::move(value);
    return e;
}

// Entries that are not objects, or have no column name left after trimming, are dropped. Nullable
// is inverted into required: column " id " with expected_type "BIGINT" and nullable false becomes
// name "id", logicalType "BIGINT", required true. Optional fields of the wrong type are left out.
Json properties_of(const Json& expectations) {
    Json props = Json::array();
    for (const Json& e : expectations) {
        if (!e.is_object()) continue;
        auto column = e.find("column");
        if (column == e.end() || !column->is_string()) continue;
        const std::string name(text::trim(column->get_ref<const std::string&>()));
        if (name.empty()) continue;
        Json p = Json::object();
        p["name"] = name;
        if (auto t = e.find("expected_type"); t != e.end() && t->is_string()) p["logicalType"] = *t;
        if (auto n = e.find("nullable"); n != e.end() && n->is_boolean()) p["required"] = !n->get<bool>();
        if (auto pat = e.find("pattern"); pat != e.end() && pat->is_string()) p["custom.pattern"] = *pat;
        props.push_back(std::move(p));
    }
    return props;
}

// The keys every migrated document starts with.
Json document_head(const std::string& id, const LegacyContract& legacy) {
    // The earlier minimal document is built from this head too and compared with stored text byte
    // for byte. Changing a key or value here would stop contracts already stored in that form from
    // being recognised.
    Json doc = Json::object();
    doc["apiVersion"] = "v3.0.0";
    doc["kind"] = "DataContract";
    doc["id"] = id;
    doc["name"] = legacy.name;
    doc["version"] = "1.0.0";
    doc["status"] = canonical_status(legacy.status);
    return doc;
}

// The document an earlier version of this migration wrote; such contracts are rebuilt once.
std::string earlier_minimal_document(const std::string& id, const LegacyContract& legacy) {
    Json doc = document_head(id, legacy);
    doc["customProperties"] = Json::array({entry("varnoth_migrated_from_data_contract", true)});
    return doc.dump();
}

std::string text_or(const Statement& row, std::string_view column, std::string fallback) {
    return row.storage_class(column) == StorageClass::text ? row.text(column) : std::move(fallback);
}

// contract_id is read first because it is the fallback for the name. A status that is not text
// counts as "active", whereas an unrecognised text later becomes "draft".
LegacyContract read_legacy(const Statement& row) {
    LegacyContract c;
    c.contract_id = text_or(row, "contract_id", "");
    c.dataset_id = text_or(row, "dataset_id", "");
    c.name = text_or(row, "name", c.contract_id);
    if (row.storage_class("owner") == StorageClass::text) c.owner = row.text("owner");
    c.column_expectations_json = text_or(row, "column_expectations_json", "[]");
    c.quality_thresholds_json = text_or(row, "quality_thresholds_json", "[]");
    if (row.storage_class("freshness_sla_minutes") == StorageClass::integer)
        c.freshness_sla_minutes = row.int64("freshness_sla_minutes");
    c.status = text_or(row, "status", "active");
    return c;
}

// The stamp is the id of the contract the row was migrated to, and is absent while the column is
// NULL.
struct LegacyRow {
    LegacyContract contract;
    std::optional<std::string> stamp;
};

std::vector<LegacyRow> legacy_rows(Connection& conn) {
    // All rows are collected before the caller writes, so the SELECT is finished by the time
    // data_contracts is updated.
    std::vector<LegacyRow> rows;
    auto stmt = conn.query(
        "SELECT contract_id, dataset_id, name, owner, column_expectations_json, quality_thresholds_json, "
        "freshness_sla_minutes, status, migrated_to_semantic_contract_id FROM data_contracts");
    while (stmt.next()) {
        LegacyRow r{read_legacy(stmt), std::nullopt};
        if (!stmt.is_null("migrated_to_semantic_contract_id")) r.stamp = stmt.text("migrated_to_semantic_contract_id");
        rows.push_back(std::move(r));
    }
    return rows;
}

std::optional<std::string> dataset_uri(Connection& conn, const std::string& dataset_id) {
    try {
        auto uri = conn.query_text("SELECT sink_uri FROM catalog_datasets WHERE dataset_id = ?1", {dataset_id});
        if (!uri || uri->empty()) return std::nullopt;
        return strip_uri_userinfo(*uri);
    } catch (const Error&) {
        return std::nullopt;  // no catalog: a dataset without a URI
    }
}

// Inserts the contract unless one with its id exists (a user may have edited it since), then
// stamps the legacy row. False when the insert failed.
bool migrate_one(Connection& conn, const LegacyContract& legacy, const std::string& id, const std::string& doc) {
    try {
        conn.execute(
            "INSERT INTO semantic_contracts (id, dataset_id, version, status, name, odcs_json, created_by, updated_at) "
            "VALUES (?1, ?2, '1.0.0', ?3, ?4, ?5, ?6, strftime('%Y-%m-%dT%H:%M:%SZ','now')) "
            "ON CONFLICT(id) DO NOTHING",
            {id, legacy.dataset_id, canonical_status(legacy.status), legacy.name, doc, legacy.owner});
    } catch (const Error& e) {
        std::cerr << "[contracts/legacy_migration] failed to migrate contract " << legacy.contract_id << ": "
                  << e.what() << "\n";
        return false;
    }
    // A failed stamp still counts as migrated. The next run finds the row unstamped, its insert
    // does nothing because the id exists, and the stamp is tried again.
    try {
        conn.execute("UPDATE data_contracts SET migrated_to_semantic_contract_id = ?1 WHERE contract_id = ?2",
                     {id, legacy.contract_id});
    } catch (const Error& e) {
        std::cerr << "[contracts/legacy_migration] stamp of contract " << legacy.contract_id
                  << " failed, retried next time: " << e.what() << "\n";
    }
    return true;
}

// A stamped row whose contract still holds exactly the earlier minimal document.
bool rebuild_minimal(Connection& conn, const LegacyContract& legacy, const std::string& id, const std::string& doc) {
    const std::string minimal = earlier_minimal_document(id, legacy);
    // A legacy row with nothing to add yields the minimal document itself. Without this check it
    // would be rewritten and counted on every run.
    if (minimal == doc) return false;
    try {
        // Matching on the old text keeps a contract that was edited meanwhile, and the affected
        // row count tells whether the rewrite happened. Afterwards the text no longer equals the
        // minimal one, so a later run leaves it alone.
        return conn.execute("UPDATE semantic_contracts SET odcs_json = ?1, "
                            "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE id = ?2 AND odcs_json = ?3",
                            {doc, id, minimal}) > 0;
    } catch (const Error& e) {
        std::cerr << "[contracts/legacy_migration] failed to migrate contract " << legacy.contract_id << ": "
                  << e.what() << "\n";
        return false;
    }
}

}  // namespace

// Each optional section is written only when the legacy row has data for it, so a row without any
// gives exactly the earlier minimal document. User info is stripped from the URI here as well, so
// callers may pass it raw.
Json build_odcs_from_legacy(const std::string& new_id, const LegacyContract& legacy,
                            const std::optional<std::string>& uri_in) {
    const std::optional<std::string> uri =
        uri_in && !uri_in->empty() ? std::optional(strip_uri_userinfo(*uri_in)) : std::nullopt;
    const Json thresholds = parse_array_or_empty(legacy.quality_thresholds_json);
    // Quality takes only the objects, while the custom property further down keeps the whole
    // array: from one object and the number 5, quality gets one entry and the custom property
    // both.
    Json quality = Json::array();
    for (const Json& t : thresholds)
        if (t.is_object()) quality.push_back(t);
    const Json properties = properties_of(parse_array_or_empty(legacy.column_expectations_json));

    Json doc = document_head(new_id, legacy);
    if (!properties.empty()) doc["schema"] = Json::array({Json{{"name", legacy.dataset_id}, {"properties", properties}}});
    if (!quality.empty()) doc["quality"] = quality;
    if (uri)
        doc["servers"] = Json::array({Json{{"server", *uri},
                                           {"type", scheme_of(*uri)},
                                           {"description", "migrated from legacy data_contracts.sink_uri"}}});
    // Tests presence and not the value, so a stored 0 is still written.
    if (legacy.freshness_sla_minutes)
        doc["slaProperties"] = Json::array({Json{{"property", "retention"},
                                                 {"value", *legacy.freshness_sla_minutes},
                                                 {"unit", "minutes"},
                                                 {"element", "freshness"}}});
    if (legacy.owner) doc["roles"] = Json::array({Json{{"role", "owner"}, {"description", *legacy.owner}}});
    Json custom = Json::array({entry("varnoth_migrated_from_data_contract", true)});
    if (uri) custom.push_back(entry("varnoth_dataset_uri", *uri));
    if (!thresholds.empty()) custom.push_back(entry("varnoth_legacy_quality_thresholds", thresholds));
    doc["customProperties"] = std::move(custom);
    return doc;
}

}  // namespace memory

// Returns how many contracts were inserted, found already present while unstamped, or rebuilt. No
// transaction spans the loop, so rows handled before a failure keep their result.
std::int64_t migrate_legacy_data_contracts(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    std::vector<memory::LegacyRow> rows;
    try {
        rows = memory::legacy_rows(*conn);
    } catch (const Error&) {
        return 0;  // a legacy table that cannot be read counts as empty
    }

    std::int64_t migrated = 0;
    for (const memory::LegacyRow& row : rows) {
        const memory::LegacyContract& legacy = row.contract;
        if (legacy.contract_id.empty() || legacy.dataset_id.empty()) continue;
        // Fixed by the legacy id, so 42 gives "sc_from_dc_42" on every run. The conflict clause of
        // the insert and the stamp comparison below both depend on that.
        const std::string id = "sc_from_dc_" + legacy.contract_id;
        const std::string doc =
            memory::build_odcs_from_legacy(id, legacy, memory::dataset_uri(*conn, legacy.dataset_id)).dump();
        // An unstamped row is inserted and stamped. A row stamped with this id is only considered
        // for the rebuild, and one stamped with a different id is left untouched.
        if (!row.stamp ? memory::migrate_one(*conn, legacy, id, doc)
                       : *row.stamp == id && memory::rebuild_minimal(*conn, legacy, id, doc))
            ++migrated;
    }
    return migrated;
}

}  // namespace varnoth
