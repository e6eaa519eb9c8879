/*
 * Signs AWS requests with Signature Version 4 and finds the credentials to sign with. Both header
 * sets end in sigv4_authorization_over, which hands the request parts to the storage library's
 * signer. signed_request runs one whole exchange: credentials, regional root, payload, signature,
 * headers, send. The notebook path is split instead: its caller takes a time from aws_now, passes
 * it to sigv4_auth and sends the request itself, so the signature and the x-amz-date header must
 * carry that same time. effective_credentials chooses field by field, while load_aws_credentials
 * takes the environment or one profile as a whole.
 */
#include "run_target/aws_signing.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/unicode_text.hpp"
#include "identity/env_lookup.hpp"
#include "identity/host_files.hpp"
#include "identity/ini.hpp"
#include "query_engine/storage/sigv4.hpp"
#include "run_target/service_roots.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace varnoth::run_target {

namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// An absent session token becomes an empty string for the signer; the token's header is a separate
// matter, added by sigv4_authorization_over only when the optional holds a value.
storage::SigV4Credentials signer_credentials(const AwsSigningCredentials& c) {
    return {c.access_key_id, c.secret_access_key, c.session_token.value_or("")};
}

// A variable that counts when it is set, valid UTF-8 and not empty; used untrimmed.
std::optional<std::string> set_and_not_empty(const char* name) {
    auto value = host::env_var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> non_blank_var(const char* name) { return text::non_blank(host::env_var(name)); }


}  // namespace

std::string sigv4_authorization_over(const AwsSigningCredentials& credentials, const std::string& region,
                                     const std::string& service, const std::string& method,
                                     const std::string& canonical_uri, HeaderList headers, std::string_view payload,
                                     const std::string& amz_date) {
    // Appending keeps the list in canonical order only because x-amz-security-token sorts after
    // x-amz-date, the last header of both stacks. A new header that sorts later would have to go
    // in after this one.
    if (credentials.session_token) headers.emplace_back("x-amz-security-token", *credentials.session_token);
    // The hash is taken over the payload as passed, so the caller must send exactly these bytes or
    // the service computes another signature.
    storage::SigV4Request request{method, canonical_uri, {}, std::move(headers), crypto::sha256_hex(payload)};
    return storage::sigv4_authorization(signer_credentials(credentials), {amz_date, region, service}, request);
}

SignedHeaders sigv4_sign(const std::string& method, const std::string& host, const std::string& canonical_uri,
                         std::string_view payload, const std::string& region, const std::string& service,
                         const AwsSigningCredentials& credentials, std::int64_t now_unix_ms) {
    SignedHeaders out;
    // Integer division drops the milliseconds: 1700000000999 becomes 1700000000. The resulting
    // string is kept in the result because the request must send the same time that was signed.
    out.amz_date = storage::amz_date(now_unix_ms / 1000);
    out.payload_hash = crypto::sha256_hex(payload);
    // These three headers are the signed set, already in sorted order. The host must be the one
    // the request really goes to.
    out.authorization = sigv4_authorization_over(credentials, region, service, method, canonical_uri,
                             {{"host", host}, {"x-amz-content-sha256", out.payload_hash}, {"x-amz-date", out.amz_date}},
                             payload, out.amz_date);
    return out;
}

HeaderList sigv4_request_headers(const std::string& host, const SignedHeaders& signed_headers,
                                 const std::string& content_type, const AwsSigningCredentials& credentials) {
    // The content type is sent but is not among the headers sigv4_sign signs, so a different value
    // here leaves the signature valid. The host, hash and date must be the signed ones.
    HeaderList headers = {{"host", host},
                          {"x-amz-content-sha256", signed_headers.payload_hash},
                          {"x-amz-date", signed_headers.amz_date},
                          {"authorization", signed_headers.authorization},
                          {"content-type", content_type}};
    // The signer added the token to its own copy of the header list, so it has to be added again
    // to the list that is sent. Without it the signature would cover a header the service never
    // receives.
    if (credentials.session_token) headers.emplace_back("x-amz-security-token", *credentials.session_token);
    return headers;
}

AwsSigningCredentials effective_credentials(const EmrServerlessTargetConfig& config) {
    AwsSigningCredentials c;
    // The environment is read only when the configuration has no value at all; a configured empty
    // string still wins. Because each field is settled alone, a configured key id can be paired
    // with a secret from the environment.
    auto key = config.access_key_id ? config.access_key_id : set_and_not_empty("AWS_ACCESS_KEY_ID");
    if (!key)
        throw InvalidInput(
            "EMR Serverless: no access_key_id configured and AWS_ACCESS_KEY_ID env var not found. Set credentials in "
            "the run-target config or export AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY.");
    auto secret = config.secret_access_key ? config.secret_access_key : set_and_not_empty("AWS_SECRET_ACCESS_KEY");
    if (!secret)
        throw InvalidInput(
            "EMR Serverless: no secret_access_key configured and AWS_SECRET_ACCESS_KEY env var not found.");
    c.access_key_id = *key;
    c.secret_access_key = *secret;
    // A missing token is not an error, since long-term access keys have none.
    c.session_token = config.session_token ? config.session_token : set_and_not_empty("AWS_SESSION_TOKEN");
    return c;
}

