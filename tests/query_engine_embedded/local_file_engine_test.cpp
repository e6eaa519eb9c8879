#include "embedded_fixtures.hpp"
