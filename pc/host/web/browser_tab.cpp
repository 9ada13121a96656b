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
void web_sleep(double ms);
int web_next_event(char* code, int codeSize, char* file, int fileSize);
void web_draw(int width, int height, int scaleX, int scaleY, const uint8_t* rgba, int firstRow,
              int rows, double frame);
void web_waiting(int waitingForKey);
void web_beep(int frequencyHz, int durationMs);
void web_ended(int exitCode, int stopped, int blank);
void web_refused(const char* why);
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
constexpr int kFileSize = 256;

class BrowserTab : public web::Tab {
 public:
  Nanos Now() override { return Nanos(web_now() * 1e6); }
  void Sleep(Nanos deadline) override {
    web_sleep(deadline == kForever ? -1 : std::max(0.0, double(deadline - Now()) / 1e6));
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
};

}  // namespace
}  // namespace pc

int main() {
  pc::BrowserTab tab;
  // Each program has a folder of its own at the root of the module's file
  // system.
  return pc::web::RunInTab(pc::web::WebPrograms(), tab, "");
}
