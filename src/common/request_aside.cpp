/*
 * Cuts a request loose from its caller, then prepares, sends and checks it on a spare thread
 * inside one try block that ends in a log line.
 */
#include "common/request_aside.hpp"

#include "common/log.hpp"
#include "common/spare_threads.hpp"

#include <algorithm>

namespace varnoth::http {

void send_aside(AsideRequest aside) {
    Request& request = aside.request;
    request.cancelled = nullptr;
    request.timeout = std::min(request.timeout, aside.limit);
    request.connect_timeout = std::min(request.connect_timeout, aside.limit);
    // The closure owns the whole AsideRequest because this function returns without waiting;
    // `request` refers into the moved-from object, so don't use it below.
    spare_threads().run([aside = std::move(aside)]() mutable {
        try {
            if (aside.prepare) aside.prepare(aside.request);
            const Response answer = send(aside.request);
            if (!answer.ok())
                throw Error(aside.refusal ? aside.refusal(answer) : "HTTP " + status_line(answer.status));
        } catch (const std::exception& e) {
            log::warn(aside.log_target, aside.what + " failed: " + e.what());
        }
    });
}

}  // namespace varnoth::http
