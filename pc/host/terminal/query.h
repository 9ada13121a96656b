// Asking the terminal what it can draw: pixels through sixel or the kitty
// graphics protocol, and how many pixels its window has. The answers come
// back on the terminal's input, among whatever keys the user typed, so
// they are taken out and the keys left.
#pragma once

#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/host/shared/terminal_graphics.h"

namespace pc::term {

// The graphics query, the window's size in pixels, its cell size, and
// last the primary device attributes, which every terminal answers: once
// that answer is in, so is every other one the terminal gives.
extern const char kTerminalQuery[];

struct TerminalAnswers {
  bool answered = false;  // the device attributes came back
  bool sixel = false;     // they list 4
  bool kitty = false;     // the graphics query was answered OK
  int pixelWidth = 0, pixelHeight = 0;  // the text area, 0 if not said
  int cellWidth = 0, cellHeight = 0;
};

// Takes the answers out of what the terminal sends, leaving the rest.
class AnswerReader {
 public:
  // Appends to `rest` every byte that is not part of an answer; bytes
  // that may begin one are kept for the next call.
  void Feed(std::string_view bytes, std::string& rest);
  // Gives back the kept bytes as they are: no more answers are coming.
  void Finish(std::string& rest);
  const TerminalAnswers& answers() const { return answers_; }

 private:
  // Bytes used by an answer at the start of `s`, 0 if `s` does not start
  // with one, or -1 if more bytes may make it one.
  long Answer(std::string_view s);

  std::string pending_;
  TerminalAnswers answers_;
};

// Sends the query to `out` and reads `in` until the device attributes come
// back or `waitNs` has passed. Both must already be raw, so that nothing
// is echoed. What the user typed meanwhile is appended to `typed`.
TerminalAnswers AskTerminal(int in, int out, Nanos waitNs, std::string& typed);

// What a terminal can take: sixel or kitty where it says so and was not
// told otherwise; for `kAuto` half blocks inside tmux or screen, since they
// do not pass pictures on, and wherever the window's size in pixels is not
// known.
Graphics ChooseGraphics(Graphics asked, const TerminalAnswers& answers, bool multiplexer);
// Whether we run inside tmux or screen, by their variables and TERM.
bool InsideMultiplexer(const char* tmux, const char* sty, const char* term);

}  // namespace pc::term
