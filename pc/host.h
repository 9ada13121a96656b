// What the machine asks of whoever shows it: a clock, a turn at every
// service point, a turn whenever the program cannot go on, and the speaker.
// Input goes the other way, into Machine::keyboard(), as set-1 scan codes.
#pragma once

#include "pc/types.h"

namespace pc {

class Machine;

enum class WaitReason {
  kKeyboard,  // the program read or polled the keyboard and found nothing
  kTime,      // the program waits for the display clock (retrace, a slow BIOS call)
};

class Host {
 public:
  virtual ~Host() = default;

  // The machine's clock: real or virtual.
  virtual Nanos Now() = 0;
  // Before the program's first step; keys typed ahead go in here.
  virtual void Start(Machine&) {}
  // At every service point (BIOS, DOS and port calls). Must be cheap:
  // take input, show a frame whose time has come.
  virtual void Poll(Machine&) {}
  // The program cannot go on before `deadline` (kForever: only input can
  // help). Return at the deadline, or as soon as input has been queued. A
  // host that can never deliver input again ends the program with
  // Machine::Abandon.
  virtual void Wait(Machine& m, Nanos deadline, WaitReason why) = 0;
  // The speaker's bell.
  virtual void Beep(int frequencyHz, int durationMs) {}
  // After the program has ended and the machine has unwound it.
  virtual void Finish(Machine&, int exitCode) {}
};

}  // namespace pc
