// Random version-4 UUIDs, the id form of insight specs.
#pragma once
#include <string>

namespace varnoth {

// 8-4-4-4-12 lower-case hexadecimal digits from the system's cryptographic generator, with the
// version (4) and variant (10) bits set.
std::string uuid_v4_simple();

}  // namespace varnoth
