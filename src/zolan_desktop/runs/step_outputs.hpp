// Steps that read each other by id: on an engine that offers it, a source step names its table
// under the step's id and a query step keeps its rows under the step's id, so a later step can say
// FROM <step id>, as the compiled scripts do.
#pragma once
#include "query_engine/cancel_token.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::runs {

struct StepResult {
    std::uint64_t row_count = 0;
    std::vector<std::string> columns;
    std::string source_table;  // what a source step reads; its rows are not counted
};

class StepOutputs {
public:
    virtual ~StepOutputs() = default;
    // Runs one step's SQL. A single query is kept as a table named after the step; any other SQL
    // runs as written and leaves behind only what it does itself.
    virtual StepResult run_step(std::string_view step_id, std::string_view sql,
                                const CancelToken& cancel = CancelToken()) const = 0;
    // Makes `table` readable under the step's id.
    virtual StepResult name_source(std::string_view step_id, std::string_view table,
                             const CancelToken& cancel = CancelToken()) const = 0;
};

}  // namespace varnoth::runs
