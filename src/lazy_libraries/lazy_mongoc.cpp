// The MongoDB driver and its BSON library, loaded on first use (see lazy_library.hpp); the BSON
// functions are found through the driver, which depends on it.
#define VARNOTH_LAZY_LIB mongoc
#define VARNOTH_LAZY_PATH "libmongoc-1.0.so.0"
#define VARNOTH_LAZY_LIST "mongoc_functions.inc"
#include "lazy_libraries/lazy_library_body.inc"
