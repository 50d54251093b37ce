// Game records a manager reads and writes: the Piskvork `.psq` record and a
// plain move list, and the openings file. A text may start with a UTF-8
// byte-order mark.
//
// .psq: a first line `Piskvorky NxN, 11:11, 0` (the size is the part that
// matters), then one line `x,y,ms` per move, coordinates counted from 1, Black
// first. A reader takes the header and the move lines and tolerates whatever
// follows them (a line `-1`, brain names, a result).
// Plain move list: an optional first line `NxN` (the board's size, `15x15`),
// then one move a line, Black first: `x,y` counted from 0, or the players'
// notation, a column letter from the left (a = 0) and a row number from the
// bottom (`h8` is 7,7 on 15 by 15, 7,12 on 20 by 20). Written as `x,y` lines.
// A `#` starts a comment that runs to the end of the line.
// Openings: one opening per line, `dx,dy, dx,dy, ...` offsets from the centre
// cell (size / 2), Black first.
#pragma once

#include <string>
#include <vector>

#include "manager/referee.h"

namespace manager {

struct Record {
    int size = 15;
    std::vector<Move> moves;  // sides alternate from Black
};

// Each reader returns an error message (empty when the text is a record) and
// fills record. The moves are checked as a game: on the board, no cell twice,
// nothing after a five under the given rule.
std::string ReadPsq(const std::string& text, int rule, Record& record);
std::string WritePsq(const Record& record);
// The board of a plain list: its own size line when it has one, else
// record.size as passed in (the size chosen) when every move fits on it, else
// the smallest of 15 and 20 that fits. *from says which.
enum class SizeFrom { List, Chosen, Fitted };
std::string ReadMoveList(const std::string& text, int rule, Record& record,
                         SizeFrom* from = nullptr);
// comments[i], when given and not empty, follows move i's line after " # ".
std::string WriteMoveList(const Record& record, const std::vector<std::string>& comments = {});

using Opening = std::vector<Cell>;  // offsets from the centre
std::string ReadOpenings(const std::string& text, std::vector<Opening>& openings);
// One opening a line as ReadOpenings reads them, after the header's lines as
// `# ` comments.
std::string WriteOpenings(const std::vector<Opening>& openings,
                          const std::vector<std::string>& header = {});
// The openings of a file; an error when it cannot be read or parsed.
std::string LoadOpenings(const std::string& path, std::vector<Opening>& openings);
// The opening's stones on a board of the given size, or an error (moves left
// as they were) when a stone falls off it or two share a cell.
std::string PlaceOpening(const Opening& opening, int size, std::vector<Move>& moves);

}  // namespace manager
