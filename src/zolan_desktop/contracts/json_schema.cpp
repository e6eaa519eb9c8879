/*
 * Compiles a JSON Schema into a tree of nodes and checks JSON values against it, supporting a
 * limited set of keywords. Compiling recurses through the schema and throws on anything it cannot
 * honour, so schema mistakes mostly surface before a value is looked at. References are the
 * exception: they are kept by name and looked up in the root's definitions during validation.
 * Validation walks the value and the node tree together and collects violations instead of
 * stopping at the first.
 */
#include "contracts/json_schema.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <optional>
#include <regex>

namespace varnoth::contracts {

// One compiled schema object. An empty or unset member means the keyword was absent and restricts
// nothing. Children are held by shared_ptr, which also lets the struct refer to itself while still
// incomplete.
struct JsonSchema::Node {
    std::vector<std::string> types;
    std::vector<std::pair<std::string, std::shared_ptr<Node>>> properties;
    std::vector<std::string> required;
    std::optional<bool> additional_allowed;  // false: no other keys
    std::shared_ptr<Node> additional_schema;
    std::shared_ptr<Node> items;
    std::optional<Json> enum_values;
    // Optional, so that a const of null stays distinct from no const at all; the same holds for a
    // numeric limit of 0.
    std::optional<Json> const_value;
    std::optional<std::regex> pattern;
    // Kept beside the compiled pattern because std::regex does not give its source back and the
    // violation message quotes it.
    std::string pattern_text;
    std::optional<std::uint64_t> min_length;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::string ref;  // resolved at validation time through the root's $defs
};

namespace {

using Node = JsonSchema::Node;
using Defs = std::map<std::string, std::shared_ptr<Node>>;

// Declared ahead because compile_keyword and compile_node call each other, once per level of
// nested schema.
std::shared_ptr<Node> compile_node(const Json& schema, const std::string& where);

void compile_keyword(Node& n, const std::string& key, const Json& value, const std::string& where) {
    if (key == "type") {
        // A single name and a list end up in the same vector, so validation handles just one form.
        if (value.is_string())
            n.types = {value.get<std::string>()};
        else
            for (const Json& t : value) n.types.push_back(t.get<std::string>());
    } else if (key == "properties") {
        for (auto it = value.begin(); it != value.end(); ++it)
            n.properties.emplace_back(it.key(), compile_node(it.value(), where + "/properties/" + it.key()));
    } else if (key == "required") {
        // A value of the wrong JSON type makes get throw a Json::exception, here and in the
        // branches below; compile_node turns it into an Error naming the keyword.
        n.required = value.get<std::vector<std::string>>();
    } else if (key == "additionalProperties") {
        // A boolean settles whether extra keys may appear, while a schema object describes the
        // values they must have. At most one of the two members gets set.
        if (value.is_boolean())
            n.additional_allowed = value.get<bool>();
        else
            n.additional_schema = compile_node(value, where + "/additionalProperties");
    } else if (key == "items") {
        n.items = compile_node(value, where + "/items");
    } else if (key == "enum") {
        n.enum_values = value;
    } else if (key == "const") {
        n.const_value = value;
    } else if (key == "pattern") {
        n.pattern_text = value.get<std::string>();
        n.pattern.emplace(n.pattern_text, std::regex::ECMAScript);
    } else if (key == "minLength") {
        n.min_length = value.get<std::uint64_t>();
    } else if (key == "minimum") {
        n.minimum = value.get<double>();
    } else if (key == "maximum") {
        n.maximum = value.get<double>();
    } else if (key == "$ref") {
        const std::string ref = value.get<std::string>();
        if (!ref.starts_with("#/$defs/")) throw Error(where + ": only local $ref into $defs is supported");
        // Drops the eight characters of "#/$defs/", so "#/$defs/column" is stored as "column". The
        // name is not looked up yet, so a definition may refer to one compiled later or to itself.
        n.ref = ref.substr(8);
    } else if (key != "$schema" && key != "$id" && key != "title" && key != "description" && key != "$defs") {
        // Refusing unknown keywords keeps a constraint from being silently ignored. The names
        // excluded above have no effect here; $defs is read separately, and only at the root.
        throw Error(where + ": unsupported keyword " + key);
    }
}

std::shared_ptr<Node> compile_node(const Json& schema, const std::string& where) {
    // The boolean schemas true and false are refused here as well; only additionalProperties takes
    // a boolean, and it handles that before calling.
    if (!schema.is_object()) throw Error(where + ": a schema must be an object");
    auto n = std::make_shared<Node>();
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        // Only JSON and regex exceptions are translated. An Error from a nested schema passes
        // through unchanged and so keeps the deeper, more exact location.
        try {
            compile_keyword(*n, it.key(), it.value(), where);
        } catch (const Json::exception&) {
            throw Error(where + ": malformed keyword " + it.key());
        } catch (const std::regex_error&) {
            throw Error(where + ": pattern does not compile");
        }
    }
    return n;
}

// Escapes a key for use in a JSON Pointer: "a/b~c" becomes "a~1b~0c". Each character is handled
// once, so the tilde of an escape just written is not escaped again.
std::string escape_pointer_token(const std::string& token) {
    std::string out;
    for (char c : token) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

// 2020-12 counts a number with no fractional part as an integer, however it was written.
bool is_integer(const Json& v) {
    // Also true for unsigned values, which nlohmann stores as a separate number type.
    if (v.is_number_integer()) return true;
    if (!v.is_number_float()) return false;
    const double d = v.get<double>();
    // 3.0 passes and 3.5 does not. The finite test is needed because infinity equals its own
    // floor.
    return std::isfinite(d) && std::floor(d) == d;
}

bool has_type(const Json& v, const std::string& type) {
    if (type == "object") return v.is_object();
    if (type == "array") return v.is_array();
    if (type == "string") return v.is_string();
    if (type == "boolean") return v.is_boolean();
    if (type == "null") return v.is_null();
    if (type == "number") return v.is_number();
    if (type == "integer") return is_integer(v);
    // An unlisted type name matches no value, so a schema that allows only such a name rejects
    // everything.
    return false;
}

std::string type_list(const std::vector<std::string>& types) {
    std::string out;
    for (const std::string& t : types) out += (out.empty() ? "" : " or ") + t;
    return out;
}

// Holds references to the definitions and to the caller's result list, so both must outlive it.
class Validator {
public:
    Validator(const Defs& defs, std::vector<SchemaViolation>& out) : defs_(defs), out_(out) {}

    // The last argument is the JSON Pointer of v within the whole instance, empty for the root;
    // each descent appends one token.
    void check(const Node& n, const Json& v, const std::string& at) {
        // The referenced schema is applied in addition to the keywords beside the $ref, so both
        // can report. An undefined name is a violation at this place and ends the check of this
        // node.
        if (!n.ref.empty()) {
            auto def = defs_.find(n.ref);
            if (def == defs_.end()) return add(at, "schema reference " + n.ref + " is not defined");
            check(*def->second, v, at);
        }
        // One matching type is enough. A mismatch returns at once, since further complaints about
        // a value of the wrong type would only repeat the problem.
        if (!n.types.empty() && std::none_of(n.types.begin(), n.types.end(),
                                             [&](const std::string& t) { return has_type(v, t); }))
            return add(at, v.dump() + " is not of type " + type_list(n.types));
        if (n.enum_values &&
            std::none_of(n.enum_values->begin(), n.enum_values->end(), [&](const Json& e) { return e == v; }))
            add(at, v.dump() + " is not one of " + n.enum_values->dump());
        if (n.const_value && *n.const_value != v) add(at, n.const_value->dump() + " was expected");
        // Each group of keywords applies only to its own kind of value: a pattern does not reject
        // a number, nor a minimum a string. Excluding other kinds is the job of type.
        if (v.is_string()) check_string(n, v.get_ref<const std::string&>(), at);
        if (v.is_number()) check_number(n, v, at);
        if (v.is_object()) check_object(n, v, at);
        if (v.is_array() && n.items)
            for (std::size_t i = 0; i < v.size(); ++i) check(*n.items, v[i], at + "/" + std::to_string(i));
    }

private:
    void add(const std::string& at, std::string message) { out_.push_back({at, std::move(message)}); }

    void check_string(const Node& n, const std::string& s, const std::string& at) {
        // Measured with text::char_count, since s.size() would count bytes and give other results
        // for non-ASCII text.
        if (n.min_length && text::char_count(s) < *n.min_length)
            add(at, Json(s).dump() + " is shorter than " + std::to_string(*n.min_length) + " character(s)");
        // Searches anywhere in the string: the pattern "ab" accepts "cabd" unless it is anchored
        // with ^ and $.
        if (n.pattern && !std::regex_search(s, *n.pattern))
            add(at, Json(s).dump() + " does not match " + Json(n.pattern_text).dump());
    }

    void check_number(const Node& n, const Json& v, const std::string& at) {
        const double d = v.get<double>();
        // Both limits are inclusive: a minimum of 0 accepts 0 and reports -1.
        if (n.minimum && d < *n.minimum) add(at, v.dump() + " is less than the minimum of " + Json(*n.minimum).dump());
        if (n.maximum && d > *n.maximum)
            add(at, v.dump() + " is greater than the maximum of " + Json(*n.maximum).dump());
    }

    void check_object(const Node& n, const Json& v, const std::string& at) {
        // A missing key has no location of its own, so the violation points at the object.
        for (const std::string& key : n.required)
            if (!v.contains(key)) add(at, Json(key).dump() + " is a required property");
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string child = at + "/" + escape_pointer_token(it.key());
            // A declared property uses its own schema; only other keys meet the
            // additionalProperties rule. With that keyword absent, additional_allowed is unset,
            // which does not equal false, so extra keys are accepted.
            auto prop = std::find_if(n.properties.begin(), n.properties.end(),
                                     [&](const auto& p) { return p.first == it.key(); });
            if (prop != n.properties.end())
                check(*prop->second, it.value(), child);
            else if (n.additional_schema)
                check(*n.additional_schema, it.value(), child);
            else if (n.additional_allowed == false)
                add(at, "additional property " + Json(it.key()).dump() + " is not allowed");
        }
    }

    const Defs& defs_;
    std::vector<SchemaViolation>& out_;
};

// The root node together with the definitions its references need. validate casts root_ back to
// this type, so root_ must point to a Compiled and not to a plain Node.
struct Compiled : Node {
    Defs defs;
};

}  // namespace

