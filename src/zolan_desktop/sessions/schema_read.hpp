// The schema read of an install and of the page's schema view, bounded in time: a peer that
// takes the connection and then goes quiet must not hold the install queue (and a back-end
// worker) for ever. Engines stop their work when the read's token is cancelled.
#pragma once
#include "query_engine/records.hpp"

#include <chrono>

namespace varnoth {

class QueryEngine;

// Three minutes: a large real catalog (tens of thousands of columns over a slow link) lists in
// seconds to a minute.
inline constexpr std::chrono::milliseconds kSchemaReadTimeout = std::chrono::minutes(3);

// The deadline schema reads use; tests shorten it. Applies to reads started after the call.
std::chrono::milliseconds schema_read_timeout();
void set_schema_read_timeout(std::chrono::milliseconds timeout);

// The engine's schema, its read cancelled at the deadline (schema_read_timeout() unless given).
// Past it, throws Error "Timed out after 180 s reading the PostgreSQL schema"; other failures
// pass unchanged.
SchemaInfo read_schema_within_deadline(const QueryEngine& engine);
SchemaInfo read_schema_within_deadline(const QueryEngine& engine, std::chrono::milliseconds timeout);

}  // namespace varnoth
