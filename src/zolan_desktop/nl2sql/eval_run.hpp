// NL-to-SQL evaluation: one stored case through reasoned generation, scored against its expected
// SQL, the verdict stored as a new result row.
#pragma once
#include "memory/rows/eval_case_rows.hpp"

#include <string>
#include <string_view>

namespace varnoth {

struct AppState;
class LlmState;

// The body of the first ```sql fence (tag matched in any case); without a closed one, the whole
// text less its fence lines. Trimmed of Unicode white space.
std::string extract_first_sql_block(std::string_view text);

// With an expected SQL: equal after collapsing white space and lower-casing. Without one: any
// non-empty SQL that does not mention "error".
bool sql_matches(std::string_view generated, std::string_view expected);

// Throws NotReady without a knowledge base, Error("Eval case {id} not found"), or generation's
// failure (then nothing is stored). A failed insert of the result row is not reported.
memory::NlSqlEvalResult run_eval_case(const AppState& app, LlmState& llm, const std::string& case_id,
                                      const std::string& run_tag);

}  // namespace varnoth
