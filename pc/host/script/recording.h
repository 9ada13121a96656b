// A `record` line at work: which display frames go into the animated GIF
// and how long each one shows.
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
// The GIF is as big as the first frame's picture, halved when every pixel
// of video memory covers two by two of the picture (mode 13h: 320x200);
// a later frame of another size is scaled to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/host/script/gif_writer.h"
#include "pc/vga/scanout.h"

namespace pc {

// Each step of the grid, in hundredths of a second.
constexpr int kRecordStepCs = 2;

class Recording {
 public:
  // Records display frames firstFrame to firstFrame + frames - 1.
  Recording(int64_t firstFrame, int64_t frames);

  // Every frame up to `last` has come to the end of its display period
  // with `vga` showing what it does now.
  void FramesEnded(const Vga& vga, int64_t last);
  // All its frames are taken.
  bool Done() const { return nextStep_ >= steps_; }
  // The program ended in frame `frame`, which is the last one taken, as
  // `vga` shows it (in a step of its own if no step fell on it); the
  // recording then lasts the steps taken so far.
  void ProgramEnded(const Vga& vga, int64_t frame);
  // The finished file.
  bool Finish(std::vector<uint8_t>& gif, std::string& error);

  // The display frame, counted from the first recorded, that step j shows.
  static int64_t StepFrame(int64_t step);
  // The length of `frames` display frames in hundredths of a second, rounded.
  static int64_t FramesCs(int64_t frames);

 private:
  void Take(const Vga& vga, int64_t frame);

  int64_t first_;
  int64_t totalCs_;
  int64_t steps_;
  int64_t nextStep_ = 0;

  Picture picture_;
  std::unique_ptr<AnimatedGif> gif_;
  // The step not yet written, whose delay the steps after it decide.
  std::vector<uint32_t> pending_;
  std::vector<uint32_t> frame_;
  int64_t pendingStep_ = -1;
  std::string error_;
};

}  // namespace pc
