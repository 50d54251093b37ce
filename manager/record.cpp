// Readers and writers of .psq records, plain move lists and openings.
#include "manager/record.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

namespace manager {
namespace {

// The text's lines without their line ends, and without a byte-order mark.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // The mark is three bytes long and is dropped only at the very start. Left in, it would become
    // part of the first line and spoil the header or first move. A line end at the end of the text
    // adds no empty line, and an empty text gives no lines.
    std::istringstream in(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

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
        // Nine characters at most keep the value within a 32-bit long, so std::stol below cannot
        // throw. An empty field is refused too, which rules out "7,,8" and a trailing comma.
        if (field.empty() || field.size() > 9) return std::nullopt;
        // A minus sign is accepted but a plus sign is not, and a minus alone fails on the next
        // line.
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

// Shared by both record readers. The count is compared before the moves are replayed under the
// rule; an empty string means the record holds.
std::string Check(const Record& record, int rule) {
    if (record.moves.size() > static_cast<size_t>(record.size * record.size))
        return "more moves than cells on a " + std::to_string(record.size) + "x" +
               std::to_string(record.size) + " board";
    return ReplayMoves(record.size, rule, record.moves).error;
}

}  // namespace

// Returns an empty string on success, otherwise what is wrong. The moves are collected in a local
// record and copied out at the end, so the caller's record is unchanged on every error.
std::string ReadPsq(const std::string& text, int rule, Record& record) {
    std::vector<std::string> lines = Lines(text);
    if (lines.empty()) return "not a .psq record: the file is empty";
    // "Piskvorky 15x15, 11:11, 0": only the size matters.
    const std::string header = Trim(lines[0]);
    int width = 0, height = 0;
    char x = 0;
    // The first ten characters are "Piskvorky " with its blank. From "15x15, 11:11, 0" the
    // extraction takes 15, the x and 15, and leaves the rest unread.
    std::istringstream h(header.size() > 10 ? header.substr(10) : "");
    if (header.rfind("Piskvorky ", 0) != 0 || !(h >> width >> x >> height) || x != 'x')
        return "not a .psq record: the first line must be like \"Piskvorky 15x15, 11:11, 0\"";
    if (width != height)
        return "the board must be square, not " + std::to_string(width) + "x" +
               std::to_string(height);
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
        if (!values || values->size() < 2 || values->size() > 3)
            return "bad move line " + std::to_string(i + 1) + ": \"" + line +
                   "\" (expected x,y,ms)";
        const long mx = (*values)[0], my = (*values)[1];
        if (mx < 1 || my < 1 || mx > width || my > width)
            return "move line " + std::to_string(i + 1) + ": " + line + " is off the " +
                   std::to_string(width) + "x" + std::to_string(width) +
                   " board (coordinates count from 1)";
        // The time is optional, and a negative one counts as 0. On a 15x15 board "8,8,120" as the
        // first move becomes x 7, y 7, Black, 120 ms.
        const int ms = values->size() == 3 && (*values)[2] > 0 ? static_cast<int>((*values)[2]) : 0;
        // The file does not name the side to move; it follows from the position in the list, with
        // Black on the even indexes.
        read.moves.push_back({static_cast<int>(mx - 1), static_cast<int>(my - 1),
                              read.moves.size() % 2 == 0 ? Black : White, ms});
    }
    if (std::string error = Check(read, rule); !error.empty()) return error;
    record = read;
    return "";
}

// The reverse of ReadPsq: coordinates go back to counting from 1. Sides are not written, because
// the reader works them out from the order.
std::string WritePsq(const Record& record) {
    std::ostringstream out;
    out << "Piskvorky " << record.size << "x" << record.size << ", 11:11, 0\r\n";
    for (const Move& m : record.moves) out << m.x + 1 << "," << m.y + 1 << "," << m.ms << "\r\n";
    return out.str();
}

// Works in two passes, because a row counted from the bottom has no y until the board's size is
// known. The first pass parses all lines, then the size is settled, then the moves are built. The
// size in record is an input here: it is the caller's choice when the list names none. Both record
// and from are written only on success, and from may be null.
std::string ReadMoveList(const std::string& text, int rule, Record& record, SizeFrom* from) {
    // A move as read: x,y from the top left, or a column letter and a row
    // counted from the bottom, whose y depends on the board's size.
    struct Read {
        int x, y;
        bool fromBottom;
        size_t line;
        std::string text;
    };
    std::vector<Read> read;
    int given = 0;
    std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Cuts a trailing remark such as those WriteMoveList adds. Without a '#', find returns
        // npos and the whole line is kept.
        const std::string line = Trim(lines[i].substr(0, lines[i].find('#')));
        if (line.empty()) continue;
        int width = 0, height = 0;
        char x = 0, rest = 0;
        // A size line counts only once and only before the first move. The extra %c detects
        // trailing text: "15x15" gives exactly 2 conversions, "15x15b" gives 3 and is then handled
        // as a move line.
        if (read.empty() && given == 0 &&
            std::sscanf(line.c_str(), "%dx%d%c", &width, &height, &x) == 2) {
            if (width != height || width < MinSize || width > MaxSize)
                return "size line \"" + line + "\": the board must be square, " +
                       std::to_string(MinSize) + ".." + std::to_string(MaxSize);
            given = width;
            continue;
        }
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
        int row = 0;
        // The digit test on line[1] is needed because %d also skips blanks and takes a sign; it
        // turns away "h 8" and "h+8". The %c again refuses anything after the row.
        if (letter >= 'a' && letter <= 'z' &&
            std::sscanf(line.c_str() + 1, "%d%c", &row, &rest) == 1 &&
            std::isdigit(static_cast<unsigned char>(line[1]))) {
            // Only the limit of the largest board can be checked here. Whether the move fits the
            // actual board is decided once the size is known.
            if (letter - 'a' >= MaxSize || row < 1 || row > MaxSize)
                return "move line " + std::to_string(i + 1) + ": " + line +
                       " is off every board (columns a.." +
                       std::string(1, static_cast<char>('a' + MaxSize - 1)) + ", rows 1.." +
                       std::to_string(MaxSize) + ")";
            read.push_back({letter - 'a', row, true, i + 1, line});
            continue;
        }
        auto values = Integers(line);
        if (!values || values->size() != 2)
            return "bad move line " + std::to_string(i + 1) + ": \"" + line +
                   "\" (expected x,y counted from 0, or a letter and a row like h8)";
        const long mx = (*values)[0], my = (*values)[1];
        if (mx < 0 || my < 0 || mx >= MaxSize || my >= MaxSize)
            return "move line " + std::to_string(i + 1) + ": " + line +
                   " is off every board (coordinates 0.." + std::to_string(MaxSize - 1) + ")";
        read.push_back({static_cast<int>(mx), static_cast<int>(my), false, i + 1, line});
    }
    if (read.empty()) return "not a move list: no line x,y";
    auto fitsOn = [](const Read& r, int size) {
        // Rows from the bottom count from 1, so row 15 is still on a 15x15 board, whereas a y from
        // the top must stay below 15.
        return r.x < size && (r.fromBottom ? r.y <= size : r.y < size);
    };
    auto fits = [&](int size) {
        return std::all_of(read.begin(), read.end(),
                           [&](const Read& r) { return fitsOn(r, size); });
    };
    // The order of preference is the size line in the list, then the caller's size if every move
    // fits it, then 15, then MaxSize. A move outside a size given in the list is an error, while a
    // caller's size that is too small is passed over. from tells the caller which case applied.
    int size = given;
    SizeFrom source = SizeFrom::List;
    if (given != 0) {
        for (const Read& r : read)
            if (!fitsOn(r, given))
                return "move line " + std::to_string(r.line) + ": " + r.text + " is off the " +
                       std::to_string(given) + "x" + std::to_string(given) + " board";
    } else if (record.size >= MinSize && record.size <= MaxSize && fits(record.size)) {
        size = record.size;
        source = SizeFrom::Chosen;
    } else {
        size = fits(15) ? 15 : MaxSize;
        source = SizeFrom::Fitted;
    }
    Record result;
    result.size = size;
    // With size 15, "a15" becomes y 0, "h8" y 7 and "a1" y 14; with size 20 the same "h8" becomes
    // y 12.
    for (const Read& r : read)
        result.moves.push_back({r.x, r.fromBottom ? size - r.y : r.y,
                                result.moves.size() % 2 == 0 ? Black : White, 0});
    if (std::string error = Check(result, rule); !error.empty()) return error;
    record = result;
    if (from) *from = source;
    return "";
}

