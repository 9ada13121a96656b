#include "pc/host/sdl/sdl_host.h"

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pc/clock.h"
#include "pc/host/keys.h"
#include "pc/host/recording/recording.h"
#include "pc/host/run_file.h"
#include "pc/host/safe_files.h"
#include "pc/host/sdl/beep.h"
#include "pc/host/sdl/keymap.h"
#include "pc/host/sdl/presenter.h"
#include "pc/host/sdl/screenshot.h"
#include "pc/host/sdl/x11_errors.h"
#include "pc/host/sdl/x11_window.h"
#include "pc/host/shared/final_screen.h"
#include "pc/host/shared/text_screen.h"
#include "pc/host/shared/window_scale.h"
#include "pc/host/utf8.h"
#include "pc/machine.h"
#include "pc/vga/scanout.h"

namespace pc {
namespace {

constexpr int kPreferredWidth = 960;
constexpr int kPreferredHeight = 720;
constexpr int kSmallestWidth = 320;
constexpr int kSmallestHeight = 240;
constexpr int kSampleRate = 44100;
constexpr int16_t kBeepAmplitude = 6000;
// More bell than this waiting to be played is dropped, not queued.
constexpr uint32_t kMaxQueuedAudioBytes = kSampleRate * 2;
// An audio device left open costs a thread; close it once it has been
// quiet this long.
constexpr Nanos kAudioIdleNs = 2'000'000'000;
constexpr Nanos kAudioCheckNs = 250'000'000;
// Events taken this recently count as all taken.
constexpr Nanos kFreshEventsNs = 250'000;
constexpr Nanos kShortWaitNs = 1'000'000;
constexpr Nanos kPumpNs = 100'000'000;
constexpr Nanos kPumpSlackNs = 20'000'000;
// The longest recording the window makes, as pcrun's: five minutes. It
// ends there by itself, as if the key had been pressed.
constexpr int64_t kMaxRecordingFrames = 21'000;
// Changed settings are handed on no more often than this (a window being
// dragged to another size changes its scale many times a second).
constexpr Nanos kKeepChangesNs = 1'000'000'000;

// SDL makes SIGTERM and SIGINT a close of the window, so that the run and
// the settings are saved on the way out. A hang-up (the terminal that
// started the window closed) asks for the same end: without this it would
// end the process there and then, and lose both. A hang-up ignored, as
// under nohup, stays ignored; where SDL left SIGTERM alone there is no
// close to turn it into.
void EndOnHangUpAsOnTerm(int) { raise(SIGTERM); }

void TakeHangUpAsAClose() {
  struct sigaction term {}, hangUp {};
  if (sigaction(SIGTERM, nullptr, &term) != 0 || sigaction(SIGHUP, nullptr, &hangUp) != 0) return;
  bool sdlHasTerm = !(term.sa_flags & SA_SIGINFO) && term.sa_handler != SIG_DFL &&
                    term.sa_handler != SIG_IGN;
  bool hangUpDefault = !(hangUp.sa_flags & SA_SIGINFO) && hangUp.sa_handler == SIG_DFL;
  if (!sdlHasTerm || !hangUpDefault) return;
  struct sigaction take {};
  take.sa_handler = EndOnHangUpAsOnTerm;
  sigemptyset(&take.sa_mask);
  take.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &take, nullptr);
}

struct Displays {
  std::string drivers;  // the SDL drivers that reach them, in SDL's own order
  std::string named;    // NAME=VALUE, for messages
};

// The displays the environment names.
Displays DisplaysNamed() {
  Displays d;
  for (auto [name, driver] : {std::pair{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    d.drivers += (d.drivers.empty() ? "" : ",") + std::string(driver);
    d.named += (d.named.empty() ? "" : ", ") + std::string(name) + "=" + value;
  }
  return d;
}

// Why SDL found no display, from SDL and from the display itself where
// it refused us; `said`, what the libraries wrote meanwhile, loses the
// lines of that refusal, which the reason now carries.
std::string NoDisplay(bool driverChosen, const Displays& displays, const std::string& sdlWhy,
                      std::string& said) {
  if (driverChosen) return "no display: " + Printable(sdlWhy);
  const char* x = std::getenv("DISPLAY");
  sdl::XAnswer answer = sdl::AskXDisplay(x);
  switch (answer.kind) {
    case sdl::XAnswer::Kind::kRefused: {
      std::string kept, line;
      for (std::istringstream lines(said); std::getline(lines, line);) {
        if (line.find_first_not_of(" \t\r") != std::string::npos &&
            answer.reason.find(line) == std::string::npos)
          kept += line + "\n";
      }
      said = kept;
      return "the display refused the connection (DISPLAY=" + Printable(x) +
             "): " + Printable(answer.reason) + " (SDL: " + Printable(sdlWhy) + ")";
    }
    case sdl::XAnswer::Kind::kOpened:
      return "the display cannot be used (" + Printable(displays.named) + "): " + Printable(sdlWhy);
    case sdl::XAnswer::Kind::kNobody:
      break;
  }
  return "no display answers (" + Printable(displays.named) + ": " + Printable(sdlWhy) + ")";
}

// Takes away the empty file made for a recording that came to nothing;
// whatever else has that name now is not ours to take.
void RemoveIfEmpty(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path.c_str());
}

}  // namespace

struct SdlHost::Impl {
  std::string title;
  SDL_Window* window = nullptr;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
  Nanos nextFrameAt = 0;

