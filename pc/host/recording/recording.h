// A recording at work (a `record` line, the window's recording key):
// which display frames go into the animation and how long each one shows.
//
// A WebP keeps every display frame, each shown from the millisecond its
// frame begins at 70.086 Hz to the one the next begins, so the animation
// keeps the display's rhythm to the millisecond.
//
// A GIF counts time in hundredths of a second, and browsers slow down
// delays under two, so the animation runs on a grid of two hundredths:
// step j shows the display frame on the screen at 2j hundredths after the
// recording began, the frames in between are dropped (at 70.086 Hz about
// two in seven, evenly), and the last step takes the odd hundredth left,
// so the whole lasts the FRAMES frames rounded to a hundredth. Steps that
// show what the step before showed add their time to its delay. A frame is
// taken at the end of its display period, as it was on the screen.
//
// A recording lasts as long as it was recorded even when nothing moved:
// a file of one picture is a still image to every player, whatever time
// it gives it, so a picture shown throughout is shown twice, the second
// time for the last step.
//
// Either file is as big as the first frame's picture, halved when every pixel
// of video memory covers two by two of the picture (mode 13h: 320x200);
// a later frame of another size is scaled to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host/recording/animation_file.h"
#include "pc/vga/scanout.h"

namespace pc {

// The longest recording: five minutes, far more than an animation on a
// page shows, and a few hundred megabytes of GIF at the most.
constexpr int64_t kMaxRecordFrames = 21'000;

// Each step of the GIF's grid, in hundredths of a second.
constexpr int kRecordStepCs = 2;

enum class RecordingFormat { kGif, kWebp };

// WebP for a name ending in ".webp" (in any case), GIF for any other.
RecordingFormat RecordingFormatFor(std::string_view fileName);

class Recording {
 public:
  // Records display frames firstFrame to firstFrame + frames - 1.
  Recording(int64_t firstFrame, int64_t frames, RecordingFormat format = RecordingFormat::kGif);

  // Every frame up to `last` has come to the end of its display period
  // with `vga` showing what it does now.
  void FramesEnded(const Vga& vga, int64_t last);
  // All its frames are taken.
  bool Done() const { return nextStep_ >= steps_; }
  // The program ended in frame `frame`, which is the last one taken, as
  // `vga` shows it (in a step of its own if no step fell on it); the
  // recording then lasts the steps taken so far.
  void ProgramEnded(const Vga& vga, int64_t frame);
  // Stopped at `when` on the display's clock (by a key): as ProgramEnded
  // for the frame on the screen then, but that last picture lasts only
  // until that moment, so the recording is as long as the time it ran.
  void StoppedAt(const Vga& vga, Nanos when);
  // The finished file.
  bool Finish(std::vector<uint8_t>& bytes, std::string& error);

  // The display frame, counted from the first recorded, that step j of
  // the GIF's grid shows.
  static int64_t StepFrame(int64_t step);
  // The length of `frames` display frames in hundredths of a second, rounded.
  static int64_t FramesCs(int64_t frames);
  // The same in milliseconds.
  static int64_t FramesMs(int64_t frames);

 private:
  void Take(const Vga& vga, int64_t frame);
  // The display frame, counted from the first recorded, that step j shows.
  int64_t FrameOfStep(int64_t step) const;
  // When step j begins, in the file's unit.
  int64_t StepStart(int64_t step) const;
  // The file's units a second.
  int64_t UnitsPerSecond() const;

  RecordingFormat format_;
  int64_t first_;
  int64_t total_;  // in the file's unit
  int64_t steps_;
  int64_t nextStep_ = 0;

  Picture picture_;
  std::unique_ptr<AnimationFile> file_;
  // The step not yet written, whose delay the steps after it decide.
  std::vector<uint32_t> pending_;
  std::vector<uint32_t> frame_;
  int64_t pendingStep_ = -1;
  std::string error_;
};

}  // namespace pc
