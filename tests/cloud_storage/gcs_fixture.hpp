// A loopback bucket with a service-account key its token endpoint trusts, written in a scratch
// folder: the common ground of the GCS store and engine tests.
#pragma once
#include "cloud_fixtures.hpp"
#include "fakes/gcs_fake.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnoth::testing {

class GcsLoopbackTest : public ::testing::Test {
protected:
    explicit GcsLoopbackTest(const std::string& bucket) : fake_(bucket), key_(fake_.make_trusted_key(dir_ / "sa")) {}

    ScratchDir dir_;
    fakes::GcsFake fake_;
    std::string key_;  // the key's JSON text
};

}  // namespace varnoth::testing
