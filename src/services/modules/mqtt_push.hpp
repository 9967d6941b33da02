// The MQTT module's client (libpig_mqtt.so, over libmosquitto). Only the module and the tests
// that link it see this; the game reaches it through make_mqtt_push().
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/push_mqtt.hpp"

struct mosquitto;
struct mosquitto_message;

namespace pig::services {

class MqttPush : public PushService {
  public:
    MqttPush(BrokerAddress broker, std::string token);
    ~MqttPush() override;
    MqttPush(const MqttPush&) = delete;
    MqttPush& operator=(const MqttPush&) = delete;

    // Starts the client (connection in the background); fails only when the library cannot.
    void check_dependencies(Completamento fatto) override;
    // Completes once the broker has granted the subscription (after a reconnection, too).
    void subscribe(const std::string& topic, Completamento fatto) override;
    void get_token(Completamento fatto) override;
    void poll() override;

    const std::string& token() const { return token_; }
    bool connected() const { return connected_.load(); }

  private:
    static void on_connect(mosquitto*, void* self, int rc);
    static void on_disconnect(mosquitto*, void* self, int rc);
    static void on_subscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void on_message(mosquitto*, void* self, const mosquitto_message* m);
    void subscribe_locked(const std::string& topic);
    bool start();
    void network();

    BrokerAddress broker_;
    std::string token_;
    mosquitto* client_ = nullptr;
    bool started_ = false;
    bool socket_open_ = false;  // network thread only
    std::thread network_;
    std::mutex stop_m_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<bool> down_logged_{false};

    std::mutex m_;
    std::vector<std::string> topics_;
    std::map<std::string, std::vector<Completamento>> waiting_;  // topic -> not yet granted
    std::map<int, std::string> pending_mids_;
    std::vector<std::string> inbox_;  // payloads, for the main thread
};

}  // namespace pig::services

extern "C" void pig_mqtt_module(const pig::services::BrokerAddress& broker,
                                const std::string& token,
                                std::unique_ptr<pig::services::PushService>& out);
