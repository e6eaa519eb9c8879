#include "query_engine/embedded/avro_schema_check.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace varnoth::embedded {
namespace {

// A fixed value is allocated whole before its bytes are read.
constexpr int64_t kMaxFixedSize = 16 << 20;
// The values Avro C makes up front for one record of the file (a wide table has thousands).
constexpr uint64_t kMaxValuesPerRecord = 1 << 20;
// The values one array item or map entry may make per byte it takes: a file's size then bounds
// what its arrays and maps make.
constexpr uint64_t kMaxValuesPerItemByte = 64;

// What one value of a type costs: the values the reader makes for it, and the fewest bytes it
// can be written in.
struct Cost {
    uint64_t values = 1;
    uint64_t min_bytes = 0;
};

uint64_t add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::string type_name(avro_schema_t schema) {
    const char* name = avro_schema_name(schema);
    return name && *name ? name : avro_schema_type_name(schema);
}

class Checker {
public:
    Cost measure(avro_schema_t schema) {
        if (!problem.empty()) return {};
        switch (avro_typeof(schema)) {
            case AVRO_NULL: return {1, 0};
            case AVRO_FLOAT: return {1, 4};
            case AVRO_DOUBLE: return {1, 8};
            case AVRO_FIXED: return fixed(schema);
            case AVRO_RECORD: return record(schema);
            case AVRO_LINK: return measure(avro_schema_link_target(schema));
            case AVRO_ARRAY:
                items(avro_schema_array_items(schema), 0, "array");
                return {1, 1};
            case AVRO_MAP:
                items(avro_schema_map_values(schema), 1, "map");  // each entry has its key
                return {1, 1};
            case AVRO_UNION: return choice(schema);
            default: return {1, 1};  // booleans, ints, longs, strings, bytes, enums
        }
    }

    std::string problem;

private:
    Cost fixed(avro_schema_t schema) {
        const int64_t size = avro_schema_fixed_size(schema);
        if (size < 0 || size > kMaxFixedSize) {
            problem = "fixed type " + type_name(schema) + " has size " + std::to_string(size) + " (at most " +
                      std::to_string(kMaxFixedSize) + ")";
            return {};
        }
        return {1, static_cast<uint64_t>(size)};
    }

    // Records are the only types that can be named twice, or contain themselves. One that holds
    // itself through a union, an array or a map is a list or a tree: its data ends where a branch
    // or a count says, and the block walk bounds how deep it goes. One that holds itself directly
    // has no value that ends.
    Cost record(avro_schema_t schema) {
        if (auto known = measured_.find(schema); known != measured_.end()) return known->second;
        if (auto open = open_.find(schema); open != open_.end()) {
            if (open->second == lazy_) problem = "type " + type_name(schema) + " contains itself";
            recursive_.insert(schema);
            // Its values are made one level at a time, each taking at least the byte of the
            // union index or count on the way.
            return {1, 1};
        }
        open_[schema] = lazy_;
        Cost cost;
        for (size_t i = 0; i < avro_schema_record_size(schema) && problem.empty(); ++i) {
            const Cost field = measure(avro_schema_record_field_get_by_index(schema, static_cast<int>(i)));
            cost.values = add(cost.values, field.values);
            cost.min_bytes = add(cost.min_bytes, field.min_bytes);
        }
        open_.erase(schema);
        if (!problem.empty()) return {};
        if (cost.values > kMaxValuesPerRecord)
            problem = "type " + type_name(schema) + " expands to more than " + std::to_string(kMaxValuesPerRecord) +
                      " values";
        // Each level of a list or tree is one more value of the type: like an array item, it may
        // make only so many values per byte it takes.
        else if (recursive_.count(schema) && cost.values > cost.min_bytes * kMaxValuesPerItemByte)
            problem = "type " + type_name(schema) + " makes " + std::to_string(cost.values) + " values from as few as " +
                      std::to_string(cost.min_bytes) + " bytes a level";
        measured_[schema] = cost;
        return cost;
    }

