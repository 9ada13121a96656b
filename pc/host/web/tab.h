// What the web host needs of the browser tab it runs in. In the
// WebAssembly build the page's JavaScript stands behind it (browser_tab.cpp
// and library.js); the host's tests put a scripted tab there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host/shared/screen_words.h"
#include "pc/types.h"
#include "pc/vga/scanout.h"

namespace pc::web {

struct TabEvent {
  enum class Kind {
    kKeyDown,  // keydown on the screen (again while held: `repeat`)
    kKeyUp,
    kBlur,   // the screen lost the focus: keys let go elsewhere never come up here
    kStop,   // the page chose another program: end this one and wait for kStart
    kStart,  // run the program named by `code` (again), playing `file` if given
    kClose,  // the page is going away; nothing more will come
    // Run the program named by `code`, replaying the run in `file` (a
    // file of the module's file system) before the person's keys count.
    kReplay,
    kSkip,       // replay the rest of the run at once, as fast as it goes
    kRunWanted,  // the page asks for the run so far (Tab::RunText)
  };
  Kind kind = Kind::kKeyDown;
  std::string code;  // KeyboardEvent.code of a key event; the program's name for kStart
  std::string file;  // for kStart: a file of the module's file system for the program to play
  bool ctrl = false, alt = false, shift = false, repeat = false;
};

// How a run ended.
struct RunEnd {
  int exitCode = 0;
  // Ended by the page (a kStop, or a kStart of another run), not of itself.
  bool stopped = false;
  // Its last screen is text with nothing but blanks on it: a picture not
  // worth keeping, which the page covers with its own word of the end.
  bool blank = false;
  bool operator==(const RunEnd&) const = default;
};

class Tab {
 public:
  virtual ~Tab() = default;

  // The tab's monotonic clock: the browser's (performance.now()) as of the
  // last wake, moved on only by Sleep.
  virtual Nanos Now() = 0;
  // Gives the browser its turn until `deadline` on that clock (kForever:
  // no timer), or until an event is queued, whichever comes first. A
  // deadline the browser's time has already passed returns at once.
  virtual void Sleep(Nanos deadline) = 0;
  virtual std::optional<TabEvent> NextEvent() = 0;

  // Rows [firstRow, firstRow + rows) of `rgba`, a width x height picture
  // of four bytes a pixel, onto the screen: the picture of display frame
  // `frame`, counted from the program's start. Each of its pixels stands
  // for `scale` pixels of the picture the VGA sends (2 x 2 where mode 13h
  // doubles them), which is how large the screen shows it.
  virtual void Draw(int width, int height, PixelShape scale, const uint8_t* rgba, int firstRow,
                    int rows, int64_t frame) = 0;
  // True while the program waits for a key, has taken every key sent and
  // shows its latest picture: what a test waits for before it looks.
  virtual void Waiting(bool waitingForKey) = 0;
  virtual void Beep(int frequencyHz, int durationMs) = 0;
  // The screen's rows as characters, for the page's text beside the
  // picture: whenever they change, at most once a frame.
  virtual void Text(const ScreenLines& lines) = 0;
  // The rows the program wrote since it last waited for a key (or since it
  // started), in words, each to be said once: when it waits for the next
  // key, and as it ends.
  virtual void Say(const std::vector<std::string>& spoken) = 0;
  // The program has ended; its last picture stays on the screen.
  virtual void Ended(const RunEnd& end) = 0;
  // A kStart that could not run: an unknown program, or a file it refused.
  virtual void Refused(const std::string& why) = 0;

  // The codes the host takes, so the page can hold back the browser's own
  // meaning of those keys while the screen has the focus.
  virtual void TakeKeys(const std::vector<std::string_view>& codes) = 0;
  // Copies `name` from the page's folder to `folder` of the program's file
  // system. False, with the page saying why, when it cannot.
  virtual bool FetchFile(const std::string& name, const std::string& folder) = 0;

  // A replay has begun (`note`, if not empty, to be said once: the run was
  // saved by another version), or, with `over`, it has ended and the
  // keyboard is the person's.
  virtual void Replay(bool over, const std::string& note) {}
  // The run so far, as the page asked for it; the whole run when a run ends.
  virtual void RunText(const std::string& text) {}
};

}  // namespace pc::web
