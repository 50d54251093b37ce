// Routes of the board's HTTP API. Handlers parse and check the request, call
// the controller (which never waits on a brain) and answer JSON; errors are
// {"error": "..."} with 400, 404 or 409.
#include "server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace board {
namespace {

using nlohmann::json;

constexpr int StreamThreads = 64;  // every open event stream holds one
constexpr int PingSeconds = 15;

void Error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(), "application/json");
}

// The body as a JSON object, or an error answer already set.
bool Body(const httplib::Request& req, httplib::Response& res, json& body) {
    if (req.body.empty()) {
        body = json::object();
        return true;
    }
    try {
        body = json::parse(req.body);
    } catch (const json::parse_error& e) {
        Error(res, 400, std::string("malformed JSON: ") + e.what());
        return false;
    }
    if (!body.is_object()) {
        Error(res, 400, "the request body must be a JSON object");
        return false;
    }
    return true;
}

// An integer field: absent takes the default; anything but an integer fails.
bool Int(const json& body, const char* key, int fallback, int& value, httplib::Response& res) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        value = fallback;
        return true;
    }
    if (!it->is_number_integer() || it->get<long long>() < -1000000000LL ||
        it->get<long long>() > 1000000000LL) {
        Error(res, 400, std::string("\"") + key + "\" must be an integer");
        return false;
    }
    value = it->get<int>();
    return true;
}

bool String(const json& body, const char* key, const std::string& fallback, std::string& value,
            httplib::Response& res) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        value = fallback;
        return true;
    }
    if (!it->is_string()) {
        Error(res, 400, std::string("\"") + key + "\" must be a string");
        return false;
    }
    value = it->get<std::string>();
    return true;
}

}  // namespace

Server::Server(Controller& controller, std::string pageDir)
    : controller_(controller),
      pageDir_(std::move(pageDir)),
      http_(std::make_unique<httplib::Server>()) {
    http_->new_task_queue = [] { return new httplib::ThreadPool(StreamThreads); };
    http_->set_payload_max_length(4 << 20);  // a record is a few kilobytes
    Routes();
}

Server::~Server() = default;

int Server::Bind(const std::string& host, int port) {
    if (port == 0) return http_->bind_to_any_port(host);
    return http_->bind_to_port(host, port) ? port : -1;
}

bool Server::Run() {
    return http_->listen_after_bind();
}

void Server::Stop() {
    controller_.Shutdown();
    http_->stop();
}

