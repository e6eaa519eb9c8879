/*
 * Raises the process-wide default pthread stack size at most once, by reading the default
 * attributes, enlarging a copy and writing it back.
 */
#include "common/thread_stacks.hpp"

#include "common/log.hpp"

#include <pthread.h>

#include <cstring>
#include <mutex>
#include <string>

namespace varnoth {

void use_work_thread_stacks() {
    static std::once_flag once;
    std::call_once(once, [] {
        pthread_attr_t attr;
        if (int e = pthread_getattr_default_np(&attr); e != 0) {
            log::warn("zolan_desktop::runtime", std::string("cannot read the default thread attributes: ") + std::strerror(e));
            return;
        }
        size_t current = 0;
        int e = pthread_attr_getstacksize(&attr, &current);
        // A larger limit the user chose stays.
        if (e == 0 && current < kWorkThreadStackBytes) {
            // This changes only the local copy; new threads see the size once
            // pthread_setattr_default_np installs it.
            e = pthread_attr_setstacksize(&attr, kWorkThreadStackBytes);
            if (e == 0) e = pthread_setattr_default_np(&attr);
        }
        // These calls return their error code, and `e` holds the first failure among them.
        if (e != 0)
            log::warn("zolan_desktop::runtime", std::string("threads keep the system's stack size: ") + std::strerror(e));
        pthread_attr_destroy(&attr);
    });
}

}  // namespace varnoth
