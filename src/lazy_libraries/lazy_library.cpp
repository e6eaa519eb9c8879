/*
 * Opens a shared library and fills each listed slot with its function's address, or ends the
 * process with a message on stderr.
 */
#include "lazy_libraries/lazy_library.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

namespace varnoth::lazy {

namespace {

[[noreturn]] void refuse(const char* library, const char* what) {
    std::fprintf(stderr, "varnoth: cannot load %s: %s\n", library, what ? what : "unknown error");
    std::abort();
}

}  // namespace

void load(const char* library, std::span<const Function> functions) {
    // The handle is never closed, because the slots point into the library from here on.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) refuse(library, dlerror());
    for (const Function& f : functions) {
        void* address = dlsym(handle, f.name);
        if (!address) refuse(library, dlerror());
        std::atomic_ref<void*>(*f.slot).store(address, std::memory_order_release);
    }
}

}  // namespace varnoth::lazy
