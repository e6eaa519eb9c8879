// The document corpus: the match expression built from free text, the search's clamps, and
// replacing an entry by its source.
#include "tool_dispatch/context_bundle.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

TEST(CorpusSearch, MatchExpressions) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"top-10 customers!", R"("top10"* OR "customers"*)"},
        {"revenue\u3000by\u00a0région", R"("revenue"* OR "by"* OR "région"*)"},  // Unicode white space splits
        {"OR NEAR", R"("OR"* OR "NEAR"*)"},                                       // never an operator
        {"x² Ⅻ", R"("x²"* OR "Ⅻ"*)"},                                             // numeric characters are kept
        {"", std::nullopt},
        {" ?! -- ", std::nullopt},
    };
    for (const auto& [text, expression] : cases) EXPECT_EQ(fts_or_pattern(text), expression) << text;

    // Twenty words, punctuation-only words among them: the first 12 words with a letter or digit.
    std::string text = "! ?";
    for (int i = 1; i <= 20; ++i) text += " w" + std::to_string(i) + " --";
    const std::string expression = *fts_or_pattern(text);
    EXPECT_TRUE(expression.ends_with(R"(OR "w12"*)")) << expression;
}

TEST(CorpusSearch, ReplaceClampAndEmptyQueries) {
    testing::TempDir dir;
    KnowledgeBase kb = KnowledgeBase::init(dir / "knowledge.db");
    auto table_exists = [&] {
        return *kb.acquire()->query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'rag_corpus_fts'") == 1;
    };
    EXPECT_TRUE(rag_search(kb, "?!", 5).empty());
    EXPECT_TRUE(table_exists()) << "the table is made even when nothing is searched";

    memory::rag_index_chunk(kb, "catalog_table", "schema::orders", "table orders columns id");
    memory::rag_index_chunk(kb, "catalog_table", "schema::orders", "table orders columns id, amount");
    memory::rag_index_chunk(kb, "catalog_table", "schema::orders", "table orders columns id, amount");  // unchanged
    for (int i = 0; i < 70; ++i)
        memory::rag_index_chunk(kb, "note", "n" + std::to_string(i), "customer note " + std::to_string(i));
    auto hits = rag_search(kb, "amounts", 10);
    ASSERT_EQ(hits.size(), 1u) << "one entry per source, stemmed match";
    EXPECT_EQ(hits[0].body, "table orders columns id, amount");
    EXPECT_LT(hits[0].score, 0.0);

    EXPECT_EQ(rag_search(kb, "customer", 0).size(), 1u);
    EXPECT_EQ(rag_search(kb, "customer", -3).size(), 1u);
    EXPECT_EQ(rag_search(kb, "customer", 500).size(), 64u);

    // A corpus without its source index (one made before it) gets it on first use, also on a
    // connection that checked for it while it was there.
    auto index_exists = [&] {
        return *kb.acquire()->query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'rag_corpus_fts_source'") == 1;
    };
    auto conn = kb.acquire();
    EXPECT_EQ(rag_search(*conn, "amounts", 1).size(), 1u);
    kb.acquire()->exec("DROP INDEX rag_corpus_fts_source");
    ASSERT_FALSE(index_exists());
    EXPECT_EQ(rag_search(*conn, "amounts", 1).size(), 1u);
    EXPECT_TRUE(index_exists());
}

}  // namespace
}  // namespace varnoth
