// Routes of the board's HTTP API. Handlers parse and check the request, call
// the controller (which never waits on a brain) and answer JSON; errors are
// {"error": "..."} with a 4xx status.
//
// Every request first passes Admit, whatever its route: its Host must be one
// of the server's names (a page under another name resolving to this machine
// is refused), a request from a page of another origin is refused (Origin,
// Sec-Fetch-Site), a POST body must be declared JSON (a cross-site form or a
// no-cors fetch cannot declare it), and a body declared over MaxBody is
// refused before a byte of it is read. POST routes count the bytes of a body
// as they arrive, so a chunked one is cut off at MaxBody too.
#include "server.h"

#include <httplib.h>  // on Windows, winsock2.h first
#ifndef _WIN32
#include <arpa/inet.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace webboard {

using nlohmann::json;

namespace {

// An event stream pings when it has had nothing to say for this long: a closed
// tab shows as a failed write (by the second one after the close at the
// latest), so its stream slot is free again within a few seconds.
constexpr int PingSeconds = 2;

// Every JSON answer goes through here: strings from a request, a record or a
// brain's status line may hold bytes that are not UTF-8, which nlohmann's dump
// throws on unless told to put U+FFFD in their place.
std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(Dump(json{{"error", message}}), "application/json");
}

// An error answer after which the connection is closed, so the unread rest of
// the request is never taken for the next one and the client holds no thread.
// (cpp-httplib 0.11 closes a connection whose content provider returns false;
// this one has written the whole answer by then.)
void Refuse(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    auto body = std::make_shared<std::string>(Dump(json{{"error", message}}));
    res.set_content_provider(body->size(), "application/json",
                             [body](size_t, size_t, httplib::DataSink& sink) {
                                 sink.write(body->data(), body->size());
                                 return false;
                             });
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "application/json; charset=utf-8" -> "application/json"
std::string MediaType(const std::string& contentType) {
    std::string type = Lower(contentType.substr(0, contentType.find(';')));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    return type;
}

std::string TooBig() {
    return "the request body is over " + std::to_string(Server::MaxBody / 1024) + " KiB";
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

// An integer field: absent takes the default; anything but an integer (null,
// a string, 4.5, true) is refused.
bool Int(const json& body, const char* key, int fallback, int& value, httplib::Response& res) {
    auto it = body.find(key);
    if (it == body.end()) {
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

// An integer field that may be absent or null (both: the default, nothing).
bool OptionalInt(const json& body, const char* key, std::optional<int>& value,
                 httplib::Response& res) {
    value.reset();
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return true;
    int given = 0;
    if (!Int(body, key, 0, given, res)) return false;
    value = given;
    return true;
}

bool String(const json& body, const char* key, const std::string& fallback, std::string& value,
            httplib::Response& res) {
    auto it = body.find(key);
    if (it == body.end()) {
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

// Host names as a Host header writes them: an IPv6 address in brackets.
std::string HostName(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

bool IsLoopback(const std::string& host) {
    in_addr v4;
    in6_addr v6;
    if (Lower(host) == "localhost") return true;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool ServesHost(const std::string& bindHost, int port, const std::string& host) {
    const std::string h = Lower(host);
    const std::string withPort = ":" + std::to_string(port);
    // A browser leaves the port out of Host when it is the default one.
    auto is = [&](const std::string& name) {
        const std::string n = Lower(HostName(name));
        return h == n + withPort || (port == 80 && h == n);
    };
    if (is("127.0.0.1") || is("localhost") || is("::1") || is(bindHost)) return true;
    if (bindHost != "0.0.0.0" && bindHost != "::") return false;
    std::string name = h, rest;
    if (!h.empty() && h[0] == '[') {
        const size_t end = h.find(']');
        if (end == std::string::npos) return false;
        name = h.substr(1, end - 1);
        rest = h.substr(end + 1);
    } else if (const size_t colon = h.rfind(':'); colon != std::string::npos) {
        name = h.substr(0, colon);
        rest = h.substr(colon);
    }
    if (rest != withPort && !(port == 80 && rest.empty())) return false;
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(h[0] == '[' ? AF_INET6 : AF_INET, name.c_str(), address) == 1;
}

// cpp-httplib's server whose POST routes read their own bodies and count the
// bytes as they arrive (0.11 bounds no chunked body): past MaxBody the reading
// stops and the request is refused. Routes are added as with any server.
class HttpServer : public httplib::Server {
public:
    HttpServer& Post(const std::string& pattern, Handler handler) {
        httplib::Server::Post(
            pattern,
            HandlerWithContentReader(
                [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& read) {
                    httplib::Request full = req;
                    bool over = false;
                    // With neither Content-Length nor Transfer-Encoding there is no body.
                    if ((req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) &&
                        !read([&](const char* data, size_t n) {
                            over = full.body.size() + n > webboard::Server::MaxBody;
                            if (!over) full.body.append(data, n);
                            return !over;
                        }))
                        return Refuse(res, over ? 413 : 400,
                                      over ? TooBig() : "the request body could not be read");
                    handler(full, res);
                }));
        return *this;
    }
    // cpp-httplib 0.11 listens with a backlog of 5: in a burst of connections
    // the ones past it wait a second for their SYN to be sent again. Listening
    // again sets a new backlog.
    void Backlog(int connections) { ::listen(svr_sock_, connections); }
};

Server::Server(Controller& controller, std::string pageDir)
    : controller_(controller), pageDir_(std::move(pageDir)), http_(std::make_unique<HttpServer>()) {
    http_->new_task_queue = [] { return new httplib::ThreadPool(Threads); };
    http_->set_payload_max_length(MaxBody);
    http_->set_read_timeout(ReadSeconds, 0);
    http_->set_write_timeout(WriteSeconds, 0);
    http_->set_keep_alive_timeout(KeepAliveSeconds);
    http_->set_keep_alive_max_count(KeepAliveRequests);
    // cpp-httplib's own options let a second server listen on the same port
    // (SO_REUSEPORT; SO_REUSEADDR on Windows), the two then sharing its
    // connections. SO_REUSEADDR alone lets a restart listen past connections
    // in TIME_WAIT, never beside a listener; on Windows, where it would let
    // another bind anyway, the port is taken exclusively.
    http_->set_socket_options([](socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                   sizeof yes);
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                               : httplib::Server::HandlerResponse::Handled;
    });
    // A client that waits for 100 Continue before sending its body (curl
    // does) hears the refusal instead.
    http_->set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
            return Admit(req, res) ? 100 : res.status;
        });
    Routes();
}

Server::~Server() = default;

int Server::Bind(const std::string& host, int port) {
#ifdef _WIN32
    WSASetLastError(0);
#endif
    errno = 0;
    const int bound =
        port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
    // What the failed bind left (httplib closes the socket after it, which
    // keeps the error).
#ifdef _WIN32
    const int wsa = WSAGetLastError();
    const int error = wsa == WSAEADDRINUSE || wsa == WSAEACCES ? EADDRINUSE
                      : wsa == WSAEADDRNOTAVAIL                ? EADDRNOTAVAIL
                      : wsa != 0                               ? EINVAL
                                                               : errno;
#else
    const int error = errno;
#endif
    if (bound > 0) http_->Backlog(Threads);
    if (bound < 0)
        bindError_ = error == EADDRINUSE ? "the port is in use (another board, or another program, "
                                           "listens there): choose another with --port"
                     : error == EADDRNOTAVAIL ? "the address is none of this machine's"
                     : error == EACCES        ? "permission denied"
                     : error != 0             ? std::strerror(error)
                                              : "the address is not one this machine has";
    host_ = host;
    port_ = bound;
    return bound;
}

// A stop may come at any moment, before Run too (a signal right after the
// address is printed): Run then returns at once, and a Stop that finds Run
// started waits until httplib listens, since its stop ends only a server that
// is running.
bool Server::Run() {
    runStarted_ = true;
    if (stopRequested_) {
        runEnded_ = true;
        return true;
    }
    const bool ok = http_->listen_after_bind();
    runEnded_ = true;
    return ok;
}

void Server::Stop() {
    controller_.Shutdown();
    stopRequested_ = true;
    if (runStarted_)
        for (int i = 0; i < 5000 && !runEnded_ && !http_->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->stop();
}

bool Server::Admit(const httplib::Request& req, httplib::Response& res) const {
    auto refuse = [&res](int status, const std::string& message) {
        Refuse(res, status, message);
        return false;
    };
    const std::string host = req.get_header_value("Host");
    if (req.get_header_value_count("Host") != 1 || !ServesHost(host_, port_, host)) {
        const bool anyAddress = host_ == "0.0.0.0" || host_ == "::";
        const std::string name = anyAddress || IsLoopback(host_) ? "127.0.0.1" : HostName(host_);
        return refuse(421, "this board answers only under its own names, such as http://" + name +
                               ":" + std::to_string(port_) + "/");
    }
    const bool get = req.method == "GET" || req.method == "HEAD";
    if (!get && req.method != "POST") {
        res.set_header("Allow", "GET, HEAD, POST");
        return refuse(405, "the board takes GET and POST requests only");
    }
    // Browsers send Origin with every cross-origin request and most others;
    // Sec-Fetch-Site tells even an <img> from another site. Following a link
    // from elsewhere (a navigation) may still open the page.
    const std::string site = Lower(req.get_header_value("Sec-Fetch-Site"));
    const bool navigation = get && Lower(req.get_header_value("Sec-Fetch-Mode")) == "navigate";
    if ((req.has_header("Origin") &&
         Lower(req.get_header_value("Origin")) != "http://" + Lower(host)) ||
        (!site.empty() && site != "same-origin" && site != "none" && !navigation))
        return refuse(403, "requests from pages of other origins are refused");
    if (req.method != "POST") return true;

    size_t length = 0;
    const bool chunked = req.has_header("Transfer-Encoding");
    if (chunked) {
        if (Lower(req.get_header_value("Transfer-Encoding")) != "chunked" ||
            req.has_header("Content-Length"))
            return refuse(
                400, "a body is sent with a Content-Length or chunked (no other way), not both");
    } else if (req.has_header("Content-Length")) {
        const std::string value = req.get_header_value("Content-Length");
        const char* end = value.data() + value.size();
        if (req.get_header_value_count("Content-Length") != 1 || value.empty() ||
            std::from_chars(value.data(), end, length).ptr != end)
            return refuse(400, "the Content-Length is not a number");
    }
    if (length > MaxBody) return refuse(413, TooBig());
    if (req.has_header("Content-Encoding") &&
        Lower(req.get_header_value("Content-Encoding")) != "identity")
        return refuse(415, "a compressed request body is not taken");
    // Every POST changes the game: JSON only, which no form or no-cors fetch of
    // another page can send (a body-less one too: the page sends {}).
    if (MediaType(req.get_header_value("Content-Type")) != "application/json")
        return refuse(415, "a POST body must be JSON sent as Content-Type: application/json");
    return true;
}

void Server::Routes() {
    HttpServer& s = *http_;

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
    // httplib's own refusals come without a body: they get the JSON error of
    // every other one. Past a malformed, overlong or stalled request the
    // connection is closed.
    s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty() || res.has_header("Content-Type")) return;
        switch (res.status) {
            case 404:
                return Error(res, 404, "no such page: " + req.path);
            case 400:
                return Refuse(res, 400, "malformed or incomplete request");
            case 413:
                return Refuse(res, 413, TooBig());
            case 414:
                return Refuse(res, 414, "the request line is too long");
            default:
                return Refuse(res, res.status, "request refused");
        }
    });

    ReadRoutes();
    StreamRoute();
    GameRoutes();
    AnalysisRoutes();
}

void Server::Answered(httplib::Response& res, const Answer& a) const {
    if (a.status != 200)
        Error(res, a.status, a.error);
    else
        res.set_content(Dump(controller_.State()), "application/json");
}

// What changes nothing: the state, the openings, the downloads.
void Server::ReadRoutes() {
    HttpServer& s = *http_;
    s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(Dump(controller_.State()), "application/json");
    });
    s.Get("/api/openings", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(Dump(controller_.Openings()), "application/json");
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

// The event stream: the state at once and after every change.
void Server::StreamRoute() {
    HttpServer& s = *http_;
    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        // Each stream holds a thread of the pool while it is open.
        if (streams_.fetch_add(1) >= MaxStreams) {
            --streams_;
            return Refuse(res, 503, "too many event streams");
        }
        // Given back when httplib drops the provider: the stream has ended.
        std::shared_ptr<void> slot(nullptr, [this](void*) { --streams_; });
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Accel-Buffering", "no");
        auto seen = std::make_shared<long>(-1);
        auto lastWrite = std::make_shared<std::chrono::steady_clock::time_point>(
            std::chrono::steady_clock::now());
        res.set_chunked_content_provider(
            "text/event-stream", [this, seen, lastWrite, slot](size_t, httplib::DataSink& sink) {
                // Wakes at least once a second to notice a stopping server.
                controller_.WaitChange(*seen, 1000);
                if (controller_.ShuttingDown()) {
                    sink.done();
                    return false;
                }
                std::string chunk;
                try {
                    const json state = controller_.State();
                    const long version = state["version"].get<long>();
                    const auto now = std::chrono::steady_clock::now();
                    if (version != *seen) {
                        *seen = version;
                        chunk = "data: " + Dump(state) + "\n\n";
                    } else if (now - *lastWrite >= std::chrono::seconds(PingSeconds)) {
                        chunk = ": ping\n\n";
                    }
                    if (!chunk.empty()) *lastWrite = now;
                } catch (const std::exception&) {
                    return false;  // thrown here it would pass every handler of httplib
                }
                return chunk.empty() || sink.write(chunk.data(), chunk.size());
            });
    });
}

// The game: new, moves, undo, swap, load, continue, pause.
void Server::GameRoutes() {
    HttpServer& s = *http_;
    s.Post("/api/new", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        int size, rule, turnMs;
        std::string mode;
        if (!Body(req, res, body) || !Int(body, "size", 15, size, res) ||
            !Int(body, "rule", 0, rule, res) || !Int(body, "turnMs", 1000, turnMs, res) ||
            !String(body, "mode", "black", mode, res))
            return;
        std::optional<int> opening;  // null or absent: none, as the page sends it
        auto it = body.find("opening");
        if (it != body.end() && !it->is_null()) {
            int index;
            if (!Int(body, "opening", 0, index, res)) return;
            opening = index;
        }
        Answered(res, controller_.NewGame(size, rule, turnMs, mode, opening));
    });
    s.Post("/api/move", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        if (!body.contains("x") || !body.contains("y"))
            return Error(res, 400, "a move needs \"x\" and \"y\"");
        int x, y;
        if (!Int(body, "x", 0, x, res) || !Int(body, "y", 0, y, res)) return;
        Answered(res, controller_.Move(x, y));
    });
    s.Post("/api/undo", [this](const httplib::Request&, httplib::Response& res) {
        Answered(res, controller_.Undo());
    });
    s.Post("/api/swap", [this](const httplib::Request&, httplib::Response& res) {
        Answered(res, controller_.Swap());
    });
    s.Post("/api/load", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        std::string format, text;
        int size;
        const int currentSize = controller_.Size();
        if (!Body(req, res, body) || !String(body, "format", "psq", format, res) ||
            !String(body, "text", "", text, res) || !Int(body, "size", currentSize, size, res))
            return;
        Answered(res, controller_.Load(format, text, size));
    });
    s.Post("/api/continue", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        std::string mode;
        int turnMs;
        std::optional<int> fromMove;
        const int currentTurn = controller_.TurnMs();
        if (!Body(req, res, body) || !String(body, "mode", "black", mode, res) ||
            !Int(body, "turnMs", currentTurn, turnMs, res) ||
            !OptionalInt(body, "fromMove", fromMove, res))
            return;
        Answered(res, controller_.Continue(mode, turnMs, fromMove));
    });
    s.Post("/api/pause", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        Answered(res, controller_.PauseWatch(true));
    });
    s.Post("/api/resume", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        Answered(res, controller_.PauseWatch(false));
    });
}

