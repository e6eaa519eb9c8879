#include "embedded_fixtures.hpp"
TEST(Sandbox, Placeholder) {}
