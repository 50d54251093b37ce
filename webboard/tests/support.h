// What the web board's tests share: time limits scaled for slow builds, and
// waiting for a state.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "controller.h"
#include "server.h"

namespace webboard::test {

using nlohmann::json;

// Sanitizer builds run the brain several times slower (TARVO_TIMEOUT_SCALE).
inline int Scaled(int ms) {
    const char* scale = std::getenv("TARVO_TIMEOUT_SCALE");
    const double factor = scale && std::atof(scale) > 0 ? std::atof(scale) : 1.0;
    return static_cast<int>(ms * factor);
}

// The state, read every 10 ms until pred holds or timeoutMs pass; the last one.
inline json WaitFor(const std::function<json()>& state,
                    const std::function<bool(const json&)>& pred, int timeoutMs = Scaled(20000)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    json s = state();
    while (!pred(s) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s = state();
    }
    return s;
}

inline json WaitFor(const Controller& c, const std::function<bool(const json&)>& pred,
                    int timeoutMs = Scaled(20000)) {
    return WaitFor([&c] { return c.State(); }, pred, timeoutMs);
}

// A server on a free loopback port in front of a controller whose brain is
// command.
struct Board {
    explicit Board(std::vector<std::string> command)
        : controller({std::move(command), {}, {}}), server(controller, "") {
        port = server.Bind("127.0.0.1", 0);
        thread = std::thread([this] { server.Run(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        for (int i = 0; i < 100 && !client->Get("/api/state"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Board() {
        server.Stop();
        thread.join();
    }
    // The answer's status and body.
    std::pair<int, json> Post(const std::string& path, const json& body) {
        auto res = client->Post(path.c_str(), body.dump(), "application/json");
        if (!res) return {0, {}};
        return {res->status, json::parse(res->body)};
    }
    json State() { return json::parse(client->Get("/api/state")->body); }
    std::string Get(const std::string& path) { return client->Get(path.c_str())->body; }
    // wanted review processes, or as many as this machine allows when fewer.
    int Processes(int wanted) {
        return std::min(wanted, State()["reviewLimits"]["maxProcesses"].get<int>());
    }
    json WaitFor(const std::function<bool(const json&)>& pred, int timeoutMs = Scaled(20000)) {
        return test::WaitFor([this] { return State(); }, pred, timeoutMs);
    }

    Controller controller;
    Server server;
    int port = 0;
    std::thread thread;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace webboard::test
