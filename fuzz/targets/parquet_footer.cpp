// The footer check every Parquet file a user hands the app passes before DuckDB sees it.
#include "query_engine/embedded/parquet_footer_check.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file("input.parquet", fuzz::as_text(data, size));
    fuzz::read_or_refused([&] { (void)embedded::check_parquet_footer(file.path()); });
    return 0;
}
