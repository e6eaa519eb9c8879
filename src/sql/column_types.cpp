/*
 * Turns an engine's spelling of a column type into one canonical name with a family and a width.
 * The text is folded to lower case with single blanks, then looked up whole, engine-dependent
 * spellings ahead of the shared table. Only when that fails is it split into a base and its
 * parameters, and the base looked up alone. Text that still matches nothing becomes its own type.
 * The widening check works on these results and knows nothing of dialects.
 */
#include "sql/column_types.hpp"

#include <unordered_map>

namespace varnoth::sql {
namespace {

// `width` ranks a type only within its family; under TypeFamily::None it stays 0 and is never
// compared.
struct Known {
    const char* name;
    TypeFamily family;
    int width;
};

constexpr Known kTinyint{"tinyint", TypeFamily::Integer, 0};
constexpr Known kSmallint{"smallint", TypeFamily::Integer, 1};
constexpr Known kInteger{"integer", TypeFamily::Integer, 2};
constexpr Known kBigint{"bigint", TypeFamily::Integer, 3};
constexpr Known kHugeint{"hugeint", TypeFamily::Integer, 4};
constexpr Known kReal{"real", TypeFamily::Decimal, 0};
constexpr Known kDouble{"double", TypeFamily::Decimal, 1};
constexpr Known kDecimal{"decimal", TypeFamily::Decimal, 2};
constexpr Known kBignumeric{"bignumeric", TypeFamily::Decimal, 3};
constexpr Known kChar{"char", TypeFamily::Text, 0};
constexpr Known kVarchar{"varchar", TypeFamily::Text, 1};
constexpr Known kTimestamp{"timestamp", TypeFamily::None, 0};
constexpr Known kTimestampTz{"timestamptz", TypeFamily::None, 0};

// The spellings that mean one type on every engine that has them.
const std::unordered_map<std::string_view, Known>& shared_spellings() {
    // Built once and never changed, so the pointers into it that spelling() returns stay valid.
    // Lookup is exact: a key has to be in the form folded() produces.
    static const std::unordered_map<std::string_view, Known> spellings = {
        {"tinyint", kTinyint}, {"int1", kTinyint},
        {"smallint", kSmallint}, {"int2", kSmallint}, {"int16", kSmallint}, {"short", kSmallint},
        {"integer", kInteger}, {"int", kInteger}, {"int4", kInteger}, {"int32", kInteger}, {"signed", kInteger},
        {"bigint", kBigint}, {"int8", kBigint}, {"int64", kBigint}, {"long", kBigint},
        {"hugeint", kHugeint}, {"int128", kHugeint},
        {"real", kReal}, {"float4", kReal}, {"float32", kReal},
        {"double", kDouble}, {"double precision", kDouble}, {"float8", kDouble}, {"float64", kDouble},
        {"decimal", kDecimal}, {"numeric", kDecimal}, {"dec", kDecimal}, {"decimal128", kDecimal},
        {"bignumeric", kBignumeric}, {"bigdecimal", kBignumeric},
        {"char", kChar}, {"character", kChar}, {"bpchar", kChar},
        {"varchar", kVarchar}, {"character varying", kVarchar}, {"text", kVarchar}, {"string", kVarchar},
        {"utf8", kVarchar}, {"largeutf8", kVarchar},
        {"boolean", {"boolean", TypeFamily::None, 0}}, {"bool", {"boolean", TypeFamily::None, 0}},
        {"logical", {"boolean", TypeFamily::None, 0}},
        {"date", {"date", TypeFamily::None, 0}}, {"date32", {"date", TypeFamily::None, 0}},
        {"timestamp", kTimestamp}, {"timestamp without time zone", kTimestamp}, {"datetime", kTimestamp},
        {"timestamptz", kTimestampTz}, {"timestamp with time zone", kTimestampTz},
        {"time", {"time", TypeFamily::None, 0}}, {"time without time zone", {"time", TypeFamily::None, 0}},
        {"timetz", {"timetz", TypeFamily::None, 0}}, {"time with time zone", {"timetz", TypeFamily::None, 0}},
        {"blob", {"blob", TypeFamily::None, 0}}, {"bytea", {"blob", TypeFamily::None, 0}},
        {"binary", {"blob", TypeFamily::None, 0}}, {"varbinary", {"blob", TypeFamily::None, 0}},
        {"bytes", {"blob", TypeFamily::None, 0}}, {"largebinary", {"blob", TypeFamily::None, 0}},
        {"json", {"json", TypeFamily::None, 0}}, {"uuid", {"uuid", TypeFamily::None, 0}},
        {"interval", {"interval", TypeFamily::None, 0}},
        // The embedded engine's Arrow names for the types every engine means by the plain words.
        {"timestamp(microsecond, none)", kTimestamp}, {"timestamp(microsecond, some(\"utc\"))", kTimestampTz},
        {"time64(microsecond)", {"time", TypeFamily::None, 0}},
    };
    return spellings;
}

// A spelling whose type depends on the engine, then the shared ones; nothing when none matches.
const Known* spelling(std::string_view text, Dialect dialect) {
    // Absent from the shared table because its width differs by engine: real for these three
    // dialects, double for the rest.
    if (text == "float") return dialect == Dialect::DuckDb || dialect == Dialect::MongoDb || dialect == Dialect::Spark
                                    ? &kReal
                                    : &kDouble;
    if (dialect == Dialect::BigQuery) {
        if (text == "timestamp") return &kTimestampTz;  // an instant; DATETIME is the one without a zone
        if (text == "byteint") return &kBigint;
    }
    auto it = shared_spellings().find(text);
    if (it == shared_spellings().end()) return nullptr;
    // BigQuery's integer names are all INT64; DuckDB's CHAR is its VARCHAR.
    if (dialect == Dialect::BigQuery && it->second.family == TypeFamily::Integer) return &kBigint;
    // With char read as varchar, a change between the two is no change here; other dialects see
    // char to varchar as widening and the reverse as narrowing.
    if ((dialect == Dialect::DuckDb || dialect == Dialect::MongoDb) && it->second.family == TypeFamily::Text)
        return &kVarchar;
    return &it->second;
}

// Lower-cased (ASCII), blanks collapsed to one space, none at either end.
std::string folded(std::string_view text, bool keep_spaces = true) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = true;
            continue;
        }
        // A blank is written only once a further character follows it, which drops trailing ones;
        // the empty check drops leading ones.
        if (blank && !out.empty() && keep_spaces) out += ' ';
        blank = false;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

ColumnType known_type(const Known& k) { return {k.name, k.family, k.width}; }

}  // namespace

