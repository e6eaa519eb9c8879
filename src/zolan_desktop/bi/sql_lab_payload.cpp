/*
 * Decodes the request in two passes over the same object, scalars through a record schema and tags
 * by hand, then joins both results. A bad scalar is therefore reported before a bad tag list.
 */
#include "bi/sql_lab_payload.hpp"

#include "memory/row_record.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::bi {
namespace {

// The scalar members; the tag list is read beside them, as records hold no lists of texts.
struct Scalars {
    std::optional<std::int64_t> id;
    std::string name;
    std::string sql;

    static const memory::RecordSchema<Scalars>& schema() {
        static const memory::RecordSchema<Scalars> s("SqlLabSavePayload", memory::KeyStyle::snake_case,
                                                     {{"id", &Scalars::id}, {"name", &Scalars::name},
                                                      {"sql", &Scalars::sql}});
        return s;
    }
};

}  // namespace

SqlLabSavePayload SqlLabSavePayload::from_json(const Json& value) {
    const auto scalars = memory::record_from_json<Scalars>(value);
    auto tags = value.find("tags");
    if (tags == value.end()) memory::detail::throw_missing_field("tags");
    if (!tags->is_array()) memory::detail::throw_invalid_type(*tags, "a sequence");
    // The list is rebuilt so that each element goes through the decoder's text reader; no tags
    // give "[]".
    Json list = Json::array();
    for (const Json& tag : *tags) list.push_back(memory::detail::json_text(tag));
    // Values follow the member order of SqlLabSavePayload. Three of them are strings, so swapping
    // two would still compile.
    return {scalars.id, scalars.name, list.dump(), scalars.sql};
}

}  // namespace varnoth::bi
