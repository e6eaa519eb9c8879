// SQL a model, the agent or an MCP client wrote, validated against the active source's schema before
// anything runs it: the parse, the read-only check and the table and column references.
#include "nl2sql/sql_validation.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

namespace {

const char* const kSchema = R"({"engine_kind":"postgresql","tables":[
  {"name":"orders","columns":[{"name":"id"},{"name":"customer_id"},{"name":"amount"},{"name":"created_at"}]},
  {"name":"customers","columns":[{"name":"id"},{"name":"name"},{"name":"region"}]},
  {"name":"sales.events","columns":[{"name":"event_time"}]}]})";
const char* const kMongoSchema = R"({"engine_kind":"mongodb","tables":[{"name":"orders","columns":[{"name":"id"}]}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Road 0 and 1: the SQL against a fixed schema; 2: the schema text, a NUL, then the SQL (the
    // schema comes from the page too); 3: a whole model reply with its SQL blocks.
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 4);
    switch (road.pick) {
        case 0: (void)validate_sql_plan_inner(road.rest, kSchema, SqlTarget::Sql).to_json(); break;
        case 1: (void)validate_sql_plan_inner(road.rest, kMongoSchema, SqlTarget::MongoSubset).to_json(); break;
        case 2: {
            const size_t nul = road.rest.find('\0');
            if (nul == std::string_view::npos) break;
            (void)validate_sql_plan_inner(road.rest.substr(nul + 1), road.rest.substr(0, nul), SqlTarget::Sql).to_json();
            break;
        }
        default: (void)validate_generated_sql_hard(road.rest, kSchema, SqlTarget::Sql); break;
    }
    return 0;
}
