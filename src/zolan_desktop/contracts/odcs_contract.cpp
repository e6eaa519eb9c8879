/*
 * Turns the text of a data contract into an OdcsContract, or throws ContractValidationError with
 * the kind of the stage that refused it. parse_contract runs its stages in a fixed order: JSON
 * syntax, the profile schema, gathering the varnoth_ entries into one object, the extension
 * schema, then the typed readers. Later stages lean on earlier ones, since they read members whose
 * presence and type the schemas have settled. The two compiled schemas are built on first use and
 * shared by later calls. The comparison texts and the semver parsing stand apart from that path.
 */
#include "contracts/odcs_contract.hpp"

#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "contracts/json_schema.hpp"
#include "contracts/odcs_schemas.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <mutex>
#include <variant>

namespace varnoth::contracts {

namespace {

std::string message_of(ContractValidationError::Kind kind, const std::string& detail) {
    switch (kind) {
    case ContractValidationError::Kind::Parse: return "invalid ODCS JSON: " + detail;
    case ContractValidationError::Kind::OdcsInvalid: return "ODCS validation failed: " + detail;
    case ContractValidationError::Kind::ExtInvalid: return "Varnoth extension validation failed: " + detail;
    case ContractValidationError::Kind::MissingExtension: return "missing required Varnoth extension: " + detail;
    }
    return detail;
}

// A compiled schema, or the text of the failure that prevented building it (kept for good).
using BuiltValidator = std::variant<JsonSchema, std::string>;

// Failures come back as text, not as exceptions, because the result initialises a function-local
// static: a throwing initialiser would leave it unset and be run again on the next call.
BuiltValidator build_validator(std::string_view text, const char* which) {
    Json schema;
    try {
        schema = parse_json_text(text);
    } catch (const JsonSyntaxError& e) {
        return std::string(which) + " schema parse failed: " + e.what();
    }
    try {
        return JsonSchema::compile(schema);
    } catch (const Error& e) {
        return std::string(which) + " schema compile failed: " + e.what();
    }
}

const BuiltValidator& odcs_validator() {
    static const BuiltValidator v = build_validator(kOdcsProfileSchema, "ODCS");
    return v;
}

const BuiltValidator& ext_validator() {
    static const BuiltValidator v = build_validator(kVarnothExtensionSchema, "ext");
    return v;
}

// A schema that failed to build refuses every document with the stage's own kind, so a contract is
// not let through unvalidated. The text must be tested for first, since std::get<JsonSchema>
// throws when the variant holds the other alternative.
void validate_against(const BuiltValidator& built, const Json& instance, ContractValidationError::Kind kind) {
    if (const auto* failure = std::get_if<std::string>(&built)) throw ContractValidationError(kind, *failure);
    const auto violations = std::get<JsonSchema>(built).validate(instance);
    if (!violations.empty()) throw ContractValidationError(kind, render_violations(violations));
}

// ---- typed reading of the extension items; a refusal names the item and key.

[[noreturn]] void refuse(const std::string& at, const std::string& why) {
    throw ContractValidationError(ContractValidationError::Kind::ExtInvalid, at + ": " + why);
}

std::optional<std::int64_t> read_i64(const Json& v, const std::string& at) {
    if (v.is_null()) return std::nullopt;
    if (v.is_number_integer()) {
        // The range test must come before the signed get, which would convert a large unsigned
        // value without complaint: 9223372036854775807 passes, 9223372036854775808 is refused. A
        // number such as 5.0 is stored as a float, so it skips this branch and meets the refusal
        // below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            refuse(at, "integer " + v.dump() + " is outside the signed 64-bit range");
        return v.get<std::int64_t>();
    }
    refuse(at, "invalid type: " + describe_json_value(v) + ", expected i64");
}

std::optional<std::string> read_text(const Json& v, const std::string& at) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) refuse(at, "invalid type: " + describe_json_value(v) + ", expected a string");
    return v.get<std::string>();
}

std::optional<std::vector<std::string>> read_texts(const Json& v, const std::string& at) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) refuse(at, "invalid type: " + describe_json_value(v) + ", expected a sequence");
    std::vector<std::string> out;
    // read_text gives nothing for null, so the dereference relies on the extension schema, which
    // admits only strings as items, having run first. The path handed on names the item, as in
    // `/varnoth_visualization/metrics/0`.
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(*read_text(v[i], at + "/" + std::to_string(i)));
    return out;
}

