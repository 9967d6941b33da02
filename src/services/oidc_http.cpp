/*
 * Sends one blocking HTTP request per call and gives back its status and body. Both request
 * functions end in esegui, which makes a fresh curl handle, lets scrivi gather the body and turns
 * a failed transfer into an exception. A 404 or 500 is no failure here: it comes back in status,
 * and the caller has to look at it.
 */
#include "services/oidc_http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <stdexcept>

namespace pig::services {

namespace {

// libcurl's global set-up must come before the first handle; the static in esegui runs it once,
// even when two threads arrive together.
struct Globale {
    Globale() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct Raccolta {
    std::string corpo;
    bool troppo = false;
};

// Called by libcurl for each piece of the body. With 1,048,000 bytes held, a piece of 1,000 would
// pass the limit of 1,048,576, so nothing of it is kept.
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

RispostaHttp esegui(const std::string& url, const std::string* form) {
    static Globale globale;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
    if (!c) throw std::runtime_error("HTTP: no handle");
    Raccolta r;
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, kTimeoutHttpSecondi);
    curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, scrivi);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &r);
    if (form) {
        // libcurl keeps only the pointer, so the form must live until the transfer ends. Setting
        // it also makes the request a POST.
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, form->c_str());
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form->size()));
    }
    const CURLcode esito = curl_easy_perform(c.get());
    // Tested before esito, because the refused piece shows up there too, as a plain write error.
    if (r.troppo) throw std::runtime_error("HTTP: answer larger than allowed");
    if (esito != CURLE_OK)
        throw std::runtime_error(std::string("HTTP: ") + curl_easy_strerror(esito));
    RispostaHttp out;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &out.status);
    out.corpo = std::move(r.corpo);
    return out;
}

}  // namespace

RispostaHttp http_get(const std::string& url) {
    return esegui(url, nullptr);
}

RispostaHttp http_post_form(const std::string& url,
                            const std::vector<std::pair<std::string, std::string>>& campi) {
    std::string form;
    for (const auto& [k, v] : campi) {
        if (!form.empty()) form += '&';
        form += url_encode(k) + "=" + url_encode(v);
    }
    return esegui(url, &form);
}

std::string url_encode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 127 from reaching isalnum as negative values: "è" in UTF-8
    // becomes %C3%A8, a space %20.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// An incomplete or non-hex escape is copied as it stands: "a%20b+c%2" gives "a b c%2".
std::string url_decode(std::string_view s) {
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && val(s[i + 1]) >= 0 && val(s[i + 2]) >= 0) {
            out += static_cast<char>(val(s[i + 1]) * 16 + val(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace pig::services
