/*
 * Compiles JSON Schemas with valijson and checks parsed values against them, turning the library's
 * error list into one short message. Contract checks look up the schema text by id, fetch its
 * compiled form from a process-wide cache and validate; `validate_against_schema` bypasses that
 * cache. Schemas are read through the library's own adapter, while values go through
 * `OrderedJsonAdapter` and so need no conversion.
 */
#include "drafting/nl_contracts.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "llm/provider_exchange.hpp"

// Compile errors of a schema must reach the caller as text, not end the process. Set before any
// valijson header, the adapter's included.
#define VALIJSON_USE_EXCEPTIONS 1
#include "drafting/ordered_json_adapter.hpp"
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

namespace varnoth::drafting {

namespace {

constexpr size_t kMaxReportedViolations = 8;

// valijson reports each failure of a nested value twice over: the leaf ("Missing required
// property 'id'.") and one wrapper per enclosing level ("Failed to validate item #0 in array.").
// Only the leaves say what to fix.
bool is_wrapper(const std::string& description) {
    // `rfind` with position 0 is a prefix test. It depends on valijson's wording, so check these
    // two phrases when the library is upgraded.
    return description.rfind("Failed to validate", 0) == 0 || description.rfind("Cannot validate item", 0) == 0;
}

// {"<root>", "[expectations]", "[0]"} -> "/expectations/0"; the root alone -> "/".
std::string render_path(const std::vector<std::string>& context) {
    std::string path;
    for (const auto& part : context) {
        if (part == "<root>") continue;
        std::string_view name = part;
        // Brackets are dropped only as a pair, so a part that has just one of them is kept whole.
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
        path += "/";
        path += name;
    }
    return path.empty() ? "/" : path;
}

}  // namespace

// Defined here so that the header needs no valijson include.
struct CompiledSchema::Compiled {
    valijson::Schema schema;
};

CompiledSchema::CompiledSchema(std::string_view schema_text) : compiled_(std::make_unique<Compiled>()) {
    nlohmann::json schema_doc;
    // Parsing and compiling have separate handlers, so the message tells text that is not JSON
    // from JSON that is not a usable schema.
    try {
        schema_doc = nlohmann::json::parse(schema_text);
    } catch (const nlohmann::json::exception& e) {
        throw InvalidInput("invalid schema JSON: " + std::string(e.what()));
    }
    try {
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        valijson::adapters::NlohmannJsonAdapter schema_adapter(schema_doc);
        parser.populateSchema(schema_adapter, compiled_->schema);
    } catch (const std::exception& e) {
        throw InvalidInput("schema compile error: " + std::string(e.what()));
    }
}

// Must be defined where `Compiled` is complete, since destroying the `unique_ptr` needs the full
// type.
CompiledSchema::~CompiledSchema() = default;

void CompiledSchema::validate(const Json& value) const {
    const OrderedJsonAdapter target_adapter(value);
    // The validator and results are local to the call, so concurrent calls share only the compiled
    // schema, which is read and not changed.
    valijson::Validator validator;
    valijson::ValidationResults results;
    if (validator.validate(compiled_->schema, target_adapter, &results)) return;

    std::string joined;
    size_t kept = 0;
    for (const auto& error : results) {
        // Wrappers are skipped before counting and so use up none of the limit: 3 wrappers and 10
        // leaves still give 8 messages.
        if (is_wrapper(error.description)) continue;
        if (kept == kMaxReportedViolations) break;
        if (kept++ > 0) joined += "; ";
        joined += render_path(error.context) + ": " + error.description;
    }
    // Covers a failure that left only wrappers, so the error text is never empty.
    if (joined.empty()) joined = "/: value does not satisfy the schema";
    throw InvalidInput(joined);
}

const CompiledSchema& compiled_schema(std::string_view schema_text) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<CompiledSchema>, std::less<>> compiled;
    // Held through the compile, so two threads asking for the same new schema compile it once.
    std::lock_guard lock(mutex);
    auto it = compiled.find(schema_text);
    // If compiling throws, nothing is stored and the next call tries again. Entries are never
    // removed and each lives behind its own pointer, so returned references stay valid as the map
    // grows.
    if (it == compiled.end())
        it = compiled.emplace(std::string(schema_text), std::make_unique<CompiledSchema>(schema_text)).first;
    return *it->second;
}

void validate_against_schema(const Json& value, std::string_view schema_text) {
    CompiledSchema(schema_text).validate(value);
}

namespace {

std::string_view contract_schema_or_throw(std::string_view contract_id) {
    auto schema = nl_contract_schema(contract_id);
    if (!schema) throw InvalidInput("unknown NL contract id: " + std::string(contract_id));
    return *schema;
}

}  // namespace

Json validate_nl_contract(std::string_view contract_id, std::string_view reply) {
    const std::string_view schema = contract_schema_or_throw(contract_id);
    Json value;
    try {
        // Only syntax errors are reworded here; violations thrown further down keep their own
        // text.
        value = parse_json_text(reply, kModelAnswerLimits);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput("response was not valid JSON: " + std::string(e.what()));
    }
    compiled_schema(schema).validate(value);
    return value;
}

void validate_nl_contract_value(std::string_view contract_id, const Json& value) {
    compiled_schema(contract_schema_or_throw(contract_id)).validate(value);
}

}  // namespace varnoth::drafting
