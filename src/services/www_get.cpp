/*
 * Turns an HTTP request into a coroutine that suspends until polling yields a result, then picks
 * one of the two callbacks by the kind of result.
 */
#include "services/www_get.hpp"

#include <memory>
#include <optional>

namespace pig::services {

HttpOptions& WWWGet::opzioni() {
    static HttpOptions o;
    return o;
}

engine::RoutineId WWWGet::GetRequestTextRun(engine::Behaviour& c, const std::string& uri,
                                            Esito fncOk, Esito fncNo) {
    return c.start_routine(GetRequestText(uri, std::move(fncOk), std::move(fncNo)));
}

// The address and callbacks are taken by value because the coroutine outlives the call that starts
// it; references could dangle after the first suspension.
engine::Routine WWWGet::GetRequestText(std::string uri, Esito fncOk, Esito fncNo) {
    std::unique_ptr<HttpRequest> richiesta = HttpClient::current().get(uri, opzioni());
    std::optional<HttpResult> esito;
    // The condition itself stores the polled result, so `esito` holds a value once the wait ends.
    co_await engine::wait_until{[&] { return (esito = richiesta->poll()).has_value(); }};
    richiesta.reset();
    switch (esito->kind) {
        case HttpResult::Kind::success:
            fncOk(esito->body);
            break;
        case HttpResult::Kind::protocol_error:
            fncNo("HTTP Error: " + esito->error);
            break;
        case HttpResult::Kind::connection_error:
        case HttpResult::Kind::data_error:
            fncNo("Error: " + esito->error);
            break;
    }
}

}  // namespace pig::services
