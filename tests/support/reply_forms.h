// The lines the brain may write, by form: "OK", a move "x,y", the welcome and
// status MESSAGE lines, the ABOUT line and the ERROR / UNKNOWN lines. Used by
// the fuzzer and the stress driver to reject any other line, and by the
// openings generator to read the status line's depth and score.
#pragma once

#include <string>

namespace tarvo {

// The welcome line of START and RESTART, and the ABOUT line.
inline const std::string WelcomeLine = "MESSAGE Tarvo 2011 Lumbro 0.2.7 :-) Welcome to China!";
inline const std::string AboutLine =
    "name=\"Tarvo\", author=\"Vedrask\", version=\"2011 Lumbro 0.2.7\", country=\"China\", "
    "www=\"\"";

enum class ReplyKind {
    Invalid,       // none of the engine's forms
    Ok,            // "OK"
    Move,          // "x,y", both numbers 0..19 without sign or leading zero
    Welcome,       // the welcome MESSAGE line of START and RESTART
    Status,        // the status MESSAGE line written before every move
    About,         // the ABOUT line
    CommandError,  // ERROR and UNKNOWN lines of the command loop
    StoneError,    // "ERROR my move [x,y]", "ERROR opponents's move [x,y]", "ERROR winning move
                   // [x,y]"
    NoFreeCell,    // "ERROR no free cell": a turn on a board without an empty cell
};

// The form of one reply line (without its line end). For Move and StoneError,
// x and y are set to the cell named.
ReplyKind ClassifyReply(const std::string& line, int* x = nullptr, int* y = nullptr);

const char* ReplyKindName(ReplyKind kind);

// The numbers of a status line that a manager reads: the deepest ply, the
// depth of the last completed iteration, the milliseconds and the score.
struct StatusFields {
    long deepest = 0;
    long depth = 0;
    long ms = 0;
    long score = 0;
};
// False for any line that is not a status line.
bool ParseStatusLine(const std::string& line, StatusFields& fields);

}  // namespace tarvo
