// Self-play between two brain processes, driven like a tournament manager, with
// a strict referee for every reply. See selfplay.h.
#include "tests/support/selfplay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarvo {

namespace {

constexpr long UnlimitedTimeLeft = 2147483647;
// How long the manager waits for START's OK and for RESTART's: managers allow 3 s.
constexpr int StartReplyMs = 3000;

bool StartsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

// A move line is exactly two non-negative decimal numbers and a comma.
bool ParseMoveLine(const std::string& line, Cell& cell) {
    size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == line.size()) return false;
    for (size_t i = 0; i < line.size(); ++i)
        if (i != comma && (line[i] < '0' || line[i] > '9')) return false;
    if (line.size() > 12) return false;
    cell.x = std::stoi(line.substr(0, comma));
    cell.y = std::stoi(line.substr(comma + 1));
    return true;
}

std::string Describe(int player, const char* what, const std::string& detail = "") {
    std::string text = player == 0 ? "black: " : "white: ";
    text += what;
    if (!detail.empty()) text += " [" + detail + "]";
    return text;
}

// Reads lines until "OK"; MESSAGE lines (the welcome line) are skipped.
std::string AwaitOk(SelfPlayer& player, int index, const char* command) {
    for (;;) {
        std::optional<std::string> line = player.client.ReadLine(StartReplyMs);
        if (!line) return Describe(index, "no OK after", command);
        if (*line == "OK") return "";
        if (!StartsWith(*line, "MESSAGE"))
            return Describe(index, "unexpected reply to", std::string(command) + ": " + *line);
    }
}

std::string BeginGame(SelfPlayer players[2], const SelfPlayOptions& options) {
    // Both brains get their command and the INFO burst before either answer is
    // read, as several managers do.
    const char* commands[2];
    for (int i = 0; i < 2; ++i) {
        SelfPlayer& p = players[i];
        const bool sameSize = p.started && p.startedSize == options.size;
        if (sameSize && options.restartBetweenGames) {
            commands[i] = "RESTART";
            p.client.Send("RESTART");
        } else {
            commands[i] = "START";
            p.client.Send("START " + std::to_string(options.size));
        }
        p.started = true;
        p.startedSize = options.size;
        p.known = 0;
        p.timeLeft = options.timeoutMatchMs > 0 ? options.timeoutMatchMs : UnlimitedTimeLeft;
        p.client.Send("INFO timeout_turn " + std::to_string(options.timeoutTurnMs));
        p.client.Send("INFO timeout_match " + std::to_string(options.timeoutMatchMs));
        p.client.Send("INFO time_left " + std::to_string(p.timeLeft));
        p.client.Send("INFO max_memory 367001600");
        p.client.Send("INFO game_type 1");
        p.client.Send("INFO rule " + std::to_string(options.exactFive));
        p.client.Send("INFO folder /tmp");
        p.client.Send("INFO evaluate 0,0");  // unknown keys are ignored
    }
    for (int i = 0; i < 2; ++i) {
        std::string fault = AwaitOk(players[i], i, commands[i]);
        if (!fault.empty()) return fault;
    }
    return "";
}

}  // namespace

std::string StartPlayers(SelfPlayer players[2], const std::vector<std::string>& command) {
    for (int i = 0; i < 2; ++i) {
        players[i].started = false;
        if (!players[i].client.Start(command)) return Describe(i, "could not start the brain");
    }
    return "";
}

bool MakesWinningLine(const int board[20][20], int size, int exactFive, int x, int y) {
    static const int dx[4] = {0, 1, -1, 1};
    static const int dy[4] = {1, 0, 1, 1};
    const int mark = board[x][y];
    for (int d = 0; d < 4; ++d) {
        int run = 1;
        for (int s = -1; s <= 1; s += 2) {
            int cx = x + s * dx[d], cy = y + s * dy[d];
            while (cx >= 0 && cx < size && cy >= 0 && cy < size && board[cx][cy] == mark) {
                ++run;
                cx += s * dx[d];
                cy += s * dy[d];
            }
        }
        if (exactFive ? run == 5 : run >= 5) return true;
    }
    return false;
}

