#include "memory/rag_corpus_store.hpp"

#include "memory/knowledge_base.hpp"

#include <algorithm>

namespace varnoth::memory {

void ensure_rag_schema(Connection& conn) {
    // The probe names the index, so it prepares only when table and index both exist (the index is
    // made last). Cached, it then costs no parse and no scan of the schema table, which holds every
    // subsystem's DDL; a schema change makes SQLite prepare it again. A corpus made before the
    // index gets it here.
    try {
        conn.query("SELECT 1 FROM rag_corpus_fts_content INDEXED BY rag_corpus_fts_source LIMIT 0").run();
        return;
    } catch (const SqliteError&) {
        // No such table or index: made below. Any other fault fails the statements that make them.
    }
    conn.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS rag_corpus_fts USING fts5(source_kind UNINDEXED, source_ref UNINDEXED, "
        "body, tokenize = 'porter unicode61'); "
        "CREATE INDEX IF NOT EXISTS rag_corpus_fts_source ON rag_corpus_fts_content (c0, c1)");
}

namespace {

// Whether the source already has exactly this one passage. Read from the FTS table's content
// table (c0, c1, c2: source_kind, source_ref, body), which holds the same rows as plain columns
// and is indexed on the source: the check runs for every table on every run's creation, and a
// scan would grow with the corpus.
bool holds_only(Connection& conn, const std::string& source_kind, const std::string& source_ref,
                const std::string& body) {
    auto rows = conn.query("SELECT c2 FROM rag_corpus_fts_content WHERE c0 = ?1 AND c1 = ?2",
                           {source_kind, source_ref});
    int count = 0;
    while (rows.next())
        if (++count > 1 || rows.text("c2") != body) return false;
    return count == 1;
}

}  // namespace

void ensure_rag_schema(const KnowledgeBase& kb) { ensure_rag_schema(*kb.acquire()); }

void rag_index_chunk(Connection& conn, const std::string& source_kind, const std::string& source_ref,
                     const std::string& body) {
    ensure_rag_schema(conn);
    // Every agent run indexes its schema again; an unchanged passage costs no write.
    if (holds_only(conn, source_kind, source_ref, body)) return;
    // One commit, and never two passages for one source.
    Transaction tx(conn);
    conn.execute("DELETE FROM rag_corpus_fts WHERE source_kind = ?1 AND source_ref = ?2", {source_kind, source_ref});
    conn.execute("INSERT INTO rag_corpus_fts (source_kind, source_ref, body) VALUES (?1, ?2, ?3)",
                 {source_kind, source_ref, body});
    tx.commit();
}

void rag_index_chunk(const KnowledgeBase& kb, const std::string& source_kind, const std::string& source_ref,
                     const std::string& body) {
    rag_index_chunk(*kb.acquire(), source_kind, source_ref, body);
}

std::vector<RagSearchHit> rag_search_match(Connection& conn, const std::string& match_expression, long long limit) {
    ensure_rag_schema(conn);
    auto rows = conn.query(
        "SELECT source_kind, source_ref, body, bm25(rag_corpus_fts) AS score FROM rag_corpus_fts "
        "WHERE rag_corpus_fts MATCH ?1 ORDER BY score ASC LIMIT ?2",
        {match_expression, std::clamp(limit, 1LL, 64LL)});
    std::vector<RagSearchHit> hits;
    while (rows.next())
        hits.push_back({rows.text("source_kind"), rows.text("source_ref"), rows.text("body"), rows.real("score")});
    return hits;
}

std::vector<RagSearchHit> rag_search_match(const KnowledgeBase& kb, const std::string& match_expression,
                                           long long limit) {
    return rag_search_match(*kb.acquire(), match_expression, limit);
}

}  // namespace varnoth::memory
