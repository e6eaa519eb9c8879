// A Delta checkpoint part (Parquet), read into actions by the sandboxed embedded session and applied
// as a replay applies them.
#include "query_engine/lakehouse/delta_checkpoint.hpp"
#include "query_engine/lakehouse/delta_log.hpp"
#include "support/embedded_limits.hpp"
#include "support/fuzz_input.hpp"

#include <nlohmann/json.hpp>

using namespace varnoth;
using namespace varnoth::lakehouse;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_embedded_target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile part(std::string(20, '0') + ".checkpoint.parquet", fuzz::as_text(data, size));
    fuzz::read_or_refused([&] {
        DeltaReplayState state;
        apply_checkpoint_actions(state, {part.path()});
    });
    return 0;
}