SelfPlayResult PlaySelfGame(SelfPlayer players[2], const SelfPlayOptions& options) {
    SelfPlayResult result;
    auto fail = [&](std::string fault) {
        result.end = GameEnd::Fault;
        result.fault = std::move(fault);
        return result;
    };
    int board[20][20] = {};
    const int size = options.size;
    if (size < 1 || size > 20) return fail("bad board size");

    std::string fault = BeginGame(players, options);
    if (!fault.empty()) return fail(fault);

    for (size_t i = 0; i < options.opening.size(); ++i) {
        const Cell c = options.opening[i];
        if (c.x < 0 || c.x >= size || c.y < 0 || c.y >= size || board[c.x][c.y])
            return fail("bad opening");
        board[c.x][c.y] = 1 + static_cast<int>(i % 2);
        result.moves.push_back(PlayedMove{c, static_cast<int>(i % 2), -1, 0, ""});
    }

    const int cells = size * size;
    bool resumed = false;
    for (;;) {
        const int stones = static_cast<int>(result.moves.size());
        if (stones == cells) {
            result.end = GameEnd::Draw;
            return result;
        }
        if (options.maxStones > 0 && stones >= options.maxStones) {
            result.end = GameEnd::Unfinished;
            return result;
        }
        if (!resumed && options.resumeAfter > 0 && stones >= options.resumeAfter) {
            // The game goes on after a break: both brains start over and learn
            // the position from a BOARD list at their next move.
            resumed = true;
            for (int i = 0; i < 2; ++i) {
                players[i].client.Send("RESTART");
                fault = AwaitOk(players[i], i, "RESTART");
                if (!fault.empty()) return fail(fault);
                players[i].known = 0;
            }
        }

        const int mover = stones % 2;
        SelfPlayer& p = players[mover];
        p.client.Send("INFO time_left " + std::to_string(p.timeLeft));

        // The move request: BEGIN on an empty board, TURN when the brain knows
        // everything but the opponent's last stone, BOARD otherwise.
        int request;
        const auto sent = std::chrono::steady_clock::now();
        if (stones == 0) {
            request = 1;
            p.client.Send("BEGIN");
        } else if (p.known > 0 && p.known == stones - 1) {
            request = 2;
            const Cell last = result.moves.back().cell;
            p.client.Send("TURN " + std::to_string(last.x) + "," + std::to_string(last.y));
        } else {
            request = 3;
            std::string list = "BOARD";
            const char* end = options.size % 2 ? "\r\n" : "\n";  // both line ends occur
            for (const PlayedMove& m : result.moves)
                list += std::string(end) + std::to_string(m.cell.x) + "," +
                        std::to_string(m.cell.y) + "," + (m.player == mover ? "1" : "2");
            list += std::string(end) + "DONE";
            p.client.Send(list);
        }

        // The answer: MESSAGE lines, then exactly "x,y" within the limit.
        const long limit =
            std::min<long>(options.timeoutTurnMs, p.timeLeft) + ScaledTimeout(options.lateMarginMs);
        std::string status;
        Cell cell{};
        for (;;) {
            const long waited = static_cast<long>(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                    .count());
            // ReadLine scales its timeout; give it the unscaled remainder.
            const int remaining =
                static_cast<int>(std::max<long>(1, limit - waited) / TimeoutScale()) + 1;
            std::optional<std::string> line = p.client.ReadLine(remaining);
            if (!line) return fail(Describe(mover, "no move within the limit"));
            if (StartsWith(*line, "MESSAGE")) {
                status = *line;
                continue;
            }
            if (!ParseMoveLine(*line, cell))
                return fail(Describe(mover, "malformed move line", *line));
            break;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                .count();
        if (ms > limit) return fail(Describe(mover, "late move", std::to_string(ms) + " ms"));
        if (options.timeoutMatchMs > 0) p.timeLeft -= static_cast<long>(ms);
        if (cell.x >= size || cell.y >= size)
            return fail(Describe(mover, "move off the board",
                                 std::to_string(cell.x) + "," + std::to_string(cell.y)));
        if (board[cell.x][cell.y])
            return fail(Describe(mover, "move on an occupied cell",
                                 std::to_string(cell.x) + "," + std::to_string(cell.y)));

        board[cell.x][cell.y] = 1 + mover;
        result.moves.push_back(PlayedMove{cell, mover, ms, request, status});
        p.known = static_cast<int>(result.moves.size());
        if (MakesWinningLine(board, size, options.exactFive, cell.x, cell.y)) {
            result.end = GameEnd::Win;
            result.winner = mover;
            return result;
        }
    }
}

std::string EndPlayers(SelfPlayer players[2]) {
    for (int i = 0; i < 2; ++i) players[i].client.Send("END");
    std::string fault;
    for (int i = 0; i < 2; ++i) {
        std::optional<int> status = players[i].client.WaitExit();
        if (!status)
            fault += Describe(i, "still running after END") + "; ";
        else if (*status != 0)
            fault += Describe(i, "exit status", std::to_string(*status)) + "; ";
    }
    return fault;
}

std::vector<std::vector<Cell>> LoadOpenings(const std::string& path) {
    std::vector<std::vector<Cell>> openings;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        std::vector<Cell> opening;
        Cell c;
        while (fields >> c.x >> c.y) opening.push_back(c);
        if (!opening.empty()) openings.push_back(opening);
    }
    return openings;
}

std::optional<std::vector<Cell>> PlaceOpening(const std::vector<Cell>& offsets, int size) {
    std::vector<Cell> cells;
    for (Cell o : offsets) {
        Cell c{size / 2 + o.x, size / 2 + o.y};
        if (c.x < 0 || c.x >= size || c.y < 0 || c.y >= size) return std::nullopt;
        cells.push_back(c);
    }
    return cells;
}

std::string DefaultOpeningsPath() {
    // The data lives beside this file's folder: tests/data.
    std::string here = __FILE__;
    size_t slash = here.find_last_of('/');
    here = slash == std::string::npos ? "." : here.substr(0, slash);
    return here + "/../data/openings-freestyle15.txt";
}

AnswerTimes SummariseAnswerTimes(const std::vector<PlayedMove>& moves) {
    std::vector<double> times;
    for (const PlayedMove& m : moves)
        if (m.ms >= 0) times.push_back(m.ms);
    AnswerTimes t;
    t.count = static_cast<int>(times.size());
    if (times.empty()) return t;
    std::sort(times.begin(), times.end());
    t.median = times[times.size() / 2];
    t.worst = times.back();
    return t;
}

}  // namespace tarvo
