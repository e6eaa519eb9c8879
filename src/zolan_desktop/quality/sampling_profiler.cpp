/*
 * Builds a data profile by running one limited SELECT per table and counting the cells that come
 * back. build_data_profile gives each statement and a TableSampler to the visit callback, which
 * reports the row count, then the cells column by column. The sampler gathers one column in a
 * ColumnStats, turns it into profile figures when a later column begins, and hands over the table
 * in finish. A table whose sampling fails is still listed with its schema facts, and a note tells
 * why.
 */
#include "quality/sampling_profiler.hpp"

#include "common/json_describe.hpp"
#include "common/time.hpp"
#include "query_engine/engine.hpp"
#include "sql/quoting.hpp"
#include "sql/text_case.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>

namespace varnoth::quality {
namespace {

// Caps the reported estimate, not the counting: 5000 different texts are all counted but reported
// as 2000.
constexpr size_t kDistinctBound = 2000;
constexpr size_t kTopValues = 50;
constexpr size_t kTimeValuesExamined = 200;
constexpr double kTimeConfidence = 0.6;
// An id found by its name ranks above one found by its values, since candidates are sorted by
// confidence.
constexpr double kIdByName = 0.85;
constexpr double kIdByValues = 0.65;
constexpr double kDistinctRatio = 0.85;
constexpr double kNullRate = 0.1;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Expects a lower-cased name and looks for substrings, so updated_by matches through its date. The
// letters ts count only as the ending _ts, so counts does not match.
bool timestamp_name(std::string_view lower) {
    return contains(lower, "date") || contains(lower, "time") || contains(lower, "timestamp") ||
           (lower.size() >= 3 && lower.ends_with("_ts"));
}

void add_hint(std::vector<std::string>& hints, const char* word) {
    if (std::find(hints.begin(), hints.end(), word) == hints.end()) hints.emplace_back(word);
}

// Both the SELECT list and the profile's columns come from here, which keeps answer column i and
// profile column i the same column. The minimum is taken in 64 bits before the cast, so a huge
// limit cannot shrink.
std::vector<ColumnInfo> selected_columns(const TableInfo& table, const DataProfileOptions& options) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(options.max_columns_per_table, table.columns.size()));
    return {table.columns.begin(), table.columns.begin() + static_cast<std::ptrdiff_t>(n)};
}

ColumnProfile start_column(const ColumnInfo& column) {
    ColumnProfile p;
    p.name = column.name;
    p.data_type = column.data_type;
    p.nullable = column.nullable;
    p.role_hints = role_hints_for(column.name, column.data_type);
    return p;
}

}  // namespace

// Texts kept for the counts, copied into large blocks: the sample's own cells live only while the
// engine hands them over, and a value seen again is not copied at all.
class TextStore {
public:
    std::string_view keep(std::string_view text) {
        if (text.size() > kBlock - used_) {
            blocks_.push_back(std::make_unique<char[]>(std::max(kBlock, text.size())));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::memcpy(at, text.data(), text.size());
        used_ += text.size();
        return {at, text.size()};
    }

private:
    static constexpr size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = kBlock;
};

// Each distinct text with its count, in one array in the order first seen, found through an
// open-addressed index. A node-based map spends most of a large sample's time chasing pointers:
// on a 100,000-row sample of all-distinct values, walking and freeing its nodes took more time
// than counting the values.
class TextCounts {
public:
    // The hash is kept so that a rebuild need not read the texts again, and find compares texts
    // only when the hashes agree.
    struct Entry {
        std::string_view text;
        uint64_t count;
        size_t hash;
    };

    // Sizes both arrays ahead of the adds: 4096 entries get 8192 slots.
    void reserve(size_t n) {
        entries_.reserve(n);
        if (slots_.size() < 2 * n) rebuild(slot_count_for(n));
    }

    size_t size() const { return entries_.size(); }

    // The entry of `text`, or null; `hash` is std::hash of the text.
    Entry* find(std::string_view text, size_t hash) {
        // With no slots mask() would wrap to the largest size_t, and the loop would read outside
        // the array.
        if (slots_.empty()) return nullptr;
        // Linear probing: start at the hash's slot and step on, wrapping at the end, until the
        // text or a free slot turns up. It ends because add keeps at least half the slots free.
        for (size_t at = hash & mask(); slots_[at] != 0; at = (at + 1) & mask()) {
            Entry& e = entries_[slots_[at] - 1];
            if (e.hash == hash && e.text == text) return &e;
        }
        return nullptr;
    }