// Analysis beside the game: set-up positions, hints, reviews.
void Server::AnalysisRoutes() {
    HttpServer& s = *http_;
    s.Post("/api/setup", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        int size, rule, toMove;
        if (!Body(req, res, body) || !Int(body, "size", controller_.Size(), size, res) ||
            !Int(body, "rule", controller_.Rule(), rule, res) ||
            !Int(body, "toMove", 1, toMove, res))
            return;
        // "stones": [[x, y, side], ...]
        std::vector<webboard::Move> stones;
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
        Answered(res, controller_.Setup(size, rule, stones, toMove));
    });
    s.Post("/api/hint", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        int turnMs;
        std::optional<int> move;
        const int currentTurn = controller_.TurnMs();
        if (!Body(req, res, body) || !OptionalInt(body, "move", move, res) ||
            !Int(body, "turnMs", currentTurn, turnMs, res))
            return;
        Answered(res, controller_.Hint(move, turnMs));
    });
    s.Post("/api/hint/cancel", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        Answered(res, controller_.CancelHint());
    });
    s.Post("/api/review", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        int turnMs;
        std::optional<int> processes;
        if (!Body(req, res, body) || !Int(body, "turnMs", 500, turnMs, res) ||
            !OptionalInt(body, "processes", processes, res))
            return;
        Answered(res, controller_.Review(turnMs, processes));
    });
    s.Post("/api/analyse", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        int limitMs;
        std::optional<int> move;
        if (!Body(req, res, body) || !OptionalInt(body, "move", move, res) ||
            !Int(body, "limitMs", DefaultLimitMs, limitMs, res))
            return;
        // "variation": [[x, y], ...]
        std::vector<Cell> variation;
        const auto list = body.find("variation");
        if (list != body.end() && !list->is_null()) {
            if (!list->is_array()) return Error(res, 400, "\"variation\" must be a list of [x, y]");
            for (const json& cell : *list) {
                if (!cell.is_array() || cell.size() != 2 ||
                    !std::all_of(cell.begin(), cell.end(), [](const json& v) {
                        return v.is_number_integer() && v.get<long long>() >= -1000 &&
                               v.get<long long>() <= 1000;
                    }))
                    return Error(res, 400, "a variation's move must be [x, y] in integers");
                variation.push_back({cell[0].get<int>(), cell[1].get<int>()});
            }
        }
        Answered(res, controller_.Analyse(move, variation, limitMs));
    });
    s.Post("/api/analyse/stop", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        Answered(res, controller_.StopAnalysis());
    });
    s.Post("/api/notation", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        std::string notation;
        if (!Body(req, res, body) || !String(body, "notation", "letters", notation, res)) return;
        Answered(res, controller_.SetNotation(notation));
    });
    s.Post("/api/review/cancel", [this](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) return;
        Answered(res, controller_.CancelReview());
    });
}

}  // namespace webboard
