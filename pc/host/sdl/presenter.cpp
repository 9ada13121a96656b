#include "pc/host/sdl/presenter.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/host/safe_files.h"
#include "pc/host/sdl/x11_errors.h"

namespace pc::sdl {
namespace {

constexpr uint32_t kBorderColour = 0x000000;

bool SameLayout(const SDL_PixelFormat* f) {
  return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0x00FF00 &&
         f->Bmask == 0x0000FF;
}

using Span = IncrementalScanOut::Span;

// Adds lines `lines` of `changed` to `into`, of the same size, and the
// lines to those `into` holds.
void Merge(const Spans& changed, Lines lines, Spans& into, Lines& held) {
  for (int y = lines.first; y < lines.end; ++y) {
    const Span& c = changed[size_t(y)];
    Span& s = into[size_t(y)];
    if (c.Empty()) continue;
    s = s.Empty() ? c : Span{std::min(s.first, c.first), std::max(s.end, c.end)};
  }
  held = held.Empty() ? lines
                      : Lines{std::min(held.first, lines.first), std::max(held.end, lines.end)};
}

void Clear(Spans& spans, Lines& lines) {
  std::fill(spans.begin() + lines.first, spans.begin() + lines.end, Span{});
  lines = {};
}

// The window pixels to bring up to date for the changed parts of lines.
std::vector<Rect> Targets(const Spans& spans, Lines lines, bool whole, int w, int h, Rect frame,
                          const Picture& p) {
  if (whole) return {{0, 0, w, h}};
  std::vector<Rect> targets;
  for (const Rect& r : ChangedAreas(spans, lines)) {
    Rect t = WindowRect(r, frame, p.width, p.height);
    if (!t.Empty()) targets.push_back(t);
  }
  return targets;
}

// Errors the server reports while the images are set up, caught rather
// than ending the process: a remote server refuses to attach our memory.
bool g_setupFailed = false;
int OnSetupError(Display*, XErrorEvent*) {
  g_setupFailed = true;
  return 0;
}

// With QUAFFMETER_WINDOW_TRACE=PATH the window notes every frame's rects
// as they go to the server and writes them to PATH as it closes:
// "window W H", then a line a frame, "MICROSECONDS X,Y,W,H ...", the time
// from the first frame. bench/limits/window_limit replays it, doing only
// what the window must: the same pixels written and sent at the same
// times.
constexpr const char* kTraceVariable = "QUAFFMETER_WINDOW_TRACE";
constexpr size_t kMaxTraceBytes = 64 << 20;

class RectTrace {
 public:
  RectTrace() {
    const char* path = std::getenv(kTraceVariable);
    if (path && *path) path_ = path;
  }
  ~RectTrace() {
    if (path_.empty()) return;
    std::string error;
    if (!ReplaceFileAtomically(path_, text_, error)) std::fprintf(stderr, "%s\n", error.c_str());
  }
  RectTrace(const RectTrace&) = delete;
  RectTrace& operator=(const RectTrace&) = delete;

  void Frame(int width, int height, const std::vector<Rect>& rects) {
    if (path_.empty() || rects.empty() || text_.size() > kMaxTraceBytes) return;
    auto now = std::chrono::steady_clock::now();
    if (text_.empty()) start_ = now;
    if (width != width_ || height != height_) {
      text_ += "window " + std::to_string(width) + " " + std::to_string(height) + "\n";
      width_ = width;
      height_ = height;
    }
    text_ += std::to_string(
        std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count());
    for (const Rect& r : rects) {
      text_ += ' ';
      text_ += std::to_string(r.x) + ',' + std::to_string(r.y) + ',' + std::to_string(r.w) + ',' +
               std::to_string(r.h);
    }
    text_ += '\n';
  }

 private:
  std::string path_, text_;
  std::chrono::steady_clock::time_point start_;
  int width_ = 0, height_ = 0;
};

}  // namespace

void Ledger::Add(const Spans& changed, bool all) {
  if (changed.size() != lines_) {
    lines_ = changed.size();
    for (Spans* s : {&image_[0], &image_[1], &window_}) s->assign(lines_, {});
    imageLines_[0] = imageLines_[1] = windowLines_ = {};
  }
  Lines lines;
  for (int y = 0; y < int(lines_); ++y) {
    if (changed[size_t(y)].Empty()) continue;
    if (lines.Empty()) lines.first = y;
    lines.end = y + 1;
  }
  for (int k = 0; k < 2; ++k) {
    imageWhole_[k] = imageWhole_[k] || all;
    if (!imageWhole_[k] && !lines.Empty()) Merge(changed, lines, image_[k], imageLines_[k]);
  }
  windowWhole_ = windowWhole_ || all;
  if (!windowWhole_ && !lines.Empty()) Merge(changed, lines, window_, windowLines_);
}

void Ledger::Sent(int k) {
  imageWhole_[k] = false;
  Clear(image_[k], imageLines_[k]);
  windowWhole_ = false;
  Clear(window_, windowLines_);
}

struct Presenter::Shared {
  struct Image {
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    bool busy = false;  // sent, and the server has not said it is done reading it
  };

