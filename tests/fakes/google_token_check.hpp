// How a fake Google token endpoint judges a service-account assertion (the jwt-bearer grant):
// RS256 signature by a trusted account's key, audience, scope and lifetime.
#pragma once
#include "fakes/bigquery_fake.hpp"

#include <map>
#include <optional>
#include <string>

namespace varnoth::fakes {

// Why the assertion is refused (the reason a token endpoint would give), or nothing when it is
// good. `accounts` maps client e-mails to the accounts the fake trusts.
std::optional<std::string> refuse_assertion(const std::string& assertion,
                                            const std::map<std::string, TestServiceAccount>& accounts,
                                            const std::string& audience, const std::string& scope);

}  // namespace varnoth::fakes
