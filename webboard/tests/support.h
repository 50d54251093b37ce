// What the web board's tests share: time limits scaled for slow builds, and
// waiting for a state.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "controller.h"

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

}  // namespace webboard::test
