/*
 * Compares a contract's stored column expectations with a schema given as JSON, and collects both
 * the violations and the expectations it could not test. validate_contract_against_schema decodes
 * the expectations first, then indexes the schema's columns by lower-cased name, and looks each
 * expectation up in that index to test presence, type and nullability. Unreadable input leaves as
 * InvalidInput, while a mismatch becomes an entry in the result, so a caller has to handle both.
 */
#include "contracts/legacy_check.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_member.hpp"
#include "common/misspelt_keys.hpp"
#include "memory/row_record.hpp"
#include "sql/column_types.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace varnoth::contracts {

namespace {

// Reads one optional member; `what` names the expected kind in the refusal.
template <class T>
std::optional<T> optional_member(const Json& v, const char* key, bool (Json::*is)() const noexcept, const char* what) {
    if (v.is_null()) return std::nullopt;
    if (!(v.*is)()) throw InvalidInput(std::string("invalid type for `") + key + "`: " + describe_json_value(v) +
                                       ", expected " + what);
    return v.get<T>();
}

// Both spellings end in the same record: `["id", "BIGINT", false, null]` equals `{"column": "id",
// "expected_type": "BIGINT", "nullable": false}`. The array form goes by position, so an
// expectation left out there must be written as null.
ColumnExpectation decode_one(const Json& e) {
    ColumnExpectation x;
    // Optional members start out pointing at this null, so a key that does not appear reads as no
    // expectation. column starts as nullptr instead, which lets the object branch tell a missing
    // key from an explicit null.
    const Json null_value;
    const Json *column = nullptr, *type = &null_value, *nullable = &null_value, *pattern = &null_value;
    if (e.is_array()) {
        if (e.size() != 4) throw InvalidInput("expected an array of 4 elements, found " + std::to_string(e.size()));
        column = &e[0], type = &e[1], nullable = &e[2], pattern = &e[3];
    } else if (e.is_object()) {
        // An expectation spelt another way ("expectedType", "Nullable") would be no expectation.
        static constexpr std::string_view kKeys[] = {"column", "expected_type", "nullable", "pattern"};
        refuse_misspelt_keys(e, kKeys);
        for (auto it = e.begin(); it != e.end(); ++it) {
            // A non-empty result ends the decoding, so a repeated key is refused instead of one of
            // its values winning unnoticed.
            if (std::string_view dup = memory::detail::duplicated_key(it.key()); !dup.empty())
                throw InvalidInput("duplicate field `" + std::string(dup) + "`");
            if (it.key() == "column") column = &it.value();
            if (it.key() == "expected_type") type = &it.value();
            if (it.key() == "nullable") nullable = &it.value();
            if (it.key() == "pattern") pattern = &it.value();
        }
        if (!column) throw InvalidInput("missing field `column`");
    } else {
        throw InvalidInput("invalid type: " + describe_json_value(e) + ", expected struct ColumnExpectation");
    }
    if (!column->is_string())
        throw InvalidInput("invalid type for `column`: " + describe_json_value(*column) + ", expected a string");
    x.column = column->get<std::string>();
    x.expected_type = optional_member<std::string>(*type, "expected_type", &Json::is_string, "a string");
    x.nullable = optional_member<bool>(*nullable, "nullable", &Json::is_boolean, "a boolean");
    x.pattern = optional_member<std::string>(*pattern, "pattern", &Json::is_string, "a string");
    return x;
}

struct SchemaColumn {
    std::string type;  // lower-cased
    sql::ColumnType canonical;
    bool nullable = true;
};

// A column is entered twice, under its bare name and as table.column, both lower-cased; a search
// must lower-case its key the same way or it can miss the entry.
struct SchemaLookup {
    std::unordered_map<std::string, SchemaColumn> columns;
    sql::Dialect dialect = sql::Dialect::DuckDb;  // the engine the schema names wrote its types
};

// A schema that cannot be read is refused: read as one without tables, it failed every expectation
// as a missing column, which names the wrong fault.
SchemaLookup column_lookup(const std::string& schema_json) {
    const std::string context = "schema JSON cannot be read: ";
    if (std::string syntax = describe_json_syntax_error(schema_json); !syntax.empty())
        throw InvalidInput(context + syntax);
    const Json schema = parse_json_or_discarded(schema_json);
    // The end iterator stands in for a root that is not an object, so a JSON array or number
    // reaches the same refusal as an object without `tables`.
    const auto tables = schema.is_object() ? schema.find("tables") : schema.end();
    if (tables == schema.end() || !tables->is_array())
        throw InvalidInput(context + "invalid type: " + describe_json_value(schema) +
                           ", expected an object whose `tables` is an array");
    SchemaLookup lookup;
    lookup.dialect = sql::dialect_for_engine_kind(member_text(schema, "engine_kind"));
    for (const Json& table : *tables) {
        if (!table.is_object()) continue;
        const std::string table_name = sql::lower_unicode(member_text(table, "name"));
        const auto columns = table.find("columns");
        if (columns == table.end() || !columns->is_array()) continue;
        for (const Json& column : *columns) {
            if (!column.is_object()) continue;
            const std::string name = sql::lower_unicode(member_text(column, "name"));
            const std::string type = member_text(column, "data_type");
            SchemaColumn c{sql::lower_unicode(type), sql::canonical_type(type, lookup.dialect), true};
            // Only a real boolean changes the default: a column with no `nullable`, or with the
            // text "false", counts as nullable and so fails a demand for NOT NULL.
            if (auto n = column.find("nullable"); n != column.end() && n->is_boolean()) c.nullable = n->get<bool>();
            lookup.columns.try_emplace(name, c);  // the first table with the bare name decides
            // With an `id` in both orders and customers, listed in that order, `id` means the one
            // of orders, while `orders.id` and `customers.id` reach each separately.
            lookup.columns[table_name + "." + name] = c;
        }
    }
    return lookup;
}

Json violation_json(const ContractViolation& v) {
    Json out = Json::object();
    out["kind"] = v.kind;
    out["column"] = v.column;
    out["message"] = v.message;
    return out;
}

}  // namespace