  Display* display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
  int completion = 0;
  bool failed = false;  // the server refused something: frames go to the surface from now on
  Image images[2];
  int width = 0, height = 0;
  int last = -1;  // the image sent last
  Ledger ledger;
  Rect shownFrame;
  int pictureWidth = 0, pictureHeight = 0;
  RectTrace trace;

  ~Shared() {
    if (!display) return;
    for (Image& i : images) Release(i);
    if (gc) XFreeGC(display, gc);
    XCloseDisplay(display);
    PassOverErrorsOf(nullptr, nullptr);
  }

  static std::unique_ptr<Shared> Open(SDL_Window* sdlWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    // A connection of our own, so that the server's reports on our images
    // come to us and not into SDL's event queue.
    Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!display) return nullptr;
    auto s = std::make_unique<Shared>();
    s->display = display;
    s->window = info.info.x11.window;
    XWindowAttributes attributes;
    int major, minor;
    Bool pixmaps;
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps) ||
        !XGetWindowAttributes(display, s->window, &attributes))
      return nullptr;
    s->visual = attributes.visual;
    s->depth = attributes.depth;
    // Our pixels are 0x00RRGGBB words, as SDL's surface takes them on such a
    // visual; other layouts take the surface path.
    if ((s->visual->c_class != TrueColor && s->visual->c_class != DirectColor) ||
        s->visual->red_mask != 0xFF0000 || s->visual->green_mask != 0x00FF00 ||
        s->visual->blue_mask != 0x0000FF || (s->depth != 24 && s->depth != 32))
      return nullptr;
    s->completion = XShmGetEventBase(display) + ShmCompletion;
    s->gc = XCreateGC(display, s->window, 0, nullptr);
    PassOverErrorsOf(display, &s->failed);
    return s;
  }

  bool Create(Image& i) {
    i.image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &i.segment,
                              unsigned(width), unsigned(height));
    if (!i.image) return false;
    if (i.image->bits_per_pixel != 32 || i.image->byte_order != LSBFirst ||
        i.image->bytes_per_line % 4 != 0) {
      XDestroyImage(i.image);
      i.image = nullptr;
      return false;
    }
    i.segment.shmid =
        shmget(IPC_PRIVATE, size_t(i.image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (i.segment.shmid < 0) {
      XDestroyImage(i.image);
      i.image = nullptr;
      return false;
    }
    void* at = shmat(i.segment.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      shmctl(i.segment.shmid, IPC_RMID, nullptr);
      XDestroyImage(i.image);
      i.image = nullptr;
      return false;
    }
    i.segment.shmaddr = i.image->data = static_cast<char*>(at);
    i.segment.readOnly = True;
    g_setupFailed = false;
    XErrorHandler previous = XSetErrorHandler(OnSetupError);
    XShmAttach(display, &i.segment);
    XSync(display, False);
    XSetErrorHandler(previous);
    // Once the server holds it too, the segment goes when both let go,
    // however this process ends.
    shmctl(i.segment.shmid, IPC_RMID, nullptr);
    if (g_setupFailed) {
      shmdt(i.segment.shmaddr);
      i.image->data = nullptr;
      XDestroyImage(i.image);
      i.image = nullptr;
      return false;
    }
    i.busy = false;
    ledger.Remade(int(&i - images));
    return true;
  }

  void Release(Image& i) {
    if (!i.image) return;
    // Queued behind any image still being sent, so the server finishes
    // reading before it lets go.
    XShmDetach(display, &i.segment);
    XFlush(display);
    shmdt(i.segment.shmaddr);
    i.image->data = nullptr;
    XDestroyImage(i.image);
    i.image = nullptr;
    i.busy = false;
  }

  // Takes the server's reports that have arrived, without waiting for any.
  void TakeReports() {
    // One read of the socket; what it brought is taken from the queue.
    for (int n = XEventsQueued(display, QueuedAfterReading); n > 0;
         n = XEventsQueued(display, QueuedAlready)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type != completion) continue;
      auto& done = reinterpret_cast<XShmCompletionEvent&>(e);
      for (Image& i : images)
        if (i.image && i.segment.shmseg == done.shmseg) i.busy = false;
    }
  }

  // The image to draw the next frame into: the one sent last when the
  // server is done with it (it lacks least), else the other, made the
  // first time it is needed; -1 when both are still with the server.
  int Free() {
    if (last >= 0 && images[last].image && !images[last].busy) return last;
    for (int k = 0; k < 2; ++k) {
      Image& i = images[k];
      if (i.image && !i.busy) return k;
      if (!i.image) return Create(i) ? k : (failed = true, -1);
    }
    return -1;
  }

  Shown Show(const Picture& p, const IndexedPicture* indexed, const Spans& changed,
             const std::vector<uint8_t>* repeated, bool whole, int w, int h, Rect frame,
             Scaler& scaler) {
    TakeReports();
    if (failed) return Shown::kNo;
    bool all = whole || w != width || h != height || !(frame == shownFrame) ||
               p.width != pictureWidth || p.height != pictureHeight;
    if (w != width || h != height) {
      for (Image& i : images) Release(i);
      width = w;
      height = h;
      last = -1;
    }
    shownFrame = frame;
    pictureWidth = p.width;
    pictureHeight = p.height;
    ledger.Add(changed, all);
    if (!ledger.WindowLacksAny()) return Shown::kYes;

    int k = Free();
    if (failed) return Shown::kNo;
    if (k < 0) return Shown::kBusy;
    Image& i = images[k];
    auto* pixels = reinterpret_cast<uint32_t*>(i.image->data);
    int pitch = i.image->bytes_per_line / 4;
    if (ledger.imageLacksAll(k)) FillRect({0, 0, w, h}, kBorderColour, pixels, pitch);
    for (const Rect& t : Targets(ledger.imageLacks(k), ledger.imageLines(k),
                                 ledger.imageLacksAll(k), w, h, frame, p))
      indexed ? scaler.Draw(*indexed, frame, t, pixels, pitch, repeated)
              : scaler.Draw(p, frame, t, pixels, pitch, repeated);
    std::vector<Rect> sent = Targets(ledger.windowLacks(), ledger.windowLines(),
                                     ledger.windowLacksAll(), w, h, frame, p);
    for (size_t n = 0; n < sent.size(); ++n) {
      const Rect& t = sent[n];
      // The server reports the last one only: it handles them in order.
      XShmPutImage(display, window, gc, i.image, t.x, t.y, t.x, t.y, unsigned(t.w), unsigned(t.h),
                   n + 1 == sent.size() ? True : False);
    }
    XFlush(display);
    trace.Frame(w, h, sent);
    i.busy = !sent.empty();
    ledger.Sent(k);
    last = k;
    return Shown::kYes;
  }
};

