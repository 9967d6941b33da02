// The HTTP module's client (libpig_http.so, over libcurl). Only the module and the tests that
// link it see this; the game reaches it through http_module().
#pragma once

#include <memory>
#include <string>

#include "services/http_module.hpp"

namespace pig::services {

// libcurl, one worker thread per request.
class CurlHttpClient : public HttpClient {
  public:
    std::unique_ptr<HttpRequest> get(const std::string& url, const HttpOptions& o) override;
    std::unique_ptr<HttpRequest> post(const std::string& url, const std::string& body,
                                      const std::string& content_type,
                                      const HttpOptions& o) override;
};

}  // namespace pig::services

extern "C" void pig_http_module(pig::services::HttpModule& out);
