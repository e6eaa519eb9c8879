// Stand-in for builds without the embedded engine.
#include "sessions/engine_factory.hpp"

#include "common/error.hpp"

namespace varnoth {

bool local_file_engine_available() { return false; }

BuiltEngine build_local_file_engine(const std::string&) {
    throw NotReady("The local-folder engine is not part of this build");
}

BuiltEngine build_rest_json_engine(const RestJsonSettings&) {
    throw NotReady("The REST JSON engine is not part of this build");
}

BuiltEngine build_cloud_scope_engine(const CloudConnection&, const std::string&, const CloudFailureTexts&) {
    throw NotReady("The cloud-storage engine is not part of this build");
}

BuiltEngine build_cloud_object_engine(const CloudConnection&, const std::string&, const std::string&,
                                      const std::string&, const CloudFailureTexts&) {
    throw NotReady("The cloud-storage engine is not part of this build");
}

}  // namespace varnoth
