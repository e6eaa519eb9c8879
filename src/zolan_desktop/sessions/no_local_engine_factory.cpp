// Stand-in for builds without the embedded engine.
#include "sessions/engine_factory.hpp"

#include "common/error.hpp"

namespace varnoth {

bool local_file_engine_available() { return false; }

BuiltEngine build_local_file_engine(const std::string&) {
    throw NotReady("The local-folder engine is not part of this build");
}

}  // namespace varnoth