// Comments are matched to moves by index, and there may be fewer of them than moves. No size line
// is written, so ReadMoveList has to take the size from its caller or fit one.
std::string WriteMoveList(const Record& record, const std::vector<std::string>& comments) {
    std::ostringstream out;
    for (size_t i = 0; i < record.moves.size(); ++i) {
        out << record.moves[i].x << "," << record.moves[i].y;
        if (i < comments.size() && !comments[i].empty()) out << " # " << comments[i];
        out << "\n";
    }
    return out.str();
}

// Adds to openings and does not clear it, so lines read before a faulty one are already in it when
// the error comes back. A '#' marks a remark only at the start of a line.
std::string ReadOpenings(const std::string& text, std::vector<Opening>& openings) {
    std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        auto values = Integers(line);
        // Values pair up as dx,dy, so an odd number is refused: "0,0, 1,-1" is an opening of two
        // cells, "0,0, 1" is an error.
        if (!values || values->empty() || values->size() % 2 != 0)
            return "openings line " + std::to_string(i + 1) + ": expected pairs dx,dy";
        Opening opening;
        for (size_t k = 0; k < values->size(); k += 2)
            opening.push_back({static_cast<int>((*values)[k]), static_cast<int>((*values)[k + 1])});
        openings.push_back(opening);
    }
    return "";
}

