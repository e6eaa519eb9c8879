/*
 * Converts sync rows to compact JSON text and back through their schemas. Writing turns a row into
 * a JSON value and dumps it; reading pulls values one at a time, so an error can be raised where
 * the reader stands. read_record does the work for a whole snapshot and for a single record, and
 * takes a function that decides how each field is read. For a snapshot that function sends the
 * four lists to read_list, which calls read_record again for every element. The public readers
 * refuse empty text first and call finish last.
 */
#include "sync/snapshot_document.hpp"

#include "common/json_describe.hpp"
#include "common/json_pull_reader.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <unordered_set>
#include <vector>

namespace varnoth::sync {
namespace {

using memory::Record;

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value, StringQuoting::json) + ", expected " + std::string(expected);
}

// Indent -1 puts everything on one line, and non-ASCII text is kept unescaped. With the replace
// handler, invalid UTF-8 becomes the replacement character, where the default handler would throw.
std::string snapshot_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Reads the value of field `i` into the record; the default takes one scalar.
template <Record R>
using ValueReader = std::function<void(JsonPullReader&, R&, std::size_t)>;

template <Record R>
void read_scalar_field(JsonPullReader& in, R& record, std::size_t i) {
    // Outside the try, because the reader raises its own errors; the catch below passes a field's
    // conversion error to the reader, which adds the position.
    const Json value = in.read_scalar();
    try {
        R::schema().fields[i].from_json(record, value);
    } catch (const std::exception& e) {
        in.fail(e.what());
    }
}

// A record in its object form or as an array of its values in field order (at least
// `min_values` of them).
template <Record R>
R read_record(JsonPullReader& in, std::size_t min_values, const ValueReader<R>& read_value = read_scalar_field<R>) {
    // schema.keys and schema.fields run in parallel: index i names the same field in both, and in
    // array form it is also the value's position.
    const auto& schema = R::schema();
    const std::size_t n = schema.fields.size();
    R record{};
    const char c = in.peek_value();
    if (c == '[') {
        in.begin_array();
        std::size_t i = 0;
        for (; i < n; ++i) {
            if (!in.next_element()) {
                // With a minimum of 5, a pipeline specification that ends after five values is
                // returned with the rest as R{} left it; one that ends after four fails with
                // "invalid length 4".
                if (i < min_values)
                    in.fail("invalid length " + std::to_string(i) + ", expected struct " + schema.name + " with " +
                            std::to_string(n) + " elements");
                return record;
            }
            read_value(in, record, i);
        }
        // The loop stops after n values without having looked for the end of the array, so one
        // more call is needed to tell a complete record from one with extra values.
        if (in.next_element()) in.fail("trailing characters");
        return record;
    }
    if (c != '{') in.fail(invalid_type(in.read_scalar(), "struct " + schema.name));
    in.begin_object();
    std::vector<bool> seen(n, false);
    std::string key;
    while (in.next_key(key)) {
        std::size_t i = 0;
        while (i < n && schema.keys[i] != key) ++i;
        if (i == n) {
            // The value must be consumed even though it is unused, or the next call to next_key
            // would start on it.
            in.skip_value();
            continue;
        }
        if (seen[i]) in.fail("duplicate field `" + key + "`");
        seen[i] = true;
        read_value(in, record, i);
    }
    // Checked only after the whole object is read, since keys may come in any order. The field
    // named is the first missing one in schema order. Array form does not get here: min_values
    // decides there.
    for (std::size_t i = 0; i < n; ++i)
        if (!seen[i] && !schema.fields[i].may_be_missing) in.fail("missing field `" + schema.keys[i] + "`");
    return record;
}

// These overloads let read_list find the id by row type. Each must return the schema's first
// field, because the duplicate message takes its key name from keys[0]; a new kind of list needs
// its own overload.
const std::string& record_id(const memory::CatalogDatasetRow& r) { return r.dataset_id; }
const std::string& record_id(const memory::PublishedAssetRow& r) { return r.asset_id; }
const std::string& record_id(const memory::PipelineSpecRow& r) { return r.pipeline_id; }
const std::string& record_id(const memory::DqRuleRow& r) { return r.rule_id; }