    // Adds `text`, which is not counted yet and stays valid while the counts live.
    Entry& add(std::string_view text, size_t hash) {
        // Grown before the entry goes in, as rebuild places what entries_ holds and would
        // otherwise place the new one twice. With 16 slots the ninth entry needs 18, so the index
        // grows to 32.
        if (2 * (entries_.size() + 1) > slots_.size()) rebuild(slot_count_for(entries_.size() + 1));
        entries_.push_back({text, 0, hash});
        place(entries_.size() - 1);
        // The reference holds until the next add, which may move the entries.
        return entries_.back();
    }

    // The entries, to be reordered by the caller once counting is over.
    std::vector<Entry>& entries() { return entries_; }

private:
    // Stands in for a remainder because the slot count is a power of two: with 16 slots the mask
    // is 15, and hash 37 starts at slot 5.
    size_t mask() const { return slots_.size() - 1; }

    // A power of two with room for `n` entries at half load, never fewer than 16.
    static size_t slot_count_for(size_t n) {
        size_t slots = 16;
        while (slots < 2 * n) slots *= 2;
        return slots;
    }

    void place(size_t index) {
        size_t at = entries_[index].hash & mask();
        while (slots_[at] != 0) at = (at + 1) & mask();
        slots_[at] = index + 1;
    }

    // An entry's slot depends on the slot count, so all are placed anew; entries_ keeps its order.
    void rebuild(size_t slot_count) {
        slots_.assign(slot_count, 0);
        for (size_t i = 0; i < entries_.size(); ++i) place(i);
    }

    std::vector<Entry> entries_;
    std::vector<size_t> slots_;  // an entry's index + 1; 0 is free
};

// One column's counts over the sample, keyed by each value's text: a text cell's own text, any
// other value's compact JSON.
struct ColumnStats {
    uint64_t nulls = 0;
    uint64_t numeric = 0;
    double sum = 0;
    // The infinities let the first number replace both; finish_column leaves out a bound that is
    // still infinite.
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    bool timestamp_like = false;
    TextCounts frequency;
    TextStore texts;
    // The distinct set holds the first kDistinctBound texts in sample order; the time-column
    // examination needs only the first kTimeValuesExamined of them.
    std::vector<std::string_view> first_distinct;

    size_t distinct() const { return std::min(frequency.size(), kDistinctBound); }

    // A new text is copied by keep before add, because the entry goes on viewing it after the
    // caller's buffer has been reused.
    void count(std::string_view text) {
        const size_t hash = std::hash<std::string_view>()(text);
        TextCounts::Entry* entry = frequency.find(text, hash);
        if (!entry) {
            text = texts.keep(text);
            entry = &frequency.add(text, hash);
            if (first_distinct.size() < kTimeValuesExamined) first_distinct.push_back(text);
        }
        ++entry->count;
    }

    void add_number(double number) {
        ++numeric;
        sum += number;
        if (number < min) min = number;
        if (number > max) max = number;
    }

    // A text cell holding 42 counts as text and as a number, so numbers stored as text get a
    // numeric summary too.
    void observe_text(std::string_view text) {
        count(text);
        if (auto number = parse_number_text(text)) add_number(*number);
        // A text value longer than 7 bytes with a hyphen reads as a time ("2024-01-05", but also a UUID).
        if (!timestamp_like && text.size() > 7 && contains(text, "-")) timestamp_like = true;
    }

