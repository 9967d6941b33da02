// mqtt_publish PORT TOPIC PAYLOAD: publishes one message with QoS 1 to the broker on
// 127.0.0.1:PORT, as the game server does, and ends once the broker has acknowledged it.
#include <mosquitto.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {
bool acknowledged = false;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: mqtt_publish PORT TOPIC PAYLOAD\n";
        return 2;
    }
    mosquitto_lib_init();
    mosquitto* m = mosquitto_new(nullptr, true, nullptr);
    mosquitto_publish_callback_set(m, [](mosquitto*, void*, int) { acknowledged = true; });
    if (mosquitto_connect(m, "127.0.0.1", std::atoi(argv[1]), 30) != MOSQ_ERR_SUCCESS) {
        std::cerr << "mqtt_publish: no broker\n";
        return 1;
    }
    if (mosquitto_publish(m, nullptr, argv[2], static_cast<int>(std::strlen(argv[3])), argv[3], 1,
                          false) != MOSQ_ERR_SUCCESS)
        return 1;
    for (int i = 0; i < 600 && !acknowledged; ++i) mosquitto_loop(m, 100, 1);
    mosquitto_disconnect(m);
    mosquitto_destroy(m);
    return acknowledged ? 0 : 1;
}
