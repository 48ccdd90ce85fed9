#pragma once

#include "app/util/future.h"

#include <string>
#include <vector>

namespace tallyhorn {

// Where shared GitHub tokens come from besides the environment file: the cloud configuration
// document, once the account subsystem provides it. No token ships with the program; the
// default source has none.
class GitHubTokenSource {
public:
    virtual ~GitHubTokenSource() = default;
    // The stored tokens; an empty list when there are none or they cannot be had. Never fails.
    virtual Future<std::vector<std::string>> getGithubTokens() { return Future<std::vector<std::string>>::ready({}); }
};

}  // namespace tallyhorn
