// What a plug-in writes to its worker's stderr, passed on to texhost's stderr (the terminal, the server's log) one
// line at a time, prefixed with the plug-in's file and with control characters made printable, so that a plug-in
// cannot move the cursor, recolour the terminal or forge a line of texhost's own. A line longer than kMaxLine
// bytes is passed on in pieces: the relay holds at most one piece.
#pragma once

#include <memory>
#include <string>

namespace texhost::worker {

class StderrRelay {
  public:
    static constexpr std::size_t kMaxLine = 1024;

    // Reads `fd` (it is owned from now on) on a thread of its own until every writer has closed it.
    StderrRelay(int fd, std::string prefix);
    // Waits a moment for the last lines (the worker's group has been killed, so the pipe ends unless something
    // outside it holds a copy); a relay still reading then finishes on its own.
    ~StderrRelay();
    StderrRelay(const StderrRelay&) = delete;
    StderrRelay& operator=(const StderrRelay&) = delete;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace texhost::worker
