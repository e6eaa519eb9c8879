// The local-folder builder, compiled when the embedded engine is part of the build.
#include "sessions/engine_factory.hpp"

#include "query_engine/embedded/local_file_engine.hpp"

namespace varnoth {

bool local_file_engine_available() { return true; }

BuiltEngine build_local_file_engine(const std::string& path) {
    auto engine = std::make_shared<LocalFileEngine>(path);
    auto names = engine->discover_and_load_files();
    return BuiltEngine{std::move(names), std::move(engine)};
}

}  // namespace varnoth
