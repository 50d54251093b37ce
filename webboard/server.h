// The board's HTTP server: the page files, the JSON API and the event stream
// over cpp-httplib, in front of one game controller.
#pragma once

#include <memory>
#include <string>

#include "controller.h"

namespace httplib {
class Server;
}

namespace board {

class Server {
public:
    Server(Controller& controller, std::string pageDir);
    ~Server();
    // Binds host:port (0: a free port); the port bound, or -1.
    int Bind(const std::string& host, int port);
    // Serves until Stop; false when the server could not run.
    bool Run();
    // Ends the event streams and the server; safe from any thread.
    void Stop();

private:
    void Routes();
    Controller& controller_;
    std::string pageDir_;
    std::unique_ptr<httplib::Server> http_;
};

}  // namespace board
