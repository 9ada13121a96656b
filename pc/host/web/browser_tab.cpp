// The tab as the page's JavaScript gives it (library.js): each call here is
// one of the functions there.
#include <algorithm>
#include <string>

#include "pc/host/web/run_web.h"
#include "pc/host/web/tab.h"
#include "pc/host/web/web_host.h"

extern "C" {
double web_now();
void web_sleep(double ms);
int web_next_event(char* code, int size);
void web_draw(int width, int height, const uint8_t* rgba, int firstRow, int rows, double frame);
void web_waiting(int waitingForKey);
void web_beep(int frequencyHz, int durationMs);
void web_ended(int exitCode);
void web_take_keys(const char* codes);
int web_fetch_file(const char* name, const char* folder);
}

namespace pc {
namespace {

// How web_next_event packs an event: its kind in the low four bits, then
// the modifiers and the repeat flag.
constexpr int kKindMask = 0x0F;
constexpr int kCtrl = 0x10, kAlt = 0x20, kShift = 0x40, kRepeat = 0x80;
constexpr int kCodeSize = 32;

class BrowserTab : public web::Tab {
 public:
  Nanos Now() override { return Nanos(web_now() * 1e6); }
  void Sleep(Nanos deadline) override {
    web_sleep(deadline == kForever ? -1 : std::max(0.0, double(deadline - Now()) / 1e6));
  }
  std::optional<web::TabEvent> NextEvent() override {
    char code[kCodeSize];
    int packed = web_next_event(code, kCodeSize);
    if (!packed) return std::nullopt;
    web::TabEvent e;
    e.kind = web::TabEvent::Kind((packed & kKindMask) - 1);
    e.code = code;
    e.ctrl = packed & kCtrl;
    e.alt = packed & kAlt;
    e.shift = packed & kShift;
    e.repeat = packed & kRepeat;
    return e;
  }
  void Draw(int width, int height, const uint8_t* rgba, int firstRow, int rows,
            int64_t frame) override {
    web_draw(width, height, rgba, firstRow, rows, double(frame));
  }
  void Waiting(bool waitingForKey) override { web_waiting(waitingForKey); }
  void Beep(int frequencyHz, int durationMs) override { web_beep(frequencyHz, durationMs); }
  void Ended(int exitCode) override { web_ended(exitCode); }
  void TakeKeys(const std::vector<std::string_view>& codes) override {
    std::string list;
    for (std::string_view c : codes) (list += c) += ' ';
    web_take_keys(list.c_str());
  }
  bool FetchFile(const std::string& name, const std::string& folder) override {
    return web_fetch_file(name.c_str(), folder.c_str());
  }
};

}  // namespace

int RunWeb(const ProgramInfo& program) {
  BrowserTab tab;
  // Each program has a folder of its own in the module's file system.
  return web::RunInTab(program, tab, std::string("/") + program.name);
}

}  // namespace pc