  // The picture of the frame being shown, kept from frame to frame so
  // only the lines that read changed memory are scanned again, and with
  // them the rows that changed.
  IncrementalScanOut scanOut;
  bool shownValid = false;
  uint64_t shownGeneration = 0;
  int64_t shownBlinkStep = -1;
  bool windowStale = true;
  bool presentPending = false;
  bool integerScaling = false;
  bool fullScreen = false;
  // Full screen made by us, where no window manager does it: the window
  // moved over the whole screen, and the place it had to go back to.
  bool ownFullScreen = false;
  SDL_Rect windowedPlace{};
  // The window's size as the display has it, asked again after every
  // change of full screen and every change the window hears of: SDL's
  // own idea of it can be one that nobody granted.
  bool sizeAsked = false;
  int sizeNowW = 0, sizeNowH = 0;
  // The windowed size the window opened at and the one it has now, and
  // what the user switched in it, for changes().
  int openedW = 0, openedH = 0, windowedW = 0, windowedH = 0;
  bool resized = false, fullScreenSwitched = false, integerScalingSwitched = false;
  // Who keeps the changes, what it was last handed and when, and when it
  // is next due to be handed them (kForever: nothing new).
  std::function<void(const WindowChanges&)> keepChanges;
  WindowChanges handedOver;
  Nanos handedAt = -kKeepChangesNs;
  Nanos changesDueAt = kForever;
  // The window was closed (or the process told to quit): nothing is kept on it.
  bool closed = false;
  std::unique_ptr<sdl::Presenter> presenter;
  BlinkWatch blink;

  // What the machine got from the keyboard, for the run.
  run::KeyLog keyLog;
  // Keys down, by SDL scan code, with what went to the machine for them.
  std::unordered_map<int, keys::Key> held;
  std::unordered_set<int> kept;  // host keys, whose release goes nowhere either
  bool inputQueued = false;
  // When the window's events were last all taken; a frame that comes
  // right after needs no second look, as a wait that just timed out saw
  // nothing arrive.
  Nanos eventsTakenAt = -1;
  Nanos pumpedAt = -1;  // when SDL last looked for events
  std::unique_ptr<sdl::XInputWait> xWait;

  bool audioTried = false;
  SDL_AudioDeviceID audio = 0;
  Nanos audioQuietSince = -1;
  Nanos nextAudioCheck = kForever;

  HostStats stats;

