// PostgreSQL values in text form, as a server (or a peer speaking its protocol) sends them, turned
// into JSON by the column's type; array texts above all, which nest and quote.
#include "query_engine/pg_values.hpp"
#include "query_engine/records.hpp"
#include "support/fuzz_input.hpp"

#include <iterator>

using namespace varnoth;

namespace {

// Arrays of every element kind the reader converts, then the scalar types it reads.
constexpr PgOid kTypes[] = {1000, 1005, 1007, 1016, 1021, 1022, 1231, 199, 3807, 1009, 1015, 1014, 1003, 1182,
                            1115, 1185, 1183, 1187, 2951, 16,   20,   21,   23,   114,  700,  701,  1700, 3802, 25};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), std::size(kTypes));
    fuzz::read_or_refused([&] { (void)compact_json(pg_value_to_json(kTypes[road.pick], road.rest)); });
    return 0;
}
