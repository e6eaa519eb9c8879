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
            // Every row is read into memory: a row takes at least a byte of the file (each action
            // names its own file), so a file that claims more holds runs of repeated rows.
            const uint64_t declared = embedded::check_parquet_footer(access.files.front());
            if (const uintmax_t bytes = fs::file_size(access.files.front()); declared > bytes)
                throw Error("it declares " + std::to_string(declared) + " rows in " + std::to_string(bytes) + " bytes");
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
