/*
 * Sends one signed JSON request to an AWS service and returns the decoded answer. The overload
 * taking a region loads the credentials, works out the service root and passes both to the
 * overload that signs and sends. Any answer that is not ok becomes an AwsServiceError through
 * throw_refusal.
 */
#include "run_target/aws_json_call.hpp"

#include "common/error.hpp"
#include "common/http_answer.hpp"
#include "common/json_describe.hpp"
#include "common/redact.hpp"
#include "run_target/aws_signing.hpp"
#include "run_target/notebook_jobs.hpp"
#include "run_target/service_roots.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace varnoth::run_target {

namespace {

constexpr const char* kContentType = "application/x-amz-json-1.1";

// "com.amazonaws.glue#EntityNotFoundException" names the same error as "EntityNotFoundException".
[[noreturn]] void throw_refusal(long status, const std::string& body) {
    Json doc = parse_json_or_discarded(body);
    if (!doc.is_object()) {
        const std::string quoted = answer_excerpt(body);
        throw AwsServiceError("", quoted, "HTTP " + http::status_line(status) + ": " + quoted);
    }
    std::string type = text_at(doc, "/__type").value_or("");
    if (auto hash = type.rfind('#'); hash != std::string::npos) type.erase(0, hash + 1);
    auto message = text_at(doc, "/message");
    // The member is looked up under both spellings, lower case first.
    if (!message) message = text_at(doc, "/Message");
    if (message) message = answer_excerpt(std::move(*message));
    // Without a type the HTTP status leads the text, while the error's type field stays empty. A
    // type "EntityNotFoundException" with message "no table" reads "EntityNotFoundException: no
    // table".
    const std::string shown = type.empty() ? "HTTP " + http::status_line(status) : type;
    throw AwsServiceError(type, message.value_or(""), message ? shown + ": " + *message : shown);
}

}  // namespace

AwsJsonService glue_service() { return {service_roots().glue, "glue", "AWSGlue"}; }

Json aws_json_call(const AwsJsonService& service, const std::string& region, const std::string& operation,
                   const Json& input) {
    AwsSigningCredentials credentials = load_aws_credentials();
    return aws_json_call(service, {regional_root(service.root_template, region), region, std::move(credentials)},
                         operation, input);
}

Json aws_json_call(const AwsJsonService& service, const AwsJsonTarget& aws, const std::string& operation,
                   const Json& input) {
    ServiceRoots roots = service_roots();
    // Taken from the same root as the URL, so the signed host is the one the request goes to.
    std::string host = authority_of(aws.root);
    std::string target = service.target_prefix + "." + operation;
    // Serialized once: the signature covers these exact bytes, and the same string is sent as the
    // body.
    std::string payload = input.dump();
    auto [date_stamp, amz_date] = aws_now();
    std::string authorization = sigv4_authorization_over(
        aws.credentials, aws.region, service.signing_name, "POST", "/",
        {{"content-type", kContentType}, {"host", host}, {"x-amz-date", amz_date}, {"x-amz-target", target}}, payload,
        amz_date);

    http::Request request;
    request.method = "POST";
    // The signature covers the path "/", so the root must not end in a slash or carry a path of
    // its own.
    request.url = aws.root + "/";
    // The first four headers must repeat the signed values exactly, or the service rejects the
    // signature.
    request.headers = {{"content-type", kContentType},
                       {"host", host},
                       {"x-amz-date", amz_date},
                       {"x-amz-target", target},
                       {"Authorization", authorization}};
    // Only temporary credentials come with a session token, and AWS refuses them without it.
    if (aws.credentials.session_token)
        request.headers.emplace_back("x-amz-security-token", *aws.credentials.session_token);
    request.body = payload;
    request.ca_file = roots.ca_file;
    request.timeout = aws.timeout;
    http::Response response = http::send(request);
    if (!response.ok()) throw_refusal(response.status, response.body);
    return http::decode_json_body(response.body);
}

}  // namespace varnoth::run_target
