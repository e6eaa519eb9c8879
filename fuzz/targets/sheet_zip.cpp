// A workbook as the user's file: the zip handed to the xlsx (and xlsm), xlsb and ods readers, and the
// first sheet's used range written out as CSV, as mounting a workbook does.
#include "query_engine/embedded/spreadsheet.hpp"
#include "support/fuzz_input.hpp"

#include <system_error>

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const embedded::PrivateDir out("varnoth-fuzz-csv-");
    const fuzz::InputFile book("input.zip", fuzz::as_text(data, size));
    // One zip read by each reader: each looks for its own parts.
    for (const char* extension : {"xlsx", "xlsb", "ods"})
        fuzz::read_or_refused([&] {
            const std::filesystem::path csv = embedded::spreadsheet_to_csv(book.path(), extension, out);
            std::error_code ec;
            std::filesystem::remove(csv, ec);
        });
    return 0;
}
