/*
 * Builds one document per catalogued dataset and per recognised manifest row, compares them with
 * the store by id and source hash, and rewrites those that are not fresh. Pending documents pass
 * in batches through the embedder and then to the store; tags are set last. A failed manifest
 * read, embed batch, write or tag call is logged and the run goes on, while a failed catalog read
 * or stale listing ends it. A process-wide mutex lets one rebuild run at a time.
 */
#include "index_glue/materialize.hpp"

#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "index_glue/sqlite_store.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/zolan_index_store.hpp"
#include "zolan_index/embed/embedder.hpp"
#include "zolan_index/store/catalog_bridge.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <set>

namespace varnoth {

namespace zs = zolan_index::store;

namespace {

constexpr const char* kMaterializeTarget = "zolan_desktop_lib::index_glue::materialize";
constexpr std::size_t kBatch = 64;

std::optional<zs::DocKind> manifest_kind(const std::string& kind) {
    if (kind == "entity") return zs::DocKind::entity;
    if (kind == "metric") return zs::DocKind::metric;
    if (kind == "dimension") return zs::DocKind::dimension;
    return std::nullopt;
}

// Takes the row's own hash only when it is exactly 32 bytes, since a longer one would be copied
// past the end of the Hash and a shorter one would leave part of it unset. In the other cases, an
// empty hash included, the document text is hashed, so a change in that text still shows.
zolan_index::Hash manifest_hash(const memory::ManifestRow& row, const std::string& text) {
    if (row.source_hash.size() != 32) return zolan_index::Hash::of(text);
    zolan_index::Hash h;
    std::copy(row.source_hash.begin(), row.source_hash.end(), h.bytes.begin());
    return h;
}

// A failed get leaves the document pending.
bool is_fresh(const zs::Store& store, const zs::Doc& doc) {
    try {
        const auto stored = store.get(doc.id);
        // An equal hash is not enough: a document stored without its vector after an embed failure
        // stays pending, so the next rebuild tries to embed it again.
        return stored && stored->source_hash == doc.source_hash && stored->embedding.has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// Written only when the store accepts it; a refused batch is logged and not counted.
void write_batch(const zs::Store& store, const std::vector<zs::Doc>& batch, MaterializeReport& report) {
    try {
        store.upsert(batch);
        report.docs_upserted += batch.size();
    } catch (const std::exception& e) {
        log::warn(kMaterializeTarget, std::string("upsert failed for batch; continuing error=") + e.what());
    }
}

// Takes the batch by value because the vectors are attached to it before the write. When the
// embedder throws, the documents are still offered to the store without vectors, so their text can
// be stored even though embedding failed.
void embed_and_write(const zs::Store& store, const zolan_index::embed::Embedder& embedder,
                     std::vector<zs::Doc> batch, MaterializeReport& report) {
    std::vector<std::string> texts;
    for (const auto& d : batch) texts.push_back(d.text);
    std::vector<zolan_index::embed::Vector> vectors;
    try {
        vectors = embedder.embed_batch(texts);
    } catch (const std::exception& e) {
        log::warn(kMaterializeTarget, std::string("embed batch failed; skipping error=") + e.what() +
                               " batch_size=" + std::to_string(batch.size()));
        report.embed_failures += batch.size();
        write_batch(store, batch, report);
        return;
    }
    // Vectors are paired with documents by position, so 63 vectors for 64 documents cannot be
    // matched up. Nothing of such a batch is written, and all 64 count as failures.
    if (vectors.size() != batch.size()) {
        log::warn(kMaterializeTarget, "embedder returned mismatched vector count; skipping batch batch_size=" +
                               std::to_string(batch.size()));
        report.embed_failures += batch.size();
        return;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i].embedding = std::move(vectors[i]);
    // Counted before the write, so a batch the store then refuses appears in docs_embedded but not
    // in docs_upserted.
    report.docs_embedded += batch.size();
    write_batch(store, batch, report);
}

}  // namespace

Json MaterializeReport::to_json() const {
    return {{"workspace_id", workspace_id},       {"datasets_seen", datasets_seen},
            {"semantic_items_seen", semantic_items_seen}, {"docs_upserted", docs_upserted},
            {"docs_embedded", docs_embedded},     {"embed_failures", embed_failures},
            {"already_fresh", already_fresh},     {"elapsed_ms", elapsed_ms}};
}

std::vector<std::string> derive_dataset_tags(const std::string& layer, const std::string& tags_json) {
    std::vector<std::string> tags;
    if (!layer.empty()) tags.push_back("layer:" + layer);
    const auto parsed = parse_json_or_discarded<nlohmann::json>(tags_json);
    // A value that is not an array leaves just the layer tag; bad tags do not stop the dataset
    // from being indexed.
    if (!parsed.is_array()) return tags;
    // With layer gold and the array [" pii ", 7, "  "], the result is layer:gold and pii: the
    // number is skipped and the blank string is empty after trimming.
    for (const auto& element : parsed) {
        if (!element.is_string()) continue;
        const std::string_view trimmed = text::trim(element.get_ref<const std::string&>());
        if (!trimmed.empty()) tags.emplace_back(trimmed);
    }
    return tags;
}

std::string active_model_id(const KnowledgeBase& kb) {
    try {
        return memory::read_active_embedding_model(kb).value_or(std::string(zolan_index::embed::kDefaultModel));
    } catch (const std::exception& e) {
        log::warn(kMaterializeTarget,
                  std::string("active_model_id: schema_meta read failed \u2014 falling back to default "
                              "embedding model error=") + e.what());
        return std::string(zolan_index::embed::kDefaultModel);
    }
}

MaterializeReport materialize_workspace_index(const zs::Store& store, const zolan_index::embed::Embedder& embedder,
                                              const KnowledgeBase& kb, const std::string& workspace_id,
                                              std::int64_t now_ms) {
    // Two rebuilds never overlap (one would read what the other half wrote); neither holds a slot
    // of the application state meanwhile.
    static std::mutex one_rebuild;
    // The lock is shared by all workspaces, so rebuilding one also waits for a running rebuild of
    // another.
    std::lock_guard lock(one_rebuild);
    // Started once the lock is held, so elapsed_ms leaves out the time spent waiting for another
    // rebuild.
    const auto started = std::chrono::steady_clock::now();
    MaterializeReport report;
    report.workspace_id = workspace_id;

    std::vector<zs::Doc> docs;
    std::map<std::string, std::vector<std::string>> tag_map;
    const auto datasets = memory::list_catalog_datasets(kb, std::nullopt, 2000);
    for (const auto& row : datasets) {
        const zs::CatalogDatasetView view{row.dataset_id, row.name, row.layer,
                                          row.sink_uri.empty() ? std::nullopt : std::optional(row.sink_uri)};
        auto doc = zs::make_dataset_doc(view, workspace_id, now_ms);
        // The id is read here, before the next line moves the document away and leaves its fields
        // unspecified.
        if (auto tags = derive_dataset_tags(row.layer, row.tags_json); !tags.empty()) tag_map[doc.id] = std::move(tags);
        docs.push_back(std::move(doc));
    }
    report.datasets_seen = datasets.size();

    std::vector<memory::ManifestRow> manifest;
    try {
        manifest = memory::list_manifest_rows(kb, workspace_id);
    } catch (const std::exception& e) {
        log::warn(kMaterializeTarget,
                  std::string("list_manifest_rows failed; semantic-layer docs skipped error=") + e.what());
    }
    for (const auto& row : manifest) {
        const auto kind = manifest_kind(row.kind);
        // Rows of a kind other than entity, metric or dimension produce no document and stay out
        // of semantic_items_seen.
        if (!kind) {
            log::debug(kMaterializeTarget, "unknown manifest kind; skipping kind=" + row.kind);
            continue;
        }
        zs::Doc d;
        d.kind = *kind;
        d.id = zs::Doc::make_id(d.kind, workspace_id, row.name);
        d.workspace_id = workspace_id;
        d.ref_name = row.name;
        d.text = row.kind + " " + row.name + " \u2014 " + std::string(text::trim(row.manifest_json));
        // Must come after the text is set, because the text is what gets hashed when the row has
        // no usable hash.
        d.source_hash = manifest_hash(row, d.text);
        d.updated_at = now_ms;
        docs.push_back(std::move(d));
        ++report.semantic_items_seen;
    }

    // Filled before any document is moved into the pending list. If two documents share an id, the
    // later hash replaces the earlier one.
    std::map<std::string, zolan_index::Hash> current;
    for (const auto& d : docs) current[d.id] = d.source_hash;
    std::set<std::string> stale;
    // A failure here ends the rebuild before any document or tag has been written.
    try {
        for (const auto& d : store.list_stale(workspace_id, current)) stale.insert(d.id);
    } catch (const std::exception& e) {
        throw Error(std::string("list_stale: ") + e.what());
    }

    std::vector<zs::Doc> pending;
    for (auto& d : docs) {
        // A document is left alone only if the store does not list it as stale and is_fresh also
        // finds it there with the same hash and a vector. One already listed as stale skips that
        // extra lookup.
        if (!stale.contains(d.id) && is_fresh(store, d))
            ++report.already_fresh;
        else
            pending.push_back(std::move(d));
    }
    // With 150 pending documents the batches cover positions 0 to 63, 64 to 127 and 128 to 149;
    // the min stops the last one at the end of the list.
    for (std::size_t at = 0; at < pending.size(); at += kBatch) {
        const auto end = pending.begin() + static_cast<std::ptrdiff_t>(std::min(pending.size(), at + kBatch));
        embed_and_write(store, embedder, {pending.begin() + static_cast<std::ptrdiff_t>(at), end}, report);
    }
    // Covers fresh documents as well: tags_json is not handed to make_dataset_doc, so a change of
    // tags alone does not make a document stale. Running after the batches means new documents
    // have been offered to the store by then.
    for (const auto& [doc_id, tags] : tag_map) {
        try {
            store.set_doc_tags(workspace_id, doc_id, tags);
        } catch (const std::exception& e) {
            log::warn(kMaterializeTarget,
                      std::string("set_doc_tags failed; tag filter may be incomplete error=") + e.what() +
                          " doc_id=" + doc_id);
        }
    }
    report.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    log::info(kMaterializeTarget, "workspace index materialization complete workspace_id=" + workspace_id +
                           " datasets=" + std::to_string(report.datasets_seen) +
                           " semantic=" + std::to_string(report.semantic_items_seen) +
                           " embedded=" + std::to_string(report.docs_embedded) +
                           " already_fresh=" + std::to_string(report.already_fresh) +
                           " embed_failures=" + std::to_string(report.embed_failures) +
                           " tagged_docs=" + std::to_string(tag_map.size()) +
                           " elapsed_ms=" + std::to_string(report.elapsed_ms));
    return report;
}

MaterializeReport materialize_with_default_stack(const std::shared_ptr<const KnowledgeBase>& kb,
                                                 const std::string& workspace_id, std::int64_t now_ms) {
    // This adapter fails each request, so the batches take the failure branch of embed_and_write
    // and go to the store without vectors.
    const zolan_index::embed::LocalEmbeddingAdapter embedder(active_model_id(*kb));
    return materialize_workspace_index(SqliteStore(kb), embedder, *kb, workspace_id, now_ms);
}

}  // namespace varnoth
