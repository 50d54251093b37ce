// The board's HTTP server: the page files, the JSON API and the event stream
// over cpp-httplib, in front of one game controller.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "controller.h"

namespace httplib {
class Request;
class Response;
}  // namespace httplib

namespace webboard {

// Whether a request's Host header names this server, bound to bindHost:port:
// the loopback names and bindHost itself, each with the port; any address
// literal with the port when bound to every address (a name could be an
// attacker's resolving to this machine: DNS rebinding; an address cannot).
bool ServesHost(const std::string& bindHost, int port, const std::string& host);

// True for a host that only this machine reaches (127.x.x.x, ::1, localhost).
bool IsLoopback(const std::string& host);

class HttpServer;

class Server {
public:
    // Limits against clients that hold on: open event streams (each holds a
    // thread), the bytes of a request body, and the threads, enough for the
    // streams and for a hundred connections more that send slowly or idle
    // (each let go after ReadSeconds, or KeepAliveSeconds between requests).
    static constexpr int MaxStreams = 16;
    static constexpr std::size_t MaxBody = 1 << 20;
    static constexpr int Threads = MaxStreams + 112;
    static constexpr int ReadSeconds = 2;
    static constexpr int WriteSeconds = 5;
    static constexpr int KeepAliveSeconds = 2;
    static constexpr int KeepAliveRequests = 20;

    Server(Controller& controller, std::string pageDir);
    ~Server();
    // Binds host:port (0: a free port); the port bound, or -1 (BindError
    // then says why). A port another program listens on is refused.
    int Bind(const std::string& host, int port);
    const std::string& BindError() const { return bindError_; }
    // Serves until Stop; false when the server could not run.
    bool Run();
    // Ends the event streams and the server; safe from any thread.
    void Stop();

private:
    void Routes();  // every route, in the four groups below
    void ReadRoutes();
    void StreamRoute();
    void GameRoutes();
    void AnalysisRoutes();
    // A game operation's answer: its error, or the state after it.
    void Answered(httplib::Response& res, const Answer& a) const;
    // Every request passes here before routing; false: refused, answer set.
    bool Admit(const httplib::Request& req, httplib::Response& res) const;
    Controller& controller_;
    std::string pageDir_;
    std::unique_ptr<HttpServer> http_;
    std::string host_;
    int port_ = -1;
    std::string bindError_;
    std::atomic<int> streams_{0};
    std::atomic<bool> stopRequested_{false}, runStarted_{false}, runEnded_{false};
};

}  // namespace webboard
