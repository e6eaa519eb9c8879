// A JSON answer of `rows` records in a real answer's shape, about 60 bytes and 9 values each, for
// the tests and benchmarks of large answers.
#pragma once
#include <cstddef>
#include <string>

namespace varnoth::fakes {

inline std::string record_rows_json(std::size_t rows) {
    std::string text = "[";
    for (std::size_t i = 0; i < rows; ++i)
        text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"customer )" +
                std::to_string(i) + R"(","amount":12.5,"active":true})";
    return text + "]";
}

}  // namespace varnoth::fakes
