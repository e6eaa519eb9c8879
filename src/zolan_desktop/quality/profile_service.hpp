// The profile commands' work: profile the active source and keep the one stored profile, or hand
// back the stored one made from the same schema text.
#pragma once
#include "quality/sampling_profiler.hpp"
#include "memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {
struct AppState;
}

namespace varnoth::quality {

// The page's `options` record (snake_case keys); a missing bound takes its default.
struct ProfileOptionsArg {
    std::optional<std::int64_t> max_tables;
    std::optional<std::int64_t> max_columns_per_table;
    std::optional<std::int64_t> sample_rows;

    static const memory::RecordSchema<ProfileOptionsArg>& schema();
    static ProfileOptionsArg from_json(const Json& value);
    DataProfileOptions bounds() const;
};

// Returns the stored payload text. The engine and knowledge-base handles are copied, not held,
// so the sample queries never block another command.
std::string profile_data_source(const AppState& app, const std::string& schema_json,
                                const std::optional<ProfileOptionsArg>& options);

std::optional<std::string> get_data_profile(const AppState& app, const std::string& schema_json);

}  // namespace varnoth::quality