// Refuses a key outside the list before read sees it. The callbacks depend on this: their last
// branch takes whatever key is left, so a key added to a list needs its own branch or it lands in
// that one.
template <class F>
void each_member(const Json& object, const std::string& at, std::initializer_list<std::string_view> keys, F&& read) {
    if (!object.is_object()) refuse(at, "invalid type: " + describe_json_value(object) + ", expected a map");
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) refuse(at, "unknown field `" + it.key() + "`");
        read(it.key(), it.value(), at + "/" + it.key());
    }
}

ConsumptionThreshold read_threshold(const Json& v, const std::string& at) {
    ConsumptionThreshold t;
    each_member(v, at, {"min_quality_pass_ratio", "max_freshness_minutes", "required_provenance", "min_row_count"},
                [&](const std::string& key, const Json& value, const std::string& where) {
                    if (key == "min_quality_pass_ratio") {
                        if (!value.is_null() && !value.is_number())
                            refuse(where, "invalid type: " + describe_json_value(value) + ", expected f64");
                        if (!value.is_null()) t.min_quality_pass_ratio = value.get<double>();
                    } else if (key == "required_provenance") {
                        if (!value.is_null() && !value.is_boolean())
                            refuse(where, "invalid type: " + describe_json_value(value) + ", expected a boolean");
                        if (!value.is_null()) t.required_provenance = value.get<bool>();
                    } else if (key == "max_freshness_minutes") {
                        t.max_freshness_minutes = read_i64(value, where);
                    } else {
                        t.min_row_count = read_i64(value, where);
                    }
                });
    return t;
}

// Accepts all four actions for either policy key; which of them suits on_breaking or on_compatible
// is decided by the enums of the extension schema.
DriftAction read_action(const Json& v, const std::string& at) {
    for (DriftAction a : {DriftAction::block, DriftAction::propose, DriftAction::warn, DriftAction::auto_bump})
        if (v.is_string() && v.get_ref<const std::string&>() == to_string(a)) return a;
    refuse(at, "unknown variant " + describe_json_value(v) + ", expected one of `block`, `propose`, `warn`, `auto_bump`");
}

DriftPolicy read_policy(const Json& v, const std::string& at) {
    DriftPolicy p;
    // Both members default to warn, so without these flags a missing key could not be told from an
    // explicit `warn`.
    bool breaking = false, compatible = false;
    each_member(v, at, {"on_breaking", "on_compatible"},
                [&](const std::string& key, const Json& value, const std::string& where) {
                    (key == "on_breaking" ? p.on_breaking : p.on_compatible) = read_action(value, where);
                    (key == "on_breaking" ? breaking : compatible) = true;
                });
    if (!breaking) refuse(at, "missing field `on_breaking`");
    if (!compatible) refuse(at, "missing field `on_compatible`");
    return p;
}

VisualizationHint read_visualization(const Json& v, const std::string& at) {
    VisualizationHint h;
    each_member(v, at, {"metrics", "breakdowns", "chart"},
                [&](const std::string& key, const Json& value, const std::string& where) {
                    if (key == "chart")
                        h.chart = read_text(value, where);
                    else
                        (key == "metrics" ? h.metrics : h.breakdowns) = read_texts(value, where);
                });
    return h;
}

}  // namespace

std::string_view to_string(DriftAction action) {
    // Indexed by the enumerator's value, so the names must stand in the order of DriftAction.
    // read_action also matches its input through them, so a swap would change what is read as well
    // as what is written.
    static constexpr std::array<std::string_view, 4> kNames = {"block", "propose", "warn", "auto_bump"};
    return kNames[static_cast<std::size_t>(action)];
}

ContractValidationError::ContractValidationError(Kind kind, const std::string& detail)
    : InvalidInput(message_of(kind, detail)), kind_(kind) {}

// All four keys are written whether set or not, so a threshold of `{}` still gives a text, unlike
// no threshold at all.
std::optional<std::string> ContractExtensions::consumption_threshold_json() const {
    if (!consumption_threshold) return std::nullopt;
    const ConsumptionThreshold& t = *consumption_threshold;
    Json out = Json::object();
    out["min_quality_pass_ratio"] = or_null(t.min_quality_pass_ratio);
    out["max_freshness_minutes"] = or_null(t.max_freshness_minutes);
    out["required_provenance"] = or_null(t.required_provenance);
    out["min_row_count"] = or_null(t.min_row_count);
    return out.dump();
}