std::vector<ColumnExpectation> decode_column_expectations(const std::string& contract_id, const std::string& text) {
    const std::string context = "column expectations of contract '" + contract_id + "' cannot be read: ";
    if (std::string syntax = describe_json_syntax_error(text); !syntax.empty()) throw InvalidInput(context + syntax);
    const Json list = memory::parse_record_json(text);
    if (!list.is_array())
        throw InvalidInput(context + "invalid type: " + describe_json_value(list) + ", expected a sequence");
    std::vector<ColumnExpectation> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // decode_one knows neither the contract nor the position, so both are put in front of its
        // message here. The first refusal ends the loop, and the elements already decoded are
        // dropped.
        try {
            out.push_back(decode_one(list[i]));
        } catch (const InvalidInput& e) {
            throw InvalidInput(context + "element " + std::to_string(i) + ": " + e.what());
        }
    }
    return out;
}

ContractCheckResult validate_contract_against_schema(const memory::DataContractRow& contract,
                                                     const std::string& schema_json) {
    ContractCheckResult result;
    result.contract_id = contract.contract_id;
    const auto expectations = decode_column_expectations(contract.contract_id, contract.column_expectations_json);
    // Returning before the schema is read means that a contract with no expectations passes even
    // when schema_json is unreadable.
    if (expectations.empty()) return result;
    const auto lookup = column_lookup(schema_json);
    for (const ColumnExpectation& e : expectations) {
        auto found = lookup.columns.find(sql::lower_unicode(e.column));
        if (found == lookup.columns.end()) {
            result.violations.push_back(
                {"missing_column", e.column, "Expected column '" + e.column + "' not found in schema"});
            continue;
        }
        const SchemaColumn& c = found->second;
        if (e.expected_type) {
            // A column whose type the schema does not give cannot meet an expected type.
            const std::string expected = sql::lower_unicode(*e.expected_type);
            const bool same_type = !c.type.empty() && sql::canonical_type(*e.expected_type, lookup.dialect) == c.canonical;
            // The substring test lets one side carry a length the other leaves out: expected
            // `varchar` meets `varchar(255)`, and the reverse. The check for an empty type is
            // needed because searching for an empty string succeeds at position 0, which would let
            // an untyped column meet every expected type.
            if (!same_type && c.type.find(expected) == std::string::npos &&
                (c.type.empty() || expected.find(c.type) == std::string::npos))
                result.violations.push_back({"type_mismatch", e.column,
                                             "Column '" + e.column + "': expected type '" + *e.expected_type +
                                                 "', found '" + c.type + "'"});
        }
        // An empty optional compares unequal to false, so neither an absent `nullable` nor a true
        // one demands anything.
        if (e.nullable == false && c.nullable)
            result.violations.push_back({"nullability_violation", e.column,
                                         "Column '" + e.column + "' must be NOT NULL per contract but schema allows nulls"});
        if (e.pattern)
            result.not_checked.push_back(
                {e.column, "pattern", "a schema holds no values, so the pattern " + Json(*e.pattern).dump() +
                                          " of column '" + e.column + "' was not checked"});
    }
    // A contract whose only expectation is a pattern on an existing column has no violations and
    // one untested entry, so passed is false and outcome() gives "not_checked".
    result.passed = result.violations.empty() && result.not_checked.empty();
    return result;
}

Json ContractCheckResult::violations_json() const {
    Json list = Json::array();
    for (const ContractViolation& v : violations) list.push_back(violation_json(v));
    return list;
}

std::string ContractCheckResult::outcome() const {
    if (!violations.empty()) return "failed";
    return not_checked.empty() ? "passed" : "not_checked";
}

Json ContractCheckResult::to_json() const {
    Json out = Json::object();
    out["contract_id"] = contract_id;
    out["passed"] = passed;
    out["violations"] = violations_json();
    Json unchecked = Json::array();
    // Each braced pair starts with a string, so nlohmann builds an object from the list, not an
    // array of arrays.
    for (const UncheckedExpectation& u : not_checked)
        unchecked.push_back({{"column", u.column}, {"expectation", u.expectation}, {"reason", u.reason}});
    out["not_checked"] = std::move(unchecked);
    return out;
}

}  // namespace varnoth::contracts
