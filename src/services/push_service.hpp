// The push-messaging service the game registers with: a narrow interface of ours over whatever
// delivers the messages (MQTT on the desktop, push_mqtt.hpp; a double in tests, push_fake.hpp).
//
// Completions may run on any thread (the service's own network thread included); whoever acts on
// them brings them to the main thread first (MainThreadQueue). Messages are raised by poll(),
// which the main thread calls once a frame, so message handlers run on the main thread.
//
// Ownership: the program installs one service for the whole run (install_push_service); callers
// reach it through push_service() and never keep it beyond the run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/event.hpp"

namespace pig::services {

// The outcome of one asynchronous operation of the service.
struct PushTask {
    enum class Stato { completato, annullato, fallito };
    Stato stato = Stato::completato;
    std::vector<std::string> errori;  // for fallito
    std::string risultato;            // the token, for the token request
};

// The data map a message carries.
using DatiMessaggio = std::map<std::string, std::string>;
struct MessaggioPush {
    DatiMessaggio data;
};

class PushService {
  public:
    using Completamento = std::function<void(const PushTask&)>;
    virtual ~PushService() = default;

    // Checks (and repairs) what the service needs on this platform.
    virtual void check_dependencies(Completamento fatto) = 0;
    virtual void subscribe(const std::string& topic, Completamento fatto) = 0;
    // The device's token in PushTask::risultato.
    virtual void get_token(Completamento fatto) = 0;
    // Main thread, once a frame: raises the messages received since the last call.
    virtual void poll() {}

    engine::Event<const MessaggioPush&> message_received;
};

// The live service; a service that never completes anything until one is installed.
PushService& push_service();
void install_push_service(std::unique_ptr<PushService> s);

// Work handed to the main thread from any thread; run() on the main thread runs it in order.
class MainThreadQueue {
  public:
    void post(std::function<void()> f);
    void run();
    void clear();

  private:
    std::mutex m_;
    std::vector<std::function<void()>> todo_;
};

}  // namespace pig::services
