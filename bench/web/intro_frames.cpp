// The page's module's own work, without a browser: the intro through the
// web host as the page runs it (the scan-out of changed lines, the
// conversion to the canvas's pixels, the machine's frames), its frames as
// fast as they go under node, the canvas left out.
//
//   node build-web/bin/intro_frames.js [SECONDS]     (default 60)
//
// Prints the milliseconds the module took for SECONDS of the intro; run
// two builds in turns and take the ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "intro/program.h"
#include "pc/host/web/web_host.h"

namespace {

using pc::Nanos;
using pc::web::TabEvent;

TabEvent Of(TabEvent::Kind kind, const char* code = "") {
  TabEvent e;
  e.kind = kind;
  e.code = code;
  return e;
}

// A tab whose clock jumps to each deadline: the intro starts at once and
// the page goes away after `seconds` of its display time.
class FastTab : public pc::web::Tab {
 public:
  explicit FastTab(double seconds) : closeAt_(now_ + Nanos(seconds * 1e9)) {
    events_.push_back(Of(TabEvent::Kind::kStart, "intro"));
  }
  Nanos Now() override { return now_; }
  void Sleep(Nanos deadline) override {
    if (!events_.empty()) return;
    if (deadline >= closeAt_) {
      now_ = closeAt_;
      events_.push_back(Of(TabEvent::Kind::kClose));
      return;
    }
    now_ = std::max(now_, deadline);
  }
  std::optional<TabEvent> NextEvent() override {
    if (events_.empty()) return std::nullopt;
    TabEvent e = events_.front();
    events_.pop_front();
    return e;
  }
  void Draw(int, int, pc::PixelShape, const uint8_t*, int, int rows, int64_t) override {
    rows_ += rows;
  }
  void Waiting(bool) override {}
  void Beep(int, int) override {}
  void Text(const pc::ScreenLines&) override {}
  void Say(const std::vector<std::string>&) override {}
  void Ended(const pc::web::RunEnd&) override {}
  void Refused(const std::string& why) override { std::fprintf(stderr, "%s\n", why.c_str()); }
  void TakeKeys(const std::vector<std::string_view>&) override {}
  bool FetchFile(const std::string&, const std::string&) override { return false; }

  long rows() const { return rows_; }

 private:
  Nanos now_ = 1'000'000'000;
  Nanos closeAt_;
  std::deque<TabEvent> events_;
  long rows_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: intro_frames [SECONDS]\n");
    return 2;
  }
  FastTab tab(seconds);
  const std::vector<pc::web::WebProgram> programs{
      {"intro", +[]() -> pc::ProgramInfo { return IntroProgram(); }, nullptr}};
  const auto start = std::chrono::steady_clock::now();
  pc::web::RunInTab(programs, tab, "");
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f s of the intro: %.1f ms, %ld canvas rows converted\n", seconds, ms, tab.rows());
  return 0;
}
