// The check every Parquet file a user hands the app passes before DuckDB sees it: its footer, and
// what its pages decode to.
#include "query_engine/embedded/parquet_file_check.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file("input.parquet", fuzz::as_text(data, size));
    fuzz::read_or_refused([&] { (void)embedded::check_parquet_file(file.path()); });
    return 0;
}
