// The HTTP API through a real socket on a free port, with cpp-httplib's
// client: page files, the game operations, bad requests that leave the game
// as it was, the event stream seen by two tabs at once, save and load; and the
// tarvo-board program itself started as a user starts it. What hostile pages
// and clients send goes through raw sockets, byte for byte: foreign names and
// origins, bytes that are not UTF-8, a hundred event streams, stalled headers,
// bodies past the limit.
#include <gtest/gtest.h>
#include <httplib.h>  // on Windows, winsock2.h first
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "controller.h"
#include "manager/process.h"
#include "manager/tests/fake_brain.h"
#include "server.h"

namespace webboard {
namespace {

using manager::Process;

using nlohmann::json;
namespace fs = std::filesystem;

#ifdef _WIN32
// Windows raises no signal for a send on a closed connection, so there is no flag to give.
constexpr int NoSignal = 0;
// Gives WSAPoll the POSIX name and arguments, so Raw is written once for both systems.
int poll(pollfd* fds, unsigned long n, int timeoutMs) {
    return WSAPoll(fds, n, timeoutMs);
}
#else
// With this flag a send to a closed connection returns an error. Without it SIGPIPE would end the
// whole test program.
constexpr int NoSignal = MSG_NOSIGNAL;
// The Winsock name for closing a socket, supplied on POSIX so that Raw needs no case of its own.
void closesocket(int fd) {
    close(fd);
}
// Constructed before main runs, this covers writes made without the flag above, such as those to a
// pipe whose reader has ended.
struct Ignore {
    Ignore() { signal(SIGPIPE, SIG_IGN); }
} ignoreSigpipe;
#endif

// A connection to 127.0.0.1:port on a raw socket: the bytes go out as they
// are written, where a client library would mend or refuse them.
class Raw {
public:
    // head keeps the CRLF of its last line but not the blank line after it. body holds what had
    // arrived by the deadline, so it can be shorter than announced.
    struct Answer {
        int status = 0;  // 0: no answer
        std::string head, body;
    };

