// Readers and writers of .psq records, plain move lists and openings.
#include "record.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

namespace board {
namespace {

// Converts game records, move lists and openings between text and moves. The readers split the
// text with Lines, then use Trim and Integers on single lines. ReadPsq and ReadMoveList fill a
// local Record, have Check replay it as a game and only then assign it to the caller's, which
// therefore stays unchanged on an error. The writers check nothing and rely on the moves being in
// playing order. Openings stay offsets until PlaceOpening puts them on a board of a known size.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Narrows b and e towards each other; for text of blanks alone they meet and the result is "".
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Comma-separated integers with optional blanks around them ("7, 8,120"), or
// nothing when a field is not a whole integer.
std::optional<std::vector<long>> Integers(const std::string& s) {
    std::vector<long> values;
    size_t pos = 0;
    while (true) {
        size_t comma = s.find(',', pos);
        std::string field =
            Trim(s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        // The empty test also rejects a trailing comma, as in "7,8,". At most nine characters keep
        // each value within int, so the callers' casts from long lose nothing.
        if (field.empty() || field.size() > 9) return std::nullopt;
        size_t i = field[0] == '-' ? 1 : 0;
        if (i == field.size()) return std::nullopt;
        for (size_t k = i; k < field.size(); ++k)
            if (!std::isdigit(static_cast<unsigned char>(field[k]))) return std::nullopt;
        values.push_back(std::stol(field));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return values;
}

// The size must already lie within MinSize..MaxSize, because the replay's referee has a fixed
// array of MaxSize x MaxSize cells.
std::string Check(const Record& record, int rule) {
    // Turns down an overlong list before any replay: 26 moves on a 5x5 board fail here.
    if (record.moves.size() > static_cast<size_t>(record.size * record.size))
        return "more moves than cells on a " + std::to_string(record.size) + "x" +
               std::to_string(record.size) + " board";
    return ReplayMoves(record.size, rule, record.moves).error;
}

}  // namespace

std::string ReadPsq(const std::string& text, int rule, Record& record) {
    std::vector<std::string> lines = Lines(text);
    if (lines.empty()) return "not a .psq record: the file is empty";
    // "Piskvorky 15x15, 11:11, 0": only the size matters.
    const std::string header = Trim(lines[0]);
    int width = 0, height = 0;
    char x = 0;
    // "Piskvorky " is 10 characters, so the stream starts at the size: "15x15, 11:11, 0" yields
    // 15, 'x', 15 and the rest stays unread. A shorter header gives an empty stream, and the
    // extraction fails.
    std::istringstream h(header.size() > 10 ? header.substr(10) : "");
    if (header.rfind("Piskvorky ", 0) != 0 || !(h >> width >> x >> height) || x != 'x')
        return "not a .psq record: the first line must be like \"Piskvorky 15x15, 11:11, 0\"";
    if (width != height)
        return "the board must be square, not " + std::to_string(width) + "x" +
               std::to_string(height);
    // Has to come before Check, which builds a board of this size.
    if (width < MinSize || width > MaxSize)
        return "board size " + std::to_string(width) + " is outside " + std::to_string(MinSize) +
               ".." + std::to_string(MaxSize);
    Record read;
    read.size = width;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        // The moves end at the first line that cannot start one: "-1", a brain
        // name, a blank line. A line that starts like a move must be one.
        if (line.empty() || line == "-1" || !std::isdigit(static_cast<unsigned char>(line[0])))
            break;
        auto values = Integers(line);
        // The time may be missing: "8,8" is accepted as a move of 0 ms.
        if (!values || values->size() < 2 || values->size() > 3)
            return "bad move line " + std::to_string(i + 1) + ": \"" + line +
                   "\" (expected x,y,ms)";
        const long mx = (*values)[0], my = (*values)[1];
        if (mx < 1 || my < 1 || mx > width || my > width)
            return "move line " + std::to_string(i + 1) + ": " + line + " is off the " +
                   std::to_string(width) + "x" + std::to_string(width) +
                   " board (coordinates count from 1)";
        // A negative time is stored as 0, like a missing one.
        const int ms = values->size() == 3 && (*values)[2] > 0 ? static_cast<int>((*values)[2]) : 0;
        // File cell 8,8 becomes 7,7. The side comes from the count before this push: 0 moves so
        // far means Black, 1 means White.
        read.moves.push_back({static_cast<int>(mx - 1), static_cast<int>(my - 1),
                              read.moves.size() % 2 == 0 ? Black : White, ms});
    }
    // Replays the whole game, which catches repeated cells and moves after the end that the checks
    // on single lines cannot see.
    if (std::string error = Check(read, rule); !error.empty()) return error;
    record = read;
    return "";
}

std::string WritePsq(const Record& record) {
    std::ostringstream out;
    out << "Piskvorky " << record.size << "x" << record.size << ", 11:11, 0\r\n";
    // Adds back the 1 that ReadPsq subtracts. Sides are not written; a reader derives them from
    // the order, so the moves must alternate from Black.
    for (const Move& m : record.moves) out << m.x + 1 << "," << m.y + 1 << "," << m.ms << "\r\n";
    return out.str();
}

std::string ReadMoveList(const std::string& text, int rule, Record& record) {
    Record read;
    std::vector<std::string> lines = Lines(text);
    // The smallest board that holds the moves read so far: a move 14,3 raises it to 15.
    int needed = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        // A blank line is skipped here, whereas in ReadPsq it ends the moves.
        if (line.empty()) continue;
        auto values = Integers(line);
        if (!values || values->size() != 2)
            return "bad move line " + std::to_string(i + 1) + ": \"" + line +
                   "\" (expected x,y counted from 0)";
        const long mx = (*values)[0], my = (*values)[1];
        // Only the largest board can serve as the limit at this point, since the size is chosen
        // after the last line.
        if (mx < 0 || my < 0 || mx >= MaxSize || my >= MaxSize)
            return "move line " + std::to_string(i + 1) + ": " + line +
                   " is off every board (coordinates 0.." + std::to_string(MaxSize - 1) + ")";
        needed = std::max<int>(needed, static_cast<int>(std::max(mx, my)) + 1);
        read.moves.push_back({static_cast<int>(mx), static_cast<int>(my),
                              read.moves.size() % 2 == 0 ? Black : White, 0});
    }
    if (read.moves.empty()) return "not a move list: no line x,y";
    // record.size is an input here. With 15 passed in, needed 15 keeps 15 while needed 17 gives
    // MaxSize; a passed size outside the allowed range gives MaxSize too.
    read.size = record.size >= needed && record.size >= MinSize && record.size <= MaxSize
                    ? record.size
                    : MaxSize;
    if (std::string error = Check(read, rule); !error.empty()) return error;
    record = read;
    return "";
}

std::string WriteMoveList(const Record& record) {
    std::ostringstream out;
    // Neither times nor board size are written, so reading the list back gives 0 ms and needs the
    // size from the caller.
    for (const Move& m : record.moves) out << m.x << "," << m.y << "\n";
    return out.str();
}

std::string ReadOpenings(const std::string& text, std::vector<Opening>& openings) {
    std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        auto values = Integers(line);
        // "0,0, 1,1" has four values and makes two stones; an odd count leaves an offset without
        // its partner.
        if (!values || values->empty() || values->size() % 2 != 0)
            return "openings line " + std::to_string(i + 1) + ": expected pairs dx,dy";
        Opening opening;
        for (size_t k = 0; k < values->size(); k += 2)
            opening.push_back({static_cast<int>((*values)[k]), static_cast<int>((*values)[k + 1])});
        // Appends to what the caller passed in. After an error the openings from earlier lines are
        // still there.
        openings.push_back(opening);
    }
    return "";
}

std::string PlaceOpening(const Opening& opening, int size, std::vector<Move>& moves) {
    moves.clear();
    // Rule 0 will do, because the referee only tracks occupied cells here and the outcome of Place
    // is not used.
    Referee referee(size, 0);
    // Size 15 gives centre 7, so offset 1,-2 lands on 8,5; size 20 gives 10.
    const int centre = size / 2;
    for (const Cell& offset : opening) {
        const int x = centre + offset.x, y = centre + offset.y;
        const int side = moves.size() % 2 == 0 ? Black : White;
        // A repeated offset hits an occupied cell and gets the same message as one off the board.
        // moves then still holds the stones before it.
        if (referee.Illegal(x, y))
            return "the opening does not fit on a " + std::to_string(size) + "x" +
                   std::to_string(size) + " board";
        referee.Place(x, y, side);
        moves.push_back({x, y, side, 0});
    }
    return "";
}

}  // namespace board
