// The C API's one road to a streamed result is declared only among its deprecated functions, which
// the build hides everywhere else; it is reached from this file alone.
#undef DUCKDB_API_NO_DEPRECATED
#include <duckdb.h>

#include "query_engine/embedded/streamed_pending.hpp"

namespace varnoth::embedded {

duckdb_state pending_prepared_streamed(duckdb_prepared_statement statement, duckdb_pending_result* out) {
    return duckdb_pending_prepared_streaming(statement, out);
}

}  // namespace varnoth::embedded
