// tarvo-board: a local web board that plays a person against a brain, or two
// brains against each other, driving the brain processes as a tournament
// manager does. Options: --host, --port, --brain CMD (twice: brain against
// brain), --page DIR, --openings FILE, and on Windows --no-browser (by
// default it opens the default browser on its address, as a program started
// by a double click should).
#ifdef _WIN32
#include <winsock2.h>
// winsock2.h first
#include <shellapi.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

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

#ifdef _WIN32
constexpr const char* BrainFile = "pbrain-tarvo.exe";

std::filesystem::path ExecutableDir() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::filesystem::path(path).parent_path()
                                 : std::filesystem::current_path();
}

// Ctrl+C, Ctrl+Break, the console window closed, a log-off: the server stops
// so that the brains get END.
webboard::Server* stopping = nullptr;
BOOL WINAPI OnConsoleEvent(DWORD) {
    if (stopping) stopping->Stop();
    // Windows ends the process once this returns for a closed console: the
    // brains have had their END by then.
    Sleep(2000);
    return TRUE;
}
#else
constexpr const char* BrainFile = "pbrain-tarvo";

std::filesystem::path ExecutableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}
#endif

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
           "[--openings FILE]"
#ifdef _WIN32
           " [--no-browser]"
#endif
           "\n";
    return 2;
}

}  // namespace

int Run(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::vector<std::string> brains;
#ifdef _WIN32
    bool browser = true;
#else
    bool browser = false;  // a POSIX user starts it from a shell
#endif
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
        if (arg == "--no-browser") {
            browser = false;
            continue;
        }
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
        // A program's path with blanks needs no quotes (C:\Program Files\...).
        std::error_code ec;
        if (std::filesystem::is_regular_file(brains[i], ec)) {
            (i == 0 ? options.brain1 : options.brain2) = {brains[i]};
            continue;
        }
        const auto words = manager::SplitCommand(brains[i]);
        if (!words) return Usage("a quote is left open in --brain");
        if (words->empty()) return Usage("empty --brain");
        (i == 0 ? options.brain1 : options.brain2) = *words;
    }
    if (brains.empty()) options.brain1 = {(dir / BrainFile).string()};
    if (!std::filesystem::exists(openings)) {
        std::cerr << "tarvo-board: no openings file " << openings << " (openings are off)\n";
    } else if (std::string error = manager::LoadOpenings(openings, options.openings);
               !error.empty()) {
        std::cerr << "tarvo-board: " << openings << ": " << error << "\n";
        return 1;
    }
    if (!std::filesystem::is_regular_file(std::filesystem::path(page) / "index.html"))
        std::cerr << "tarvo-board: no index.html in " << page << " (only the API is served)\n";

#ifndef _WIN32
    // A write to a brain that died must not end the board; SIGINT and SIGTERM
    // are taken by a thread that stops the server so the brains get END.
    signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
#endif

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
#ifdef _WIN32
    stopping = &server;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    stopper.detach();
#endif
    const bool v6 = host.find(':') != std::string::npos;
    const std::string address =
        "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(bound) + "/";
    std::cout << "tarvo-board: listening on " << address << std::endl;
#ifdef _WIN32
    if (browser) {
        // The address of every address is not one a browser opens.
        const std::string open = host == "0.0.0.0" || host == "::"
                                     ? "http://127.0.0.1:" + std::to_string(bound) + "/"
                                     : address;
        ShellExecuteA(nullptr, "open", open.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
#else
    (void)browser;
#endif
    const bool ok = server.Run();
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    const int status = Run(argc, argv);
#ifdef _WIN32
    // Started by a double click, the board has a console window of its own,
    // which would close before its message could be read.
    DWORD processes[2];
    if (status != 0 && GetConsoleProcessList(processes, 2) == 1) {
        std::cerr << "Press Enter to close this window.\n";
        std::string line;
        std::getline(std::cin, line);
    }
#endif
    return status;
}
