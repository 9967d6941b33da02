// The HTTP module (libpig_http.so, over libcurl): the frame loop's client and the sign-in's
// blocking requests, made by its one factory.
#pragma once

#include <memory>

#include "services/http_client.hpp"
#include "services/oidc_http.hpp"

namespace pig::services {

struct HttpModule {
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<BlockingHttp> sign_in;
};

inline constexpr const char* kHttpModuleFile = "libpig_http.so";
inline constexpr const char* kHttpModuleFactory = "pig_http_module";

// The module's parts, made on the first call from any thread; nullptr without the module
// (logged once).
HttpModule* http_module();

}  // namespace pig::services
