// The zip layer under every workbook reader: the archive opened, each part read for what it holds
// (within the part cap), and the relationship that names the first sheet followed.
#include "query_engine/embedded/spreadsheet_zip.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile archive("input.zip", fuzz::as_text(data, size));
    fuzz::read_or_refused([&] {
        const embedded::Zip zip = embedded::open_zip(archive.path());
        // The parts the readers ask for by name, then whatever else the archive names.
        for (const char* name : {"xl/workbook.xml", "xl/sharedStrings.xml", "xl/workbook.bin", "content.xml"})
            fuzz::read_or_refused([&] { (void)embedded::read_entry(zip.get(), name); });
        const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
        for (zip_int64_t i = 0; i < std::min<zip_int64_t>(entries, 16); ++i)
            if (const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0))
                fuzz::read_or_refused([&] { (void)embedded::read_entry(zip.get(), name); });
        for (const char* rels : {"xl/_rels/workbook.xml.rels", "xl/_rels/workbook.bin.rels"})
            (void)embedded::workbook_part(zip.get(), rels, "rId1", "worksheets/sheet1.xml");
    });
    return 0;
}
