#pragma once

#include <mutex>
#include <string>
#include <vector>

// The terminal the Linux updater talks through: a block of lines that is
// redrawn in place when standard output is a terminal (plain lines
// otherwise), messages printed above that block, and lines read from
// standard input without stopping the 200 ms timer.
class Console {
 public:
  Console();

  bool IsTerminal() const { return terminal_; }

  // Sets the window title of the terminal emulator (terminals only).
  void SetTitle(const std::string& title);

  // Replaces the block of live lines. On a terminal the old block is
  // overwritten; otherwise each line that differs from the line shown before
  // at its place is printed once.
  void Draw(const std::vector<std::string>& lines);

  // Leaves the live block on the screen as it stands: what comes next,
  // printed or drawn, goes below it. For what must stay readable once the
  // program has gone on or ended (a heading above a list, the result).
  void Keep();

  // Prints a line above the live block, which is drawn again on the next
  // Draw. Safe from any thread.
  void Print(const std::string& line);
  // Prints a prompt after the live block, which stays where it is; the block
  // is not drawn again until a line has been read.
  void Prompt(const std::string& text);

  // Waits up to `timeoutMs` for a whole line of standard input. True with the
  // line (without its end) when one arrived; false on timeout or at the end
  // of input (then AtEnd() is true).
  bool ReadLine(std::string* line, int timeoutMs);
  bool AtEnd();

  // Reads a whole line, waiting without limit; false at the end of input.
  bool WaitForLine(std::string* line);

 private:
  void ClearBlockLocked();
  void AnswerArrived();

  std::mutex lock_;
  // Input is read by one thread at a time: the front end's own, at its
  // prompts and its messages.
  std::mutex inputLock_;
  bool terminal_ = false;
  std::vector<std::string> shown_;
  size_t drawnLines_ = 0;
  bool promptOpen_ = false;
  std::string pending_;
  bool atEnd_ = false;
};