ColumnType canonical_type(std::string_view type, Dialect dialect) {
    // Arrow's Int8 is one byte wide; the SQL spelling int8 is eight.
    if (folded(type, true) == "int8" && type.find("Int8") != std::string_view::npos) return known_type(kTinyint);
    const std::string text = folded(type);
    // The whole text goes first because some shared keys contain parentheses themselves:
    // timestamp(microsecond, none) has to become plain timestamp, not a type with parameters.
    if (const Known* k = spelling(text, dialect)) return known_type(*k);

    // One set of parameters, "base(params) rest": varchar(255), NUMERIC(10, 2), timestamp(3) with
    // time zone. The parameters are kept (without blanks) and compare as written.
    const size_t open = text.find('('), close = text.rfind(')');
    // A nested or second pair, as in struct(a decimal(10,2)), puts another parenthesis before the
    // last one, and the whole text is kept as the name.
    if (open == std::string::npos || close == std::string::npos || close < open ||
        text.find_first_of("()", open + 1) != close)
        return {text, TypeFamily::None, 0};
    // For timestamp(3) with time zone the outer pieces join into a spelling of timestamptz, and
    // the result is timestamptz(3).
    const std::string base = folded(text.substr(0, open) + " " + text.substr(close + 1));
    const std::string params = folded(text.substr(open + 1, close - open - 1), false);
    const Known* k = spelling(base, dialect);
    if (!k) return {text, TypeFamily::None, 0};
    // Without a family, a type with parameters is kept only by the identical name: decimal(10,2)
    // to decimal(12,2) does not count as widening.
    return {std::string(k->name) + "(" + params + ")", TypeFamily::None, 0};
}

bool keeps_or_widens(const ColumnType& from, const ColumnType& to) {
    if (from.name == to.name) return true;
    // Types without a family fail here, so date to timestamp is not kept although both have width
    // 0. Real to double passes (0 to 1), bigint to integer fails (3 to 2).
    return from.family != TypeFamily::None && from.family == to.family && to.width >= from.width;
}

}  // namespace varnoth::sql
