#include "pc/machine.h"

#include "pc/bios/bios.h"
#include "pc/clock.h"
#include "pc/dos/dos.h"
#include "pc/ports.h"

namespace pc {
namespace {

// The private signal that carries a program's end out through its own
// frames to Run. Nothing but Run catches it.
struct ExitSignal {
  int code;
  bool waiting;
};

// Native routines live in the ROM area, where no program writes.
constexpr uint16_t kRoutineSegment = 0xF000;
constexpr uint16_t kRoutineStride = 4;

}  // namespace

Machine::Machine(Host& host, MachineOptions options)
    : host_(host), options_(std::move(options)), memory_(vga_), dos_(std::make_unique<Dos>(*this)) {
  defaultRoutine_ = RegisterRoutine([](Machine&, Regs&) {});  // IRET
  for (int n = 0; n < 256; ++n) SetVector(uint8_t(n), defaultRoutine_);
  bios::Install(*this);
  dos_->Install();
}

Machine::~Machine() = default;

FarPtr Machine::RegisterRoutine(Routine routine) {
  // Addresses are handed out round the ROM segment; once it has gone round,
  // the ones still in use (the machine's own, a running program's) are
  // skipped, so a new routine never takes the place of a live one.
  constexpr int kSlots = 0x10000 / kRoutineStride;
  for (int tries = 0; tries < kSlots; ++tries) {
    FarPtr at{kRoutineSegment, nextRoutineOffset_};
    nextRoutineOffset_ = uint16_t(nextRoutineOffset_ + kRoutineStride);
    if (routines_.count(at.Linear())) continue;
    routines_[at.Linear()] = {std::move(routine), running_ ? runId_ : 0};
    return at;
  }
  // Every address is taken: the routine gets the bare IRET, as a far call
  // into nothing would.
  return defaultRoutine_;
}

FarPtr Machine::Vector(uint8_t n) const {
  // The table is plain memory at the bottom; every service call looks here.
  const uint8_t* v = memory_.Conventional() + size_t(n) * 4;
  return {uint16_t(v[2] | v[3] << 8), uint16_t(v[0] | v[1] << 8)};
}
void Machine::SetVector(uint8_t n, FarPtr routine) { memory_.WriteFar({0, uint16_t(n * 4)}, routine); }

void Machine::CallFar(FarPtr routine, Regs& r) {
  auto it = routines_.find(routine.Linear() & 0xFFFFF);
  // A far address with no code behind it behaves as a bare IRET; a real PC
  // would run off into whatever bytes are there.
  if (it == routines_.end()) return;
  // Called where it stands: the routine may register others and rehash
  // the table, but its entries never move, and none is replaced or
  // removed before the run that registered it has ended.
  it->second.routine(*this, r);
}

void Machine::Int(uint8_t vector, Regs& r) {
  ServicePoint();
  bool saved = interruptFlag_;
  interruptFlag_ = false;  // as INT clears IF; IRET restores it
  CallFar(Vector(vector), r);
  interruptFlag_ = saved;
}

void Machine::ServicePoint() {
  ++serviceCalls_;
  DeliverInterrupts();
  host_.Poll(*this);
}

bool Machine::BiosKeyboardBufferHasRoom() const {
  return bios::KeyboardBufferHasRoom(memory_);
}

void Machine::DeliverInterrupts() {
  // Keys typed beyond what the BIOS buffer holds wait at the controller,
  // so typing ahead never loses a key.
  while (interruptFlag_ && !irq1InService_ && !(interruptMask_ & 0x02) && keyboard_.Pending() &&
         BiosKeyboardBufferHasRoom()) {
    keyboard_.Deliver();
    irq1InService_ = true;
    interruptFlag_ = false;
    Regs r;
    CallFar(Vector(kVectorKeyboardIrq), r);
    interruptFlag_ = true;
  }
}

uint8_t Machine::In8(uint16_t port) {
  ServicePoint();
  switch (port) {
    case ports::kPicCommand:
      return irq1InService_ ? 0x02 : 0x00;
    case ports::kPicMask:
      return interruptMask_;
    case ports::kKeyboardData:
      return keyboard_.Data();
    case ports::kKeyboardPortB:
      return keyboard_.PortB();
    case ports::kKeyboardStatus:
      return keyboard_.Pending() ? 0x1D : 0x1C;
    case ports::kInputStatus1:
      return InRetraceStatus();
    default:
      if (port >= 0x3C0 && port <= 0x3DF) return vga_.In(port, InRetrace(Now()));
      return 0xFF;
  }
}

uint8_t Machine::InRetraceStatus() {
  Nanos now = Now();
  bool retrace = InRetrace(now);
  // A program that slept towards a retrace sees it begin even when the
  // host woke it a little late.
  if (!retrace && retraceWakeFrame_ >= 0 && FrameAt(now) == retraceWakeFrame_) retrace = true;
  retraceWakeFrame_ = -1;
  uint8_t v = vga_.In(ports::kInputStatus1, retrace);
  if (RepeatedPoll(PollKind::kRetrace, v)) {
    Nanos change = NextRetraceChange(now);
    if (!InRetrace(now)) retraceWakeFrame_ = FrameAt(change);
    Wait(change, WaitReason::kTime);
    retrace = InRetrace(Now()) || FrameAt(Now()) == retraceWakeFrame_;
    if (retrace) retraceWakeFrame_ = -1;
    v = vga_.In(ports::kInputStatus1, retrace);
    lastPollAnswer_ = v;
  }
  return v;
}

uint16_t Machine::In16(uint16_t port) {
  uint8_t lo = In8(port);
  uint8_t hi = In8(uint16_t(port + 1));
  return uint16_t(lo | (hi << 8));
}

void Machine::Out8(uint16_t port, uint8_t v) {
  ServicePoint();
  switch (port) {
    case ports::kPicCommand:
      if (v == 0x20) {  // non-specific end of interrupt
        irq1InService_ = false;
        DeliverInterrupts();
      }
      return;
    case ports::kPicMask:
      interruptMask_ = v;
      return;
    case ports::kKeyboardPortB:
      keyboard_.SetPortB(v);
      return;
    default:
      if (port >= 0x3C0 && port <= 0x3DF) vga_.Out(port, v);
      return;
  }
}

void Machine::Out16(uint16_t port, uint16_t v) {
  // As a 16-bit OUT reaches the VGA: index at the port, data at the next.
  Out8(port, uint8_t(v));
  Out8(uint16_t(port + 1), uint8_t(v >> 8));
}

bool Machine::RepeatedPoll(PollKind kind, uint32_t answer) {
  bool repeated = lastPollCall_ + 1 == serviceCalls_ && lastPollKind_ == kind &&
                  lastPollAnswer_ == answer;
  lastPollCall_ = serviceCalls_;
  lastPollKind_ = kind;
  lastPollAnswer_ = answer;
  return repeated;
}

void Machine::Wait(Nanos deadline, WaitReason why) {
  host_.Wait(*this, deadline, why);
  DeliverInterrupts();
}

void Machine::WaitUntil(Nanos deadline) {
  while (Now() < deadline) Wait(deadline, WaitReason::kTime);
}

void Machine::WaitForNextFrame() { WaitUntil(FrameStart(FrameAt(Now()) + 1)); }

int64_t Machine::FrameNumber() { return FrameAt(Now()); }

void Machine::Beep(int frequencyHz, int durationMs) {
  ++beeps_;
  host_.Beep(frequencyHz, durationMs);
}

void Machine::Exit(uint8_t code) { throw ExitSignal{code, false}; }
void Machine::Abandon(bool waiting) { throw ExitSignal{0, waiting}; }

RunResult Machine::Run(uint32_t imageBytes, const Program& program) {
  RunResult result;
  ++runId_;
  running_ = true;
  uint16_t imageSegment = dos_->StartProgram(imageBytes);
  // Vectors as the program found them, so none is left pointing at its code.
  FarPtr savedVectors[256];
  for (int n = 0; n < 256; ++n) savedVectors[n] = Vector(uint8_t(n));
  interruptFlag_ = true;
  try {
    host_.Start(*this);
    ServicePoint();  // keys typed before the start reach the program first
    program(*this, imageSegment);
    result.exitCode = 0;  // falling off the end is a return to DOS with code 0
  } catch (const ExitSignal& signal) {
    result.exitCode = signal.code;
    result.waiting = signal.waiting;
  }
  for (int n = 0; n < 256; ++n) {
    auto it = routines_.find(Vector(uint8_t(n)).Linear());
    if (it != routines_.end() && it->second.owner == runId_) SetVector(uint8_t(n), savedVectors[n]);
  }
  SetVector(kVectorCtrlC, savedVectors[kVectorCtrlC]);
  SetVector(kVectorCriticalError, savedVectors[kVectorCriticalError]);
  std::erase_if(routines_, [this](const auto& kv) { return kv.second.owner == runId_; });
  dos_->EndProgram();
  running_ = false;
  interruptFlag_ = true;
  irq1InService_ = false;
  host_.Finish(*this, result.exitCode);
  return result;
}

}  // namespace pc
