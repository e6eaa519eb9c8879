// DuckDB's C API, loaded on first use (see lazy_library.hpp).
#define VARNOTH_LAZY_LIB duckdb
#define VARNOTH_LAZY_PATH VARNOTH_DUCKDB_LIBRARY
#define VARNOTH_LAZY_LIST "duckdb_functions.inc"
#include "lazy_libraries/lazy_library_body.inc"
