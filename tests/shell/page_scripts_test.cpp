#include "shell/page_scripts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth::shell {
namespace {

// The event script holds two JSON string literals; reading them back must give the event name
// and the payload unchanged, and no character may end the script's string early.
TEST(EventScript, CarriesAnyTextSafely) {
    const Json payload = {{"requestId", "r-1"},
                          {"chunk", "SELECT '</script>' -- \"quoted\" \\ \u2028 line \u2029 sep \xF0\x9F\x98\x80"},
                          {"done", false}};
    const std::string script = event_script("zolan://generate_sql_chunk", payload);

    for (unsigned char c : script) EXPECT_LT(c, 0x80) << "non-ASCII byte in " << script;
    EXPECT_EQ(script.find('\n'), std::string::npos);

    const std::string prefix = "window.__bridge&&window.__bridge._emit(";
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    ASSERT_EQ(script.back(), ')');
    // Both literals together form a JSON array once wrapped in brackets.
    const Json args = Json::parse("[" + script.substr(prefix.size(), script.size() - prefix.size() - 1) + "]");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "zolan://generate_sql_chunk");
    EXPECT_EQ(Json::parse(args[1].get<std::string>()), payload);
}

}  // namespace
}  // namespace varnoth::shell
