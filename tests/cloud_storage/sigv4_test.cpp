// Worked examples from AWS's Signature Version 4 documentation and test suite.
#include "query_engine/storage/sigv4.hpp"

#include <gtest/gtest.h>

namespace varnoth::storage {
namespace {

const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(SigV4, MatchesThePublishedS3Examples) {
    const SigV4Credentials keys{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
    const SigV4Scope scope{"20130524T000000Z", "us-east-1", "s3"};
    const auto headers = [](std::vector<std::pair<std::string, std::string>> extra) {
        std::vector<std::pair<std::string, std::string>> all = {{"Host", "examplebucket.s3.amazonaws.com"},
                                                                {"x-amz-date", "20130524T000000Z"},
                                                                {"x-amz-content-sha256", kEmptyHash}};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    struct Case {
        const char* name;
        SigV4Request request;
        const char* signature;
    };
    const std::vector<Case> cases = {
        {"ranged GET object", {"GET", "/test.txt", {}, headers({{"Range", "bytes=0-9"}}), kEmptyHash},
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"GET bucket lifecycle", {"GET", "/", {{"lifecycle", ""}}, headers({}), kEmptyHash},
         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"list objects", {"GET", "/", {{"prefix", "J"}, {"max-keys", "2"}}, headers({}), kEmptyHash},
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const Case& c : cases) EXPECT_EQ(sigv4_signature(keys, scope, c.request), c.signature) << c.name;

    EXPECT_EQ(sigv4_authorization(keys, scope, cases[0].request),
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
              "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
              "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4, MatchesTheGenericTestSuite) {
    const SigV4Credentials keys{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""};
    const SigV4Scope scope{"20150830T123600Z", "us-east-1", "service"};
    const std::vector<std::pair<std::string, std::string>> headers = {{"Host", "example.amazonaws.com"},
                                                                      {"X-Amz-Date", "20150830T123600Z"}};
    SigV4Request vanilla{"GET", "/", {}, headers, kEmptyHash};
    EXPECT_EQ(sigv4_signature(keys, scope, vanilla), "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");
    SigV4Request query_order{"GET", "/", {{"Param2", "value2"}, {"Param1", "value1"}}, headers, kEmptyHash};
    EXPECT_EQ(sigv4_signature(keys, scope, query_order),
              "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500");
}

TEST(SigV4, CanonicalFormNormalisesHeadersAndEncodesQuery) {
    SigV4Request request{"GET", "/b/a%20b.csv", {{"continuation-token", "x/y=z"}, {"a", "1"}},
                         {{"X-Custom", "  two   words "}, {"Host", "h"}}, kEmptyHash};
    EXPECT_EQ(canonical_request(request), "GET\n/b/a%20b.csv\na=1&continuation-token=x%2Fy%3Dz\n"
                                          "host:h\nx-custom:two words\n\nhost;x-custom\n" + kEmptyHash);
    EXPECT_EQ(sigv4_uri_encode("a b/c~é", true), "a%20b/c~%C3%A9");
    EXPECT_EQ(amz_date(1369353600), "20130524T000000Z");
}

}  // namespace
}  // namespace varnoth::storage
