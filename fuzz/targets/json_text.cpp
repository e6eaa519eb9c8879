// The one reader of JSON text from outside the process: parse_json_text, its discarding twin and the
// description of a syntax error must agree on every text.
#include "common/json_describe.hpp"
#include "support/fuzz_input.hpp"

#include <nlohmann/json.hpp>

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const Json loose = parse_json_or_discarded(text);
    const std::string described = describe_json_syntax_error(text);
    try {
        const Json value = parse_json_text(text);
        fuzz::expect(!loose.is_discarded() && loose == value, "parse_json_or_discarded reads what parse_json_text reads");
        fuzz::expect(described.empty(), "text that parses has no syntax error");
        // What the app does next with a document: print it and read it back.
        fuzz::expect(parse_json_text(value.dump()) == value, "a document reads back as printed");
    } catch (const JsonSyntaxError& e) {
        fuzz::expect(loose.is_discarded(), "text parse_json_text refuses is discarded");
        fuzz::expect(!described.empty() && described == e.what(), "the refusal is the described syntax error");
    }
    return 0;
}