void Server::Routes() {
    httplib::Server& s = *http_;
    auto answer = [this](httplib::Response& res, const Answer& a) {
        if (a.status != 200)
            Error(res, a.status, a.error);
        else
            res.set_content(controller_.State().dump(), "application/json");
    };

    if (!pageDir_.empty()) s.set_mount_point("/", pageDir_);
    s.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "internal error";
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what += std::string(": ") + e.what();
            } catch (...) {
            }
            Error(res, 500, what);
        });
    s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (res.status == 404 && res.body.empty()) Error(res, 404, "no such page: " + req.path);
    });

    s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(controller_.State().dump(), "application/json");
    });
    s.Get("/api/openings", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(controller_.Openings().dump(), "application/json");
    });
    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Accel-Buffering", "no");
        auto seen = std::make_shared<long>(-1);
        auto lastWrite = std::make_shared<std::chrono::steady_clock::time_point>(
            std::chrono::steady_clock::now());
        res.set_chunked_content_provider(
            "text/event-stream", [this, seen, lastWrite](size_t, httplib::DataSink& sink) {
                // Wakes at least once a second to notice a stopping server; a
                // closed tab shows as a failed write at the next event or ping.
                controller_.WaitChange(*seen, 1000);
                if (controller_.ShuttingDown()) {
                    sink.done();
                    return false;
                }
                const json state = controller_.State();
                const long version = state["version"].get<long>();
                const auto now = std::chrono::steady_clock::now();
                std::string chunk;
                if (version != *seen) {
                    *seen = version;
                    chunk = "data: " + state.dump() + "\n\n";
                } else if (now - *lastWrite >= std::chrono::seconds(PingSeconds)) {
                    chunk = ": ping\n\n";
                }
                if (!chunk.empty()) {
                    *lastWrite = now;
                    if (!sink.write(chunk.data(), chunk.size())) return false;
                }
                return true;
            });
    });
    s.Post("/api/new", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        int size, rule, turnMs;
        std::string mode;
        if (!Body(req, res, body) || !Int(body, "size", 15, size, res) ||
            !Int(body, "rule", 0, rule, res) || !Int(body, "turnMs", 1000, turnMs, res) ||
            !String(body, "mode", "black", mode, res))
            return;
        std::optional<int> opening;
        auto it = body.find("opening");
        if (it != body.end() && !it->is_null()) {
            int index;
            if (!Int(body, "opening", 0, index, res)) return;
            opening = index;
        }
        answer(res, controller_.NewGame(size, rule, turnMs, mode, opening));
    });
    s.Post("/api/move", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        if (!body.contains("x") || !body.contains("y"))
            return Error(res, 400, "a move needs \"x\" and \"y\"");
        int x, y;
        if (!Int(body, "x", 0, x, res) || !Int(body, "y", 0, y, res)) return;
        answer(res, controller_.Move(x, y));
    });
    s.Post("/api/undo", [this, answer](const httplib::Request&, httplib::Response& res) {
        answer(res, controller_.Undo());
    });
    s.Post("/api/swap", [this, answer](const httplib::Request&, httplib::Response& res) {
        answer(res, controller_.Swap());
    });
    s.Post("/api/load", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        std::string format, text;
        int size;
        const int currentSize = controller_.State()["size"].get<int>();
        if (!Body(req, res, body) || !String(body, "format", "psq", format, res) ||
            !String(body, "text", "", text, res) || !Int(body, "size", currentSize, size, res))
            return;
        answer(res, controller_.Load(format, text, size));
    });
    s.Post("/api/continue", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        std::string mode;
        int turnMs, fromMove;
        const int currentTurn = controller_.State()["turnMs"].get<int>();
        if (!Body(req, res, body) || !String(body, "mode", "black", mode, res) ||
            !Int(body, "turnMs", currentTurn, turnMs, res) ||
            !Int(body, "fromMove", 0, fromMove, res))
            return;
        const bool given = body.contains("fromMove") && !body["fromMove"].is_null();
        answer(res, controller_.Continue(mode, turnMs,
                                         given ? std::optional<int>(fromMove) : std::nullopt));
    });
    s.Post("/api/pause", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        answer(res, controller_.PauseWatch(true));
    });
    s.Post("/api/resume", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        answer(res, controller_.PauseWatch(false));
    });
    s.Post("/api/setup", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        int size, rule, toMove;
        const json state = controller_.State();
        if (!Body(req, res, body) || !Int(body, "size", state["size"].get<int>(), size, res) ||
            !Int(body, "rule", state["rule"].get<int>(), rule, res) ||
            !Int(body, "toMove", 1, toMove, res))
            return;
        // "stones": [[x, y, side], ...]
        std::vector<board::Move> stones;
        const json list = body.value("stones", json::array());
        if (!list.is_array()) return Error(res, 400, "\"stones\" must be a list of [x, y, side]");
        for (const json& stone : list) {
            if (!stone.is_array() || stone.size() != 3 ||
                !std::all_of(stone.begin(), stone.end(), [](const json& v) {
                    return v.is_number_integer() && v.get<long long>() >= 0 &&
                           v.get<long long>() <= 100;
                }))
                return Error(res, 400, "a stone must be [x, y, side] in integers");
            stones.push_back({stone[0].get<int>(), stone[1].get<int>(), stone[2].get<int>(), 0});
        }
        answer(res, controller_.Setup(size, rule, stones, toMove));
    });
    s.Post("/api/hint", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        int move, turnMs;
        const int currentTurn = controller_.State()["turnMs"].get<int>();
        if (!Body(req, res, body) || !Int(body, "move", 0, move, res) ||
            !Int(body, "turnMs", currentTurn, turnMs, res))
            return;
        const bool given = body.contains("move") && !body["move"].is_null();
        answer(res, controller_.Hint(given ? std::optional<int>(move) : std::nullopt, turnMs));
    });
    s.Post("/api/hint/cancel", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        answer(res, controller_.CancelHint());
    });
    s.Post("/api/review", [this, answer](const httplib::Request& req, httplib::Response& res) {
        json body;
        int turnMs, processes;
        if (!Body(req, res, body) || !Int(body, "turnMs", 500, turnMs, res) ||
            !Int(body, "processes", 0, processes, res))
            return;
        const bool given = body.contains("processes") && !body["processes"].is_null();
        answer(res,
               controller_.Review(turnMs, given ? std::optional<int>(processes) : std::nullopt));
    });
    s.Post("/api/review/cancel",
           [this, answer](const httplib::Request& req, httplib::Response& res) {
               json body;
               if (!Body(req, res, body)) return;
               answer(res, controller_.CancelReview());
           });
    s.Get("/api/review.csv", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"tarvo-review.csv\"");
        res.set_content(controller_.ReviewCsv(), "text/csv");
    });
    s.Get("/api/save", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string format = req.has_param("format") ? req.get_param_value("format") : "psq";
        if (format != "psq" && format != "moves")
            return Error(res, 400, "format must be psq or moves");
        res.set_header("Content-Disposition",
                       std::string("attachment; filename=\"") +
                           (format == "psq" ? "tarvo-game.psq" : "tarvo-game.txt") + "\"");
        res.set_content(controller_.Save(format), "text/plain");
    });
}

}  // namespace board