Presenter::Presenter(SDL_Window* window) : window_(window), shared_(Shared::Open(window)) {}

Presenter::~Presenter() = default;

bool Presenter::sharedImages() const { return shared_ != nullptr; }

void Presenter::Close() { shared_.reset(); }

Presenter::Shown Presenter::Show(const Picture& picture, const IndexedPicture* indexed,
                                 const Spans& changed, const std::vector<uint8_t>* repeated,
                                 bool whole, int integerLines, int width, int height) {
  if (shared_) {
    int w = width, h = height;
    if (w <= 0 || h <= 0) SDL_GetWindowSize(window_, &w, &h);
    if (w <= 0 || h <= 0) return Shown::kNo;
    Rect frame = FitFrame(picture.width, picture.height, w, h, integerLines);
    Shown shown = shared_->Show(picture, indexed, changed, repeated, whole, w, h, frame, scaler_);
    if (!shared_->failed) return shown;
    // The server took our images once but no longer: the surface from now on.
    shared_.reset();
    whole = true;
  }
  if (indexed) return Shown::kNo;
  return ShowOnSurface(picture, changed, repeated, whole, integerLines, width, height);
}

Presenter::Shown Presenter::ShowOnSurface(const Picture& picture, const Spans& changed,
                                          const std::vector<uint8_t>* repeated, bool whole,
                                          int integerLines, int width, int height) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return Shown::kNo;
  // Within the surface SDL gives us to draw in.
  int w = surface->w, h = surface->h;
  if (width > 0 && height > 0) {
    w = std::min(w, width);
    h = std::min(h, height);
  }
  if (w <= 0 || h <= 0) return Shown::kNo;
  Rect frame = FitFrame(picture.width, picture.height, w, h, integerLines);
  whole = whole || !(frame == surfaceFrame_) || picture.width != surfaceWidth_ ||
          picture.height != surfaceHeight_;
  std::vector<Rect> targets = Targets(changed, {0, int(changed.size())}, whole, surface->w,
                                      surface->h, frame, picture);
  if (targets.empty()) return Shown::kYes;
  bool direct = SameLayout(surface->format);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return Shown::kNo;
  uint32_t* pixels;
  int pitch;
  if (direct) {
    pixels = static_cast<uint32_t*>(surface->pixels);
    pitch = surface->pitch / 4;
  } else {
    canvas_.resize(size_t(surface->w) * surface->h);
    pixels = canvas_.data();
    pitch = surface->w;
  }
  if (whole) FillRect({0, 0, surface->w, surface->h}, kBorderColour, pixels, pitch);
  std::vector<SDL_Rect> rects;
  for (const Rect& t : targets) {
    scaler_.Draw(picture, frame, t, pixels, pitch, repeated);
    if (!direct) {
      SDL_ConvertPixels(t.w, t.h, SDL_PIXELFORMAT_RGB888, pixels + size_t(t.y) * pitch + t.x,
                        pitch * 4, surface->format->format,
                        static_cast<uint8_t*>(surface->pixels) + size_t(t.y) * surface->pitch +
                            size_t(t.x) * surface->format->BytesPerPixel,
                        surface->pitch);
    }
    rects.push_back({t.x, t.y, t.w, t.h});
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
  }
  surfaceFrame_ = frame;
  surfaceWidth_ = picture.width;
  surfaceHeight_ = picture.height;
  return Shown::kYes;
}

}  // namespace pc::sdl
