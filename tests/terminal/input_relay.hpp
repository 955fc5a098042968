#pragma once

#include <array>
#include <atomic>
#include <thread>

#include "answers.hpp"

namespace tty {

// The one reader of the terminal while the screen runs. Standard input becomes a pipe, which
// FTXUI's input thread reads; a thread of this class reads the terminal and fills the pipe. When
// the pipe is full it waits for room and reads nothing meanwhile, so that the terminal holds back
// what is typed or pasted: no byte is dropped while the screen runs.
//
// It hands FTXUI one read of the terminal at a time, the next once the loop has ended a turn since
// and FTXUI's input thread has emptied the pipe; a sequence that a read may have cut short waits
// for the next. FTXUI handles every event queued before it draws and before its loop returns, so
// input that comes faster than it is handled (the mouse moving on a busy machine) would otherwise
// keep it from drawing, and from taking a signal, for as long as it comes.
//
// FTXUI 6.1.9 takes what read() returns on standard input as an unsigned length, so a failed read
// becomes a length of some 2^64 bytes: its reader runs off its buffer until it faults. A terminal
// fails a read as it goes away (when the far side of a pseudo-terminal closes, Linux marks it
// closed and wakes its readers before it hangs it up, and a read in between fails with EIO), and
// a non-blocking one fails a read that finds nothing. The pipe, kept open, fails no read.
//
// It is the hang-up watch as well: a hung-up terminal reads end-of-file or fails, and FTXUI's
// loop would wait for keys that cannot come (SIGHUP may be ignored, or never sent). The relay only
// notes it; the loop's thread looks after each turn.
//
// The thread leaves SIGTTIN at its action: a read from the background stops the program, as it
// would any program, and the read goes on after fg. It also notes the cursor style that the
// terminal reports as FTXUI asks for it.
class InputRelay {
 public:
  // `terminal` stays open meanwhile; `style` is the relay's while it reads.
  InputRelay(int terminal, CursorStyleReport& style);
  // Standard input is the terminal again.
  ~InputRelay();
  InputRelay(const InputRelay&) = delete;
  InputRelay& operator=(const InputRelay&) = delete;
  InputRelay(InputRelay&&) = delete;
  InputRelay& operator=(InputRelay&&) = delete;

  // Standard input is a pipe with nothing queued from before.
  void start();
  // Returns once the thread has stopped reading the terminal and is gone.
  void stop();
  // Ends FTXUI's input, right before FTXUI leaves its screen. FTXUI's input thread reads after
  // each select() that finds input ready, or that a signal handled on that thread cuts short: a
  // read of a pipe that stays open and empty would wait for ever, and FTXUI, which joins the
  // thread as it leaves, with it; one of a pipe that has ended would return at once, over and over.
  // Standard input becomes a socket that holds a few empty messages instead: each such read
  // returns at once with nothing, and the thread waits in select() as ever once they are taken.
  void endInput();
  [[nodiscard]] bool hungUp() const { return hung_up_.load(); }
  // The loop's thread has ended a turn: FTXUI has handled what it had, and drawn.
  void turnEnded() const;

 private:
  void relay();
  // False when asked to stop while it waits for room.
  [[nodiscard]] bool forward(const char* data, std::size_t size) const;
  // False when asked to stop while it waits for the loop.
  [[nodiscard]] bool awaitTurn() const;
  void takeStop() const;
  // Standard input becomes a new empty pipe, and the old one ends; false, and no pipe, where none
  // could be made.
  bool freshPipe();

  int terminal_;
  CursorStyleReport& style_;
  int standard_input_ = -1;  // standard input as it was, to put back
  std::array<int, 2> pipe_{-1, -1};
  std::array<int, 2> control_{-1, -1};
  int turns_ = -1;  // an eventfd: the turns the loop ended since the relay last looked
  std::atomic<bool> hung_up_{false};
  std::thread thread_;
};

}  // namespace tty