  // The recording the recording key started, if one runs, and its file.
  std::unique_ptr<Recording> recording;
  std::string recordingPath;

  Nanos Now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                epoch)
        .count();
  }

  void Enqueue(Machine& m, const std::vector<uint8_t>& codes) {
    keyLog.Add(m, codes);
    if (!codes.empty()) {
      ++stats.keyEvents;
      stats.lastKeyAt = Now();
    }
  }

  void ReleaseAll(Machine& m) {
    for (const auto& [scancode, key] : held) Enqueue(m, keys::BreakCodes(key));
    held.clear();
  }

  WindowChanges Changes() const {
    WindowChanges c;
    if (resized) c.scale = NearestScale(windowedW, windowedH);
    if (fullScreenSwitched) c.fullScreen = fullScreen;
    if (integerScalingSwitched) c.integerScaling = integerScaling;
    return c;
  }

  // A setting may have changed: it is handed on as soon as the last
  // handing is a second old.
  void NoteChanges() {
    if (!keepChanges || changesDueAt != kForever || Changes() == handedOver) return;
    changesDueAt = std::max(Now(), handedAt + kKeepChangesNs);
  }

  void KeepChangesIfDue(Nanos now) {
    if (now < changesDueAt) return;
    changesDueAt = kForever;
    WindowChanges c = Changes();
    if (c == handedOver) return;
    handedOver = c;
    handedAt = now;
    keepChanges(c);
  }

  void HostAction(Machine& m, sdl::HostKey action) {
    switch (action) {
      case sdl::HostKey::kFullScreen:
        SetFullScreen(!fullScreen);
        fullScreenSwitched = true;
        NoteChanges();
        break;
      case sdl::HostKey::kIntegerScaling:
        integerScaling = !integerScaling;
        integerScalingSwitched = true;
        windowStale = true;
        NoteChanges();
        break;
      case sdl::HostKey::kScreenshot: {
        Picture shot;
        ScanOut(m.vga(), FrameAt(Now()), shot);
        std::string error;
        std::string path = sdl::SaveScreenshot(shot, ".", title, error);
        if (path.empty()) {
          // Someone who started us from a desktop menu sees no standard error.
          std::fprintf(stderr, "%s: no screenshot: %s\n", title.c_str(), error.c_str());
          SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
        } else {
          std::fprintf(stderr, "%s: screenshot %s\n", title.c_str(), path.c_str());
        }
        break;
      }
      case sdl::HostKey::kRecording:
        if (recording) {
          EndRecording(m);
        } else {
          StartRecording();
        }
        break;
      case sdl::HostKey::kSaveRun: {
        // One reading of the clock for the file and the line that names it:
        // read twice, a frame could end in between and the two disagree.
        const int64_t frame = keyLog.Frame(m);
        std::string text = keyLog.Text(title, frame), error;
        std::string path =
            CreateNumberedFile(".", title, run::kExtension,
                               {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
        if (path.empty()) {
          std::fprintf(stderr, "%s: no run saved: %s\n", title.c_str(), error.c_str());
        } else {
          std::fprintf(stderr, "%s: run %s, %lld frames\n", title.c_str(), path.c_str(),
                       static_cast<long long>(frame));
        }
        SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
        break;
      }
      case sdl::HostKey::kNone:
        break;
    }
  }

  // The file is made now, empty, so that a folder that cannot take it is
  // known before anything is recorded; the recording replaces it at the end.
  void StartRecording() {
    std::string error;
    recordingPath = CreateNumberedFile(".", title, "webp", {}, error);
    if (recordingPath.empty()) {
      std::fprintf(stderr, "%s: no recording: %s\n", title.c_str(), error.c_str());
      SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
      return;
    }
    // From the frame that began nearest the key, so that the recording
    // starts within half a frame of it.
    Nanos now = Now();
    int64_t first = FrameAt(now);
    if (now - FrameStart(first) > FrameStart(first + 1) - now) ++first;
    recording = std::make_unique<Recording>(first, kMaxRecordingFrames, RecordingFormat::kWebp);
    SDL_SetWindowTitle(window, (title + " (recording)").c_str());
    std::fprintf(stderr, "%s: recording\n", title.c_str());
  }

  // Hands the frames that have ended to the recording; writes it once it
  // is full.
  void FeedRecording(Machine& m, Nanos now) {
    if (!recording) return;
    recording->FramesEnded(m.vga(), FrameAt(now) - 1);
    if (recording->Done()) EndRecording(m);
  }

  // The recording ends now, with the frame on the screen, and goes into
  // the file made for it.
  void EndRecording(Machine& m) {
    std::unique_ptr<Recording> done = std::move(recording);
    done->StoppedAt(m.vga(), Now());
    if (window) SDL_SetWindowTitle(window, title.c_str());
    std::vector<uint8_t> bytes;
    std::string error;
    if (done->Finish(bytes, error) && ReplaceFileAtomically(recordingPath, bytes, error)) {
      std::fprintf(stderr, "%s: recording %s\n", title.c_str(), recordingPath.c_str());
      return;
    }
    std::fprintf(stderr, "%s: no recording: %s\n", title.c_str(), error.c_str());
    if (window) SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
    RemoveIfEmpty(recordingPath);
  }

  void SetFullScreen(bool on) {
    if (on == fullScreen) return;
    if (on) ownFullScreen = !sdl::WindowManagerDoesFullScreen(window);
    if (!ownFullScreen) {
      SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else if (on) {
      // Nobody would answer SDL's request: cover the screen ourselves, as
      // a window may where no window manager stands between it and the screen.
      SDL_GetWindowPosition(window, &windowedPlace.x, &windowedPlace.y);
      SDL_GetWindowSize(window, &windowedPlace.w, &windowedPlace.h);
      SDL_Rect screen;
      if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &screen) == 0) {
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
        SDL_RaiseWindow(window);
      }
    } else {
      SDL_SetWindowSize(window, windowedPlace.w, windowedPlace.h);
      SDL_SetWindowPosition(window, windowedPlace.x, windowedPlace.y);
      SDL_SetWindowBordered(window, SDL_TRUE);
      ownFullScreen = false;
    }
    fullScreen = on;
    sizeAsked = false;
    windowStale = true;
  }

  // The window's size as the display has it now, where it can be asked
  // (0 by 0 where not): SDL's own idea of it can be one nobody granted.
  void SizeNow(int& w, int& h) {
    if (!sizeAsked) {
      sizeAsked = true;
      if (!sdl::WindowSizeNow(window, sizeNowW, sizeNowH)) sizeNowW = sizeNowH = 0;
    }
    w = sizeNowW;
    h = sizeNowH;
  }

  void WindowChanged(const SDL_WindowEvent& e) {
    switch (e.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (!fullScreen &&
            !(SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED))) {
          windowedW = e.data1;
          windowedH = e.data2;
          // Once the user has made it another size, its size is theirs,
          // even when they bring it back to the first one.
          resized = resized || windowedW != openedW || windowedH != openedH;
          NoteChanges();
        }
        [[fallthrough]];
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
        sizeAsked = false;
        windowStale = true;
        break;
      default:
        break;
    }
  }

  void Key(Machine& m, const SDL_KeyboardEvent& e) {
    int scancode = e.keysym.scancode;
    bool ctrl = e.keysym.mod & KMOD_CTRL, alt = e.keysym.mod & KMOD_ALT,
         shift = e.keysym.mod & KMOD_SHIFT;
    if (e.type == SDL_KEYUP) {
      if (kept.erase(scancode)) return;
      auto it = held.find(scancode);
      if (it == held.end()) return;
      Enqueue(m, keys::BreakCodes(it->second));
      held.erase(it);
      return;
    }
    if (kept.count(scancode)) return;  // a host key repeating
    if (!e.repeat) {
      sdl::HostKey action = sdl::HostKeyFor(scancode, ctrl, alt, shift);
      if (action != sdl::HostKey::kNone) {
        kept.insert(scancode);
        HostAction(m, action);
        return;
      }
    }
    auto it = held.find(scancode);
    std::optional<keys::Key> key = it != held.end()
                                       ? std::optional(it->second)
                                       : sdl::KeyForScancode(scancode, ctrl, alt, shift);
    if (!key) return;
    if (*key == keys::kPause || *key == keys::kBreak) {
      // These send everything at once and never repeat.
      if (!e.repeat) Enqueue(m, keys::MakeCodes(*key));
      return;
    }
    // A held key repeats by sending its make code again, as the keyboard's typematic does.
    Enqueue(m, keys::MakeCodes(*key));
    held[scancode] = *key;
  }

  void Event(Machine& m, const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        closed = true;
        m.Abandon(false);
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            closed = true;
            m.Abandon(false);
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // Keys let go of in another window never come up here.
            ReleaseAll(m);
            break;
          default:
            WindowChanged(e.window);
            break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        Key(m, e.key);
        break;
      default:
        break;
    }
  }

  void TakeEvents(Machine& m) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Event(m, e);
    eventsTakenAt = pumpedAt = Now();
  }

  // Sleeps on the X connection up to `timeoutMs` (-1: no end); true when
  // there may be events to take. SDL does some of its work on a timer of
  // its own when it looks for events (a focus change it holds back, the
  // screen saver kept off), so while frames go on it looks at least every
  // kPumpNs, at the end of a wait that ends within kPumpSlackNs of it
  // (the next frame's), without a wake of its own.
  bool WaitForInput(int timeoutMs) {
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    if (timeoutMs >= 0) {
      Nanos sincePump = Now() - pumpedAt;
      if (sincePump >= kPumpNs) return true;
      if (Nanos(timeoutMs) * 1'000'000 > kPumpNs - sincePump + kPumpSlackNs)
        timeoutMs = int((kPumpNs - sincePump + 999'999) / 1'000'000);
    }
    return xWait->Wait(timeoutMs) || (timeoutMs >= 0 && Now() - pumpedAt >= kPumpNs);
  }

  // When the picture can next look different: the next frame when it has
  // changed, the next blink step when only blinking can change it.
  Nanos NextChange(Machine& m) {
    if (windowStale || !shownValid || presentPending || m.vga().Generation() != shownGeneration)
      return nextFrameAt;
    if (!blink.Matters(m)) return kForever;
    return std::max(nextFrameAt, NextBlinkStep(Now()));
  }

  void Present(Machine& m, Nanos now) {
    int64_t frame = FrameAt(now);
    uint64_t generation = m.vga().Generation();
    int64_t blinkStep = blink.Matters(m) ? frame >> kBlinkStepShift : -1;
    if (shownValid && !windowStale && !presentPending && generation == shownGeneration &&
        blinkStep == shownBlinkStep)
      return;
    if (!presenter) presenter = std::make_unique<sdl::Presenter>(window);
    // Into shared images a 256-colour picture is drawn straight from the
    // pixel values the display lines show, never kept as pixels itself.
    scanOut.KeepPixels(!presenter->sharedImages());
    scanOut.Update(m.vga(), frame);
    const Picture& picture = scanOut.picture();
    sdl::IndexedPicture indexed{picture.width,          picture.height,
                                scanOut.valuesPerLine(), scanOut.dots(),
                                scanOut.values().data(), scanOut.colours().data()};
    int w = 0, h = 0;
    SizeNow(w, h);
    // Integer scaling counts the mode's own lines, each double-scanned one once.
    int integerLines = integerScaling ? scanOut.picture().height / PixelShapeOf(m.vga()).height : 0;
    sdl::Presenter::Shown shown = presenter->Show(picture, scanOut.indexed() ? &indexed : nullptr,
                                                  scanOut.changedSpans(), &scanOut.repeatedLines(),
                                                  windowStale || !shownValid, integerLines, w, h);
    if (shown == sdl::Presenter::Shown::kNo) {
      // The lines changed now were not drawn: draw everything next time.
      windowStale = true;
      return;
    }
    // Still with the server: the changes are kept for the next frame.
    presentPending = shown == sdl::Presenter::Shown::kBusy;
    if (!presentPending) {
      ++stats.framesShown;
      stats.lastShownAt = Now();
      stats.shownGeneration = generation;
    }
    shownValid = true;
    shownGeneration = generation;
    shownBlinkStep = blinkStep;
    windowStale = false;
  }

  // A frame's time has come: take the input, show the frame.
  void Frame(Machine& m, Nanos now) {
    if (eventsTakenAt < 0 || now - eventsTakenAt > kFreshEventsNs) TakeEvents(m);
    FeedRecording(m, now);
    Present(m, now);
    KeepChangesIfDue(now);
    nextFrameAt = FrameStart(FrameAt(now) + 1);
    if (now >= nextAudioCheck) CheckAudio(now);
  }

  void CheckAudio(Nanos now) {
    if (!audio) {
      nextAudioCheck = kForever;
      return;
    }
    if (SDL_GetQueuedAudioSize(audio) > 0) {
      audioQuietSince = -1;
    } else if (audioQuietSince < 0) {
      audioQuietSince = now;
    } else if (now - audioQuietSince >= kAudioIdleNs) {
      SDL_CloseAudioDevice(audio);
      audio = 0;
      nextAudioCheck = kForever;
      return;
    }
    nextAudioCheck = now + kAudioCheckNs;
  }

  void Beep(int frequencyHz, int durationMs) {
    if (!audio) {
      if (audioTried && !SDL_WasInit(SDL_INIT_AUDIO)) return;
      audioTried = true;
      if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
      SDL_AudioSpec want{}, have{};
      want.freq = kSampleRate;
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = 1024;
      audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (!audio) return;
    }
    if (SDL_GetQueuedAudioSize(audio) > kMaxQueuedAudioBytes) return;
    std::vector<int16_t> samples;
    sdl::AppendSquareWave(frequencyHz, durationMs, kSampleRate, kBeepAmplitude, samples);
    SDL_QueueAudio(audio, samples.data(), uint32_t(samples.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(audio, 0);
    audioQuietSince = -1;
    nextAudioCheck = Now() + kAudioCheckNs;
  }

  // An event while the ended program's screen is shown: whether it closes
  // the window. Window keys still work; a modifier alone is no answer.
  bool EndsFinalScreen(Machine& m, const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
      case SDL_MOUSEBUTTONDOWN:
        return true;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return true;
        WindowChanged(e.window);
        return false;
      case SDL_KEYDOWN: {
        if (e.key.repeat) return false;
        SDL_Keymod mod = SDL_Keymod(e.key.keysym.mod);
        sdl::HostKey action = sdl::HostKeyFor(e.key.keysym.scancode, mod & KMOD_CTRL,
                                              mod & KMOD_ALT, mod & KMOD_SHIFT);
        // Nothing moves any more that a recording could catch.
        if (action == sdl::HostKey::kRecording) return false;
        if (action != sdl::HostKey::kNone) {
          HostAction(m, action);
          return false;
        }
        switch (e.key.keysym.scancode) {
          case SDL_SCANCODE_LSHIFT:
          case SDL_SCANCODE_RSHIFT:
          case SDL_SCANCODE_LCTRL:
          case SDL_SCANCODE_RCTRL:
          case SDL_SCANCODE_LALT:
          case SDL_SCANCODE_RALT:
          case SDL_SCANCODE_LGUI:
          case SDL_SCANCODE_RGUI:
            return false;
          default:
            return true;
        }
      }
      default:
        return false;
    }
  }

  void Close() {
    if (audio) SDL_CloseAudioDevice(audio);
    audio = 0;
    presenter.reset();
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
  }
};

std::unique_ptr<SdlHost> SdlHost::Open(const std::string& title, const WindowOptions& options,
                                       std::string& why) {
  // Whoever names a driver gets it, seen or not. Otherwise only the
  // displays the environment names will do: when none of them answers (a
  // stale DISPLAY, a failed forwarding) SDL would settle for a driver that
  // draws nowhere, and the program would run unseen, deaf to keys, forever.
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  bool driverChosen = chosen && *chosen;
  Displays displays = DisplaysNamed();
  if (!driverChosen) {
    if (displays.drivers.empty()) {
      why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return nullptr;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, displays.drivers.c_str(), SDL_HINT_OVERRIDE);
  }
  // Drawing into the window's own surface with no GPU path in between is
  // what costs least where there is no GPU, and little where there is.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, title.c_str());
  // Before SDL starts, which keeps the handler it finds and puts it back
  // just before its last word with the display.
  sdl::PassOverStaleWindowErrors();
  sdl::StderrCapture startup;
  int started = SDL_Init(SDL_INIT_VIDEO);
  std::string said = startup.Release();
  if (started != 0) {
    std::string sdlWhy = SDL_GetError();
    sdl::RestoreXErrorHandler();
    why = NoDisplay(driverChosen, displays, sdlWhy, said);
  }
  std::fwrite(said.data(), 1, said.size(), stderr);
  if (started != 0) return nullptr;
  TakeHangUpAsAClose();
  int w = kPreferredWidth, h = kPreferredHeight;
  SDL_Rect usable;
  bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  if (options.scale > 0 &&
      !(options.scaleRemembered && known &&
        (usable.w < kScaleWidth * options.scale || usable.h < kScaleHeight * options.scale))) {
    // Asked for: given as it is, even where the screen is smaller. One
    // remembered from a bigger screen is not.
    w = kScaleWidth * options.scale;
    h = kScaleHeight * options.scale;
  } else if (options.scale > 0 || (known && (usable.w < w || usable.h < h))) {
    // The biggest 4:3 window that leaves a margin on this screen.
    h = std::max(kSmallestHeight, usable.h * 9 / 10);
    w = h * 4 / 3;
    if (w > usable.w * 9 / 10) {
      w = std::max(kSmallestWidth, usable.w * 9 / 10);
      h = w * 3 / 4;
    }
  }
  auto impl = std::make_unique<Impl>();
  impl->title = title;
  impl->integerScaling = options.integerScaling;
  impl->openedW = impl->windowedW = w;
  impl->openedH = impl->windowedH = h;
  // Shown only once it is where it belongs, full screen the same way as
  // Alt+Enter makes it.
  impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                  h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!impl->window) {
    why = std::string("cannot open a window: ") + SDL_GetError();
    SDL_Quit();
    sdl::RestoreXErrorHandler();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(impl->window, kSmallestWidth, kSmallestHeight);
  impl->SetFullScreen(options.fullScreen);
  SDL_ShowWindow(impl->window);
  impl->xWait = std::make_unique<sdl::XInputWait>(impl->window);
  // Keys come as key positions; no text input method is wanted.
  SDL_StopTextInput();
  return std::unique_ptr<SdlHost>(new SdlHost(std::move(impl)));
}

SdlHost::SdlHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SdlHost::~SdlHost() {
  impl_->Close();
  SDL_Quit();
  sdl::RestoreXErrorHandler();
}

Nanos SdlHost::Now() { return impl_->Now(); }

void SdlHost::Start(Machine& m) {
  // Keys typed while the window opened are the first the program gets.
  impl_->keyLog.Start(m);
  impl_->TakeEvents(m);
  impl_->keyLog.HandOver(m, /*now=*/true);
}

void SdlHost::Poll(Machine& m) {
  Nanos now = impl_->Now();
  if (now >= impl_->nextFrameAt) impl_->Frame(m, now);
}

void SdlHost::Wait(Machine& m, Nanos deadline, WaitReason) {
  Impl& s = *impl_;
  s.inputQueued = false;
  for (;;) {
    Nanos now = s.Now();
    if (now >= s.nextFrameAt) s.Frame(m, now);
    if (s.keyLog.HandOver(m)) s.inputQueued = true;
    // Between frames too, or a passed check would leave nothing to sleep for.
    if (now >= s.nextAudioCheck) s.CheckAudio(now);
    s.KeepChangesIfDue(now);
    if (s.inputQueued || now >= deadline) return;
    Nanos wake = std::min(
        {deadline, s.NextChange(m), s.nextAudioCheck, s.keyLog.HandOverAt(), s.changesDueAt});
    if (wake - now < kShortWaitNs) {
      // The window's wait counts in whole milliseconds; a wait shorter than
      // one (the end of a retrace, 64 us off) sleeps just that long instead,
      // and the events are looked at when it is over.
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<Nanos>(wake - now, 0)));
      continue;
    }
    int timeoutMs = -1;
    if (wake != kForever) {
      // Rounded up: waking a little late costs nothing, waking early a spin.
      timeoutMs = int(std::clamp<Nanos>((wake - now + 999'999) / 1'000'000, 0, 1'000'000));
    }
    if (s.xWait->available()) {
      if (s.WaitForInput(timeoutMs)) {
        s.TakeEvents(m);
      } else {
        s.eventsTakenAt = s.Now();
      }
      continue;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeoutMs)) {
      s.Event(m, e);
      s.TakeEvents(m);
    } else {
      s.eventsTakenAt = s.Now();
    }
  }
}

void SdlHost::Beep(int frequencyHz, int durationMs) { impl_->Beep(frequencyHz, durationMs); }

void SdlHost::Finish(Machine& m, int) {
  impl_->keyLog.End(m);
  // A recording still running ends with the program, as pcrun's do.
  if (impl_->recording) impl_->EndRecording(m);
  // The window stays until KeepFinalScreen has shown what is left on it;
  // keys held when the program ended go nowhere now.
  impl_->held.clear();
  impl_->kept.clear();
}

void SdlHost::KeepFinalScreen(Machine& m) {
  Impl& s = *impl_;
  if (!s.window) return;
  if (s.closed || !ShowsText(m.vga()) || HoldsOnlyBlanks(ReadTextScreen(m))) {
    s.Close();
    return;
  }
  std::string ended = s.title + " has ended: press a key or close the window";
  SDL_SetWindowTitle(s.window, ended.c_str());
  // Keys and clicks already on their way were meant for the program.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
  SDL_FlushEvents(SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP);
  s.windowStale = true;
  for (bool done = false; !done;) {
    Nanos now = s.Now();
    s.Present(m, now);
    if (now >= s.nextAudioCheck) s.CheckAudio(now);
    s.KeepChangesIfDue(now);
    Nanos wake = std::min({s.nextAudioCheck, s.changesDueAt,
                           s.windowStale        ? now + kShortWaitNs
                           : s.blink.Matters(m) ? NextBlinkStep(now)
                                                : kForever});
    int timeoutMs = wake == kForever
                        ? -1
                        : int(std::clamp<Nanos>((wake - now + 999'999) / 1'000'000, 1, 1'000'000));
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, timeoutMs)) continue;
    do {
      done = done || s.EndsFinalScreen(m, e);
    } while (SDL_PollEvent(&e));
  }
  s.Close();
}

WindowChanges SdlHost::changes() const { return impl_->Changes(); }

void SdlHost::KeepChangesWith(std::function<void(const WindowChanges&)> keep) {
  impl_->keepChanges = std::move(keep);
  impl_->NoteChanges();
}

const HostStats& SdlHost::stats() const { return impl_->stats; }

std::string SdlHost::SavedRun(Machine& m) const { return impl_->keyLog.Text(m, impl_->title); }

}  // namespace pc
