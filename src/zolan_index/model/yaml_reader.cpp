/*
 * Turns the text of one YAML file into an Entity, Metric or SemanticDimension, or throws
 * YamlReadError, with a position where one is known. TreeBuilder pulls libyaml events and builds a
 * tree of Node values that own their text, so the parser is gone before a record is read.
 * read_record then matches the top mapping against a table of Field entries, whose read functions
 * fill the record and call read_record again for nested mappings. Scalars are never resolved to
 * numbers or booleans; the plain flag alone tells a null from the quoted text "null".
 */
#include "zolan_index/model/yaml_reader.hpp"

#include <yaml.h>

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace varnoth::zolan_index::model {

namespace {

struct Entry;

// line and column count from 0, as libyaml's marks do, and fail_at adds 1. text and plain have a
// meaning only for a scalar, items for a sequence, entries for a mapping. Duplicate keys stay in
// entries so that read_record can refuse them at their own position.
struct Node {
    enum class Kind { scalar, sequence, mapping } kind = Kind::scalar;
    std::string text;
    bool plain = false;
    std::vector<Node> items;      // sequence entries
    std::vector<Entry> entries;   // mapping entries, file order
    std::size_t line = 0;
    std::size_t column = 0;
};

// Not a std::pair: clang checks a pair's constructors while Node is still incomplete.
struct Entry {
    Node key;
    Node value;
};

[[noreturn]] void fail_at(const Node& n, const std::string& message) {
    throw YamlReadError(message + " at line " + std::to_string(n.line + 1) + " column " +
                        std::to_string(n.column + 1));
}

std::string_view kind_name(const Node& n) {
    switch (n.kind) {
    case Node::Kind::sequence: return "sequence";
    case Node::Kind::mapping: return "map";
    case Node::Kind::scalar: break;
    }
    return "string";
}

[[noreturn]] void wrong_type(const Node& n, std::string_view expected) {
    fail_at(n, "invalid type: " + std::string(kind_name(n)) + ", expected " + std::string(expected));
}

// True for a value left out, as after a bare "joins:", but not for a quoted empty string.
bool is_empty_value(const Node& n) { return n.kind == Node::Kind::scalar && n.plain && n.text.empty(); }

// Needs plain style: ~ is a null, while "~" in quotes is a text. Other spellings, such as nULL,
// are texts too.
bool is_null(const Node& n) {
    if (n.kind != Node::Kind::scalar || !n.plain) return false;
    return n.text.empty() || n.text == "~" || n.text == "null" || n.text == "Null" || n.text == "NULL";
}

// Builds the node tree from libyaml's events, refusing what the records never need.
class TreeBuilder {
public:
    explicit TreeBuilder(std::string_view text) {
        // Checked before the parser is initialized, because a constructor that throws runs no
        // destructor and the parser would stay undeleted.
        if (text.size() > kMaxYamlBytes)
            throw YamlReadError("file is larger than " + std::to_string(kMaxYamlBytes) + " bytes");
        if (!yaml_parser_initialize(&parser_)) throw YamlReadError("yaml parser could not start");
        // libyaml keeps a pointer to the input, not a copy, so the text must outlive the builder.
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~TreeBuilder() { yaml_parser_delete(&parser_); }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    // Exactly one document.
    Node document() {
        // Events must come as stream start, document start, one root node, document end, stream
        // end. An empty or comment-only file goes from stream start straight to stream end and
        // fails at the second check.
        Event e = next();
        if (e.get().type != YAML_STREAM_START_EVENT) throw YamlReadError("malformed yaml stream");
        e = next();
        if (e.get().type != YAML_DOCUMENT_START_EVENT) throw YamlReadError("file holds no yaml document");
        Node root = node(next(), 0);
        // The document end is read only to get past it. What follows is the stream end or the
        // start of a second document, whose position goes into the error.
        e = next();  // document end
        e = next();
        if (e.get().type != YAML_STREAM_END_EVENT)
            fail_at(at(e.get()), "file holds more than one yaml document");
        return root;
    }

private:
    // Owns one libyaml event and frees it exactly once; live_ says whether this object still has
    // it to free.
    class Event {
    public:
        Event() = default;
        explicit Event(yaml_parser_t& parser) {
            if (!yaml_parser_parse(&parser, &event_)) {
                std::string message = parser.problem ? parser.problem : "unknown yaml error";
                if (parser.context) message = std::string(parser.context) + ": " + message;
                throw YamlReadError(message + " at line " + std::to_string(parser.problem_mark.line + 1) +
                                    " column " + std::to_string(parser.problem_mark.column + 1));
            }
            live_ = true;
        }
        // The struct is copied shallowly, so both objects point to the same heap data; clearing
        // the source's live_ leaves one owner.
        Event(Event&& other) noexcept : event_(other.event_), live_(std::exchange(other.live_, false)) {}
        Event& operator=(Event&& other) noexcept {
            if (this != &other) {
                reset();
                event_ = other.event_;
                live_ = std::exchange(other.live_, false);
            }
            return *this;
        }
        ~Event() { reset(); }
        const yaml_event_t& get() const { return event_; }

    private:
        void reset() {
            if (live_) yaml_event_delete(&event_);
            live_ = false;
        }
        yaml_event_t event_{};
        bool live_ = false;
    };

    Event next() { return Event(parser_); }

    static Node at(const yaml_event_t& e) {
        Node n;
        n.line = e.start_mark.line;
        n.column = e.start_mark.column;
        return n;
    }

    static void refuse_anchor(const yaml_event_t& e, const yaml_char_t* anchor) {
        if (anchor) fail_at(at(e), "yaml anchors and aliases are not allowed");
    }

    // Takes the event that opens a node and consumes all events up to the node's end, so the
    // caller's next event is the one after it. The parameter e lives through the recursion, which
    // keeps ev valid.
    Node node(Event e, int depth) {
        const yaml_event_t& ev = e.get();
        Node n = at(ev);
        // The root has depth 0, so depth 32 passes and 33 fails. Checking before children are read
        // bounds the recursion. The deepest value an entity needs, left under on in a join, has
        // depth 4.
        if (depth > kMaxYamlDepth) fail_at(n, "yaml nesting is deeper than " + std::to_string(kMaxYamlDepth));
        switch (ev.type) {
        case YAML_ALIAS_EVENT: fail_at(n, "yaml anchors and aliases are not allowed");
        case YAML_SCALAR_EVENT:
            refuse_anchor(ev, ev.data.scalar.anchor);
            n.text.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
            n.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
            return n;
        case YAML_SEQUENCE_START_EVENT:
            refuse_anchor(ev, ev.data.sequence_start.anchor);
            n.kind = Node::Kind::sequence;
            // The loop itself consumes the end event. After the move item owns nothing, so
            // assigning the next event to it frees nothing twice.
            for (Event item = next(); item.get().type != YAML_SEQUENCE_END_EVENT; item = next())
                n.items.push_back(node(std::move(item), depth + 1));
            return n;
        case YAML_MAPPING_START_EVENT:
            refuse_anchor(ev, ev.data.mapping_start.anchor);
            n.kind = Node::Kind::mapping;
            for (Event key = next(); key.get().type != YAML_MAPPING_END_EVENT; key = next()) {
                Node k = node(std::move(key), depth + 1);
                // libyaml sends a value event for each key, an empty plain scalar where none is
                // written, so reading in pairs stays in step.
                Node v = node(next(), depth + 1);
                n.entries.push_back({std::move(k), std::move(v)});
            }
            return n;
        default: fail_at(n, "unexpected yaml event");
        }
    }

    yaml_parser_t parser_{};
};

// One record read field by field from a mapping, in file order.
template <class R>
struct Field {
    std::string_view key;
    bool required;
    std::function<void(R&, const Node&)> read;
};

std::string key_list(auto const& fields) {
    std::string out;
    for (const auto& f : fields) out += (out.empty() ? "`" : ", `") + std::string(f.key) + "`";
    return out;
}

// Entries are checked in file order and the first bad one throws; missing fields are looked for
// only after the whole mapping was read. Callers name R because an array converts to the span only
// when R need not be deduced.
template <class R>
R read_record(const Node& n, std::string_view expected, std::span<const Field<R>> fields) {
    if (n.kind != Node::Kind::mapping) wrong_type(n, expected);
    R record{};
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : n.entries) {
        if (key.kind != Node::Kind::scalar) wrong_type(key, "field identifier");
        // Ends at fields.size() when no key matches. Keys compare as text, so name and "name" are
        // the same key, and a plain on is not taken for a boolean.
        std::size_t i = 0;
        while (i < fields.size() && fields[i].key != key.text) ++i;
        if (i == fields.size())
            fail_at(key, "unknown field `" + key.text + "`, expected one of " + key_list(fields));
        if (seen[i]) fail_at(key, "duplicate field `" + key.text + "`");
        seen[i] = true;
        fields[i].read(record, value);
    }
    // Reports the first missing key in table order, at the start of the mapping.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i]) fail_at(n, "missing field `" + std::string(fields[i].key) + "`");
    return record;
}

// A plain null or ~ comes back as the text written and an empty value as an empty string, so a
// required text field asks for the key, not for content.
std::string scalar_text(const Node& n) {
    if (n.kind != Node::Kind::scalar) wrong_type(n, "a string");
    return n.text;
}

template <class R>
Field<R> text(std::string_view key, bool required, std::string R::*member) {
    return {key, required, [member](R& r, const Node& n) { r.*member = scalar_text(n); }};
}

template <class R>
Field<R> optional_text_field(std::string_view key, std::optional<std::string> R::*member) {
    // A null leaves the member without a value, as R{} made it; a quoted empty string is stored as
    // a text.
    return {key, false, [member](R& r, const Node& n) {
                if (!is_null(n)) r.*member = scalar_text(n);
            }};
}

template <class R, class Item, class ReadItem>
Field<R> list(std::string_view key, std::vector<Item> R::*member, ReadItem read_item) {
    return {key, false, [member, read_item](R& r, const Node& n) {
                // Only a value left out counts as an empty list; ~ and null are plain scalars with
                // text and fail as not being a sequence.
                if (is_empty_value(n)) return;
                if (n.kind != Node::Kind::sequence) wrong_type(n, "a sequence");
                for (const Node& item : n.items) (r.*member).push_back(read_item(item));
            }};
}

template <class R>
Field<R> text_list(std::string_view key, std::vector<std::string> R::*member) {
    return list(key, member, scalar_text);
}

// The field is required, and the match is exact in case. The accepted words come from to_string,
// which to_yaml also uses for roles and cardinalities, so reading and writing share one spelling.
template <class R, class E, std::size_t N>
Field<R> enumeration(std::string_view key, E R::*member, const std::array<E, N>& values) {
    return {key, true, [member, values](R& r, const Node& n) {
                if (n.kind != Node::Kind::scalar) wrong_type(n, "variant identifier");
                std::string words;
                for (E v : values) {
                    if (to_string(v) == n.text) {
                        r.*member = v;
                        return;
                    }
                    words += (words.empty() ? "`" : ", `") + std::string(to_string(v)) + "`";
                }
                fail_at(n, "unknown variant `" + n.text + "`, expected one of " + words);
            }};
}

// These lists decide what a file may hold: an enumerator left out here is refused on reading even
// if to_string has a word for it.
constexpr std::array kRoles = {AttributeRole::id,     AttributeRole::text,      AttributeRole::category,
                               AttributeRole::number, AttributeRole::timestamp, AttributeRole::pii,
                               AttributeRole::boolean, AttributeRole::json};
constexpr std::array kCardinalities = {Cardinality::one_to_one, Cardinality::one_to_many, Cardinality::many_to_one,
                                       Cardinality::many_to_many};
constexpr std::array kDimensionTypes = {DimensionType::categorical, DimensionType::numeric, DimensionType::temporal,
                                        DimensionType::boolean};

Attribute read_attribute(const Node& n) {
    // Static, so the table and its std::function objects are built on the first call and reused
    // for every later record.
    static const std::array<Field<Attribute>, 3> fields = {
        text("name", true, &Attribute::name), text("column", true, &Attribute::column),
        enumeration("role", &Attribute::role, kRoles)};
    return read_record<Attribute>(n, "struct Attribute", fields);
}

JoinKey read_join_key(const Node& n) {
    static const std::array<Field<JoinKey>, 2> fields = {text("left", true, &JoinKey::left),
                                                         text("right", true, &JoinKey::right)};
    return read_record<JoinKey>(n, "struct JoinKey", fields);
}

// on holds a nested mapping, so its table entry is written out and hands the value to
// read_join_key.
Join read_join(const Node& n) {
    static const std::array<Field<Join>, 3> fields = {
        text("to", true, &Join::to),
        Field<Join>{"on", true, [](Join& j, const Node& v) { j.on = read_join_key(v); }},
        enumeration("cardinality", &Join::cardinality, kCardinalities)};
    return read_record<Join>(n, "struct Join", fields);
}

// A document with no content reads as a mapping with no keys.
Node document_of(std::string_view text) {
    Node root = TreeBuilder(text).document();
    // Changing the kind is enough, as entries is already empty. read_record then reports the first
    // required field, name, as missing.
    if (is_empty_value(root)) root.kind = Node::Kind::mapping;
    return root;
}

}  // namespace

Entity read_entity_yaml(std::string_view text_in) {
    static const std::array<Field<Entity>, 6> fields = {
        text("name", true, &Entity::name),
        text("description", false, &Entity::description),
        text("canonical_table", true, &Entity::canonical_table),
        text("primary_key", true, &Entity::primary_key),
        list("attributes", &Entity::attributes, read_attribute),
        list("joins", &Entity::joins, read_join)};
    return read_record<Entity>(document_of(text_in), "struct Entity", fields);
}

Metric read_metric_yaml(std::string_view text_in) {
    static const std::array<Field<Metric>, 9> fields = {
        text("name", true, &Metric::name),
        text("description", false, &Metric::description),
        text("formula", true, &Metric::formula),
        text("source", true, &Metric::source),
        text_list("filters", &Metric::filters),
        text("grain", true, &Metric::grain),
        optional_text_field("default_time_dim", &Metric::default_time_dim),
        optional_text_field("default_currency", &Metric::default_currency),
        optional_text_field("related_entity", &Metric::related_entity)};
    return read_record<Metric>(document_of(text_in), "struct Metric", fields);
}

// Items of allowed_values and default_sort are taken as text whatever they look like, so 1 and
// true are stored as "1" and "true".
SemanticDimension read_dimension_yaml(std::string_view text_in) {
    static const std::array<Field<SemanticDimension>, 9> fields = {
        text("name", true, &SemanticDimension::name),
        text("description", false, &SemanticDimension::description),
        text("source", true, &SemanticDimension::source),
        text("column", true, &SemanticDimension::column),
        enumeration("type", &SemanticDimension::type, kDimensionTypes),
        text_list("allowed_values", &SemanticDimension::allowed_values),
        text_list("default_sort", &SemanticDimension::default_sort),
        optional_text_field("lookup_table", &SemanticDimension::lookup_table),
        optional_text_field("related_entity", &SemanticDimension::related_entity)};
    return read_record<SemanticDimension>(document_of(text_in), "struct SemanticDimension", fields);
}

}  // namespace varnoth::zolan_index::model
