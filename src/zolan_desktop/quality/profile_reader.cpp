/*
 * Turns the JSON text of a data profile back into structs, and throws on faulty text rather than
 * returning a partly filled profile. read_data_profile parses the text and works down from
 * document to tables to columns, one read function per kind of object. Each wraps its object in
 * Fields, which checks the shape and repeated keys, then asks for keys as required, optional or
 * defaulted. read_optional and list_of take the pointers this yields, where a null pointer means
 * no value.
 */
#include "quality/profile_reader.hpp"

#include "memory/row_record.hpp"

#include <initializer_list>
#include <limits>

namespace varnoth::quality {
namespace {

namespace detail = memory::detail;

// The members of one record's object. Unknown keys are ignored; a known key given twice is refused.
class Fields {
public:
    Fields(const Json& value, std::string_view record, std::initializer_list<std::string_view> known) : object_(value) {
        // Checked before the loop, because key() works only on an object's iterators.
        if (!value.is_object()) detail::throw_invalid_type(value, "struct " + std::string(record));
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Gives the repeated name when this key marks a repeat, and nothing for an ordinary
            // key.
            std::string_view dup = detail::duplicated_key(it.key());
            if (dup.empty()) continue;
            for (std::string_view k : known)
                if (k == dup) detail::throw_duplicate_field(dup);
        }
    }

    // A key holding null counts as present, so the null goes on to the reader of that value.
    const Json& required(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end()) detail::throw_missing_field(key);
        return *it;
    }
    // Missing and null are both absent.
    const Json* optional(const char* key) const {
        auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }
    // Missing is empty; null is a wrong type.
    const Json* defaulted(const char* key) const {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

private:
    // Held by reference, and the pointers handed out lead into the same value, so the Json must
    // outlive both.
    const Json& object_;
};

std::string read_text(const Json& v) { return detail::json_text(v); }
double read_real(const Json& v) { return detail::json_real(v); }

// -1 is refused with its value in the message, 1.5 as a wrong type. The unsigned test comes first
// because is_number_integer is also true for unsigned values, and the largest of those do not fit
// int64_t.
uint64_t unsigned_int(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer())
        throw memory::RecordJsonError("invalid value: integer `" + std::to_string(v.get<int64_t>()) + "`, expected u64");
    detail::throw_invalid_type(v, "u64");
}

bool boolean(const Json& v) {
    if (!v.is_boolean()) detail::throw_invalid_type(v, "a boolean");
    return v.get<bool>();
}

// Pairs with Fields::optional, which has already turned an explicit null into a null pointer.
template <class T, class Read>
std::optional<T> read_optional(const Json* v, Read read) {
    if (!v) return std::nullopt;
    return read(*v);
}

// A null pointer gives an empty list, but an explicit null in the text is not an array and throws.
// A bad item throws too, so no shortened list comes back.
template <class Read>
auto list_of(const Json* v, Read read) {
    std::vector<decltype(read(Json()))> out;
    if (!v) return out;
    if (!v->is_array()) detail::throw_invalid_type(*v, "a sequence");
    for (const Json& item : *v) out.push_back(read(item));
    return out;
}

NumericSummary read_summary(const Json& v) {
    Fields f(v, "NumericSummary", {"min", "max", "mean"});
    return {read_optional<double>(f.optional("min"), read_real), read_optional<double>(f.optional("max"), read_real),
            read_optional<double>(f.optional("mean"), read_real)};
}

// Braces evaluate from left to right, so a missing value is reported before a faulty
// count_estimate.
TopValue read_top_value(const Json& v) {
    Fields f(v, "TopValue", {"value", "count_estimate"});
    return {read_text(f.required("value")), read_optional<uint64_t>(f.optional("count_estimate"), unsigned_int)};
}

TimeColumnProfile read_time_column(const Json& v) {
    Fields f(v, "TimeColumnProfile", {"column", "min", "max", "confidence"});
    // A missing confidence becomes 0.0 below, whereas an explicit null is passed to read_real.
    const Json* confidence = f.defaulted("confidence");
    return {read_text(f.required("column")), read_optional<std::string>(f.optional("min"), read_text),
            read_optional<std::string>(f.optional("max"), read_text), confidence ? read_real(*confidence) : 0.0};
}

IdCandidateProfile read_id_candidate(const Json& v) {
    Fields f(v, "IdCandidateProfile", {"column", "distinct_estimate", "null_rate", "confidence"});
    const Json* confidence = f.defaulted("confidence");
    return {read_text(f.required("column")), read_optional<uint64_t>(f.optional("distinct_estimate"), unsigned_int),
            read_optional<double>(f.optional("null_rate"), read_real), confidence ? read_real(*confidence) : 0.0};
}

ColumnProfile read_column(const Json& v) {
    Fields f(v, "ColumnProfile",
             {"name", "data_type", "nullable", "null_rate", "distinct_estimate", "numeric_summary", "top_values",
              "role_hints", "annotations"});
    ColumnProfile c;
    c.name = read_text(f.required("name"));
    c.data_type = read_text(f.required("data_type"));
    c.nullable = boolean(f.required("nullable"));
    c.null_rate = read_optional<double>(f.optional("null_rate"), read_real);
    c.distinct_estimate = read_optional<uint64_t>(f.optional("distinct_estimate"), unsigned_int);
    c.numeric_summary = read_optional<NumericSummary>(f.optional("numeric_summary"), read_summary);
    c.top_values = list_of(f.defaulted("top_values"), read_top_value);
    c.role_hints = list_of(f.defaulted("role_hints"), read_text);
    // Annotation keys are free names with no known list to check against, so here a repeat of any
    // key is refused.
    if (const Json* notes = f.defaulted("annotations")) {
        if (!notes->is_object()) detail::throw_invalid_type(*notes, "a map");
        for (auto it = notes->begin(); it != notes->end(); ++it) {
            if (std::string_view dup = detail::duplicated_key(it.key()); !dup.empty())
                throw memory::RecordJsonError("duplicate key `" + std::string(dup) + "` in annotations");
            c.annotations[it.key()] = read_text(it.value());
        }
    }
    return c;
}

TableProfile read_table(const Json& v) {
    Fields f(v, "TableProfile", {"name", "row_count_estimate", "time_columns", "id_candidates", "columns"});
    TableProfile t;
    t.name = read_text(f.required("name"));
    t.row_count_estimate = read_optional<uint64_t>(f.optional("row_count_estimate"), unsigned_int);
    t.time_columns = list_of(f.defaulted("time_columns"), read_time_column);
    t.id_candidates = list_of(f.defaulted("id_candidates"), read_id_candidate);
    // The address of a required value is not null, so a missing key throws while an empty array
    // gives a table without columns.
    t.columns = list_of(&f.required("columns"), read_column);
    return t;
}

}  // namespace

// The parsed document has to live until the last read, since Fields refers into it; the returned
// profile holds its own strings.
DataProfile read_data_profile(std::string_view text_in) {
    const Json doc = memory::parse_record_json(text_in);
    Fields f(doc, "DataProfile", {"schema_signature", "engine_kind", "generated_at_iso", "tables", "notes"});
    DataProfile p;
    p.schema_signature = read_text(f.required("schema_signature"));
    p.engine_kind = read_optional<std::string>(f.optional("engine_kind"), read_text);
    p.generated_at_iso = read_text(f.required("generated_at_iso"));
    p.tables = list_of(&f.required("tables"), read_table);
    p.notes = list_of(f.defaulted("notes"), read_text);
    return p;
}

}  // namespace varnoth::quality
