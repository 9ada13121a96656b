// The window host's frame path: the changed parts of the picture, scaled
// into the window and handed to the display. On X11 it draws into images
// in memory shared with the X server and sends them without waiting for
// the server's answer: the server reports each image it is done with, and
// a second image takes the frame when the first is still being read, so a
// frame never waits on the server. Elsewhere (Wayland, a server without
// shared memory, a remote display) it draws into SDL's window surface.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/host/sdl/scaler.h"
#include "pc/vga/scanout.h"

struct SDL_Window;

namespace pc::sdl {

using Spans = std::vector<IncrementalScanOut::Span>;
using Lines = LineRange;

// What each of two images and the window lack of the picture: the parts
// of display lines changed since the image was last drawn, and since an
// image was last sent to the window. Free of X, for its own test.
class Ledger {
 public:
  // A frame's changes, or everything with `all`.
  void Add(const Spans& changed, bool all);
  // Image k was made anew: it lacks everything.
  void Remade(int k) { imageWhole_[k] = true; }
  const Spans& imageLacks(int k) const { return image_[k]; }
  bool imageLacksAll(int k) const { return imageWhole_[k]; }
  const Spans& windowLacks() const { return window_; }
  bool windowLacksAll() const { return windowWhole_; }
  // The display lines outside which those spans are all empty.
  Lines imageLines(int k) const { return imageLines_[k]; }
  Lines windowLines() const { return windowLines_; }
  bool WindowLacksAny() const { return windowWhole_ || !windowLines_.Empty(); }
  // Image k was brought up to date and what the window lacked sent from it.
  void Sent(int k);

 private:
  Spans image_[2], window_;
  // A frame changes a few lines, so only those are merged and cleared.
  Lines imageLines_[2], windowLines_;
  bool imageWhole_[2] = {true, true};
  bool windowWhole_ = true;
  size_t lines_ = 0;
};

class Presenter {
 public:
  explicit Presenter(SDL_Window* window);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  enum class Shown {
    kYes,   // on its way to the screen
    kBusy,  // every image is still with the server: kept, for the next frame to send
    kNo,    // the window has no pixels now (minimised, gone): draw all of it next time
  };
  // Brings the window to `picture`: the parts of display lines in
  // `changed` (as IncrementalScanOut gives them), or everything with `whole`.
  // `width` by `height` is the window's size as the display has it, where
  // the host could ask (0 by 0 where not). `integerLines` as FitFrame takes it.
  // `repeated` as Scaler::Draw takes it. With `indexed` the picture is
  // drawn from its pixel values, `picture` giving only its size; on SDL's
  // surface that cannot be, and the frame is not shown.
  Shown Show(const Picture& picture, const IndexedPicture* indexed, const Spans& changed,
             const std::vector<uint8_t>* repeated, bool whole, int integerLines, int width,
             int height);

  // Whether frames go through shared images (else through SDL's surface).
  bool sharedImages() const;
  // Lets go of the display's resources; before the window is destroyed.
  void Close();

 private:
  struct Shared;
  Shown ShowOnSurface(const Picture& picture, const Spans& changed,
                      const std::vector<uint8_t>* repeated, bool whole, int integerLines, int width,
                      int height);

  SDL_Window* window_;
  std::unique_ptr<Shared> shared_;
  Scaler scaler_;
  std::vector<uint32_t> canvas_;  // for a surface whose pixels are laid out otherwise
  Rect surfaceFrame_;
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
};

}  // namespace pc::sdl
