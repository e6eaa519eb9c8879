# Every third-party library the project links, found once here.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(PostgreSQL REQUIRED)

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
if(VARNOTH_BUILD_SHELL)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
endif()

if(VARNOTH_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VARNOTH_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The pinned embedded engine (header + shared library fetched by scripts/fetch-duckdb.sh).
set(DUCKDB_DIR ${CMAKE_SOURCE_DIR}/third_party/duckdb)
if(NOT EXISTS ${DUCKDB_DIR}/lib/libduckdb.so)
  execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/fetch-duckdb.sh ${DUCKDB_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "fetching DuckDB failed")
  endif()
endif()
# Linked through stubs that load the library on its first call (src/lazy_libraries).
add_library(duckdb::duckdb INTERFACE IMPORTED)
set_target_properties(duckdb::duckdb PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${DUCKDB_DIR}/include
  INTERFACE_COMPILE_DEFINITIONS DUCKDB_API_NO_DEPRECATED
  INTERFACE_LINK_LIBRARIES varnoth_lazy_duckdb)

# Fast reading of DuckDB's AST JSON (the SQL validator's hot path) and full Unicode case mapping.
find_package(simdjson REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

# File formats of the local folder engine: Avro files, xlsx/xlsm/ods (zip + XML read as a stream)
# and xls workbooks.
pkg_check_modules(AVRO REQUIRED IMPORTED_TARGET avro-c)
# Avro blocks are decoded and walked before Avro C reads them: its deflate, lzma and snappy codecs.
pkg_check_modules(AVRO_CODECS REQUIRED IMPORTED_TARGET zlib liblzma snappy)
# Compressed JSON and CSV files are read for their shape before DuckDB's readers get them.
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# Parquet pages are decoded for what their values name before DuckDB's reader gets them: with
# zlib, snappy, zstd and Brotli, LZ4 covers every codec DuckDB reads.
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)

# The app's own servers: libmicrohttpd bounds what one connection may hold (its request line and
# headers), how many connections there are and how long one may stay silent.
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)

# cpp-httplib (the tests' loopback fakes): Debian ships it compiled (libcpp-httplib); its pkg-config flags carry the
# feature switches, which must be the same in every translation unit (class layouts depend on them).
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(varnoth_httplib INTERFACE)
target_link_libraries(varnoth_httplib INTERFACE PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# MongoDB C driver and its BSON library (the MongoDB engine).
pkg_check_modules(MONGOC REQUIRED IMPORTED_TARGET libmongoc-1.0)
pkg_check_modules(BSON REQUIRED IMPORTED_TARGET libbson-1.0)
# Both are linked through stubs that load the driver on its first call (src/lazy_libraries).
foreach(target PkgConfig::MONGOC PkgConfig::BSON)
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES varnoth_lazy_mongoc INTERFACE_LINK_OPTIONS ""
                                             INTERFACE_LINK_DIRECTORIES "")
endforeach()

# YAML of the semantic workspace files: libyaml tells an empty value, ~ and null apart.
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
