// A loopback S3 bucket and Google Cloud Storage bucket (with its token endpoint) that the engines
// the application builds are pointed at for the life of the fixture.
#pragma once
#include "fakes/gcs_fake.hpp"
#include "fakes/s3_fake.hpp"
#include "memory/temp_dir.hpp"
#include "query_engine/cloud/cloud_storage_engine.hpp"

#include <string>

namespace varnoth::testing {

struct CloudFakes {
    static constexpr const char* kAccessKey = "AKIDEXAMPLE";
    static constexpr const char* kSecretKey = "s3-secret-value-0001";

    CloudFakes() : s3("my-bucket", kAccessKey, kSecretKey, "eu-west-1"), gcs("b") {
        gcp_key = gcs.make_trusted_key(dir / "sa");
        CloudStorageOptions options;
        options.s3_endpoint = s3.endpoint();
        options.gcs_endpoint = gcs.endpoint();
        options.gcs_auth.endpoints.token_uri = gcs.token_uri();
        set_default_cloud_storage_options(options);
    }
    ~CloudFakes() { set_default_cloud_storage_options(std::nullopt); }
    CloudFakes(const CloudFakes&) = delete;
    CloudFakes& operator=(const CloudFakes&) = delete;

    TempDir dir;
    fakes::S3Fake s3;
    fakes::GcsFake gcs;
    std::string gcp_key;  // a service-account key the GCS fake trusts
};

}  // namespace varnoth::testing
