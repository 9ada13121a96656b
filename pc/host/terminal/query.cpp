/*
 * Sends one query to a terminal, sorts what comes back into answers and typed bytes, and picks a
 * way to draw from the answers. AskTerminal passes each chunk it reads to a single AnswerReader,
 * whose Feed walks the bytes and lets Answer judge what starts at an Esc. Finish has to come after
 * the last Feed, or bytes still held back would never reach the caller. ChooseGraphics and
 * InsideMultiplexer work from their arguments alone.
 */
#include "pc/host/terminal/query.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace pc::term {
namespace {

// An answer longer than this is no answer of ours.
constexpr size_t kLongestAnswer = 512;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Expects digits and semicolons only, as the scan in Answer ensures. An empty field reads as 0 and
// the list is never empty: "4;480;640" gives 4, 480, 640 and "" gives a single 0.
std::vector<int> Numbers(std::string_view s) {
  std::vector<int> n(1, 0);
  for (char c : s) {
    if (c == ';') {
      // Further digits are dropped from here on, so a field stops at 9,999,999 at most and cannot
      // overflow.
      n.push_back(0);
    } else if (n.back() < 1'000'000) {
      n.back() = n.back() * 10 + (c - '0');
    }
  }
  return n;
}

}  // namespace

const char kTerminalQuery[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[14t\x1b[16t"
    "\x1b[c";

long AnswerReader::Answer(std::string_view s) {
  if (s.size() < 2) return -1;
  if (s[1] == '_') {
    // An application program command: the kitty graphics answer.
    size_t end = s.find("\x1b\\", 2);
    // Without its end the command may still be arriving. Past the limit its Esc is given back, or
    // the keys behind it would stay held.
    if (end == std::string_view::npos) return s.size() < kLongestAnswer ? -1 : 0;
    std::string_view body = s.substr(2, end - 2);
    if (!body.starts_with('G')) return 0;
    if (body.find(";OK") != std::string_view::npos) answers_.kitty = true;
    return long(end + 2);
  }
  if (s[1] != '[') return 0;
  bool attributes = s.size() > 2 && s[2] == '?';
  size_t i = attributes ? 3 : 2;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == ';')) ++i;
  if (i == s.size()) return s.size() < kLongestAnswer ? -1 : 0;
  std::vector<int> n = Numbers(s.substr(attributes ? 3 : 2, i - (attributes ? 3 : 2)));
  if (attributes && s[i] == 'c') {
    answers_.answered = true;
    // The first number is skipped: "?62;4c" means sixel, "?4c" does not.
    for (size_t k = 1; k < n.size(); ++k) answers_.sixel = answers_.sixel || n[k] == 4;
    return long(i + 1);
  }
  // Height comes before width: "4;480;640t" is 640 wide and 480 high.
  if (!attributes && s[i] == 't' && n.size() == 3 && (n[0] == 4 || n[0] == 6)) {
    (n[0] == 4 ? answers_.pixelHeight : answers_.cellHeight) = n[1];
    (n[0] == 4 ? answers_.pixelWidth : answers_.cellWidth) = n[2];
    return long(i + 1);
  }
  return 0;
}

void AnswerReader::Feed(std::string_view bytes, std::string& rest) {
  pending_.append(bytes);
  std::string_view s = pending_;
  size_t at = 0;
  while (at < s.size()) {
    if (s[at] != '\x1b') {
      size_t next = s.find('\x1b', at);
      if (next == std::string_view::npos) next = s.size();
      rest.append(s.substr(at, next - at));
      at = next;
      continue;
    }
    long used = Answer(s.substr(at));
    if (used < 0) break;
    if (used == 0) {
      // Only the Esc is given up. The scan goes on right behind it, so an answer that follows a
      // key is still found.
      rest += '\x1b';
      ++at;
    } else {
      at += size_t(used);
    }
  }
  // Done last, since `s` looks into `pending_` during the walk.
  pending_.erase(0, at);
}

void AnswerReader::Finish(std::string& rest) {
  rest += pending_;
  pending_.clear();
}

TerminalAnswers AskTerminal(int in, int out, Nanos waitNs, std::string& typed) {
  using Clock = std::chrono::steady_clock;
  AnswerReader reader;
  const char* q = kTerminalQuery;
  size_t left = sizeof kTerminalQuery - 1;
  auto end = Clock::now() + std::chrono::nanoseconds(waitNs);
  while (left > 0) {
    ssize_t w = write(out, q, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return {};
    q += w;
    left -= size_t(w);
  }
  while (!reader.answers().answered) {
    auto now = Clock::now();
    if (now >= end) break;
    // One more than the rounded-down time, so that less than a millisecond left does not make poll
    // return at once, over and over.
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
    pollfd p{in, POLLIN, 0};
    int n = poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !(p.revents & POLLIN)) {
      if (n > 0) break;  // hung up or gone
      continue;
    }
    char buf[256];
    ssize_t got = read(in, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    reader.Feed(std::string_view(buf, size_t(got)), typed);
  }
  reader.Finish(typed);
  return reader.answers();
}

Graphics ChooseGraphics(Graphics asked, const TerminalAnswers& a, bool multiplexer) {
  if (asked != Graphics::kAuto) return asked;
  // Pixels need to know how many there are.
  if (multiplexer || !a.answered || a.pixelWidth <= 0 || a.pixelHeight <= 0)
    return Graphics::kBlocks;
  // Sixel first where a terminal takes both: it sends only the bands that
  // changed, in the VGA's own palette.
  if (a.sixel) return Graphics::kSixel;
  if (a.kitty) return Graphics::kKitty;
  return Graphics::kBlocks;
}

bool InsideMultiplexer(const char* tmux, const char* sty, const char* term) {
  if ((tmux && *tmux) || (sty && *sty)) return true;
  // A string_view cannot be made from a null pointer.
  std::string_view t = term ? term : "";
  return t.starts_with("screen") || t.starts_with("tmux");
}

}  // namespace pc::term
