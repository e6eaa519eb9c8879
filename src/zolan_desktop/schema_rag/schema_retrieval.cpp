/*
 * Cuts a schema document down to the tables and columns that matter for a question. Question and
 * schema text go through the same tokenizer, tables are scored by shared words, and pins from the
 * caller outrank word matches. The best tables are kept, each with its own ranked and capped
 * columns, and the result also says what was kept, what was dropped and why. If nothing scores,
 * tables are taken alphabetically, so a readable schema does not come back empty.
 */
#include "schema_rag/schema_retrieval.hpp"

#include "common/ascii_case.hpp"
#include "common/json_describe.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace varnoth::schema_rag {
namespace {

constexpr size_t kMaxSynonyms = 32;
constexpr size_t kMaxTables = 24;
constexpr size_t kMaxColumns = 20;
// The first six columns in rank order stay even with score 0, so a table without matching columns
// still shows something.
constexpr size_t kColumnsKeptRegardless = 6;
// Half the range of uint32_t: far above what word matches add up to, yet with room for them on
// top, so pinned tables still rank among themselves by match.
constexpr uint32_t kPinnedBonus = 2147483647;

// Compared with whole lower-case pieces, so "count" is dropped but "counts" is kept. The array
// size has to follow when a word is added.
constexpr std::array<std::string_view, 45> kStopWords = {
    "the",  "a",    "an",   "of",   "and",  "or",     "for",  "on",    "in",      "to",   "from", "by",
    "with", "as",   "is",   "are",  "be",   "please", "show", "give",  "me",      "us",   "our",  "how",
    "many", "much", "what", "which", "where", "when", "why",  "over",  "per",     "last", "total", "sum",
    "count", "avg", "average", "mean", "min", "max",  "top",  "bottom", "list"};

// Stops at the maximum instead of wrapping, which would send a top score to the bottom. The test
// subtracts because a + b could itself wrap: for a = 4294967290 and b = 10, a exceeds 4294967285
// and the result is 4294967295.
uint32_t add(uint32_t a, uint32_t b) {
    const uint32_t top = std::numeric_limits<uint32_t>::max();
    return a > top - b ? top : a + b;
}

bool ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// A non-empty string "name" of an object entry, or nothing.
const std::string* entry_name(const Json& entry) {
    // The returned pointer refers into the document and is good only as long as that lives.
    if (!entry.is_object()) return nullptr;
    auto it = entry.find("name");
    if (it == entry.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
    return &it->get_ref<const std::string&>();
}

// Expects an object; callers make sure of that by calling entry_name first.
void add_description_tokens(const Json& entry, std::set<std::string>& tokens) {
    auto it = entry.find("description");
    if (it != entry.end() && it->is_string()) tokens.merge(tokenize(it->get_ref<const std::string&>()));
}

struct TableEntry {
    std::string name;
    std::vector<ColumnEntry> columns;
    // Holds the words of the name, the description and all the columns, so a question about a
    // column also finds its table.
    std::set<std::string> tokens;
};

// Skips what it cannot use instead of failing: a table or column without a usable name is left
// out, and one without a column list stays with no columns.
std::vector<TableEntry> read_tables(const Json& doc) {
    std::vector<TableEntry> tables;
    if (!doc.is_object()) return tables;
    auto list = doc.find("tables");
    if (list == doc.end() || !list->is_array()) return tables;
    for (const Json& entry : *list) {
        const std::string* name = entry_name(entry);
        if (!name) continue;
        TableEntry table{*name, {}, tokenize(*name)};
        add_description_tokens(entry, table.tokens);
        auto columns = entry.find("columns");
        if (columns != entry.end() && columns->is_array()) {
            for (const Json& c : *columns) {
                const std::string* column_name = entry_name(c);
                if (!column_name) continue;
                auto type = c.find("data_type");
                ColumnEntry column{*column_name, type != c.end() && type->is_string() ? type->get<std::string>() : "unknown", {}};
                column.tokens = tokenize(column.name);
                column.tokens.merge(tokenize(column.data_type));
                add_description_tokens(c, column.tokens);
                // Copied, not merged: merge would move the words out of column.tokens, which
                // score_column still needs.
                table.tokens.insert(column.tokens.begin(), column.tokens.end());
                table.columns.push_back(std::move(column));
            }
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

std::set<std::string> question_tokens(const SchemaRetrievalHints& hints) {
    std::set<std::string> tokens = tokenize(hints.question);
    size_t visited = 0;
    // Terms are compared as they stand with lower-case tokens, so a term "Revenue" matches
    // nothing. Expansions join the set at once and can trigger later pairs: with sales to revenue
    // visited before revenue to amount, a question about sales also gains "amount".
    for (const auto& [term, expansion] : hints.synonyms) {
        // Counts each pair visited, matching or not; the 33rd ends the loop.
        if (visited++ == kMaxSynonyms) break;
        if (tokens.count(term)) tokens.merge(tokenize(expansion));
    }
    return tokens;
}

// The part of a column pin before its first full stop names a table.
bool table_is_pinned(const std::string& name, const SchemaRetrievalHints& hints) {
    for (const std::string& pin : hints.pinned_tables)
        if (text::equals_ignoring_ascii_case(pin, name)) return true;
    // A pin without a full stop, such as "amount", pins no table, though column_is_pinned applies
    // it in each table that is kept.
    for (const std::string& pin : hints.pinned_columns) {
        const size_t dot = pin.find('.');
        if (dot != std::string::npos && text::equals_ignoring_ascii_case(std::string_view(pin).substr(0, dot), name)) return true;
    }
    return false;
}

bool column_is_pinned(const std::string& table, const std::string& column, const SchemaRetrievalHints& hints) {
    const std::string qualified = table + "." + column;
    for (const std::string& pin : hints.pinned_columns)
        if (text::equals_ignoring_ascii_case(pin, qualified) || text::equals_ignoring_ascii_case(pin, column)) return true;
    return false;
}

struct ScoredTable {
    uint32_t score = 0;
    // Points into the vector made by read_tables, which must not change while scores are in use.
    const TableEntry* table = nullptr;
    std::vector<std::string> matched;
    bool pinned = false;
};

// Each question word counts once: 3 for an equal word, otherwise 1 for a partial match. The words
// "order" and "region" against a table with "orders" and "region" give 1 + 3 = 4, with
// "order~orders" and "region" as the matches.
ScoredTable score_table(const TableEntry& table, const std::set<std::string>& question, const SchemaRetrievalHints& hints) {
    ScoredTable scored{0, &table, {}, table_is_pinned(table.name, hints)};
    for (const std::string& q : question) {
        if (table.tokens.count(q)) {
            scored.score = add(scored.score, 3);
            scored.matched.push_back(q);
            continue;
        }
        for (const std::string& t : table.tokens) {
            if (contains(t, q) || contains(q, t)) {
                scored.score = add(scored.score, 1);
                scored.matched.push_back(q + "~" + t);
                // Stops at the first partial match, so a table with many similar column names does
                // not pile up points for one word.
                break;
            }
        }
    }
    if (scored.pinned) scored.score = add(scored.score, kPinnedBonus);
    return scored;
}

std::string reason_for(const ScoredTable& scored) {
    // Matches are named first, so a table that is both pinned and matched shows its words. One
    // that is neither has score 0.
    if (!scored.matched.empty()) {
        std::string joined;
        for (const std::string& m : scored.matched) joined += (joined.empty() ? "" : ", ") + m;
        return "matched [" + joined + "]";
    }
    if (scored.pinned) return "pinned by caller";
    return "fallback (alphabetical, score=" + std::to_string(scored.score) + ")";
}

Json pruned_columns(const TableEntry& table, const std::set<std::string>& question, const SchemaRetrievalHints& hints) {
    struct Scored {
        const ColumnEntry* column;
        uint32_t score;
        // Pinned or structural: kept past the first six without a score, but not moved up in the
        // order.
        bool forced;
    };
    std::vector<Scored> scored;
    for (const ColumnEntry& c : table.columns)
        scored.push_back({&c, score_column(c, question),
                          column_is_pinned(table.name, c.name, hints) || is_structural_column(c.name, c.data_type)});
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.column->name < b.column->name;
    });
    Json columns = Json::array();
    for (const Scored& s : scored) {
        // The cap comes first and binds forced columns too. With 30 columns and no match, the
        // first six by name are kept and then only forced ones, up to 20.
        if (columns.size() == kMaxColumns) break;
        // Goes on instead of stopping, because a forced column may still follow among those with
        // score 0.
        if (columns.size() >= kColumnsKeptRegardless && s.score == 0 && !s.forced) continue;
        columns.push_back({{"name", s.column->name}, {"data_type", s.column->data_type}});
    }
    return columns;
}

std::string summary_for(const std::vector<std::string>& kept, const std::vector<std::string>& dropped) {
    // Reached only when the schema gave no usable table, since otherwise at least one is kept.
    if (kept.empty()) return "No tables matched; the SQL generator has limited context.";
    std::string names;
    for (const std::string& n : kept) names += (names.empty() ? "" : ", ") + n;
    std::string summary = "Schema grounding retained " + std::to_string(kept.size()) + " table(s): " + names;
    if (!dropped.empty())
        summary += ". Pruned " + std::to_string(dropped.size()) + " additional table(s) to keep the prompt focused.";
    return summary;
}

}  // namespace

Json SchemaRetrievalResult::to_json() const {
    // Starts as an object so that no reasons gives {} and not null. The schema_json value is
    // itself JSON text, which a reader has to parse again.
    Json reasons_json = Json::object();
    for (const auto& [table, reason] : reasons) reasons_json[table] = reason;
    return {{"schema_json", schema_json},
            {"summary", summary},
            {"kept_tables", kept_tables},
            {"dropped_tables", dropped_tables},
            {"reasons", std::move(reasons_json)}};
}

// Other bytes than ASCII letters and digits separate words, underscores and accented letters
// included. "Total Sales by order_id" gives "order" and "sales": "total" is a stop word, while
// "by" and "id" are too short.
std::set<std::string> tokenize(std::string_view text) {
    const std::string lower = sql::lower_unicode(text);
    std::set<std::string> tokens;
    size_t i = 0;
    while (i < lower.size()) {
        while (i < lower.size() && !ascii_alnum(static_cast<unsigned char>(lower[i]))) ++i;
        const size_t start = i;
        while (i < lower.size() && ascii_alnum(static_cast<unsigned char>(lower[i]))) ++i;
        std::string_view piece(lower.data() + start, i - start);
        // Also drops the empty piece left when the text ends in separators.
        if (piece.size() < 3) continue;
        if (std::find(kStopWords.begin(), kStopWords.end(), piece) != kStopWords.end()) continue;
        tokens.emplace(piece);
    }
    return tokens;
}

// Counts whole words only, 2 each; partial matches that help a table do not help its columns.
uint32_t score_column(const ColumnEntry& column, const std::set<std::string>& question_tokens) {
    uint32_t score = 0;
    for (const std::string& q : question_tokens)
        if (column.tokens.count(q)) score = add(score, 2);
    return score;
}

bool is_structural_column(std::string_view name, std::string_view data_type) {
    const std::string n = sql::lower_unicode(name);
    const std::string t = sql::lower_unicode(data_type);
    if (n == "id") return true;
    for (std::string_view suffix : {"_id", "_key", "_pk", "_fk"})
        if (n.ends_with(suffix)) return true;
    // The limit of five bytes admits short forms such as "uid" and leaves out longer words that
    // merely end that way, such as "android".
    if (n.ends_with("id") && n.size() <= 5) return true;
    for (std::string_view part : {"date", "time", "created", "updated"})
        if (contains(n, part)) return true;
    return contains(t, "timestamp") || contains(t, "date");
}

SchemaRetrievalResult retrieve_schema_context(std::string_view schema_json, const SchemaRetrievalHints& hints) {
    // Text that is not JSON reads as a schema without tables.
    const Json doc = parse_json_or_discarded(schema_json);
    // Passed through with whatever type it has; null when absent.
    Json engine_kind = nullptr;
    if (doc.is_object()) {
        auto it = doc.find("engine_kind");
        if (it != doc.end()) engine_kind = *it;
    }
    const std::vector<TableEntry> tables = read_tables(doc);
    const std::set<std::string> question = question_tokens(hints);

    std::vector<ScoredTable> ranking;
    ranking.reserve(tables.size());
    for (const TableEntry& t : tables) ranking.push_back(score_table(t, question, hints));
    // Equal scores go by name, so the result does not depend on schema order unless two tables
    // share a name.
    std::stable_sort(ranking.begin(), ranking.end(), [](const ScoredTable& a, const ScoredTable& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.table->name < b.table->name;
    });

    // One scoring table is enough to drop all those with 0. If none scores, the first 24 by name
    // are kept.
    const bool any_score = std::any_of(ranking.begin(), ranking.end(), [](const ScoredTable& s) { return s.score > 0; });
    // Points into `ranking`, so that must be fully sorted by now and stay unchanged below.
    std::vector<const ScoredTable*> kept;
    for (size_t i = 0; i < ranking.size() && i < kMaxTables; ++i)
        if (!any_score || ranking[i].score > 0) kept.push_back(&ranking[i]);

    SchemaRetrievalResult result;
    std::set<std::string> kept_names;
    for (const ScoredTable* s : kept) {
        result.kept_tables.push_back(s->table->name);
        kept_names.insert(s->table->name);
    }
    // Listed in schema order, whether dropped for score 0 or for falling past the table cap. The
    // comparison is by name, so a second table of a kept name is not listed.
    for (const TableEntry& t : tables)
        if (!kept_names.count(t.name)) result.dropped_tables.push_back(t.name);
    // A later table of a kept name overwrites the reason of an earlier one.
    for (const ScoredTable& s : ranking)
        if (kept_names.count(s.table->name)) result.reasons[s.table->name] = reason_for(s);

    Json pruned_tables = Json::array();
    for (const ScoredTable* s : kept)
        pruned_tables.push_back({{"name", s->table->name}, {"columns", pruned_columns(*s->table, question, hints)}});
    result.schema_json = Json{{"engine_kind", engine_kind}, {"tables", std::move(pruned_tables)}}.dump();
    result.summary = summary_for(result.kept_tables, result.dropped_tables);
    return result;
}

}  // namespace varnoth::schema_rag
