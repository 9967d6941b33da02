// A text download as a routine of a screen behaviour: the request runs beside the frame loop
// and the routine looks at it once a frame, so the callbacks run on the main thread.
//
//   WWWGet::GetRequestTextRun(*this, "https://...", [](std::string testo) {...},
//                             [](std::string errore) {...});
//
// A failure reaches fncNo as "HTTP Error: " + message (an HTTP error status) or "Error: " +
// message (no connection, a time-out, an answer too large, not an http(s) address). The request
// is released before either callback runs, so an error thrown by one leaves nothing behind;
// ending the behaviour cancels the download.
#pragma once

#include <functional>
#include <string>

#include "engine/game_object.hpp"
#include "engine/routine.hpp"
#include "services/http_client.hpp"

namespace pig::services {

class WWWGet {
  public:
    using Esito = std::function<void(const std::string&)>;

    static engine::RoutineId GetRequestTextRun(engine::Behaviour& c, const std::string& uri,
                                               Esito fncOk, Esito fncNo);
    static engine::Routine GetRequestText(std::string uri, Esito fncOk, Esito fncNo);

    // Time-out and size limit of the downloads started from now on.
    static HttpOptions& opzioni();
};

}  // namespace pig::services
