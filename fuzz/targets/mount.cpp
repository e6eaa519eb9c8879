// One file mounted through the local folder engine, as a user mounting a folder takes it: registered
// by its extension (VARNOTH_FUZZ_EXTENSION, one target per format), listed, and its first rows read
// as the page's preview reads them. A fresh engine each time, as each mount opens one.
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/records.hpp"
#include "support/embedded_limits.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_embedded_target();
    std::filesystem::create_directories(fuzz::scratch_folder() / "mount");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file("mount/t." VARNOTH_FUZZ_EXTENSION, fuzz::as_text(data, size));
    LocalFileEngine engine(fuzz::scratch_folder() / "mount");
    fuzz::read_or_refused([&] {
        const std::string table = engine.load_file(file.path());
        (void)engine.get_schema_info("", "");
        // Read as the page's queries are: under the guardrails' default caps.
        (void)compact_json(engine.execute_query_capped("SELECT * FROM " + table, ResultCaps{}).result.to_json());
    });
    return 0;
}
