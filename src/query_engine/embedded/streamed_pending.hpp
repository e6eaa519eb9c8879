// Starting a prepared statement whose result is read while the query still runs, chunk by chunk,
// instead of being materialised whole first. Callers that keep only a summary of a large answer
// then hold one copy of it (their own) rather than two.
#pragma once
#include <duckdb.h>

namespace varnoth::embedded {

// duckdb_pending_prepared, its result streamed; read it with duckdb_fetch_chunk.
duckdb_state pending_prepared_streamed(duckdb_prepared_statement statement, duckdb_pending_result* out);

}  // namespace varnoth::embedded
