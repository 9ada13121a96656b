// The virtual PC: memory, ports, interrupt vectors and the devices behind
// them, driven by one program on one thread. The program calls services as
// functions; at every service point the machine delivers pending interrupts
// and gives the host a turn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "pc/host.h"
#include "pc/keyboard_controller.h"
#include "pc/memory.h"
#include "pc/types.h"
#include "pc/vga/vga.h"

namespace pc {

class Dos;

// Interrupt vectors the machine's own BIOS and DOS answer.
constexpr uint8_t kVectorKeyboardIrq = 0x09;
constexpr uint8_t kVectorVideo = 0x10;
constexpr uint8_t kVectorKeyboard = 0x16;
constexpr uint8_t kVectorCtrlBreak = 0x1B;
constexpr uint8_t kVectorDos = 0x21;
constexpr uint8_t kVectorCtrlC = 0x23;
constexpr uint8_t kVectorCriticalError = 0x24;

// The BIOS bell: the timer divisor 0533h gives 896 Hz; it sounds for a third of a second.
constexpr int kBeepFrequencyHz = 896;
constexpr int kBeepDurationMs = 330;

struct MachineOptions {
  // As int 21h 30h returns it: major version in the low byte.
  uint16_t dosVersion = 0x0005;
  // The folder that DOS sees as the current directory.
  std::string currentDirectory = ".";
};

struct RunResult {
  int exitCode = 0;
  // The host gave up while the program still waited for a key.
  bool waiting = false;
};

enum class PollKind { kKeyboard, kRetrace };

class Machine {
 public:
  using Routine = std::function<void(Machine&, Regs&)>;
  // A program's entry point. `imageSegment` is where its load image lies;
  // the program uses it as its data segment (DS = SS).
  using Program = std::function<void(Machine&, uint16_t imageSegment)>;

  explicit Machine(Host& host, MachineOptions options = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Loads a program with a load image of `imageBytes` (zeroed) and runs it
  // until it ends. Several programs may run one after another.
  RunResult Run(uint32_t imageBytes, const Program& program);
  bool Running() const { return running_; }

  Memory& memory() { return memory_; }
  Vga& vga() { return vga_; }
  KeyboardController& keyboard() { return keyboard_; }
  Dos& dos() { return *dos_; }
  Host& host() { return host_; }
  const MachineOptions& options() const { return options_; }

  // The interrupt flag.
  void Cli() { interruptFlag_ = false; }
  void Sti() { interruptFlag_ = true; }
  bool InterruptFlag() const { return interruptFlag_; }

  // INT n: a service point, then the routine whose far address vector n holds.
  void Int(uint8_t vector, Regs& r);
  // A far call or jump to a routine, as a handler chains to the one it replaced.
  void CallFar(FarPtr routine, Regs& r);
  // Gives native code a far address of its own. Routines registered while a
  // program runs are withdrawn when it ends.
  FarPtr RegisterRoutine(Routine routine);
  FarPtr Vector(uint8_t n) const;
  void SetVector(uint8_t n, FarPtr routine);

  uint8_t In8(uint16_t port);
  uint16_t In16(uint16_t port);
  void Out8(uint16_t port, uint8_t v);
  void Out16(uint16_t port, uint16_t v);

  // Ends the running program (int 21h 4Ch); unwinds to Run.
  [[noreturn]] void Exit(uint8_t code);
  // The host ends the program: the window was closed (exit code 0), or no
  // input can ever come while the program waits for a key.
  [[noreturn]] void Abandon(bool waiting);

  Nanos Now() { return host_.Now(); }
  int64_t Frame() { return FrameNumber(); }
  int64_t FrameNumber();

  // Delivers pending interrupts and gives the host its cheap turn.
  void ServicePoint();
  // The program cannot go on before `deadline`; the host's turn.
  void Wait(Nanos deadline, WaitReason why);
  // Waits out the time, whatever input arrives meanwhile.
  void WaitUntil(Nanos deadline);
  // Until the next frame begins, as a slow BIOS call takes.
  void WaitForNextFrame();
  // True when this poll repeats the previous service call with the same
  // answer: nothing can have changed, so the caller should wait for a change.
  bool RepeatedPoll(PollKind kind, uint32_t answer);

  // The speaker's bell, played by the host and counted.
  void Beep(int frequencyHz = kBeepFrequencyHz, int durationMs = kBeepDurationMs);
  int BeepCount() const { return beeps_; }

 private:
  void DeliverInterrupts();
  bool BiosKeyboardBufferHasRoom() const;
  uint8_t InRetraceStatus();
  void EndProgram();

  Host& host_;
  MachineOptions options_;
  Vga vga_;
  Memory memory_;
  KeyboardController keyboard_;
  std::unique_ptr<Dos> dos_;

  bool interruptFlag_ = true;
  // The interrupt controller: IRQ 1 in service until an end of interrupt,
  // and the mask register at port 21h.
  bool irq1InService_ = false;
  uint8_t interruptMask_ = 0;

  struct RoutineEntry {
    Routine routine;
    int owner;  // 0: the machine's own; otherwise the run that registered it
  };
  std::unordered_map<uint32_t, RoutineEntry> routines_;
  uint16_t nextRoutineOffset_ = 0;
  FarPtr defaultRoutine_{};

  bool running_ = false;
  int runId_ = 0;
  int beeps_ = 0;

  uint64_t serviceCalls_ = 0;
  uint64_t lastPollCall_ = 0;
  PollKind lastPollKind_ = PollKind::kKeyboard;
  uint32_t lastPollAnswer_ = 0;
  // The frame whose retrace a sleeping program was woken for; reported as
  // begun once even if the wake came late.
  int64_t retraceWakeFrame_ = -1;
};

}  // namespace pc
