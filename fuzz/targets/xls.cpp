// An xls workbook read as the app reads it: FreeXL decodes the cells in the xls reader's own
// program, which sends them back, and the first sheet is written out as CSV. A file FreeXL itself
// crashes or hangs on ends that program only, and comes back as an Error.
#include "query_engine/embedded/spreadsheet.hpp"
#include "support/fuzz_input.hpp"

#include <system_error>

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const embedded::PrivateDir out("varnoth-fuzz-csv-");
    const fuzz::InputFile book("input.xls", fuzz::as_text(data, size));
    fuzz::read_or_refused([&] {
        const std::filesystem::path csv = embedded::spreadsheet_to_csv(book.path(), "xls", out);
        std::error_code ec;
        std::filesystem::remove(csv, ec);
    });
    return 0;
}
