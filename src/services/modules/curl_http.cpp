// The HTTP module: libcurl behind HttpClient (a worker thread per request) and the sign-in's
// blocking requests. It needs nothing from the program but the inline parts of our headers.
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "services/modules/curl_http.hpp"

namespace pig::services {

namespace {

// Requests may start on several threads, and libcurl's global set-up must be finished before any
// of them uses a handle.
void curl_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer on its own thread. The constructor starts run(), which works on members no other
// thread touches and hands its outcome to finish(); poll() copies that outcome under the same
// mutex. Besides the result, only cancelled_ is shared while the worker runs, hence the atomic.
class CurlRequest : public HttpRequest {
  public:
    CurlRequest(std::string url, std::optional<std::string> body, std::string content_type,
                HttpOptions o)
        : url_(std::move(url)),
          body_(std::move(body)),
          content_type_(std::move(content_type)),
          options_(o) {
        // A refused address gets its result before any thread exists, so no lock is taken; the
        // destructor's joinable() test covers this case.
        if (!is_http_url(url_)) {
            HttpResult r;
            r.kind = HttpResult::Kind::data_error;
            r.error = "not an http or https address";
            result_ = std::move(r);
            return;
        }
        curl_init_once();
        worker_ = std::thread([this] { run(); });
    }
    ~CurlRequest() override {
        // Must come before the join: on_progress reads the flag and aborts, whereas otherwise the
        // join would last until the transfer ended or timed out.
        cancelled_ = true;
        if (worker_.joinable()) worker_.join();
    }

    std::optional<HttpResult> poll() override {
        std::lock_guard lock(mutex_);
        return result_;
    }

  private:
    static std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
        auto* self = static_cast<CurlRequest*>(user);
        const std::size_t bytes = size * n;
        // Tested before appending, so received_ never exceeds the limit. With a limit of 1048576
        // and 1048000 bytes held, a chunk of 576 still fits and one of 577 aborts.
        if (self->received_.size() + bytes > self->options_.max_response_bytes) {
            self->too_large_ = true;
            return 0;  // aborts the transfer
        }
        self->received_.append(data, bytes);
        return bytes;
    }
    // A non-zero return makes curl_easy_perform fail, which run() reports as a connection error.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<CurlRequest*>(user)->cancelled_ ? 1 : 0;
    }

    void run() {
        HttpResult r;
        CURL* curl = curl_easy_init();
        if (!curl) {
            // The kind keeps its default, connection_error.
            r.error = "cannot start an HTTP transfer";
            finish(std::move(r));
            return;
        }
        // Zeroed so that an empty first character later shows libcurl wrote no detail; it must
        // outlive the handle's use.
        char message[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // is_http_url saw only the first address, so redirect targets need their own limit to
        // these schemes.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM from a worker thread
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
        // Stops early when the server announces too large a size; on_data catches answers that
        // announce none.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(options_.max_response_bytes));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlRequest::on_data);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        // libcurl calls the progress function only with this set to 0; without it cancellation
        // would go unnoticed.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlRequest::on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
        curl_slist* headers = nullptr;
        if (body_) {
            headers = curl_slist_append(headers, ("Content-Type: " + content_type_).c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            // libcurl keeps this pointer without copying, which works because body_ is const and
            // outlives the worker. The explicit size lets the body contain zero bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body_->data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body_->size()));
        }
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The list must stay alive until the transfer is over, so it is freed only here.
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);

        r.status = status;
        // Comes before the general error test because an abort from on_data also leaves code
        // different from CURLE_OK and would pass for a connection error.
        if (too_large_ || code == CURLE_FILESIZE_EXCEEDED) {
            r.kind = HttpResult::Kind::data_error;
            r.error = "the answer is larger than " + std::to_string(options_.max_response_bytes) +
                      " bytes";
        } else if (code != CURLE_OK) {
            r.kind = HttpResult::Kind::connection_error;
            r.error = message[0] ? message : curl_easy_strerror(code);
        } else if (status < 200 || status > 299) {
            // Redirects have been followed by now, so this is the final answer's status: 204 is a
            // success, 404 a protocol error.
            r.kind = HttpResult::Kind::protocol_error;
            r.error = "HTTP status " + std::to_string(status);
        } else {
            r.kind = HttpResult::Kind::success;
            r.body = std::move(received_);
        }
        finish(std::move(r));
    }

    void finish(HttpResult r) {
        std::lock_guard lock(mutex_);
        result_ = std::move(r);
    }

    const std::string url_;
    const std::optional<std::string> body_;
    const std::string content_type_;
    const HttpOptions options_;
    std::string received_;    // worker only
    bool too_large_ = false;  // worker only
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::optional<HttpResult> result_;
    std::thread worker_;  // last: started once everything it reads exists
};

// Lives on esegui's stack; the write callback fills it during the blocking transfer, and troppo
// records that the size limit caused the abort.
struct Raccolta {
    std::string corpo;
    bool troppo = false;
};

std::size_t scrivi(char* dati, std::size_t size, std::size_t n, void* utente) {
    auto* r = static_cast<Raccolta*>(utente);
    const std::size_t len = size * n;
    if (r->corpo.size() + len > kMassimoCorpo) {
        r->troppo = true;
        return 0;  // ends the transfer
    }
    r->corpo.append(dati, len);
    return len;
}

// Blocks the calling thread until the transfer ends. A null form makes a GET, any other a POST,
// which libcurl labels application/x-www-form-urlencoded by default. Failing to get an answer
// throws std::runtime_error, but an HTTP error status is returned in out.status for the caller to
// check.
RispostaHttp esegui(const std::string& url, const std::string* form) {
    curl_init_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
    if (!c) throw std::runtime_error("HTTP: no handle");
    Raccolta r;
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is handed back as it is, so a 302 reaches the caller as status 302.
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, kTimeoutHttpSecondi);
    curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, scrivi);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &r);
    if (form) {
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, form->c_str());
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form->size()));
    }
    const CURLcode esito = curl_easy_perform(c.get());
    // Checked ahead of esito, which would only report a generic write error for the same abort.
    if (r.troppo) throw std::runtime_error("HTTP: answer larger than allowed");
    if (esito != CURLE_OK)
        throw std::runtime_error(std::string("HTTP: ") + curl_easy_strerror(esito));
    RispostaHttp out;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &out.status);
    out.corpo = std::move(r.corpo);
    return out;
}

class CurlBlockingHttp : public BlockingHttp {
  public:
    RispostaHttp request(const std::string& url, const std::string* form) override {
        return esegui(url, form);
    }
};

}  // namespace

std::unique_ptr<HttpRequest> CurlHttpClient::get(const std::string& url, const HttpOptions& o) {
    return std::make_unique<CurlRequest>(url, std::nullopt, "", o);
}

std::unique_ptr<HttpRequest> CurlHttpClient::post(const std::string& url, const std::string& body,
                                                  const std::string& content_type,
                                                  const HttpOptions& o) {
    // The body is passed as a present optional, so even an empty one is sent as a POST; get()
    // passes nullopt instead.
    return std::make_unique<CurlRequest>(url, body, content_type, o);
}

}  // namespace pig::services

// C linkage keeps the exported name equal to kHttpModuleFactory. The loader casts the address
// without checking, so this signature must stay in step with the function type http_module() asks
// for.
extern "C" void pig_http_module(pig::services::HttpModule& out) {
    out.client = std::make_unique<pig::services::CurlHttpClient>();
    out.sign_in = std::make_unique<pig::services::CurlBlockingHttp>();
}
