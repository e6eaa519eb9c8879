// The workspace index's two hot paths, each as a ratio against the bare work in the same run:
// one autocomplete call over 1,000,000 identifiers against sorting and de-duplicating the same
// key bytes, and a k=10 vector search over 100,000 documents of dimension 384 against the same
// statement on bare SQLite with a plain cosine loop.
#include "index_glue/sqlite_store.hpp"
#include "memory/knowledge_base.hpp"
#include "support/timing.hpp"
#include "zolan_index/fst_index/identifier_index.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using namespace varnoth;
namespace fi = zolan_index::fst_index;
namespace zs = zolan_index::store;
namespace fs = std::filesystem;

// Times building an identifier index from 10,000 tables of 100 columns plus one prefix search,
// against sorting and de-duplicating the encoded keys of the same million pairs. Encoding those
// keys is left out of the bare time, while the index call pays for all its own work.
void autocomplete_bench() {
    std::vector<std::string> tables, columns;
    for (int t = 0; t < 10000; ++t) tables.push_back("Table_" + std::to_string(t));
    for (int c = 0; c < 100; ++c) columns.push_back("Column_" + std::to_string(c));
    std::vector<double> call, bare;
    // Summing the hits keeps the searches' results in use and lets the end of the function report
    // a search that found nothing.
    std::size_t found = 0;
    for (int run = 0; run < 5; ++run) {
        call.push_back(bench::time_ms([&] {
            fi::IdentifierIndexBuilder b;
            for (const auto& t : tables)
                for (const auto& c : columns) b.add(c, fi::SuggestionKind::column, t);
            // build() is called on the moved builder, which is then spent, so each run fills a new
            // one.
            found += std::move(b).build().prefix_search("column_5", 20).size();
        }));
        // Made afresh in each run: the bare part sorts in place, and a second pass over sorted
        // keys would measure a different job.
        std::vector<std::string> keys;
        keys.reserve(tables.size() * columns.size());
        for (const auto& t : tables)
            for (const auto& c : columns) keys.push_back(fi::encode_key(fi::fold(c), fi::SuggestionKind::column, c, t));
        bare.push_back(bench::time_ms([&] {
            // unique drops only neighbours that are equal, so the sort has to come first.
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        }));
    }
    const double c = bench::median(call), b = bench::median(bare);
    std::printf("RESULT autocomplete_call_ms %.1f ms\n", c);
    std::printf("RESULT autocomplete_bare_sort_ms %.1f ms\n", b);
    std::printf("RESULT autocomplete_ratio %.2f x\n", c / b);
    if (found == 0) std::printf("no suggestions found\n");
}

// bare_search reads by position: column 0 is the id and column 3 the embedding. The other two are
// fetched unused, to keep the statement's work the same.
constexpr const char* kSearchSql =
    "SELECT id, kind, ref_name, embedding\n               FROM zolan_index_docs\n"
    "              WHERE workspace_id = ?1 AND embedding IS NOT NULL";

// Scores every row of workspace "w" by cosine against q, sorts them all and returns how many a top
// ten would hold.
std::size_t bare_search(sqlite3* db, const std::vector<float>& q) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kSearchSql, -1, &st, nullptr);
    // SQLITE_STATIC makes SQLite keep the pointer without a copy, which a string literal allows.
    sqlite3_bind_text(st, 1, "w", -1, SQLITE_STATIC);
    std::vector<std::pair<float, std::string>> scored;
    std::vector<float> d(q.size());
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_bytes(st, 3);
        // At dimension 384 a blob must be 1,536 bytes. Skipping other lengths also keeps the
        // memcpy within d.
        if (n != static_cast<int>(q.size() * 4)) continue;
        // Copied because the blob's pointer lasts only until the next step and need not be aligned
        // for floats.
        std::memcpy(d.data(), sqlite3_column_blob(st, 3), static_cast<std::size_t>(n));
        float dot = 0, dd = 0, qq = 0;
        for (std::size_t i = 0; i < q.size(); ++i) {
            dot += d[i] * q[i];
            dd += d[i] * d[i];
            qq += q[i] * q[i];
        }
        // For d = (3, 4) and q = (1, 0) this is 3 / (5 * 1) = 0.6. The id is copied into a string,
        // as its text is also gone after the next step.
        scored.emplace_back(dot / (std::sqrt(dd) * std::sqrt(qq)),
                            reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    // Best score first; rows with equal scores keep the order they were read in.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return std::min<std::size_t>(scored.size(), 10);
}

void search_bench() {
    std::string tmpl = (fs::temp_directory_path() / "index-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    const fs::path dir = tmpl;
    {
        // The store and the knowledge base live in this block, so they are destroyed before the
        // directory is removed.
        auto kb = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir / "knowledge.db"));
        const SqliteStore store(kb);
        // The fixed seed gives the same documents and query on every start of the program.
        std::mt19937 rng(7);
        std::normal_distribution<float> normal;
        constexpr int kDocs = 100000, kDim = 384;
        std::vector<zs::Doc> batch;
        for (int i = 0; i < kDocs; ++i) {
            zs::Doc d;
            d.kind = zs::DocKind::column;
            d.workspace_id = "w";
            d.ref_name = "doc" + std::to_string(i);
            // The id is made from kind, workspace and name; the number in ref_name keeps the
            // documents distinct under upsert.
            d.id = zs::Doc::make_id(d.kind, "w", d.ref_name);
            d.embedding = std::vector<float>(kDim);
            for (auto& x : *d.embedding) x = normal(rng);
            batch.push_back(std::move(d));
            // exchange hands the batch over and leaves an empty one. 100,000 documents make
            // exactly 20 batches; a count that 5,000 does not divide would leave its tail
            // unstored.
            if (batch.size() == 5000) store.upsert(std::exchange(batch, {}));
        }
        std::vector<float> q(kDim);
        for (auto& x : q) x = normal(rng);
        // Workspace "w" and the ten results match what bare_search binds and returns.
        zs::SearchQuery query{"w", q, std::nullopt, 10, std::nullopt};
        sqlite3* db = nullptr;
        // A connection of its own, opened after the last upsert, so the bare search reads the same
        // stored rows without the store's code.
        sqlite3_open((dir / "knowledge.db").c_str(), &db);
        std::vector<double> ours, bare;
        std::size_t hits = 0;
        for (int run = 0; run < 30; ++run) {
            // The two searches alternate, so a slow spell of the machine tends to fall on both.
            ours.push_back(bench::time_ms([&] { hits += store.search(query).size(); }));
            bare.push_back(bench::time_ms([&] { hits += bare_search(db, q); }));
        }
        sqlite3_close(db);
        // Takes its vector by value, so sorting leaves the caller's order alone. For 30 runs the
        // index is ceil(29.7) - 1 = 29, which is the slowest run.
        auto p99 = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(v.size() * 0.99)) - 1)];
        };
        const double o = p99(ours), b = p99(bare);
        std::printf("RESULT search_p99_ms %.1f ms\n", o);
        std::printf("RESULT search_bare_p99_ms %.1f ms\n", b);
        std::printf("RESULT search_ratio %.2f x\n", o / b);
        if (hits == 0) std::printf("no hits\n");
    }
    std::error_code ec;
    // With the error code, a failed removal does not throw and the printed results stand.
    fs::remove_all(dir, ec);
}

}  // namespace

int main() {
    autocomplete_bench();
    search_bench();
    return 0;
}
