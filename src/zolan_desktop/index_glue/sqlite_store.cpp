#include "index_glue/sqlite_store.hpp"

#include "memory/knowledge_base.hpp"
#include "zolan_index/error.hpp"
#include "zolan_index/store/tag_bitmaps.hpp"

#include <algorithm>
#include <unordered_set>

namespace varnoth {

namespace zs = zolan_index::store;

namespace {

constexpr const char* kDocColumns = "SELECT id, kind, workspace_id, ref_name, text, embedding, source_hash, updated_at, is_pii\n"
                                    "               FROM zolan_index_docs";

template <class F>
auto store_call(F&& f) {
    try {
        return f();
    } catch (const zolan_index::IndexError&) {
        throw;
    } catch (const std::exception& e) {
        throw zolan_index::IndexError::canonical_serialization(std::string("sqlite store error: ") + e.what());
    }
}

// Never a null data pointer: SQLite binds that as NULL, and an empty vector is a zero-length blob.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
    std::vector<std::uint8_t> out;
    out.reserve(s.size() + 1);
    out.assign(s.begin(), s.end());
    return out;
}
std::string_view view_of(const std::vector<std::uint8_t>& v) { return {reinterpret_cast<const char*>(v.data()), v.size()}; }

// Zero-filled, then the first 32 stored bytes.
zolan_index::Hash padded_hash(const std::vector<std::uint8_t>& stored) {
    zolan_index::Hash h;
    std::copy_n(stored.begin(), std::min<std::size_t>(stored.size(), 32), h.bytes.begin());
    return h;
}

zs::Doc decode_row(const memory::Statement& st) {
    zs::Doc d;
    d.id = st.text("id");
    d.kind = zs::parse_doc_kind(st.text("kind"));
    d.workspace_id = st.text("workspace_id");
    d.ref_name = st.text("ref_name");
    d.text = st.text("text");
    if (!st.is_null("embedding")) d.embedding = zs::decode_embedding(view_of(st.blob("embedding")));
    d.source_hash = padded_hash(st.blob("source_hash"));
    d.updated_at = st.int64("updated_at");
    d.is_pii = st.int64("is_pii") != 0;
    return d;
}

}  // namespace

void SqliteStore::upsert(const std::vector<zs::Doc>& docs) const {
    if (docs.empty()) return;
    store_call([&] {
        auto conn = kb_->acquire();
        memory::Transaction tx(*conn);
        for (const auto& d : docs) {
            const auto embedding = d.embedding ? std::optional(bytes_of(zs::encode_embedding(*d.embedding))) : std::nullopt;
            conn->execute(
                "INSERT INTO zolan_index_docs\n"
                "                   (id, kind, workspace_id, ref_name, text, embedding, source_hash, updated_at, is_pii)\n"
                "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
                "                 ON CONFLICT(id) DO UPDATE SET\n"
                "                   kind         = excluded.kind,\n"
                "                   workspace_id = excluded.workspace_id,\n"
                "                   ref_name     = excluded.ref_name,\n"
                "                   text         = excluded.text,\n"
                "                   embedding    = excluded.embedding,\n"
                "                   source_hash  = excluded.source_hash,\n"
                "                   updated_at   = excluded.updated_at,\n"
                "                   is_pii       = excluded.is_pii",
                {d.id, zs::to_string(d.kind), d.workspace_id, d.ref_name, d.text,
                 embedding ? memory::SqlParam(*embedding) : memory::SqlParam(nullptr),
                 bytes_of(d.source_hash.view()), static_cast<long long>(d.updated_at), d.is_pii ? 1 : 0});
        }
        tx.commit();
        return 0;
    });
}