    // A block count is the only bound on an array or map: items that take no bytes, or that make
    // many values from few, let a small file claim any number of them.
    void items(avro_schema_t item, uint64_t extra_bytes, const char* holder) {
        ++lazy_;
        const Cost cost = measure(item);
        --lazy_;
        if (!problem.empty()) return;
        const uint64_t bytes = add(cost.min_bytes, extra_bytes);
        if (cost.values <= bytes * kMaxValuesPerItemByte) return;
        problem = std::string(holder) + " items of type " + type_name(item);
        problem += bytes == 0 ? " take no bytes"
                              : " make " + std::to_string(cost.values) + " values from as few as " +
                                    std::to_string(bytes) + " bytes";
    }

    // A union makes the value of the branch its index picks, and only that one: it costs what its
    // costliest branch per byte costs.
    Cost choice(avro_schema_t schema) {
        Cost worst{1, 1};
        for (size_t i = 0; i < avro_schema_union_size(schema) && problem.empty(); ++i) {
            ++lazy_;
            const Cost branch = measure(avro_schema_union_branch(schema, static_cast<int>(i)));
            --lazy_;
            const Cost picked{add(branch.values, 1), add(branch.min_bytes, 1)};
            if (static_cast<unsigned __int128>(picked.values) * worst.min_bytes >
                static_cast<unsigned __int128>(worst.values) * picked.min_bytes)
                worst = picked;
        }
        return worst;
    }

    std::map<avro_schema_t, Cost> measured_;
    // The records being measured, each with the unions, arrays and maps entered when it opened.
    std::map<avro_schema_t, int> open_;
    std::set<avro_schema_t> recursive_;
    int lazy_ = 0;  // unions, arrays and maps entered: their values are made only when read
};

bool is_named_kind(const nlohmann::json& type) {
    return type.is_string() && (type == "record" || type == "error" || type == "enum" || type == "fixed");
}

}  // namespace

std::string misnamed_avro_schema(const std::string& schema_json) {
    const nlohmann::json schema = nlohmann::json::parse(schema_json, nullptr, false);
    if (schema.is_discarded()) return "";  // Avro C names what is wrong with it
    std::set<std::string> defined;
    // The schemas still to look at, each with the namespace it is written in; a loop, since a
    // schema may nest as deep as its text allows.
    std::vector<std::pair<const nlohmann::json*, std::string>> pending{{&schema, ""}};
    while (!pending.empty()) {
        auto [node, space] = std::move(pending.back());
        pending.pop_back();
        if (node->is_array()) {  // a union
            for (const auto& branch : *node) pending.emplace_back(&branch, space);
            continue;
        }
        if (!node->is_object()) continue;
        const auto type = node->find("type");
        if (type == node->end()) continue;
        if (type->is_object() || type->is_array()) {
            pending.emplace_back(&*type, space);
            continue;
        }
        if (const auto name = node->find("name"); is_named_kind(*type) && name != node->end() && name->is_string()) {
            const std::string short_name = name->get<std::string>();
            const auto own_space = node->find("namespace");
            if (const size_t dot = short_name.rfind('.'); dot != std::string::npos) space = short_name.substr(0, dot);
            else if (own_space != node->end() && own_space->is_string()) space = own_space->get<std::string>();
            const std::string full =
                short_name.find('.') != std::string::npos || space.empty() ? short_name : space + "." + short_name;
            if (!defined.insert(full).second) return "type " + full + " is defined twice";
        }
        if (*type == "record" || *type == "error") {
            if (const auto fields = node->find("fields"); fields != node->end() && fields->is_array())
                for (const auto& field : *fields)
                    if (field.is_object() && field.contains("type")) pending.emplace_back(&field["type"], space);
        } else if (*type == "array" && node->contains("items")) {
            pending.emplace_back(&(*node)["items"], space);
        } else if (*type == "map" && node->contains("values")) {
            pending.emplace_back(&(*node)["values"], space);
        }
    }
    return "";
}

std::string unreadable_avro_schema(avro_schema_t schema) {
    Checker checker;
    const Cost cost = checker.measure(schema);
    if (!checker.problem.empty()) return checker.problem;
    if (cost.min_bytes == 0) return "its records hold no data";
    return "";
}

}  // namespace varnoth::embedded
