// A loopback peer for the readers whose input comes over HTTP: it answers each path with what the
// target sets, and the app's own HTTP client (time-outs, caps) reads the answer. "$PEER" in an
// answer stands for the peer's own address, which the fuzzer cannot know.
#pragma once
#include "fakes/rest_fake.hpp"

#include <string>
#include <string_view>

namespace varnoth::fuzz {

class Peer {
public:
    std::string url(const std::string& path) const { return fake_.url(path); }
    void answer(const std::string& path, std::string_view body, int status = 200) {
        std::string text(body);
        const std::string self = fake_.url("");
        for (size_t at = text.find("$PEER"); at != std::string::npos; at = text.find("$PEER", at + self.size()))
            text.replace(at, 5, self);
        fake_.answer(path, {status, "application/json", std::move(text)});
    }

private:
    fakes::RestFake fake_;
};

}  // namespace varnoth::fuzz