    // `writer` appends to `scratch`.
    void observe_value(const Json& value, std::string& scratch, CellTextWriter& writer) {
        // Integers are written as digits (the same text as their compact JSON) without a value.
        char digits[24];
        scratch.clear();
        // is_number_integer is true for unsigned values as well, so unsigned is asked first; the
        // largest would not fit int64_t. The longest form, such as 18446744073709551615, takes 20
        // of the 24 characters.
        if (value.is_number_unsigned()) {
            scratch.append(digits, std::to_chars(digits, digits + sizeof digits, value.get<uint64_t>()).ptr);
        } else if (value.is_number_integer()) {
            scratch.append(digits, std::to_chars(digits, digits + sizeof digits, value.get<int64_t>()).ptr);
        } else if (value.is_number() || value.is_boolean()) {
            writer.write(value);
        } else {
            scratch = value.dump();
        }
        count(scratch);
        if (value.is_number()) add_number(value.get<double>());
    }
};

namespace {

// A column's counts, starting from what its name says of time.
std::unique_ptr<ColumnStats> stats_for(const ColumnProfile& column) {
    auto stats = std::make_unique<ColumnStats>();
    stats->timestamp_like = timestamp_name(sql::lower_unicode(column.name));
    return stats;
}

// Runs after the column's last cell: the partial sort below reorders the entries in place, and the
// index of TextCounts no longer matches them.
void finish_column(ColumnStats& stats, ColumnProfile& profile, uint64_t rows) {
    // An empty sample leaves both figures unset, which keeps unknown apart from a measured 0.
    if (rows > 0) {
        profile.null_rate = static_cast<double>(stats.nulls) / static_cast<double>(rows);
        profile.distinct_estimate = stats.distinct();
    }
    const uint64_t non_null = rows > stats.nulls ? rows - stats.nulls : 0;
    // About half of the non-null cells must be numbers, and the half is rounded down: of 5 cells,
    // 2 are enough. The first test keeps the mean from dividing by zero.
    if (stats.numeric > 0 && stats.numeric >= non_null / 2) {
        NumericSummary s;
        if (std::isfinite(stats.min)) s.min = stats.min;
        if (std::isfinite(stats.max)) s.max = stats.max;
        s.mean = stats.sum / static_cast<double>(stats.numeric);
        profile.numeric_summary = s;
        add_hint(profile.role_hints, "metric");
    }
    std::vector<TextCounts::Entry>& counts = stats.frequency.entries();
    size_t keep = std::min(kTopValues, counts.size());
    // Only the first keep places are ordered, by falling count. Texts with equal counts come in no
    // promised order.
    std::partial_sort(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(keep), counts.end(),
                      [](const auto& a, const auto& b) { return a.count > b.count; });
    for (size_t i = 0; i < keep; ++i) profile.top_values.push_back({std::string(counts[i].text), counts[i].count});
    std::sort(profile.role_hints.begin(), profile.role_hints.end());
    profile.role_hints.erase(std::unique(profile.role_hints.begin(), profile.role_hints.end()), profile.role_hints.end());
}

// Needs the finished hints, as the timestamp hint decides whether the column is examined. The
// bounds compare bytes over the first 200 distinct texts, which suits year-first dates: 2024-01-05
// comes before 2024-02-01.
std::optional<TimeColumnProfile> time_column(const ColumnStats& stats, const ColumnProfile& profile) {
    if (std::find(profile.role_hints.begin(), profile.role_hints.end(), "timestamp") == profile.role_hints.end())
        return std::nullopt;
    TimeColumnProfile t{profile.name, std::nullopt, std::nullopt, kTimeConfidence};
    for (std::string_view text : stats.first_distinct) {
        if (!t.min || text < *t.min) t.min = std::string(text);
        if (!t.max || text > *t.max) t.max = std::string(text);
    }
    return t;
}

// A name of id or ending in _id is enough, even for an empty sample. Otherwise the figures decide:
// 90 distinct values in 100 rows give 0.9 and pass if the null rate is below 0.1.
std::optional<IdCandidateProfile> id_candidate(const ColumnProfile& profile, uint64_t rows) {
    const std::string lower = sql::lower_unicode(profile.name);
    double confidence = 0;
    if ((lower.size() >= 3 && lower.ends_with("_id")) || lower == "id") {
        confidence = kIdByName;
    } else {
        double distinct = static_cast<double>(profile.distinct_estimate.value_or(0));
        double ratio = distinct / static_cast<double>(rows == 0 ? 1 : rows);
        if (!(ratio > kDistinctRatio && profile.null_rate && *profile.null_rate < kNullRate)) return std::nullopt;
        confidence = kIdByValues;
    }
    return IdCandidateProfile{profile.name, profile.distinct_estimate, profile.null_rate, confidence};
}

// Serves as the sampler's starting point and as the entry for a table whose sampling failed.
TableProfile reduced_table(const TableInfo& table, const DataProfileOptions& options) {
    TableProfile t;
    t.name = table.name;
    for (const ColumnInfo& c : selected_columns(table, options)) t.columns.push_back(start_column(c));
    return t;
}

// Stable, so candidates of equal confidence keep their column order.
template <class T>
void by_confidence(std::vector<T>& items) {
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.confidence > b.confidence; });
}

}  // namespace

