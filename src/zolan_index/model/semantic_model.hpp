// The semantic workspace's entity and metric documents, one YAML file each. Fields are in
// declared order, which is also the order the writer gives their keys.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::zolan_index::model {

enum class AttributeRole { id, text, category, number, timestamp, pii, boolean, json };
enum class Cardinality { one_to_one, one_to_many, many_to_one, many_to_many };
enum class DimensionType { categorical, numeric, temporal, boolean };

// The returned texts are written into the JSON form and so into the canonical bytes; altering one
// changes the hashes of records that use it.
std::string_view to_string(AttributeRole role);
std::string_view to_string(Cardinality cardinality);
std::string_view to_string(DimensionType type);

struct Attribute {
    std::string name;
    std::string column;
    AttributeRole role = AttributeRole::text;

    // Equality is member by member. In the records that hold lists, element order counts as well.
    bool operator==(const Attribute&) const = default;
};

// Validation looks up left among the attribute names of the entity that owns the join; right is
// not checked there.
struct JoinKey {
    std::string left;
    std::string right;

    bool operator==(const JoinKey&) const = default;
};

struct Join {
    // Name of the target entity. One that is not in the workspace is reported as an error by
    // validation, not refused on loading.
    std::string to;
    JoinKey on;
    Cardinality cardinality = Cardinality::many_to_one;

    bool operator==(const Join&) const = default;
};

struct Entity {
    // Serves as the key in the workspace map, so it must be unique among entities; the file name
    // does not decide it.
    std::string name;
    std::string description;
    std::string canonical_table;
    std::string primary_key;
    // May be empty, in which case validation does not question the left keys of the joins.
    std::vector<Attribute> attributes;
    std::vector<Join> joins;

    bool operator==(const Entity&) const = default;
};

struct Metric {
    std::string name;
    std::string description;
    std::string formula;
    std::string source;
    std::vector<std::string> filters;
    std::string grain;
    // For these optional fields, no value and an empty string are different states: the first is
    // written as null, the second as "", and they hash differently.
    std::optional<std::string> default_time_dim;
    std::optional<std::string> default_currency;
    // Expected to name an entity of the same workspace; an unknown name brings a warning, and no
    // value brings none.
    std::optional<std::string> related_entity;

    bool operator==(const Metric&) const = default;
};

// Keyed by name in a map of its own, so it may share a name with an entity or metric.
struct SemanticDimension {
    std::string name;
    std::string description;
    std::string source;
    std::string column;
    DimensionType type = DimensionType::categorical;
    std::vector<std::string> allowed_values;
    std::vector<std::string> default_sort;
    std::optional<std::string> lookup_table;
    std::optional<std::string> related_entity;

    bool operator==(const SemanticDimension&) const = default;
};

}  // namespace varnoth::zolan_index::model