// The records of the list named `list`. A pull applies them by id, so a second record under one id
// (the first field) would overwrite or conflict with the first: it is refused once read, as a
// repeated key is.
template <Record R>
std::vector<R> read_list(JsonPullReader& in, std::size_t min_values, const std::string& list) {
    if (in.peek_value() != '[') in.fail(invalid_type(in.read_scalar(), "a sequence"));
    std::vector<R> rows;
    std::unordered_set<std::string> ids;
    in.begin_array();
    while (in.next_element()) {
        rows.push_back(read_record<R>(in, min_values));
        // The set holds copies of the ids, so they stay valid when rows grows and moves its
        // records.
        if (!ids.insert(record_id(rows.back())).second)
            in.fail("duplicate " + R::schema().keys[0] + " `" + record_id(rows.back()) + "` in `" + list + "`");
    }
    return rows;
}

// The pipeline-spec record alone may stop before its run target.
constexpr std::size_t kPipelineSpecMinValues = 5;

void read_snapshot_field(JsonPullReader& in, memory::SyncSnapshot& s, std::size_t i) {
    const std::string& key = memory::SyncSnapshot::schema().keys[i];
    // The cases are positions in the snapshot's schema, so reordering its fields means renumbering
    // them. The minimum lengths are repeated in the single-record readers below, and both places
    // must agree for a record to read alike alone and inside a document.
    switch (i) {
        case 0: s.datasets = read_list<memory::CatalogDatasetRow>(in, 15, key); break;
        case 1: s.assets = read_list<memory::PublishedAssetRow>(in, 11, key); break;
        case 2: s.pipeline_specs = read_list<memory::PipelineSpecRow>(in, kPipelineSpecMinValues, key); break;
        case 3: s.dq_rules = read_list<memory::DqRuleRow>(in, 5, key); break;
        default: read_scalar_field(in, s, i);
    }
}

template <Record R>
R read_single(std::string_view text, std::size_t min_values) {
    JsonPullReader in(text);
    // The peek gives a null character at the end of the input, so empty text gets this message and
    // not one about a wrong type.
    if (in.peek_value() == '\0') in.fail("EOF while parsing a value");
    R record = read_record<R>(in, min_values);
    in.finish();
    return record;
}

}  // namespace

std::string write_snapshot_document(const memory::SyncSnapshot& snapshot) {
    return snapshot_compact(memory::record_to_json(snapshot));
}

memory::SyncSnapshot read_snapshot_document(std::string_view text) {
    JsonPullReader in(text);
    if (in.peek_value() == '\0') in.fail("EOF while parsing a value");
    // Seven is the minimum for a snapshot in array form; in object form each field's
    // may_be_missing decides.
    auto snapshot = read_record<memory::SyncSnapshot>(in, 7, read_snapshot_field);
    in.finish();
    return snapshot;
}

std::string write_dataset_record(const memory::CatalogDatasetRow& row) { return snapshot_compact(memory::record_to_json(row)); }
std::string write_asset_record(const memory::PublishedAssetRow& row) { return snapshot_compact(memory::record_to_json(row)); }
std::string write_pipeline_spec_record(const memory::PipelineSpecRow& row) {
    return snapshot_compact(memory::record_to_json(row));
}
std::string write_dq_rule_record(const memory::DqRuleRow& row) { return snapshot_compact(memory::record_to_json(row)); }
// The payload is wrapped as a string, not parsed: {"a":1} is written as "{\"a\":1}", and
// read_model_record gives back the original text.
std::string write_model_record(const std::string& payload) { return snapshot_compact(Json(payload)); }

memory::CatalogDatasetRow read_dataset_record(std::string_view text) {
    return read_single<memory::CatalogDatasetRow>(text, 15);
}

memory::PublishedAssetRow read_asset_record(std::string_view text) {
    return read_single<memory::PublishedAssetRow>(text, 11);
}

memory::PipelineSpecRow read_pipeline_spec_record(std::string_view text) {
    return read_single<memory::PipelineSpecRow>(text, kPipelineSpecMinValues);
}

memory::DqRuleRow read_dq_rule_record(std::string_view text) { return read_single<memory::DqRuleRow>(text, 5); }

std::string read_model_record(std::string_view text) {
    JsonPullReader in(text);
    if (in.peek_value() == '\0') in.fail("EOF while parsing a value");
    const Json value = in.read_scalar();
    // A value of another type, such as the number 5, is refused here, before finish looks at what
    // follows it.
    if (!value.is_string()) in.fail(invalid_type(value, "a string"));
    in.finish();
    return value.get<std::string>();
}

}  // namespace varnoth::sync
