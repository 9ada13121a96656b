// The page's module: the tab as the page's JavaScript gives it
// (library.js; each call here is one of the functions there), and the
// programs registered in the module, each run when the page starts it.
#include <algorithm>
#include <string>

#include "pc/host/web/tab.h"
#include "pc/host/web/web_host.h"
#include "pc/host/web/web_programs.h"

extern "C" {
double web_now();
double web_sleep(double deadlineMs);
int web_next_event(char* code, int codeSize, char* file, int fileSize);
void web_draw(int width, int height, int scaleX, int scaleY, const uint8_t* rgba, int firstRow,
              int rows, double frame);
void web_waiting(int waitingForKey);
void web_beep(int frequencyHz, int durationMs);
void web_text(const char* rows, int graphics, int cursorRow);
void web_say(const char* lines);
void web_ended(int exitCode, int stopped, int blank);
void web_refused(const char* why);
void web_take_keys(const char* codes);
int web_fetch_file(const char* name, const char* folder);
void web_replay(int over, const char* note);
void web_run_text(const char* text);
}

namespace pc {
namespace {

// How web_next_event packs an event: its kind in the low four bits, then
// the modifiers and the repeat flag.
constexpr int kKindMask = 0x0F;
constexpr int kCtrl = 0x10, kAlt = 0x20, kShift = 0x40, kRepeat = 0x80;
constexpr int kCodeSize = 32;
constexpr int kFileSize = 256;

// A wake this far past its deadline is the browser holding the tab up (a
// tab in the background, a busy page), not the wait for a display frame:
// the clock goes on from the wake, and the host leaves the time out.
constexpr Nanos kHeldUpNs = 50'000'000;

// The clock the machine sees moves only when it sleeps: to the deadline it
// slept for, or to the moment an event woke it. The page wakes a timed
// sleep once a display frame, giving the time of that frame; every sleep
// whose deadline that time has passed returns at once, so the machine runs
// through all the frames due by then in the one task, and the page shows
// the last of them whole once it sleeps past it.
class BrowserTab : public web::Tab {
 public:
  Nanos Now() override { return clock_; }
  void Sleep(Nanos deadline) override {
    if (deadline != kForever && deadline <= allowed_) {
      clock_ = std::max(clock_, deadline);
      return;
    }
    Nanos woke = Nanos(web_sleep(deadline == kForever ? -1 : double(deadline) / 1e6) * 1e6);
    allowed_ = std::max(allowed_, woke);
    if (deadline == kForever || woke < deadline || woke - deadline > kHeldUpNs) {
      clock_ = std::max(clock_, woke);
    } else {
      clock_ = std::max(clock_, deadline);
    }
  }
  std::optional<web::TabEvent> NextEvent() override {
    char code[kCodeSize], file[kFileSize];
    int packed = web_next_event(code, kCodeSize, file, kFileSize);
    if (!packed) return std::nullopt;
    web::TabEvent e;
    e.kind = web::TabEvent::Kind((packed & kKindMask) - 1);
    e.code = code;
    e.file = file;
    e.ctrl = packed & kCtrl;
    e.alt = packed & kAlt;
    e.shift = packed & kShift;
    e.repeat = packed & kRepeat;
    return e;
  }
  void Draw(int width, int height, PixelShape scale, const uint8_t* rgba, int firstRow, int rows,
            int64_t frame) override {
    web_draw(width, height, scale.width, scale.height, rgba, firstRow, rows, double(frame));
  }
  void Waiting(bool waitingForKey) override { web_waiting(waitingForKey); }
  void Beep(int frequencyHz, int durationMs) override { web_beep(frequencyHz, durationMs); }
  // Rows and lines go as one text, a line each.
  void Text(const ScreenLines& lines) override {
    std::string rows;
    for (const std::string& row : lines.rows) (rows += SpokenRow(row)) += '\n';
    web_text(rows.c_str(), lines.graphics, lines.cursorRow);
  }
  void Say(const std::vector<std::string>& spoken) override {
    std::string text;
    for (const std::string& line : spoken) (text += line) += '\n';
    web_say(text.c_str());
  }
  void Ended(const web::RunEnd& end) override { web_ended(end.exitCode, end.stopped, end.blank); }
  void Refused(const std::string& why) override { web_refused(why.c_str()); }
  void TakeKeys(const std::vector<std::string_view>& codes) override {
    std::string list;
    for (std::string_view c : codes) (list += c) += ' ';
    web_take_keys(list.c_str());
  }
  bool FetchFile(const std::string& name, const std::string& folder) override {
    return web_fetch_file(name.c_str(), folder.c_str());
  }
  void Replay(bool over, const std::string& note) override { web_replay(over, note.c_str()); }
  void RunText(const std::string& text) override { web_run_text(text.c_str()); }

 private:
  Nanos clock_ = Nanos(web_now() * 1e6);
  // The time of the last wake: sleeps up to it need not wait.
  Nanos allowed_ = clock_;
};

}  // namespace
}  // namespace pc

int main() {
  pc::BrowserTab tab;
  // Each program has a folder of its own at the root of the module's file
  // system.
  return pc::web::RunInTab(pc::web::WebPrograms(), tab, "");
}