    // Connects at once and does not throw: a failure is kept in connected_, and a later Send then
    // reports false. Port and address go out in network byte order.
    explicit Raw(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Raw() { closesocket(fd_); }
    // The object owns its socket; a copy would close the same descriptor a second time. With no
    // move either, lists of connections hold them by unique_ptr.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool Connected() const { return connected_; }
    // False once the server has closed or reset the connection.
    bool Send(const std::string& bytes) {
        // A send that took just part of the bytes counts as a failure too, so true means that all
        // of them were handed to the system.
        return send(fd_, bytes.data(), static_cast<int>(bytes.size()), NoSignal) ==
               static_cast<int>(bytes.size());
    }
    // Also true when the server has closed the connection, since the end of the stream counts as
    // something to read. With a timeout of 0 it just looks.
    bool Readable(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }
    // The answer before the deadline: its head, then its Content-Length body,
    // or for a chunked one (an event stream) its first event.
    Answer Read(Clock::time_point deadline) {
        // Works on in_, which may already hold bytes from an earlier read. If the head is not
        // complete by the deadline, the empty answer with status 0 is returned and the bytes stay
        // in in_.
        Answer a;
        size_t headEnd;
        while ((headEnd = in_.find("\r\n\r\n")) == std::string::npos)
            if (!More(deadline)) return a;
        // The head is cut two bytes after the find, to keep its last CRLF, and four bytes are
        // taken from the buffer, to drop the blank line with it.
        a.head = in_.substr(0, headEnd + 2);
        in_.erase(0, headEnd + 4);
        // In "HTTP/1.1 200 OK" the number starts after the first space, and atoi stops at the next
        // one: 200.
        a.status = std::atoi(a.head.c_str() + a.head.find(' ') + 1);
        // Header names may come in any case. The lowered copy has the same length, so a position
        // found in it is valid in a.head too.
        const std::string lower = Lower(a.head);
        const size_t length = lower.find("\r\ncontent-length: ");
        if (length != std::string::npos) {
            // 18 is the length of "\r\ncontent-length: ", 2 + 14 + 2 characters, so the number
            // begins there; stoul stops at the line's end.
            const size_t n = std::stoul(a.head.substr(length + 18));
            while (in_.size() < n && More(deadline)) {
            }
            a.body = in_.substr(0, n);
            // Takes off just what was handed out, so bytes of a following answer on the same
            // connection stay for the next Read.
            in_.erase(0, a.body.size());
        } else {
            // An event ends with an empty line. The chunk sizes are still among these bytes, so
            // callers look for a part of the text and do not parse the body as it is.
            while (in_.find("\n\n") == std::string::npos && More(deadline)) {
            }
            a.body = in_;
            in_.clear();
        }
        return a;
    }
    // What comes until marker has come (an event of a stream).
    std::string ReadUntil(const std::string& marker, int timeoutMs = 3000) {
        // Returns all that is buffered even if the marker never came, so the caller has to look
        // for it in the result. The swap leaves in_ empty for the next read.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (in_.find(marker) == std::string::npos && More(deadline)) {
        }
        std::string all;
        all.swap(in_);
        return all;
    }
    // The same with a time counted from now, for callers that do not share a deadline between
    // several connections.
    Answer Read(int timeoutMs = 3000) {
        return Read(Clock::now() + std::chrono::milliseconds(timeoutMs));
    }
    // Whether the server closes the connection before the deadline (what it
    // still sends is dropped).
    bool ClosedBy(Clock::time_point deadline) {
        while (More(deadline)) in_.clear();
        // The loop also ends at the deadline, so closed_ decides. A deadline already past gives
        // false unless an earlier read saw the close, because More looks at the time before it
        // looks at the socket.
        return closed_;
    }

private:
    static std::string Lower(std::string s) {
        // tolower is undefined for negative values, and a char above 127 can be negative, hence
        // the cast before the call.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    // Adds one piece of what has arrived to in_. False means no more for this caller: closed, or
    // out of time. The remaining time is worked out anew at each call, so a server that sends a
    // few bytes at a time cannot stretch a wait past its deadline.
    bool More(Clock::time_point deadline) {
        if (closed_) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !Readable(static_cast<int>(left))) return false;
        char buffer[65536];
        const int n = static_cast<int>(recv(fd_, buffer, sizeof buffer, 0));
        // 0 is an orderly close and a negative value an error such as a reset. Both are final, and
        // later calls return at once.
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        in_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    // httplib's socket type, which fits both systems: SOCKET on Windows, int elsewhere.
    socket_t fd_;
    bool connected_ = false;
    bool closed_ = false;
    // Received but not yet handed to a caller; it carries over from one read to the next.
    std::string in_;
};

// A request to 127.0.0.1:port as a browser or a script sends it; headers are
// whole lines.
std::string Request(const std::string& method, const std::string& path, int port,
                    const std::vector<std::string>& headers = {}, const std::string& body = "") {
    std::string r =
        method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const std::string& h : headers) r += h + "\r\n";
    // A POST without a body still says its length, 0, so the server need not guess where the
    // request ends. Other methods name a length just when they have a body.
    if (!body.empty() || method == "POST")
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// The same with a chunked body, in pieces of at most 100000 bytes.
std::string Chunked(const std::string& path, int port, const std::vector<std::string>& headers,
                    const std::string& body) {
    std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nTransfer-Encoding: chunked\r\n";
    for (const std::string& h : headers) r += h + "\r\n";
    r += "\r\n";
    // An empty body skips the loop and leaves just the closing chunk. A body of 900 KiB goes out
    // as nine full pieces and a shorter tenth.
    for (size_t at = 0; at < body.size(); at += 100000) {
        const std::string part = body.substr(at, 100000);
        char size[16];
        // Chunk sizes are written in hexadecimal: 100000 goes out as 186a0.
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        r += size + part + "\r\n";
    }
    // A chunk of size 0 and an empty line end the body.
    return r + "0\r\n\r\n";
}

// The error of a refusal: a JSON object with a message (json::parse takes
// only valid UTF-8).
std::string ErrorOf(const Raw::Answer& a) {
    // Does not let the parser's errors out: a body that is not JSON, or has no error text, comes
    // back as a string starting with "(no JSON", which the tests search for.
    try {
        const json j = json::parse(a.body);
        return j.at("error").get<std::string>();
    } catch (const std::exception& e) {
        return std::string("(no JSON error: ") + e.what() + ")";
    }
}

// A server on a free loopback port with a small page folder of its own.
class Http : public ::testing::Test {
protected:
    // The order matters: the page folder exists before the server is given its path, the
    // controller before the server that refers to it, and the port is bound before the thread
    // runs, so port_ is known to all that follows.
    void SetUp() override {
        page_ = manager::fake::TempName("tarvo-board-page-");
        fs::create_directories(page_);
        std::ofstream(page_ / "index.html") << "<!doctype html><title>board</title>";
        std::ofstream(page_ / "app.js") << "console.log('board');";
        std::ofstream(page_ / "style.css") << "body{}";
        // The second opening has a negative offset, which is counted from the centre and so is
        // still on a 15 board.
        controller_ = std::make_unique<Controller>(
            Controller::Options{Brain(), {}, {{{0, 0}, {1, 1}}, {{0, 0}, {-1, 0}, {5, 5}}}});
        server_ = std::make_unique<Server>(*controller_, page_.string());
        // Port 0 lets the system choose a free one; Bind returns which, so tests can run side by
        // side.
        port_ = server_->Bind("127.0.0.1", 0);
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->Run(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // Asks until the server answers, for about 100 rounds of 10 ms, so no test starts before
        // it is serving.
        for (int i = 0; i < 100 && !client_->Get("/api/state"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void TearDown() override {
        // Stop makes Run return, and the thread must be joined before the server it uses is
        // destroyed. The controller goes after the server, which holds a reference to it, and the
        // page folder last.
        server_->Stop();
        thread_.join();
        server_.reset();
        controller_.reset();
        fs::remove_all(page_);
    }

    // Each brain's first move takes 300 ms, long enough for a stream to show
    // it thinking.
    virtual std::vector<std::string> Brain() const {
        // The brain is chosen in SetUp, not in the constructor, so an override in a derived
        // fixture takes effect.
        return {TARVO_FAKE_BRAIN_PATH, "--slow", "1", "300"};
    }

    // Sends a JSON body and returns the parsed answer, after checking its status and that it is
    // JSON, for refusals too. Without an answer it returns an empty value, so the test can go on
    // to report.
    json Post(const std::string& path, const std::string& body, int expectStatus = 200) {
        auto res = client_->Post(path.c_str(), body, "application/json");
        EXPECT_TRUE(res) << path;
        if (!res) return {};
        EXPECT_EQ(res->status, expectStatus) << path << " " << body << " -> " << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        return json::parse(res->body);
    }
    json State() {
        auto res = client_->Get("/api/state");
        EXPECT_TRUE(res && res->status == 200);
        return res ? json::parse(res->body) : json{};
    }
    // Waits up to about 4 s for n moves and no brain at work, and returns the last state either
    // way. The caller has to check the count, since a timeout is not reported here.
    json WaitMoves(size_t n) {
        json s = State();
        for (int i = 0; i < 400 && !(s["moves"].size() >= n && s["thinking"].is_null()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            s = State();
        }
        return s;
    }

    fs::path page_;
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<httplib::Client> client_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(Http, PageFiles) {
    auto res = client_->Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "<!doctype html><title>board</title>");
    // Compared by its beginning, since a charset may follow the type.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    res = client_->Get("/app.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "console.log('board');");
    // Both text/javascript and application/javascript are in use, so just the common part is asked
    // for.
    EXPECT_NE(res->get_header_value("Content-Type").find("javascript"), std::string::npos);
    res = client_->Get("/style.css");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/css", 0), 0u);
    res = client_->Get("/nothing-here.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    // A missing page answers with a JSON error like the API does, not with an HTML page.
    EXPECT_TRUE(json::parse(res->body).contains("error"));
}

TEST_F(Http, PlayAgainstTheBrain) {
    json s = Post("/api/new", R"({"size":15,"rule":0,"turnMs":500,"mode":"black","opening":null})");
    EXPECT_EQ(s["size"], 15);
    EXPECT_EQ(s["human"], 1);
    EXPECT_EQ(s["toMove"], 1);
    s = Post("/api/move", R"({"x":7,"y":7})");
    // The time is taken from the answer itself because it varies; the other three fields must
    // match exactly.
    EXPECT_EQ(s["moves"][0], json({{"x", 7}, {"y", 7}, {"side", 1}, {"ms", s["moves"][0]["ms"]}}));
    s = WaitMoves(2);
    ASSERT_EQ(s["moves"].size(), 2u);
    EXPECT_EQ(s["moves"][1]["side"], 2);
    // The fake brain writes one status line with fixed numbers for its move, so each parsed field
    // can be checked exactly.
    ASSERT_EQ(s["engine"].size(), 1u);
    EXPECT_EQ(s["engine"][0]["depth"], 5);
    EXPECT_EQ(s["engine"][0]["searchDepth"], 3);
    EXPECT_EQ(s["engine"][0]["timeMs"], 12);
    EXPECT_EQ(s["engine"][0]["nodesPerMs"], 100);
    EXPECT_EQ(s["engine"][0]["score"], 1);
    // The score of 1 is from White's side, the brain's; seen from Black it is -1.
    EXPECT_EQ(s["engine"][0]["blackScore"], -1);
    EXPECT_EQ(s["engine"][0]["move"], 2);
    // Both stones go, the brain's reply and the person's move, which leaves an empty board for the
    // swap.
    s = Post("/api/undo", "");
    EXPECT_EQ(s["moves"].size(), 0u);
    s = Post("/api/swap", "");
    EXPECT_EQ(s["human"], 2);
    // On the empty board Black is to move and now belongs to the brain, so it opens the game by
    // itself.
    s = WaitMoves(1);
    EXPECT_EQ(s["moves"].size(), 1u) << "the brain now plays Black";
    auto res = client_->Get("/api/openings");
    ASSERT_TRUE(res);
    EXPECT_EQ(json::parse(res->body),
              json::parse(R"({"count":2,"openings":[[[0,0],[1,1]],[[0,0],[-1,0],[5,5]]]})"));
    s = Post("/api/new", R"({"size":15,"mode":"white","opening":1})");
    EXPECT_EQ(s["moves"].size(), 3u);
    // Opening 1 ends with the offset 5,5; from the centre 7,7 of a 15 board that is 12,12.
    EXPECT_EQ(s["moves"][2]["x"], 12);
}

TEST_F(Http, BadRequestsLeaveTheGameAsItWas) {
    Post("/api/new", R"({"size":9,"turnMs":500,"mode":"black"})");
    Post("/api/move", R"({"x":4,"y":4})");
    // The state to compare with later. It is taken after the brain's reply, so nothing is still
    // running that could change the game during the refusals.
    const json before = WaitMoves(2);
    ASSERT_EQ(before["moves"].size(), 2u);
    // says is left out where just the status and the presence of a message matter.
    struct Bad {
        const char* path;
        const char* body;
        int status;
        const char* says = "";  // a part of the message
    };
    // The board is 9x9 with a stone on 4,4, so cells run from 0 to 8 and 9,0 is the first one off
    // it. 99999999999 does not fit in 32 bits and must be refused, not cut down to some cell.
    const Bad cases[] = {
        // Numbers must be integers: null is not 0, nor is the default taken.
        {"/api/move", "{\"x\":null,\"y\":null}", 400, "\"x\" must be an integer"},
        {"/api/move", "{\"x\":1,\"y\":null}", 400, "\"y\" must be an integer"},
        {"/api/move", "{\"x\":true,\"y\":1}", 400, "\"x\" must be an integer"},
        {"/api/new", "{\"size\":null}", 400, "\"size\" must be an integer"},
        {"/api/new", "{\"size\":15,\"rule\":null}", 400, "\"rule\" must be an integer"},
        {"/api/new", "{\"size\":15,\"turnMs\":null}", 400, "\"turnMs\" must be an integer"},
        {"/api/new", "{\"size\":15,\"opening\":\"0\"}", 400, "\"opening\" must be an integer"},
        {"/api/new", "{\"size\":15,\"mode\":null}", 400, "\"mode\" must be a string"},
        {"/api/continue", "{\"mode\":\"black\",\"turnMs\":null}", 400, "must be an integer"},
        // The page asks for seconds: so does the message.
        {"/api/new", "{\"size\":15,\"turnMs\":99}", 400, "time per move must be 0.1 to 60 s"},
        {"/api/continue", "{\"mode\":\"black\",\"turnMs\":60001}", 400, "0.1 to 60 s"},
        {"/api/move", "{\"x\":4,", 400},
        {"/api/move", "[4,4]", 400},
        {"/api/move", "{\"x\":\"4\",\"y\":4}", 400},
        {"/api/move", "{\"x\":4}", 400},
        {"/api/move", "{\"x\":4.5,\"y\":4}", 400},
        {"/api/move", "{\"x\":4,\"y\":4}", 400},  // occupied
        {"/api/move", "{\"x\":9,\"y\":0}", 400},  // off the board
        {"/api/move", "{\"x\":99999999999,\"y\":0}", 400},
        {"/api/new", "{\"size\":3}", 400},
        {"/api/new", "{\"size\":15,\"mode\":\"both\"}", 400},
        {"/api/new", "{\"size\":15,\"turnMs\":50}", 400},
        {"/api/new", "{\"size\":15,\"opening\":7}", 400},
        {"/api/new", "not json at all", 400},
        {"/api/load", "{\"format\":\"psq\",\"text\":\"hello\\n1,1,0\\n\"}", 400},
        {"/api/load",
         "{\"format\":\"psq\",\"text\":\"Piskvorky 9x9, 11:11, 0\\n1,1,0\\n1,1,0\\n\"}", 400},
        {"/api/load", "{\"format\":\"moves\",\"text\":\"5,5\\nfive\\n\"}", 400},
        {"/api/load", "{\"format\":\"pgn\",\"text\":\"1. e4\"}", 400},
        {"/api/load", "{\"format\":\"psq\",\"text\":17}", 400},
        {"/api/continue", "{\"mode\":\"sideways\"}", 400},
    };
    for (const Bad& b : cases) {
        // Post itself checks the status and the content type; what is left here is the message.
        json error = Post(b.path, b.body, b.status);
        ASSERT_TRUE(error.contains("error")) << b.body;
        EXPECT_FALSE(error["error"].get<std::string>().empty());
        EXPECT_NE(error["error"].get<std::string>().find(b.says), std::string::npos)
            << b.body << " -> " << error["error"];
    }
    auto res = client_->Get("/api/save?format=sgf");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    const json after = State();
    // The version is compared as well as the moves: a change that was made and undone again would
    // leave the moves equal but not the version.
    EXPECT_EQ(after["version"], before["version"]);
    EXPECT_EQ(after["moves"], before["moves"]);
    // Refusals of the game's own rules: after a win, and watching.
    Post("/api/load",
         R"({"format":"moves","text":"0,0\n0,1\n1,0\n1,1\n2,0\n2,1\n3,0\n3,1\n4,0\n"})");
    // Black's ninth stone, 4,0, completes five in row 0, so the loaded record is a finished game.
    json over = State();
    EXPECT_TRUE(over["over"].get<bool>());
    EXPECT_EQ(over["result"]["reason"], "five");
    EXPECT_EQ(over["result"]["line"], json::parse("[[0,0],[1,0],[2,0],[3,0],[4,0]]"));
    EXPECT_TRUE(Post("/api/move", R"({"x":8,"y":8})", 409).contains("error"));
    EXPECT_TRUE(Post("/api/continue", R"({"mode":"black"})", 409).contains("error"));
    // Here the request is well formed and the game is running, but both sides are brains, so the
    // person has nothing to move, undo or swap.
    Post("/api/new", R"({"size":15,"turnMs":100,"mode":"watch"})");
    EXPECT_TRUE(Post("/api/move", R"({"x":8,"y":8})", 409).contains("error"));
    EXPECT_TRUE(Post("/api/undo", "", 409).contains("error"));
    EXPECT_TRUE(Post("/api/swap", "", 409).contains("error"));
}

TEST_F(Http, SaveAndLoadRecords) {
    Post("/api/new", R"({"size":20,"turnMs":500,"mode":"black"})");
    Post("/api/move", R"({"x":10,"y":10})");
    WaitMoves(2);
    auto psq = client_->Get("/api/save?format=psq");
    ASSERT_TRUE(psq);
    EXPECT_EQ(psq->status, 200);
    EXPECT_EQ(psq->get_header_value("Content-Disposition"),
              "attachment; filename=\"tarvo-game.psq\"");
    // 10,10 from zero is 11,11 in the file, which counts from one. The move's time follows and is
    // left out of the comparison.
    EXPECT_EQ(psq->body.rfind("Piskvorky 20x20, 11:11, 0\r\n11,11,", 0), 0u) << psq->body;
    auto moves = client_->Get("/api/save?format=moves");
    ASSERT_TRUE(moves);
    EXPECT_EQ(moves->get_header_value("Content-Disposition"),
              "attachment; filename=\"tarvo-game.txt\"");
    // The plain list counts from zero and has no times, so it can be compared whole; 0,0 is the
    // fake brain's first free cell.
    EXPECT_EQ(moves->body, "10,10\n0,0\n");
    // A game of another size comes in between, so the 20 seen after the load can only be from the
    // file.
    Post("/api/new", R"({"size":15,"turnMs":500,"mode":"black"})");
    json s = Post("/api/load", json{{"format", "psq"}, {"text", psq->body}}.dump());
    EXPECT_EQ(s["size"], 20);
    EXPECT_EQ(s["moves"].size(), 2u);
    EXPECT_TRUE(s["paused"].get<bool>());
    // Two stones are down and Black is to move. The person takes White, so the brain has to add
    // the third stone on its own.
    s = Post("/api/continue", R"({"mode":"white","turnMs":300})");
    EXPECT_EQ(s["turnMs"], 300);
    EXPECT_EQ(s["human"], 2);
    s = WaitMoves(3);
    EXPECT_EQ(s["moves"].size(), 3u) << "the brain plays Black on the loaded position";
}

// A plain list in the players' notation or x,y, with or without a size line
// and a byte-order mark: the size it takes and says.
TEST_F(Http, LoadsListsAtTheSizeTheyTake) {
    // chosen is the size sent with the request, size the one the load must settle on, and says the
    // whole message.
    struct Case {
        std::string text;
        int chosen;
        int size;
        json first;  // the first move's cell
        const char* says;
    };
    // In the players' notation rows count from the bottom: h8 is column 7 and row 19 - 8 = 11 on a
    // 19 board, but row 7 on a 15 board. A size line beats the size chosen. With neither fitting,
    // the board grows: 12,3 needs 13 lines and gets 15, 16,3 needs 17 and gets 20.
    const Case cases[] = {
        {"\xEF\xBB\xBFh8\ni9\n", 19, 19, {7, 11}, "loaded 2 moves on 19x19 (the size chosen)"},
        {"15x15\nh8\n", 20, 15, {7, 7}, "loaded 1 moves on 15x15 (the list's size)"},
        {"7,7\n16,3\n", 15, 20, {7, 7}, "loaded 2 moves on 20x20 (the smallest board they fit)"},
        {"7,7\n12,3\n", 10, 15, {7, 7}, "loaded 2 moves on 15x15 (the smallest board they fit)"},
    };
    for (const Case& c : cases) {
        json s = Post("/api/load",
                      json{{"format", "moves"}, {"text", c.text}, {"size", c.chosen}}.dump());
        EXPECT_EQ(s["size"], c.size) << c.text;
        // The two numbers are put in an array, to compare with first in one step.
        EXPECT_EQ(json({s["moves"][0]["x"], s["moves"][0]["y"]}), c.first) << c.text;
        EXPECT_EQ(s["message"], c.says);
    }
    json s = Post("/api/load", json{{"format", "psq"},
                                    {"text", "\xEF\xBB\xBFPiskvorky 12x12, 11:11, 0\r\n8,8,0\r\n"}}
                                   .dump());
    // No size was sent here; the record's own header gives 12, read correctly behind the
    // byte-order mark.
    EXPECT_EQ(s["size"], 12);
    EXPECT_EQ(s["moves"].size(), 1u);
    EXPECT_TRUE(
        Post("/api/load", R"({"format":"moves","text":"h8\n","size":30})", 400).contains("error"));
}

// Play goes on from an earlier move: the moves after it go, a finished game
// taken back before its end goes on.
TEST_F(Http, ContinueFromAnEarlierMove) {
    Post("/api/new", R"({"size":15,"turnMs":500,"mode":"black"})");
    Post("/api/move", R"({"x":7,"y":7})");
    WaitMoves(2);
    Post("/api/move", R"({"x":8,"y":8})");
    // Four moves are on the board, so fromMove 5 asks for more than there are, -1 for less than
    // none, and "2" is a string and not a number.
    ASSERT_EQ(WaitMoves(4)["moves"].size(), 4u);
    for (const char* bad : {R"({"mode":"black","fromMove":5})", R"({"mode":"black","fromMove":-1})",
                            R"({"mode":"black","fromMove":"2"})"})
        EXPECT_TRUE(Post("/api/continue", bad, 400).contains("error")) << bad;
    json s = Post("/api/continue", R"({"mode":"black","turnMs":400,"fromMove":2})");
    // After two stones the turn is the person's, so no brain adds a move and the count can be
    // checked on the answer itself.
    ASSERT_EQ(s["moves"].size(), 2u);
    EXPECT_EQ(s["moves"][0]["x"], 7);
    EXPECT_EQ(s["turnMs"], 400);
    // The brain had written two status lines, for moves 2 and 4; the one for move 4 goes with its
    // move.
    EXPECT_EQ(s["engine"].size(), 1u) << "the status lines of the moves kept stay";
    Post("/api/move", R"({"x":9,"y":9})");
    EXPECT_EQ(WaitMoves(4)["moves"].size(), 4u);
    Post("/api/load",
         R"({"format":"moves","text":"0,0\n0,1\n1,0\n1,1\n2,0\n2,1\n3,0\n3,1\n4,0\n"})");
    // Keeping all nine moves keeps the winning stone, so the game is still over. With eight the
    // five is broken up, and the state loses its result.
    EXPECT_TRUE(Post("/api/continue", R"({"mode":"black","fromMove":9})", 409).contains("error"));
    s = Post("/api/continue", R"({"mode":"black","fromMove":8})");
    EXPECT_FALSE(s["over"].get<bool>());
    EXPECT_TRUE(s["result"].is_null());
    s = Post("/api/move", R"({"x":10,"y":10})");
    // Counted in the answer to the move, before the brain can have replied: eight kept stones and
    // the person's.
    EXPECT_EQ(s["moves"].size(), 9u);
}

// The real brain on both sides.
class HttpRealBrain : public Http {
protected:
    std::vector<std::string> Brain() const override { return {TARVO_BRAIN_PATH}; }
};

// A watched game held: the brain that thinks finishes its move, no other is
// asked for one until the game is resumed.
TEST_F(HttpRealBrain, PauseAndResumeAWatchedGame) {
    json s = Post("/api/new", R"({"size":20,"turnMs":300,"mode":"watch"})");
    EXPECT_FALSE(s["watchPaused"].get<bool>());
    // Waits for two moves, one from each brain, so both are running and have been named before the
    // pause.
    for (int i = 0; i < 400 && s["moves"].size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s = State();
    }
    ASSERT_GE(s["moves"].size(), 2u);
    EXPECT_EQ(s["players"]["black"], json({{"kind", "brain"}, {"name", "Tarvo"}}));
    EXPECT_EQ(s["players"]["white"], json({{"kind", "brain"}, {"name", "Tarvo"}}));
    s = Post("/api/pause", "{}");
    EXPECT_TRUE(s["watchPaused"].get<bool>());
    // Pausing does not interrupt the brain at work; its move is still recorded. The count is
    // therefore taken only once nobody thinks.
    for (int i = 0; i < 400 && !s["thinking"].is_null(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s = State();
    }
    ASSERT_TRUE(s["thinking"].is_null());
    ASSERT_FALSE(s["over"].get<bool>());
    const size_t held = s["moves"].size();
    // 1000 ms is more than three turns of 300 ms, so a game that was not held would have moved on
    // by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    s = State();
    EXPECT_EQ(s["moves"].size(), held);
    EXPECT_TRUE(s["thinking"].is_null());
    EXPECT_TRUE(s["watchPaused"].get<bool>());
    s = Post("/api/resume", "{}");
    EXPECT_FALSE(s["watchPaused"].get<bool>());
    s = WaitMoves(held + 1);
    EXPECT_GT(s["moves"].size(), held) << "the game goes on";
    Post("/api/new", R"({"size":15,"turnMs":200,"mode":"black"})");
    // Holding is for watched games: with a person playing, pause and resume are refused with 409.
    // The same request with an array as its body gets 400, so the form of a request is judged
    // before the state of the game.
    EXPECT_TRUE(Post("/api/pause", "{}", 409).contains("error"));
    EXPECT_TRUE(Post("/api/resume", "{}", 409).contains("error"));
    EXPECT_TRUE(Post("/api/pause", "[1]", 400).contains("error"));
}

// An event stream read on its own thread, as a browser tab holds one.
struct Stream {
    // Guards events, which the reader thread appends to while the test's thread looks through
    // them.
    std::mutex mu;
    std::vector<json> events;
    // Set by the destructor on one thread and read by the callback on another, hence atomic.
    std::atomic<bool> open{true};
    httplib::Client client;
    std::thread thread;
    explicit Stream(int port) : client("127.0.0.1", port) {
        // A stream can be quiet while nobody moves; 20 s keeps the client from ending it by itself
        // during a test.
        client.set_read_timeout(20, 0);
        // Started in the constructor's body, when all members the thread uses have been
        // constructed.
        thread = std::thread([this] {
            std::string buffer;
            // This call lasts as long as the stream does. Data comes in pieces cut anywhere, so
            // they are collected and complete events are taken off at each empty line; a half
            // event stays in buffer for the next piece.
            client.Get("/api/events", [&](const char* data, size_t length) {
                buffer.append(data, length);
                size_t end;
                while ((end = buffer.find("\n\n")) != std::string::npos) {
                    const std::string event = buffer.substr(0, end);
                    buffer.erase(0, end + 2);
                    // Just data events are kept; 6 is the length of "data: ", and the rest is the
                    // state as JSON.
                    if (event.rfind("data: ", 0) == 0) {
                        std::lock_guard<std::mutex> lock(mu);
                        events.push_back(json::parse(event.substr(6)));
                    }
                }
                // A false here makes httplib end the request.
                return open.load();
            });
        });
    }
    ~Stream() {
        // The tab closes: its connection goes at once.
        open = false;
        // The reader is usually blocked waiting for data and would not see the flag until the next
        // event. Stopping the client closes its connection and wakes it, so the join does not
        // hang.
        client.stop();
        thread.join();
    }
    // Waits until an event shows pred; false after a few seconds.
    bool Saw(const std::function<bool(const json&)>& pred) {
        // Looks through all events so far in each round, not just the newest, so a state that was
        // shown briefly and is already past is still found.
        for (int i = 0; i < 500; ++i) {
            {
                // The lock is held for one pass and let go before the sleep, or the reader could
                // not add the events being waited for.
                std::lock_guard<std::mutex> lock(mu);
                for (const json& e : events)
                    if (pred(e)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(Http, EventStreamsOfTwoTabs) {
    const long start = State()["version"];
    // Held by pointer so that this tab can be closed in the middle of the test while the other
    // stays open.
    auto first = std::make_unique<Stream>(port_);
    Stream second(port_);
    auto atOnce = [start](const json& e) { return e["version"].get<long>() >= start; };
    EXPECT_TRUE(first->Saw(atOnce)) << "an event at once on connect";
    EXPECT_TRUE(second.Saw(atOnce));
    Post("/api/new", R"({"size":15,"turnMs":500,"mode":"black"})");
    Post("/api/move", R"({"x":7,"y":7})");
    auto replied = [](const json& e) { return e["moves"].size() == 2 && e["thinking"].is_null(); };
    // The brain's first move takes 300 ms, so there is time for an event that shows White
    // thinking. It has passed by the time it is asked for, and Saw finds it among the earlier
    // ones.
    auto thinking = [](const json& e) {
        return !e["thinking"].is_null() && e["thinking"]["side"] == 2;
    };
    EXPECT_TRUE(first->Saw(replied));
    EXPECT_TRUE(second.Saw(replied));
    EXPECT_TRUE(second.Saw(thinking)) << [&] {
        std::lock_guard<std::mutex> lock(second.mu);
        std::string all;
        for (const json& e : second.events) all += e.dump() + "\n";
        return all;
    }();
    // A closed tab stops nothing: the other one goes on seeing the game.
    first.reset();
    Post("/api/move", R"({"x":8,"y":8})");
    EXPECT_TRUE(second.Saw([](const json& e) { return e["moves"].size() == 4; }));
    // Declared after second, the lock is released before second's destructor joins the reader,
    // which may need the mutex for a last event.
    std::lock_guard<std::mutex> lock(second.mu);
    // Versions must rise strictly: a repeated or overtaken state would fail here.
    for (size_t i = 1; i < second.events.size(); ++i)
        EXPECT_GT(second.events[i]["version"].get<long>(),
                  second.events[i - 1]["version"].get<long>());
}

TEST_F(Http, OtherPagesAndNamesCannotDriveTheBoard) {
    const std::string port = std::to_string(port_);
    // The page's own origin. It has to match in scheme, name and port, as the refused cases with
    // another port or another loopback name show.
    const std::string self = "http://127.0.0.1:" + port;
    // Valid JSON for a new game, so the refusals below cannot come from the body itself.
    const std::string game = R"({"size":9,"mode":"watch"})";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // 415 stands for a POST not declared as JSON, 403 for a foreign origin or fetch site, 421 for
    // a Host that is not the server's, 405 for a method it does not take and 400 for a chunked
    // body that also names a length. The foreign name that posts has a wrong Host and a foreign
    // Origin and gets 421, so the Host is judged first.
    const Case refused[] = {
        // A page of another origin posting a body that parses as JSON.
        {"no-cors fetch as text/plain",
         Request("POST", "/api/new", port_, {"Content-Type: text/plain;charset=UTF-8"}, game), 415},
        {"a text/plain form without Origin",
         Request("POST", "/api/new", port_, {"Content-Type: text/plain"}, game), 415},
        {"urlencoded form",
         Request("POST", "/api/new", port_, {"Content-Type: application/x-www-form-urlencoded"},
                 game),
         415},
        {"multipart form",
         Request("POST", "/api/new", port_, {"Content-Type: multipart/form-data; boundary=x"},
                 game),
         415},
        {"a body without a type", Request("POST", "/api/new", port_, {}, game), 415},
        {"an empty form",
         Request("POST", "/api/undo", port_, {"Content-Type: application/x-www-form-urlencoded"}),
         415},
        {"chunked text", Chunked("/api/new", port_, {"Content-Type: text/plain"}, game), 415},
        {"a chunked body with a length",
         Chunked("/api/new", port_, {"Content-Type: application/json", "Content-Length: 5"}, game),
         400},
        {"JSON from another origin",
         Request("POST", "/api/new", port_,
                 {"Content-Type: application/json", "Origin: http://evil.example"}, game),
         403},
        {"JSON from a sandboxed page",
         Request("POST", "/api/new", port_, {"Content-Type: application/json", "Origin: null"},
                 game),
         403},
        {"JSON from another port",
         Request("POST", "/api/new", port_,
                 {"Content-Type: application/json",
                  "Origin: http://127.0.0.1:" + std::to_string(port_ + 1)},
                 game),
         403},
        {"JSON from the other loopback name",
         Request("POST", "/api/new", port_,
                 {"Content-Type: application/json", "Origin: http://localhost:" + port}, game),
         403},
        {"a same-site page without Origin",
         Request("POST", "/api/new", port_,
                 {"Content-Type: application/json", "Sec-Fetch-Site: same-site"}, game),
         403},
        {"an <img> of another site on the stream",
         Request("GET", "/api/events", port_,
                 {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors"}),
         403},
        {"an EventSource of another origin",
         Request("GET", "/api/events", port_,
                 {"Origin: http://evil.example", "Sec-Fetch-Site: cross-site"}),
         403},
        // DNS rebinding: a name of the attacker's that resolves to 127.0.0.1.
        {"another name", "GET /api/state HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 421},
        {"another name posting",
         "POST /api/new HTTP/1.1\r\nHost: evil.example:" + port +
             "\r\nContent-Type: application/json\r\nOrigin: http://evil.example:" + port +
             "\r\nContent-Length: " + std::to_string(game.size()) + "\r\n\r\n" + game,
         421},
        {"another name without port", "GET /api/state HTTP/1.1\r\nHost: evil.example\r\n\r\n", 421},
        {"another port",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_ + 1) + "\r\n\r\n",
         421},
        {"no Host", "GET /api/state HTTP/1.1\r\n\r\n", 421},
        {"two Hosts",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n\r\n",
         421},
        {"a preflight",
         Request("OPTIONS", "/api/new", port_,
                 {"Origin: http://evil.example", "Access-Control-Request-Method: POST"}),
         405},
        {"PUT", Request("PUT", "/api/new", port_, {"Content-Type: application/json"}, game), 405},
        {"a body-less POST without a type",
         Request("POST", "/api/undo", port_, {"Origin: " + self}), 415},
    };
    const long version = State()["version"];
    for (const Case& c : refused) {
        // A connection of its own for each case, because the server closes it after a refusal.
        Raw raw(port_);
        ASSERT_TRUE(raw.Send(c.request)) << c.what;
        const Raw::Answer a = raw.Read();
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.head << a.body;
        // Every refusal must carry a readable JSON error, also where the request never got as far
        // as the game.
        EXPECT_EQ(ErrorOf(a).find("(no JSON"), std::string::npos) << c.what << ": " << a.body;
        EXPECT_TRUE(raw.ClosedBy(Clock::now() + std::chrono::seconds(1)))
            << c.what << ": the refused connection is closed";
    }
    EXPECT_EQ(State()["version"], version) << "no refused request changed the game";

    // The page itself, the loopback names, scripts and tools without Origin.
    const Case served[] = {
        {"the page's fetch",
         Request(
             "POST", "/api/new", port_,
             {"Content-Type: application/json", "Origin: " + self, "Sec-Fetch-Site: same-origin"},
             game),
         200},
        {"a charset",
         Request("POST", "/api/new", port_, {"Content-Type: Application/JSON; charset=utf-8"},
                 game),
         200},
        {"a script", Request("POST", "/api/new", port_, {"Content-Type: application/json"}, game),
         200},
        {"localhost",
         "POST /api/new HTTP/1.1\r\nHost: LocalHost:" + port + "\r\nOrigin: http://localhost:" +
             port + "\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(game.size()) + "\r\n\r\n" + game,
         200},
        {"[::1]", "GET /api/state HTTP/1.1\r\nHost: [::1]:" + port + "\r\n\r\n", 200},
        {"a typed address",
         Request("GET", "/api/state", port_, {"Sec-Fetch-Site: none", "Sec-Fetch-Mode: navigate"}),
         200},
        {"a link from another site",
         Request("GET", "/", port_, {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate"}),
         200},
        {"the page's undo",
         Request("POST", "/api/undo", port_, {"Content-Type: application/json", "Origin: " + self},
                 "{}"),
         409},
    };
    // The last case expects 409, which is a good sign here: the request passed the checks on its
    // headers and reached the game, where a watched game has nothing to undo.
    for (const Case& c : served) {
        Raw raw(port_);
        ASSERT_TRUE(raw.Send(c.request)) << c.what;
        const Raw::Answer a = raw.Read();
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.head << a.body;
    }
    // The state names the brain without this machine's paths.
    const json brains = State()["brains"];
    // The games started above are watched ones with one command configured, so that command plays
    // both sides.
    ASSERT_EQ(brains.size(), 2u);
    // Of the command's path just the file name is left; the arguments are shown as they were
    // given.
    EXPECT_EQ(brains[0], fs::path(TARVO_FAKE_BRAIN_PATH).filename().string() + " --slow 1 300");
}

TEST(HostNames, OnlyTheServersOwn) {
    struct Case {
        const char* bind;
        int port;
        const char* host;
        bool served;
    };
    const Case cases[] = {
        {"127.0.0.1", 8080, "127.0.0.1:8080", true},
        {"127.0.0.1", 8080, "localhost:8080", true},
        {"127.0.0.1", 8080, "LOCALHOST:8080", true},
        {"127.0.0.1", 8080, "[::1]:8080", true},
        {"127.0.0.1", 8080, "127.0.0.1", false},
        {"127.0.0.1", 8080, "127.0.0.1:80", false},
        {"127.0.0.1", 8080, "127.0.0.2:8080", false},
        {"127.0.0.1", 8080, "evil.example:8080", false},
        {"127.0.0.1", 8080, "localhost.evil.example:8080", false},
        {"127.0.0.1", 8080, "", false},
        {"127.0.0.1", 80, "localhost", true},
        {"127.0.0.1", 80, "localhost:80", true},
        {"127.0.0.2", 9000, "127.0.0.2:9000", true},
        {"::1", 9000, "[::1]:9000", true},
        {"board.lan", 9000, "board.lan:9000", true},
        {"board.lan", 9000, "evil.example:9000", false},
        // Every address: any address literal (there is no name to rebind).
        {"0.0.0.0", 8080, "192.168.1.20:8080", true},
        {"0.0.0.0", 8080, "192.168.1.20:8081", false},
        {"0.0.0.0", 8080, "0.0.0.0:8080", true},
        {"0.0.0.0", 8080, "evil.example:8080", false},
        {"0.0.0.0", 8080, "1.2.3:8080", false},
        {"::", 8080, "[fe80::1]:8080", true},
        {"::", 8080, "[fe80::1]", false},
        {"::", 8080, "[evil.example]:8080", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServesHost(c.bind, c.port, c.host), c.served)
            << "bound to " << c.bind << ":" << c.port << ", Host " << c.host;
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(IsLoopback(host)) << host;
    for (const char* host : {"0.0.0.0", "::", "192.168.1.20", "board.lan", "128.0.0.1"})
        EXPECT_FALSE(IsLoopback(host)) << host;
}

TEST_F(Http, AHundredEventStreamsLeaveTheBoardAnswering) {
    std::vector<std::unique_ptr<Raw>> streams;
    for (int i = 0; i < 100; ++i) {
        streams.push_back(std::make_unique<Raw>(port_));
        // All hundred requests are sent before any answer is read, so the streams are open at the
        // same time.
        ASSERT_TRUE(streams.back()->Send(Request("GET", "/api/events", port_)));
    }
    int open = 0, refused = 0;
    // One deadline for all hundred answers together: 3 s in total, not for each.
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    for (auto& stream : streams) {
        const Raw::Answer a = stream->Read(deadline);
        // An open stream must have shown its first state. The search is for a part of the text
        // because the body still has its chunk sizes.
        if (a.status == 200 && a.body.find("data: {") != std::string::npos) {
            ++open;
        } else if (a.status == 503) {
            ++refused;
            EXPECT_EQ(json::parse(a.body), json::parse(R"({"error":"too many event streams"})"));
            EXPECT_TRUE(stream->ClosedBy(Clock::now() + std::chrono::seconds(1)));
        }
    }
    // Both counts are exact, so an answer with another status, or none at all, makes one of them
    // fail.
    EXPECT_EQ(open, Server::MaxStreams);
    EXPECT_EQ(refused, 100 - Server::MaxStreams);
    // Every other request is answered at once.
    httplib::Client client("127.0.0.1", port_);
    // With 1 s for connecting and for reading, a request that had to queue behind the streams
    // would fail here.
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(1, 0);
    auto res = client.Get("/api/state");
    ASSERT_TRUE(res) << "GET /api/state unanswered beside a hundred streams";
    EXPECT_EQ(res->status, 200);
    res = client.Post("/api/new", R"({"size":15,"mode":"black"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The tabs close: their slots are free again.
    streams.clear();
    bool again = false;
    // A slot need not be free the moment its client closes, so a new stream is tried up to 50
    // times with 200 ms between.
    for (int i = 0; i < 50 && !again; ++i) {
        Raw stream(port_);
        stream.Send(Request("GET", "/api/events", port_));
        again = stream.Read().status == 200;
        if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(again) << "the slots of closed streams come back";
}

TEST_F(Http, StalledAndIdleClientsDoNotHoldThePage) {
    // One complete request, used whole by the idle clients and cut short by the stalled ones.
    const std::string state = Request("GET", "/api/state", port_);
    std::vector<std::unique_ptr<Raw>> tabs, stalled, idle;
    for (int i = 0; i < 24; ++i) {
        tabs.push_back(std::make_unique<Raw>(port_));
        ASSERT_TRUE(tabs.back()->Send(Request("GET", "/api/events", port_)));
    }
    // Half a header each, then nothing.
    for (int i = 0; i < 40; ++i) {
        stalled.push_back(std::make_unique<Raw>(port_));
        // Without its last two bytes the request lacks the empty line that ends the header, so the
        // server keeps waiting for more.
        ASSERT_TRUE(stalled.back()->Send(state.substr(0, state.size() - 2)));
    }
    const auto stalledSince = Clock::now();
    // A request answered, then the connection kept idle.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<Raw>(port_));
        ASSERT_TRUE(idle.back()->Send(state));
    }
    // All forty answers are read before idleSince is taken, so the keep-alive time of each
    // connection had begun by then.
    for (auto& connection : idle) ASSERT_EQ(connection->Read().status, 200);
    const auto idleSince = Clock::now();
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(1, 0);
    // At this point 24 streams, 40 stalled and 40 idle connections are open, 104 in all, and the
    // page's request must still be answered within a second.
    auto res = client.Get("/api/state");
    ASSERT_TRUE(res) << "the page's GET /api/state waits behind stalled clients";
    EXPECT_EQ(res->status, 200);
    // The server lets them go after its read and keep-alive timeouts.
    const auto margin = std::chrono::milliseconds(1500);
    // The deadline is counted from the moment the last of them stalled, so the connections share
    // one wait instead of adding up forty.
    for (auto& connection : stalled)
        EXPECT_TRUE(connection->ClosedBy(stalledSince + std::chrono::seconds(Server::ReadSeconds) +
                                         margin));
    for (auto& connection : idle)
        EXPECT_TRUE(connection->ClosedBy(idleSince +
                                         std::chrono::seconds(Server::KeepAliveSeconds) + margin));
}

TEST_F(Http, BodiesOverTheLimitAreRefusedAsTheyArrive) {
    // 64 MiB are announced or offered against a limit of 1024 KiB, far more than the buffers
    // between client and server can hide.
    const size_t total = 64 << 20;
    const std::string piece(64 << 10, ' ');
    for (const bool chunked : {false, true}) {
        Raw raw(port_);
        // Just the head is sent here; the body follows piece by piece, so the server can answer in
        // the middle of it.
        ASSERT_TRUE(raw.Send("POST /api/load HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nContent-Type: application/json\r\n" +
                             (chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                      : "Content-Length: " + std::to_string(total) + "\r\n") +
                             "\r\n"));
        size_t sent = 0;
        char size[16];
        // The chunk size of a 64 KiB piece is 10000 in hexadecimal; it is the same for all pieces,
        // so it is written once.
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        // Stops as soon as the server has said something, has closed the connection, or has taken
        // everything.
        while (sent < total && !raw.Readable(0) &&
               raw.Send(chunked ? size + piece + "\r\n" : piece))
            sent += piece.size();
        const Raw::Answer a = raw.Read();
        EXPECT_EQ(a.status, 413) << (chunked ? "chunked" : "with a length") << ": " << a.head;
        EXPECT_EQ(ErrorOf(a), "the request body is over 1024 KiB");
        // A quarter of the total, 16 MiB, leaves room for what was already under way in socket
        // buffers when the limit was passed.
        EXPECT_LT(sent, total / 4)
            << (chunked ? "chunked" : "with a length") << ": the body was read on past the limit";
        EXPECT_TRUE(raw.ClosedBy(Clock::now() + std::chrono::seconds(1)));
    }
    // A client that waits for 100 Continue hears the refusal instead.
    Raw waiting(port_);
    ASSERT_TRUE(waiting.Send("POST /api/load HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
                             "Content-Length: " +
                             std::to_string(total) + "\r\n\r\n"));
    // Not a byte of the body was sent, so the length in the header is enough for the refusal.
    EXPECT_EQ(waiting.Read().status, 413);
    // Bodies under the limit, chunked or not, are taken.
    const std::string game = R"({"size":11,"mode":"black"})" + std::string(900 << 10, ' ');
    // JSON allows blanks after the value, so 900 KiB of them make a large body that is still a
    // valid request, just under the limit.
    Raw plain(port_);
    ASSERT_TRUE(
        plain.Send(Request("POST", "/api/new", port_, {"Content-Type: application/json"}, game)));
    EXPECT_EQ(plain.Read().status, 200);
    Raw chunked(port_);
    ASSERT_TRUE(chunked.Send(Chunked("/api/new", port_, {"Content-Type: application/json"}, game)));
    EXPECT_EQ(chunked.Read().status, 200);
    // The size of 11 shows that the padded request was really read and carried out.
    EXPECT_EQ(State()["size"], 11);
}

// A brain that takes 4 s over its first move.
class HttpSlowBrain : public Http {
protected:
    std::vector<std::string> Brain() const override {
        return {TARVO_FAKE_BRAIN_PATH, "--slow", "1", "4000"};
    }
};

TEST_F(HttpSlowBrain, NoRequestWaitsOnAThinkingBrain) {
    // The turn of 5000 ms is longer than the brain's 4 s, so the brain stays at work during the
    // test without forfeiting.
    Post("/api/new", R"({"size":15,"turnMs":5000,"mode":"black"})");
    Post("/api/move", R"({"x":7,"y":7})");
    json s = State();
    for (int i = 0; i < 200 && s["thinking"].is_null(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s = State();
    }
    ASSERT_FALSE(s["thinking"].is_null());
    EXPECT_EQ(s["thinking"]["side"], 2);
    // Lets elapsedMs grow enough to be compared, while most of the 4 s is still to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Returns how long a call takes. The bound of 1000 ms is far below the time the brain still
    // needs, so a call that waited for it would fail.
    auto timed = [](const std::function<void()>& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        return std::chrono::steady_clock::now() - start;
    };
    json later;
    EXPECT_LT(timed([&] { later = State(); }), std::chrono::milliseconds(1000));
    EXPECT_GT(later["thinking"]["elapsedMs"].get<int>(), s["thinking"]["elapsedMs"].get<int>());
    // It is the brain's turn, so the move is refused, and the refusal must come without waiting as
    // well.
    EXPECT_LT(timed([&] { Post("/api/move", R"({"x":8,"y":8})", 409); }),
              std::chrono::milliseconds(1000));
    // A new game answers at once; the busy brain is killed behind it.
    EXPECT_LT(timed([&] { Post("/api/new", R"({"size":15,"turnMs":5000,"mode":"black"})"); }),
              std::chrono::milliseconds(1000));
    // The new game has an empty board with the person to move, so no brain is thinking; the old
    // one's reply must not turn up in it.
    EXPECT_TRUE(State()["thinking"].is_null());
    EXPECT_EQ(State()["moves"].size(), 0u);
}

// Ends the board as a user does: SIGTERM on POSIX, after which it ends its
// brains with END and exits with 0. On Windows its console events would need
// a console shared with it: a kill of it and its job (its brains with it).
bool EndBoard(Process& board) {
#ifdef _WIN32
    board.Kill();
    return true;
#else
    kill(static_cast<pid_t>(board.Pid()), SIGTERM);
    // Still running after 5 s becomes -1, so a board that hangs counts as a failure just as a
    // wrong exit status does.
    return board.WaitExit(5000).value_or(-1) == 0;
#endif
}

// Starts tarvo-board with the --brain commands on a free port; the port, or
// 0 when it did not come up.
int StartBoard(Process& board, const std::vector<std::string>& brains) {
    // Port 0 lets the system choose, and the number is then read from the program's first line.
    // Each --brain value is one string, a whole command with its arguments.
    std::vector<std::string> argv = {TARVO_BOARD_PATH, "--port", "0", "--no-browser"};
    for (const std::string& b : brains) argv.insert(argv.end(), {"--brain", b});
    EXPECT_EQ(board.Start(argv), "");
    std::string line;
    EXPECT_EQ(board.ReadLine(line, Clock::now() + std::chrono::seconds(10)), Process::Read::Line);
    const std::string prefix = "tarvo-board: listening on http://127.0.0.1:";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    // back() on an empty string is undefined, so an empty line is replaced by a character that
    // fails the check.
    EXPECT_EQ(line.empty() ? ' ' : line.back(), '/');
    // stoi stops at the closing slash: from "49152/" it reads 49152. The 0 is for the caller to
    // check, since a function with a return value cannot use ASSERT.
    return line.rfind(prefix, 0) == 0 ? std::stoi(line.substr(prefix.size())) : 0;
}

// The person's first move and the brain's answer; the state then.
json FirstMoves(httplib::Client& client) {
    // Posts a move without starting a game first: the board comes up with one ready in which the
    // person has Black.
    auto res = client.Post("/api/move", R"({"x":7,"y":7})", "application/json");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    json state;
    // The state starts as null, whose moves count as none, so the loop runs at least once; it
    // gives up after about 5 s.
    for (int i = 0; i < 500 && state["moves"].size() != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (auto s = client.Get("/api/state")) state = json::parse(s->body);
    }
    EXPECT_EQ(state["moves"].size(), 2u) << state.dump();
    return state;
}

TEST(Program, PrintsItsAddressServesAndEndsTheBrainsOnSigterm) {
    manager::fake::Log scratch;
    const std::string log = scratch.path;
    Process board;
    const int port = StartBoard(board, {std::string(TARVO_FAKE_BRAIN_PATH) + " --log " + log});
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    FirstMoves(client);
    auto res = client.Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << "the page is served";
    EXPECT_TRUE(EndBoard(board));
    // Read after the program has ended, so the brain's last lines are in the log.
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("START 15"), std::string::npos);
    EXPECT_NE(all.find("TURN 7,7"), std::string::npos);
#ifndef _WIN32
    // Checked on POSIX only, where EndBoard lets the program finish its brains; a kill on Windows
    // leaves no time for END.
    EXPECT_NE(all.find("END"), std::string::npos) << all;
#endif
}

// The real brain in a folder whose name has a blank, given quoted to --brain.
TEST(Program, BrainFromAPathWithABlank) {
    const fs::path dir = manager::fake::TempName("tarvo board ");
    fs::create_directories(dir);
#ifdef _WIN32
    const fs::path brain = dir / "pbrain-tarvo.exe";
    fs::copy_file(TARVO_BRAIN_PATH, brain);
#else
    const fs::path brain = dir / "pbrain-tarvo";
    // A link is enough here: the path used to start the brain has the blank in it, which is what
    // matters.
    fs::create_symlink(TARVO_BRAIN_PATH, brain);
#endif
    std::string quoted = "\"";
    quoted += brain.string();
    quoted += "\"";
    // Quoted, or as it is: a path that names a file is taken whole.
    for (const std::string& command : {quoted, brain.string()}) {
        Process board;
        const int port = StartBoard(board, {command});
        ASSERT_GT(port, 0);
        httplib::Client client("127.0.0.1", port);
        const json state = FirstMoves(client);
        // If the path were split at its blank, the command would name a file that does not exist
        // and the brain would forfeit, so a game still running shows that it was taken whole.
        EXPECT_FALSE(state["over"].get<bool>()) << command << ": " << state["result"].dump();
        EXPECT_EQ(state["players"]["white"]["name"], "Tarvo") << command;
        EXPECT_TRUE(EndBoard(board));
    }
    fs::remove_all(dir);
}

TEST(Program, NoRequestEndsTheBoard) {
    // A brain whose status lines are Latin-1: its bytes reach the state too.
    Process board;
    const int port = StartBoard(board, {std::string(TARVO_FAKE_BRAIN_PATH) + " --latin1"});
    ASSERT_GT(port, 0);
    // Opened before the requests below and read again at the end, so it also shows that an open
    // stream outlives them.
    Raw stream(port);
    ASSERT_TRUE(stream.Send(Request("GET", "/api/events", port)));
    ASSERT_EQ(stream.Read().status, 200);
    // Any page can send the first ones with an <img>.
    struct Case {
        std::string request;
        int status;
    };
    // The bad bytes come in the path, the query, the body, a header and the request line, each of
    // which is handled at a different point. The last request is too long rather than malformed:
    // 20000 characters in its path.
    const Case cases[] = {
        {Request("GET", "/%ff", port), 404},
        {Request("GET", "/%c0%ae%c0%ae/", port), 404},
        {Request("GET", "/api/%fe%ff", port), 404},
        {Request("GET", "/\xff\xfe/x.js", port), 404},
        {Request("GET", "/api/save?format=%ff", port), 400},
        {Request("POST", "/api/move", port, {"Content-Type: application/json"}, "{\"x\":\"\xff\"}"),
         400},
        {Request("POST", "/api/load", port, {"Content-Type: application/json"},
                 "{\"format\":\"psq\",\"text\":\"\xc0\xae\"}"),
         400},
        {Request("POST", "/api/new", port, {"Content-Type: application/json"},
                 "{\"mode\":\"\xe9\"}"),
         400},
        {Request("POST", "/api/load", port, {"Content-Type: application/json"},
                 "{\"format\":\"psq\",\"text\":\"\\u00e9\\n1,1,0\\n\"}"),
         400},
        {Request("GET", "/api/state", port, {"Origin: http://\xff"}), 403},
        {"GET /api/state HTTP/1.1\r\nHost: \xff\xfe\r\n\r\n", 421},
        {"\xff\xfe /\xff HTTP/1.1\r\n\r\n", 400},
        {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 414},
    };
    for (const Case& c : cases) {
        Raw raw(port);
        ASSERT_TRUE(raw.Send(c.request));
        const Raw::Answer a = raw.Read();
        EXPECT_EQ(a.status, c.status) << c.request.substr(0, 80) << " -> " << a.head << a.body;
        // An error may quote what was sent. It must still parse as JSON, so such bytes cannot go
        // back as they came.
        const std::string error = ErrorOf(a);
        EXPECT_EQ(error.find("(no JSON"), std::string::npos)
            << c.request.substr(0, 80) << ": " << error;
        EXPECT_FALSE(error.empty());
    }
    // With a timeout of 0 this just looks: no value means the program is still running.
    ASSERT_FALSE(board.WaitExit(0).has_value()) << "tarvo-board ended";
    // The game goes on, with the brain's bytes in the state and the stream.
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(2, 0);
    // Posts the person's move and waits up to about 3 s for the given total of moves. s starts as
    // null, hence the test that it has moves before they are counted.
    auto play = [&](const char* move, size_t moves) {
        auto res = client.Post("/api/move", move, "application/json");
        EXPECT_TRUE(res && res->status == 200) << move;
        json s;
        for (int i = 0; i < 300 && !(s.contains("moves") && s["moves"].size() == moves); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (auto r = client.Get("/api/state")) s = json::parse(r->body);
        }
        return s;
    };
    json s = play(R"({"x":7,"y":7})", 2);
    ASSERT_EQ(s["moves"].size(), 2u) << s;
    // The two bytes of the brain's line that are not valid UTF-8 are each replaced by U+FFFD, and
    // the rest of the text is kept as written.
    EXPECT_EQ(s["engine"][0]["text"], "MESSAGE 5 | 3 | 12ms | 2.0 \uFFFDt\uFFFD | 100 | 4 | 1");
    const std::string events = stream.ReadUntil("\uFFFDt\uFFFD");
    EXPECT_NE(events.find("\uFFFDt\uFFFD"), std::string::npos) << events;
    EXPECT_EQ(play(R"({"x":8,"y":8})", 4)["moves"].size(), 4u) << "the brain plays on";
    EXPECT_TRUE(EndBoard(board));
}

#ifndef _WIN32
// A SIGTERM right after the address is printed, before the server may be
// listening, still ends the board at once.
TEST(Program, EndsOnSigtermRightAfterItsAddress) {
    // Whether the signal arrives before or after the server listens depends on timing, so the
    // start is repeated twenty times.
    for (int i = 0; i < 20; ++i) {
        Process board;
        const int port = StartBoard(board, {std::string(TARVO_FAKE_BRAIN_PATH)});
        ASSERT_GT(port, 0);
        kill(board.Pid(), SIGTERM);
        // Status 0 is asked for: a process ended by the signal itself would not exit that way.
        ASSERT_EQ(board.WaitExit(5000).value_or(-1), 0) << "start " << i;
    }
}
#endif

// tarvo-board run with args to its end: what it wrote (both streams) and
// its exit status (-1 when it was still running after timeoutMs).
std::pair<std::string, int> RunToEnd(const std::vector<std::string>& args, int timeoutMs = 10000) {
    Process board;
    std::string line, all;
    std::vector<std::string> argv = {TARVO_BOARD_PATH, "--no-browser"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The second argument has the error output read along with the normal one, so messages from
    // either are in the result.
    EXPECT_EQ(board.Start(argv, true), "");
    // One deadline for the whole output, not one for each line. The loop ends when the output does
    // or when time is up, and the program then has 1 s more to exit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (board.ReadLine(line, deadline) == Process::Read::Line) all += line + "\n";
    return {all, board.WaitExit(1000).value_or(-1)};
}

// A second board on a port in use says so and ends; the first goes on
// answering alone.
TEST(Program, RefusesAPortInUse) {
    Process first;
    const int port = StartBoard(first, {TARVO_FAKE_BRAIN_PATH});
    ASSERT_GT(port, 0);
    // The second board is given the port the first one has just printed, so it is certain to be
    // taken.
    const auto [said, status] = RunToEnd({"--port", std::to_string(port)});
    EXPECT_EQ(status, 1) << said;
    EXPECT_EQ(said, "tarvo-board: cannot listen on 127.0.0.1:" + std::to_string(port) +
                        ": the port is in use (another board, or another program, listens "
                        "there): choose another with --port\n");
    httplib::Client client("127.0.0.1", port);
    // Ten requests in a row: if two programs shared the port, some of them could go to the other
    // one.
    for (int i = 0; i < 10; ++i) {
        auto res = client.Get("/api/state");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    EXPECT_TRUE(EndBoard(first));
}

TEST(Program, APortIsDigitsOnly) {
    // A plain stoi would take 8080x as 8080, and +80 and 80 with a blank before it as 80, so the
    // whole text has to be checked. 65536 is one past the highest port, and the longest number
    // does not fit in 32 bits.
    for (const char* port :
         {"8080x", "1e3", "0x50", "-1", "+80", "65536", "99999999999", "", " 80"}) {
        const auto [said, status] = RunToEnd({"--port", port});
        // A wrong argument ends with status 2, a port that cannot be listened on with 1.
        EXPECT_EQ(status, 2) << port << ": " << said;
        EXPECT_EQ(said.rfind("tarvo-board: --port takes a number from 0 to 65535", 0), 0u)
            << port << ": " << said;
    }
}

// A brain that never answers START forfeits in a sentence.
TEST(Program, ASilentBrainsForfeitReadsAsASentence) {
    Process board;
    const int port = StartBoard(board, {std::string(TARVO_FAKE_BRAIN_PATH) + " --mute-start"});
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/api/move", R"({"x":7,"y":7})", "application/json");
    ASSERT_TRUE(res && res->status == 200);
    // value() needs an object and throws on null, so the state starts as an empty object.
    json state = json::object();
    // Waits about 10 s at most, twice the 5 s the brain is given to answer START.
    for (int i = 0; i < 1000 && !state.value("over", false); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (auto s = client.Get("/api/state")) state = json::parse(s->body);
    }
    ASSERT_TRUE(state.value("over", false)) << state.dump();
    EXPECT_EQ(state["result"]["text"],
              "White forfeits: the brain did not answer START with OK within 5 s");
    EXPECT_TRUE(EndBoard(board));
}

TEST(Program, WarnsWhenOpenToTheNetwork) {
    // 192.0.2.1 is a documentation address no machine has: the board warns,
    // then cannot listen there.
    Process board;
    std::string line, all;
    ASSERT_EQ(
        board.Start({TARVO_BOARD_PATH, "--no-browser", "--host", "192.0.2.1", "--port", "0"}, true),
        "");
    // Reads until the output ends, which happens here because the program gives up; each line has
    // 10 s of its own.
    while (board.ReadLine(line, Clock::now() + std::chrono::seconds(10)) == Process::Read::Line)
        all += line + "\n";
    EXPECT_NE(all.find("tarvo-board: warning: 192.0.2.1 is not a loopback address: the board is "
                       "then open to the network"),
              std::string::npos)
        << all;
    // The warning does not stop the program; it goes on to try the address and ends with the
    // status for a port it cannot listen on.
    EXPECT_EQ(board.WaitExit(5000).value_or(-1), 1);
    // On loopback it says only where it listens.
    Process quiet;
    ASSERT_EQ(quiet.Start({TARVO_BOARD_PATH, "--no-browser", "--host", "127.0.0.1", "--port", "0",
                           "--brain", TARVO_FAKE_BRAIN_PATH},
                          true),
              "");
    // Both output streams are read together, so a warning printed earlier would be this first line
    // instead.
    ASSERT_EQ(quiet.ReadLine(line, Clock::now() + std::chrono::seconds(10)), Process::Read::Line);
    EXPECT_EQ(line.rfind("tarvo-board: listening on http://127.0.0.1:", 0), 0u) << line;
    EXPECT_TRUE(EndBoard(quiet));
}

}  // namespace
}  // namespace webboard