// Writes what ReadOpenings takes back: the header lines start with '#', so they are skipped on
// reading, and the ", " between cells is trimmed by Integers.
std::string WriteOpenings(const std::vector<Opening>& openings,
                          const std::vector<std::string>& header) {
    std::string text;
    for (const std::string& line : header) text += "# " + line + "\n";
    for (const Opening& opening : openings) {
        for (size_t i = 0; i < opening.size(); ++i)
            text +=
                (i ? ", " : "") + std::to_string(opening[i].x) + "," + std::to_string(opening[i].y);
        text += "\n";
    }
    return text;
}

std::string LoadOpenings(const std::string& path, std::vector<Opening>& openings) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream in a failed state, and the copy above then
    // adds nothing; this test tells that apart from an empty file.
    if (!in) return "cannot read the openings file " + path;
    return ReadOpenings(text.str(), openings);
}

// Offsets count from the centre cell: on a 15x15 board the centre is 7,7 and the offset 1,-1 lands
// on 8,6. On an even size such as 20, size / 2 gives 10. moves is replaced only when the whole
// opening fits.
std::string PlaceOpening(const Opening& opening, int size, std::vector<Move>& moves) {
    std::vector<Move> placed;
    Referee referee(size, 0);
    const int centre = size / 2;
    for (const Cell& offset : opening) {
        const int x = centre + offset.x, y = centre + offset.y;
        const int side = placed.size() % 2 == 0 ? Black : White;
        if (referee.Illegal(x, y))
            return "the opening does not fit on a " + std::to_string(size) + "x" +
                   std::to_string(size) + " board";
        // Each stone is placed before the next is tested, so the referee judges every cell against
        // the stones already down.
        referee.Place(x, y, side);
        placed.push_back({x, y, side, 0});
    }
    moves = placed;
    return "";
}

}  // namespace manager
