/*
 * Picks the client behind HttpClient::current(): an installed one first, then the one made by the
 * HTTP module, and failing both a fallback whose requests are already over when handed out.
 * Callers thus meet a missing module as an ordinary failed result from poll(). The module is
 * looked up only when no client is installed, and the outcome of that one lookup holds for the
 * rest of the run.
 */
#include "services/http_client.hpp"

#include "services/http_module.hpp"
#include "services/module_loader.hpp"

namespace pig::services {

namespace {

std::unique_ptr<HttpClient>& live_client() {
    static std::unique_ptr<HttpClient> client;
    return client;
}

class FailedRequest : public HttpRequest {
  public:
    explicit FailedRequest(HttpResult r) : result_(std::move(r)) {}
    std::optional<HttpResult> poll() override { return result_; }

  private:
    HttpResult result_;
};

// Without the HTTP module every request ends as one that reached nobody.
class UnavailableHttpClient : public HttpClient {
  public:
    std::unique_ptr<HttpRequest> get(const std::string& url, const HttpOptions&) override {
        return fail(url);
    }
    std::unique_ptr<HttpRequest> post(const std::string& url, const std::string&,
                                      const std::string&, const HttpOptions&) override {
        return fail(url);
    }

  private:
    static std::unique_ptr<HttpRequest> fail(const std::string& url) {
        HttpResult r;
        if (!is_http_url(url)) {
            r.kind = HttpResult::Kind::data_error;
            r.error = "not an http or https address";
        } else {
            r.kind = HttpResult::Kind::connection_error;
            r.error = "HTTP is unavailable";
        }
        return std::make_unique<FailedRequest>(std::move(r));
    }
};

}  // namespace

HttpModule* http_module() {
    static HttpModule module;
    // Made once, by the first thread that asks (a function-local static's start is thread-safe).
    static HttpModule* const loaded = []() -> HttpModule* {
        auto* make = module_function<void(HttpModule&)>(kHttpModuleFile, kHttpModuleFactory);
        if (!make) return nullptr;
        make(module);
        // A factory that fills only one part counts as no module at all.
        return module.client && module.sign_in ? &module : nullptr;
    }();
    return loaded;
}

HttpClient& HttpClient::current() {
    if (auto& c = live_client()) return *c;
    if (HttpModule* m = http_module()) return *m->client;
    static UnavailableHttpClient none;
    return none;
}

void HttpClient::install(std::unique_ptr<HttpClient> client) {
    // Destroys the client installed before, so references to it from current() end here; a null
    // pointer brings the module's client back.
    live_client() = std::move(client);
}

}  // namespace pig::services
