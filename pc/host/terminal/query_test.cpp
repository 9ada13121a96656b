/*
 * Tests the query at three levels: the reader alone on fixed byte strings, the whole exchange over
 * a pty with a thread playing the terminal, and the choice of graphics from answers filled in by
 * hand. The pty test needs the slave side raw before the query goes out, and joins the thread
 * before it looks at what was asked.
 */
#include "pc/host/terminal/query.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace pc::term {
namespace {

TEST(TerminalQuery, AnswersAreTakenOutAndKeysLeft) {
  struct Case {
    const char* name;
    // Fed one by one to the same reader, as separate reads would be. In the split case the Esc
    // after "a" is held until "c" completes the answer "?62;4c"; the next "\x1b[" is held too,
    // until "A" shows it to be a key.
    std::vector<std::string> pieces;
    std::string rest;
    TerminalAnswers answers;
  };
  const Case cases[] = {
      {"xterm -ti vt340",
       {"\x1b[?63;1;2;4;6;9;15;16;22;28c"},
       "",
       {true, true, false, 0, 0, 0, 0}},
      {"kitty, sizes in pixels",
       {"\x1b_Gi=31;OK\x1b\\\x1b[4;480;640t\x1b[6;20;8t\x1b[?62;22c"},
       "",
       {true, false, true, 640, 480, 8, 20}},
      {"a kitty error is no kitty",
       {"\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?62c"},
       "",
       {true, false, false, 0, 0, 0, 0}},
      {"split anywhere, keys between",
       {"a\x1b", "[?6", "2;4", "c\x1b[", "Ab"},
       "a\x1b[Ab",
       {true, true, false, 0, 0, 0, 0}},
      {"keys that look like the start of an answer",
       {"\x1b[4~\x1b[?1;2c\x1b[1;5t"},
       "\x1b[4~\x1b[1;5t",
       {true, false, false, 0, 0, 0, 0}},
      {"no answer: a lone Esc stays a key", {"x\x1b"}, "x\x1b", {}},
  };
  for (const Case& c : cases) {
    AnswerReader reader;
    std::string rest;
    for (const std::string& p : c.pieces) reader.Feed(p, rest);
    // Needed for the lone Esc, which the reader holds until it is told that nothing more is
    // coming.
    reader.Finish(rest);
    const TerminalAnswers& a = reader.answers();
    EXPECT_EQ(rest, c.rest) << c.name;
    EXPECT_EQ(a.answered, c.answers.answered) << c.name;
    EXPECT_EQ(a.sixel, c.answers.sixel) << c.name;
    EXPECT_EQ(a.kitty, c.answers.kitty) << c.name;
    EXPECT_EQ(a.pixelWidth, c.answers.pixelWidth) << c.name;
    EXPECT_EQ(a.pixelHeight, c.answers.pixelHeight) << c.name;
    EXPECT_EQ(a.cellWidth, c.answers.cellWidth) << c.name;
    EXPECT_EQ(a.cellHeight, c.answers.cellHeight) << c.name;
  }
}

// Reads what is there within `ms`.
std::string Drain(int fd, int ms) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  // The wait starts anew after each read, so this returns once `ms` pass in silence, not `ms`
  // after the call.
  while (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

// A terminal of our own on a pty: it answers the query as the terminal
// named would, or not at all, with a key typed before its answer.
TEST(TerminalQuery, AFakeTerminalAnswersOrNot) {
  struct Case {
    const char* name;
    const char* answer;  // null: it never answers
    Graphics chosen;
  };
  const Case cases[] = {
      {"sixel", "\x1b[?63;1;2;4;6;9c", Graphics::kSixel},
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", Graphics::kKitty},
      {"neither", "\x1b[?1;2c", Graphics::kBlocks},
      {"no answer at all", nullptr, Graphics::kBlocks},
  };
  for (const Case& c : cases) {
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ws.ws_xpixel = 640;
    ws.ws_ypixel = 480;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    // In the default line mode the reply would wait for a newline before it could be read, and
    // would be echoed to the master, which the last Drain below checks for.
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    std::string asked;
    std::thread terminal([&] {
      pollfd p{master, POLLIN, 0};
      // The device attributes request ends the query, so seeing it means the whole query has come.
      // The search runs over all bytes so far, as the query may arrive in several reads.
      while (asked.find("\x1b[c") == std::string::npos && poll(&p, 1, 2000) > 0) {
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        asked.append(buf, size_t(n));
      }
      std::string reply = "q";
      if (c.answer) reply += c.answer;
      ssize_t ignored = write(master, reply.data(), reply.size());
      (void)ignored;
    });
    std::string typed;
    // A tenth of a second. The case without an answer waits it out in full, the others end as soon
    // as the attributes are read.
    TerminalAnswers a = AskTerminal(slave, slave, 100'000'000, typed);
    // The thread writes to `asked`, so it must have ended before that is compared.
    terminal.join();
    EXPECT_EQ(asked, kTerminalQuery) << c.name;
    EXPECT_EQ(a.answered, c.answer != nullptr) << c.name;
    // The key typed among the answers is kept; the answers are not, and
    // nothing came back out to the terminal.
    typed += Drain(slave, 50);
    EXPECT_EQ(typed, "q") << c.name;
    EXPECT_EQ(Drain(master, 50), "") << c.name;
    // The replies above give no sizes, and without them kAuto would come out as blocks in every
    // case. With them filled in, the choice rests on the answers: the silent terminal still gets
    // blocks, as `answered` is false.
    a.pixelWidth = ws.ws_xpixel;
    a.pixelHeight = ws.ws_ypixel;
    EXPECT_EQ(ChooseGraphics(Graphics::kAuto, a, false), c.chosen) << c.name;
    close(master);
    close(slave);
  }
}

TEST(TerminalQuery, Choices) {
  // In the order of the fields: answered, sixel, kitty, then width and height of the window and of
  // a cell.
  TerminalAnswers both{true, true, true, 640, 480, 8, 20};
  TerminalAnswers noSize{true, true, true, 0, 0, 0, 0};
  EXPECT_EQ(ChooseGraphics(Graphics::kAuto, both, false), Graphics::kSixel);
  EXPECT_EQ(ChooseGraphics(Graphics::kAuto, both, true), Graphics::kBlocks) << "inside tmux";
  EXPECT_EQ(ChooseGraphics(Graphics::kAuto, noSize, false), Graphics::kBlocks);
  // A choice by name holds even with no answers and inside a multiplexer.
  EXPECT_EQ(ChooseGraphics(Graphics::kKitty, {}, true), Graphics::kKitty) << "asked by name";
  EXPECT_EQ(ChooseGraphics(Graphics::kBlocks, both, false), Graphics::kBlocks);
  EXPECT_TRUE(InsideMultiplexer("/tmp/tmux-0/default,1,0", nullptr, "xterm"));
  EXPECT_TRUE(InsideMultiplexer(nullptr, "123.pts-0", "xterm"));
  EXPECT_TRUE(InsideMultiplexer(nullptr, nullptr, "screen-256color"));
  // Empty variables count as unset, so here TERM alone decides.
  EXPECT_TRUE(InsideMultiplexer("", "", "tmux-256color"));
  EXPECT_FALSE(InsideMultiplexer("", nullptr, "xterm-256color"));
}

}  // namespace
}  // namespace pc::term