ServiceReply signed_request(const EmrServerlessTargetConfig& config, const std::string& method,
                            const std::string& path, const std::optional<Json>& body) {
    AwsSigningCredentials credentials = effective_credentials(config);
    ServiceRoots roots = service_roots();
    std::string root = regional_root(roots.emr_serverless, config.region);
    // The host is cut from the same root that forms the URL, so the signed host and the contacted
    // one agree whatever root is in use.
    std::string host = authority_of(root);
    // Serialised once and used for both the signature and the request body. A call without a body
    // signs and sends the empty string.
    std::string payload = body ? body->dump() : std::string();
    SignedHeaders signed_headers =
        sigv4_sign(method, host, path, payload, config.region, "emr-serverless", credentials, now_ms());

    http::Request request;
    request.method = method;
    request.url = root + path;
    request.headers = sigv4_request_headers(host, signed_headers, "application/json", credentials);
    request.body = payload;
    request.ca_file = roots.ca_file;
    request.timeout = std::chrono::seconds(30);
    try {
        http::Response response = http::send(request);
        // The status is passed on unjudged: a 403, for instance, comes back as a reply, and the
        // caller has to check it.
        return {static_cast<std::uint16_t>(response.status), std::move(response.body)};
    } catch (const http::HttpError& e) {
        // A status that arrived means the service did answer and only the body was lost, so the
        // operation may have taken effect; the other message covers requests that got no status.
        if (e.status_arrived()) throw Error(std::string("read EMR Serverless response body: ") + e.what());
        throw Error("EMR Serverless " + method + " " + path + " failed: " + e.what());
    }
}

std::pair<std::string, std::string> aws_now() {
    // Both values come from one reading, so they cannot fall on different sides of midnight. The
    // stamp is the first eight characters: YYYYMMDD out of YYYYMMDDTHHMMSSZ.
    std::string amz_date = storage::amz_date(now_ms() / 1000);
    return {amz_date.substr(0, 8), amz_date};
}

std::string sigv4_auth(const AwsSigningCredentials& credentials, const std::string& region,
                       const std::string& service, const std::string& method, const std::string& host,
                       const std::string& canonical_uri, std::string_view payload, const std::string& date_stamp,
                       const std::string& amz_date) {
    (void)date_stamp;  // the shared signer takes the scope date from the request time, the same reading
    // The content type is signed on this stack, so the sender must send exactly application/json.
    return sigv4_authorization_over(credentials, region, service, method, canonical_uri,
                {{"content-type", "application/json"}, {"host", host}, {"x-amz-date", amz_date}}, payload, amz_date);
}

AwsSigningCredentials load_aws_credentials() {
    auto key = host::env_var("AWS_ACCESS_KEY_ID");
    auto secret = host::env_var("AWS_SECRET_ACCESS_KEY");
    // The environment counts only as a complete pair. With just one of the two keys set, both are
    // ignored and the file is read; the environment's session token is likewise used only together
    // with the environment's keys.
    if (key && secret && !text::blank(*key) && !text::blank(*secret))
        return {*key, *secret, non_blank_var("AWS_SESSION_TOKEN")};

    std::filesystem::path path;
    if (auto file = non_blank_var("AWS_SHARED_CREDENTIALS_FILE")) {
        path = *file;
    } else if (auto home = env_lookup::home_dir()) {
        path = *home / ".aws" / "credentials";
    } else {
        throw InvalidInput(
            "no AWS credentials in env, and could not resolve a home directory to look for ~/.aws/credentials. Set "
            "AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY or run `aws configure`.");
    }
    std::string text;
    try {
        text = host::read_to_string(path);
    } catch (const std::exception& e) {
        throw InvalidInput("no AWS credentials in env, and shared credentials file at " + path.string() +
                           " could not be read: " + e.what());
    }
    IniDocument ini;
    try {
        ini = parse_ini(text);
    } catch (const IniError& e) {
        throw InvalidInput(std::string("AWS credentials file is malformed INI: ") + e.what());
    }
    // The profile name is looked up as the section name just as it stands, with no prefix added.
    std::string profile = non_blank_var("AWS_PROFILE").value_or("default");
    auto section = ini.find(profile);
    if (section == ini.end())
        throw InvalidInput("AWS profile `" + profile + "` not found in " + path.string());
    // A name with a blank value is treated like a missing one, so an empty aws_access_key_id line
    // gives the "has no" error, and an empty token line gives credentials without a token.
    auto value = [&](const char* name) -> std::optional<std::string> {
        auto it = section->second.find(name);
        if (it == section->second.end()) return std::nullopt;
        return text::non_blank(it->second);
    };
    auto access = value("aws_access_key_id");
    if (!access) throw InvalidInput("profile `" + profile + "` has no aws_access_key_id");
    auto secret_key = value("aws_secret_access_key");
    if (!secret_key) throw InvalidInput("profile `" + profile + "` has no aws_secret_access_key");
    return {*access, *secret_key, value("aws_session_token")};
}

}  // namespace varnoth::run_target
