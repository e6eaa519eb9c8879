// One JSON value out of a model reply, as every feature that asks a model for JSON reads it.
#include "llm/provider_exchange.hpp"
#include "support/fuzz_input.hpp"

#include <nlohmann/json.hpp>

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::read_or_refused([&] {
        const Json value = parse_llm_json_object(fuzz::as_text(data, size));
        (void)value.dump();
    });
    return 0;
}