std::optional<std::string> ContractExtensions::drift_policy_json() const {
    if (!drift_policy) return std::nullopt;
    Json out = Json::object();
    out["on_breaking"] = to_string(drift_policy->on_breaking);
    out["on_compatible"] = to_string(drift_policy->on_compatible);
    return out.dump();
}

// Entries that are not objects, lack a value or have no string `property` are skipped in silence.
// An explicit null value is kept, so the extension schema sees it and refuses it where it states a
// type. `[{"property": "varnoth_dataset_uri", "value": "a"}, {"property": "owner", "value": "b"}]`
// gives `{"varnoth_dataset_uri": "a"}`.
Json extract_varnoth_ext(const Json& document) {
    Json ext = Json::object();
    const auto props = document.is_object() ? document.find("customProperties") : document.end();
    if (props == document.end() || !props->is_array()) return ext;
    for (const Json& entry : *props) {
        if (!entry.is_object() || !entry.contains("value")) continue;
        const auto name = entry.find("property");
        if (name == entry.end() || !name->is_string()) continue;
        const std::string& key = name->get_ref<const std::string&>();
        if (key.size() > 7 && key.starts_with("varnoth_")) ext[key] = entry["value"];  // keeps the first position
    }
    return ext;
}

OdcsContract parse_contract(std::string_view text, bool require_varnoth_ext) {
    using Kind = ContractValidationError::Kind;
    Json doc;
    try {
        doc = parse_json_text(text);
    } catch (const JsonSyntaxError& e) {
        throw ContractValidationError(Kind::Parse, e.what());
    }
    validate_against(odcs_validator(), doc, Kind::OdcsInvalid);
    const Json ext = extract_varnoth_ext(doc);
    // The profile schema leaves the value of a custom property open, so this second pass is what
    // checks the extension values.
    validate_against(ext_validator(), ext, Kind::ExtInvalid);

    OdcsContract c;
    if (auto uri = ext.find("varnoth_dataset_uri"); uri != ext.end() && uri->is_string())
        c.dataset_uri = uri->get<std::string>();
    // The extension schema demands at least one character, so an empty dataset_uri here can only
    // mean that the entry is absent.
    if (require_varnoth_ext && c.dataset_uri.empty()) throw ContractValidationError(Kind::MissingExtension, "varnoth_dataset_uri");
    // These four reads need no checks of their own because the profile schema requires each key
    // and makes it a string.
    c.id = doc["id"];
    c.name = doc["name"];
    c.version = doc["version"];
    c.status = doc["status"];
    if (auto t = ext.find("varnoth_consumption_threshold"); t != ext.end())
        c.ext.consumption_threshold = read_threshold(*t, "/varnoth_consumption_threshold");
    if (auto p = ext.find("varnoth_drift_policy"); p != ext.end())
        c.ext.drift_policy = read_policy(*p, "/varnoth_drift_policy");
    if (auto v = ext.find("varnoth_visualization"); v != ext.end())
        c.ext.visualization = read_visualization(*v, "/varnoth_visualization");
    // Moved last, since the fields above are read from doc.
    c.raw = std::move(doc);
    return c;
}

std::string Semver::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

namespace {

// from_chars takes no plus sign itself, so one is removed and a second is refused. Comparing end
// catches text left over, as in `3-rc1`, and ec catches overflow: 4294967295 is read, 4294967296
// is not.
std::optional<std::uint32_t> read_u32(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '+' || piece.front() == '-') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

Semver parse_semver(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t dot; (dot = text.find('.', start)) != std::string_view::npos; start = dot + 1)
        pieces.push_back(text.substr(start, dot - start));
    pieces.push_back(text.substr(start));
    if (pieces.size() != 3) throw InvalidInput("not a semver triple: " + std::string(text));
    Semver v;
    const char* names[] = {"bad major", "bad minor", "bad patch"};
    std::uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto n = read_u32(pieces[i]);
        if (!n) throw InvalidInput(names[i]);
        *parts[i] = *n;
    }
    return v;
}

}  // namespace varnoth::contracts
