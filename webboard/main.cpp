// tarvo-board: a local web board that plays a person against a brain, or two
// brains against each other, driving the brain processes as a tournament
// manager does. Options: --host, --port, --brain CMD (twice: brain against
// brain), --page DIR, --openings FILE.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "controller.h"
#include "manager/process.h"
#include "server.h"

namespace {

std::filesystem::path ExecutableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// A port as a user types it: digits only, 0..65535; -1 for anything else.
int ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5) return -1;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : -1;
}

int Usage(const char* message) {
    if (message) std::cerr << "tarvo-board: " << message << "\n";
    std::cerr
        << "usage: tarvo-board [--host ADDR] [--port N] [--brain CMD [--brain CMD]] [--page DIR] "
           "[--openings FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::vector<std::string> brains;
    // The page and the openings beside the program; a development build
    // falls back on the source tree's.
    const std::filesystem::path dir = ExecutableDir();
    std::string page = (dir / "page").string();
    std::string openings = (dir / "openings-freestyle15.txt").string();
#ifdef TARVO_BOARD_SOURCE_PAGE
    if (!std::filesystem::is_directory(page)) page = TARVO_BOARD_SOURCE_PAGE;
    if (!std::filesystem::exists(openings)) openings = TARVO_BOARD_SOURCE_OPENINGS;
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(nullptr), 0;
        if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--host") {
            host = value;
        } else if (arg == "--port") {
            port = ParsePort(value);
            if (port < 0) return Usage("--port takes a number from 0 to 65535 (0: any free port)");
        } else if (arg == "--brain") {
            if (brains.size() == 2) return Usage("--brain is given at most twice");
            brains.push_back(value);
        } else if (arg == "--page") {
            page = value;
        } else if (arg == "--openings") {
            openings = value;
        } else {
            return Usage(("unknown option " + arg).c_str());
        }
    }

    webboard::Controller::Options options;
    for (size_t i = 0; i < brains.size(); ++i) {
        const auto words = manager::SplitCommand(brains[i]);
        if (!words) return Usage("a quote is left open in --brain");
        if (words->empty()) return Usage("empty --brain");
        (i == 0 ? options.brain1 : options.brain2) = *words;
    }
    if (brains.empty()) options.brain1 = {(dir / "pbrain-tarvo").string()};
    if (!std::filesystem::exists(openings)) {
        std::cerr << "tarvo-board: no openings file " << openings << " (openings are off)\n";
    } else if (std::string error = manager::LoadOpenings(openings, options.openings);
               !error.empty()) {
        std::cerr << "tarvo-board: " << openings << ": " << error << "\n";
        return 1;
    }
    if (!std::filesystem::is_regular_file(std::filesystem::path(page) / "index.html"))
        std::cerr << "tarvo-board: no index.html in " << page << " (only the API is served)\n";

    // A write to a brain that died must not end the board; SIGINT and SIGTERM
    // are taken by a thread that stops the server so the brains get END.
    signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (!webboard::IsLoopback(host))
        std::cerr << "tarvo-board: warning: " << host
                  << " is not a loopback address: the board is then open to the network, and "
                     "anyone who reaches it can play, load games and run its brains\n";

    webboard::Controller controller(options);
    webboard::Server server(controller, page);
    const int bound = server.Bind(host, port);
    if (bound < 0) {
        std::cerr << "tarvo-board: cannot listen on " << host << ":" << port << ": "
                  << server.BindError() << "\n";
        return 1;
    }
    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    stopper.detach();
    const bool v6 = host.find(':') != std::string::npos;
    std::cout << "tarvo-board: listening on http://" << (v6 ? "[" + host + "]" : host) << ":"
              << bound << "/" << std::endl;
    const bool ok = server.Run();
    return ok ? 0 : 1;
}