JsonSchema JsonSchema::compile(const Json& schema) {
    auto root = std::make_shared<Compiled>();
    // compile_node returns a plain Node, so its members are copied into the base part and defs is
    // left to be filled below.
    static_cast<Node&>(*root) = *compile_node(schema, "#");
    // The keys here are the names that stored references are looked up by. Each definition is
    // compiled even if nothing refers to it, so a bad one fails the whole compile.
    if (auto defs = schema.find("$defs"); defs != schema.end())
        for (auto it = defs->begin(); it != defs->end(); ++it)
            root->defs[it.key()] = compile_node(it.value(), "#/$defs/" + it.key());
    JsonSchema out;
    out.root_ = root;
    return out;
}

// An empty result means the instance conforms. The list is fresh for each call and the compiled
// tree is only read.
std::vector<SchemaViolation> JsonSchema::validate(const Json& instance) const {
    std::vector<SchemaViolation> out;
    const auto& root = static_cast<const Compiled&>(*root_);
    Validator(root.defs, out).check(root, instance, "");
    return out;
}

// Joins entries as "/a: message; /b: message". A violation at the root has an empty pointer, so
// its entry starts with the colon; no violations give an empty string.
std::string render_violations(const std::vector<SchemaViolation>& violations) {
    std::string out;
    for (const SchemaViolation& v : violations) {
        if (!out.empty()) out += "; ";
        out += v.pointer + ": " + v.message;
    }
    return out;
}

}  // namespace varnoth::contracts