std::vector<zs::Hit> SqliteStore::search(const zs::SearchQuery& q) const {
    if (q.k == 0) return {};
    std::optional<std::unordered_set<std::string>> allowed;
    if (q.tags && !q.tags->empty()) {
        const auto bitmaps = zs::TagBitmaps::from_rows(list_doc_tags(q.workspace_id));
        const auto ids = bitmaps.doc_ids_in(bitmaps.intersect(*q.tags).value_or(Roaring()));
        if (ids.empty()) return {};
        allowed.emplace(ids.begin(), ids.end());
    }
    std::string sql =
        "SELECT id, kind, ref_name, embedding\n               FROM zolan_index_docs\n"
        "              WHERE workspace_id = ?1 AND embedding IS NOT NULL";
    // The kind list always has six slots, padded with its first kind: the same rows, one bind list.
    std::vector<std::string> kinds;
    if (q.kinds && !q.kinds->empty()) {
        sql += " AND kind IN (?2,?3,?4,?5,?6,?7)";
        for (const auto kind : *q.kinds)
            if (kinds.size() < 6 && std::find(kinds.begin(), kinds.end(), zs::to_string(kind)) == kinds.end())
                kinds.emplace_back(zs::to_string(kind));
        kinds.resize(6, kinds.front());
    }
    struct Row {
        std::string id, kind, ref_name;
        std::vector<std::uint8_t> embedding;
    };
    const std::vector<Row> rows = store_call([&] {
        std::vector<Row> out;
        auto conn = kb_->acquire();
        auto st = kinds.empty() ? conn->query(sql, {q.workspace_id})
                                : conn->query(sql, {q.workspace_id, kinds[0], kinds[1], kinds[2], kinds[3], kinds[4], kinds[5]});
        while (st.next()) out.push_back({st.text("id"), st.text("kind"), st.text("ref_name"), st.blob("embedding")});
        return out;
    });
    if (!q.vector) return {};
    std::vector<zs::Hit> hits;
    for (const auto& r : rows) {
        if (allowed && !allowed->contains(r.id)) continue;
        const auto vector = zs::decode_embedding(view_of(r.embedding));
        if (!vector) continue;
        hits.push_back({r.id, zs::parse_doc_kind(r.kind), r.ref_name, zs::cosine_score(*vector, *q.vector)});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const zs::Hit& a, const zs::Hit& b) { return a.score > b.score; });
    if (hits.size() > q.k) hits.resize(q.k);
    return hits;
}

std::vector<zs::Doc> SqliteStore::list_stale(const std::string& workspace_id,
                                             const std::map<std::string, zolan_index::Hash>& current) const {
    if (current.empty()) return {};
    return store_call([&] {
        std::vector<zs::Doc> out;
        auto conn = kb_->acquire();
        auto st = conn->query(std::string(kDocColumns) + "\n              WHERE workspace_id = ?1", {workspace_id});
        while (st.next()) {
            const auto it = current.find(st.text("id"));
            if (it == current.end()) continue;
            if (!st.is_null("embedding") && padded_hash(st.blob("source_hash")) == it->second) continue;
            out.push_back(decode_row(st));
        }
        return out;
    });
}

std::optional<zs::Doc> SqliteStore::get(const std::string& id) const {
    return store_call([&]() -> std::optional<zs::Doc> {
        auto conn = kb_->acquire();
        auto st = conn->query(std::string(kDocColumns) + " WHERE id = ?1 LIMIT 1", {id});
        if (!st.next()) return std::nullopt;
        return decode_row(st);
    });
}

void SqliteStore::delete_workspace(const std::string& workspace_id) const {
    store_call([&] {
        auto conn = kb_->acquire();
        memory::Transaction tx(*conn);
        conn->execute("DELETE FROM zolan_index_docs WHERE workspace_id = ?1", {workspace_id});
        conn->execute("DELETE FROM zolan_index_doc_tags WHERE workspace_id = ?1", {workspace_id});
        tx.commit();
        return 0;
    });
}

std::uint64_t SqliteStore::count(const std::string& workspace_id) const {
    return store_call([&] {
        const auto n = kb_->acquire()
                           ->query_int("SELECT COUNT(*) FROM zolan_index_docs WHERE workspace_id = ?1", {workspace_id})
                           .value_or(0);
        return static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
    });
}

void SqliteStore::set_doc_tags(const std::string& workspace_id, const std::string& doc_id,
                               const std::vector<std::string>& tags) const {
    store_call([&] {
        auto conn = kb_->acquire();
        memory::Transaction tx(*conn);
        conn->execute("DELETE FROM zolan_index_doc_tags\n              WHERE workspace_id = ?1 AND doc_id = ?2",
                      {workspace_id, doc_id});
        for (const auto& tag : tags)
            conn->execute("INSERT INTO zolan_index_doc_tags (workspace_id, doc_id, tag)\n"
                          "                 VALUES (?1, ?2, ?3)\n"
                          "                 ON CONFLICT(workspace_id, doc_id, tag) DO NOTHING",
                          {workspace_id, doc_id, tag});
        tx.commit();
        return 0;
    });
}

std::vector<std::pair<std::string, std::string>> SqliteStore::list_doc_tags(const std::string& workspace_id) const {
    return store_call([&] {
        std::vector<std::pair<std::string, std::string>> out;
        auto conn = kb_->acquire();
        auto st = conn->query("SELECT doc_id, tag\n               FROM zolan_index_doc_tags\n              WHERE workspace_id = ?1",
                              {workspace_id});
        while (st.next()) out.emplace_back(st.text("doc_id"), st.text("tag"));
        return out;
    });
}

}  // namespace varnoth