std::optional<double> parse_number_text(std::string_view text) {
    // from_chars takes no leading plus, so one is dropped: +5 reads as 5, while +-5 keeps its plus
    // and is refused.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: 12abc, a trailing space or a number too large for a double
    // gives nothing.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> engine_kind_of(std::string_view schema_json) {
    Json parsed = parse_json_or_discarded(schema_json);
    if (!parsed.is_object()) return std::nullopt;
    auto it = parsed.find("engine_kind");
    if (it == parsed.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string quote_ident(const std::optional<std::string>& engine_kind, std::string_view identifier) {
    // Quote characters inside the name are escaped by the dialect, so a name cannot close the quote.
    return sql::quote_identifier(sql::dialect_for_engine_kind(engine_kind.value_or("")), identifier);
}

// Columns a and b with 100 sample rows give SELECT a, b FROM t LIMIT 100, each name quoted for the
// dialect.
std::string sample_statement(const std::optional<std::string>& engine_kind, const TableInfo& table,
                             const DataProfileOptions& options) {
    std::string list;
    for (const ColumnInfo& c : selected_columns(table, options)) {
        if (!list.empty()) list += ", ";
        list += quote_ident(engine_kind, c.name);
    }
    // Reached when the table lists no columns or the limit is 0. The profile then has no columns
    // either, and the sampler ignores the cells that come back.
    if (list.empty()) list = "*";
    return "SELECT " + list + " FROM " + quote_ident(engine_kind, table.name) + " LIMIT " +
           std::to_string(options.sample_rows);
}

// The tests may add the same hint twice: unit_price of type DECIMAL gains metric by name and by
// type. Sorting brings repeats together, as std::unique removes only neighbours, and currency and
// metric remain.
std::vector<std::string> role_hints_for(std::string_view column_name, std::string_view data_type) {
    const std::string name = sql::lower_unicode(column_name);
    const std::string type = sql::lower_unicode(data_type);
    std::vector<std::string> hints;
    if (name == "id" || (name.size() > 2 && name.ends_with("_id"))) hints.emplace_back("id");
    if (timestamp_name(name)) hints.emplace_back("timestamp");
    if (contains(name, "amount") || contains(name, "revenue") || contains(name, "price") || contains(name, "cost")) {
        hints.emplace_back("currency");
        hints.emplace_back("metric");
    }
    if (contains(name, "rate") || contains(name, "pct") || contains(name, "percent")) {
        hints.emplace_back("percentage");
        hints.emplace_back("metric");
    }
    if (contains(type, "int") || contains(type, "double") || contains(type, "float") || contains(type, "numeric") ||
        contains(type, "decimal"))
        hints.emplace_back("metric");
    if (contains(name, "status") || contains(name, "state") || contains(name, "stage")) {
        hints.emplace_back("status");
        hints.emplace_back("dimension");
    }
    std::sort(hints.begin(), hints.end());
    hints.erase(std::unique(hints.begin(), hints.end()), hints.end());
    return hints;
}

TableSampler::TableSampler(const TableInfo& table, const DataProfileOptions& options)
    : profile_(reduced_table(table, options)), writer_(scratch_) {}

// Defined here, where ColumnStats is a complete type, as destroying it through a unique_ptr
// requires.
TableSampler::~TableSampler() = default;

// The row count is the divisor for the null rate and the distinct ratio, so it has to be set
// before a column is finished.
void TableSampler::begin(const std::vector<std::string>&, uint64_t rows) { rows_ = rows; }

// Starting a column closes those before it, so columns must arrive in rising order. Past the last
// profile column all are finished and stats_ is null, which makes the cell calls do nothing.
void TableSampler::begin_column(size_t index) {
    finish_columns_before(index);
    if (index >= profile_.columns.size()) return;  // more answer columns than asked for
    stats_ = stats_for(profile_.columns[index]);
    stats_->frequency.reserve(std::min<uint64_t>(rows_, 4096));
}

void TableSampler::null() {
    if (stats_) ++stats_->nulls;
}

void TableSampler::text(std::string_view value) {
    if (stats_) stats_->observe_text(value);
}

void TableSampler::value(const Json& value) {
    if (stats_) stats_->observe_value(value, scratch_, writer_);
}

// Columns are finished in order, those the answer lacks with no cells, so only one column's counts
// are ever held.
void TableSampler::finish_columns_before(size_t index) {
    for (; next_ < std::min(index, profile_.columns.size()); ++next_) {
        if (!stats_) stats_ = stats_for(profile_.columns[next_]);
        ColumnProfile& column = profile_.columns[next_];
        // The hint goes in before finish_column sorts the hints and before time_column looks for
        // it. id_candidate comes after finish_column, which fills the figures it reads.
        if (stats_->timestamp_like && rows_ > 0) add_hint(column.role_hints, "timestamp");
        finish_column(*stats_, column, rows_);
        if (auto time = time_column(*stats_, column)) profile_.time_columns.push_back(std::move(*time));
        if (auto id = id_candidate(column, rows_)) profile_.id_candidates.push_back(std::move(*id));
        stats_.reset();
    }
}

// Closes the last column and those the answer did not reach. The profile is moved out, so the
// sampler is spent afterwards.
TableProfile TableSampler::finish() {
    finish_columns_before(profile_.columns.size());
    by_confidence(profile_.time_columns);
    by_confidence(profile_.id_candidates);
    return std::move(profile_);
}

TableProfile profile_rows(const TableInfo& table, const DataProfileOptions& options, const QueryResult& sample) {
    TableSampler sampler(table, options);
    visit_columns(sample, sampler);
    return sampler.finish();
}

// Adapts a query that returns its whole result to the visiting form below, which does the work.
DataProfile build_data_profile(const SampleQuery& query, std::string_view schema_json,
                               const std::string& schema_signature, const DataProfileOptions& options,
                               const std::optional<std::string>& runs_on) {
    SampleVisit visit = [&](const std::string& sql, ColumnVisitor& visitor) { visit_columns(query(sql), visitor); };
    return build_data_profile(visit, schema_json, schema_signature, options, runs_on);
}

// runs_on decides only how names are quoted; the recorded engine kind and the tables come from
// schema_json. An exception from reading the schema reaches the caller, as the try covers one
// table at a time.
DataProfile build_data_profile(const SampleVisit& visit, std::string_view schema_json,
                               const std::string& schema_signature, const DataProfileOptions& options,
                               const std::optional<std::string>& runs_on) {
    DataProfile profile;
    profile.schema_signature = schema_signature;
    profile.engine_kind = engine_kind_of(schema_json);
    SchemaInfo schema = schema_info_from_json_text(schema_json);
    if (profile.engine_kind == "mongodb")
        profile.notes.emplace_back(
            "MongoDB engine uses a restricted SELECT subset; profiling uses sampling and avoids GROUP BY/JOIN.");
    if (profile.engine_kind == "rest_json")
        profile.notes.emplace_back(
            "REST JSON engine holds a snapshot from the last connect; profiles reflect that snapshot only.");
    size_t count = static_cast<size_t>(std::min<uint64_t>(options.max_tables, schema.tables.size()));
    for (size_t i = 0; i < count; ++i) {
        const TableInfo& table = schema.tables[i];
        try {
            // A fresh sampler per table: if anything throws, its partial figures are dropped and
            // the reduced table takes the place, so the tables keep their schema order.
            TableSampler sampler(table, options);
            visit(sample_statement(runs_on, table, options), sampler);
            profile.tables.push_back(sampler.finish());
        } catch (const std::exception& error) {
            profile.notes.push_back("Profiling failed for table '" + table.name + "': " + error.what() +
                                    " (continuing with partial context)");
            profile.tables.push_back(reduced_table(table, options));
        }
    }
    // Taken after the sampling, so it marks the end of the run.
    profile.generated_at_iso = time::format_rfc3339_offset(time::now_instant());
    return profile;
}

}  // namespace varnoth::quality
