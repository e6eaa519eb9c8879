#include "query_engine/lakehouse/delta_checkpoint.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/embedded/parquet_footer_check.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::lakehouse {

namespace fs = std::filesystem;

std::vector<Json> read_checkpoint_actions(const std::vector<fs::path>& parts) {
    std::vector<Json> actions;
    for (const fs::path& part : parts) {
        try {
            embedded::SandboxAccess access;
            access.files.push_back(fs::canonical(part));
            embedded::check_parquet_footer(access.files.front());
            embedded::EmbeddedSession session(access);
            // Each row becomes one action object, whatever columns this writer's checkpoint has.
            const QueryResult rows = session.execute_query(
                "SELECT to_json(action)::VARCHAR FROM " + embedded::parquet_reader(access.files.front()) + " AS action");
            for (const Row& row : rows.rows) {
                if (row.empty() || !row[0].is_string()) continue;
                actions.push_back(parse_json_text(row[0].get<std::string>()));
            }
        } catch (const std::exception& e) {
            throw Error("delta checkpoint " + part.filename().string() + ": " + e.what());
        }
    }
    return actions;
}

}  // namespace varnoth::lakehouse
