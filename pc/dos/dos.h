// The machine's DOS: int 21h console output, version, files in the current
// directory, memory blocks and program end; the critical-error path
// through vector 24h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/types.h"

namespace pc {

class Machine;

// DOS extended error codes that the machine reports.
namespace doserr {
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kMemoryBlocksDestroyed = 7;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kInvalidMemoryBlock = 9;
constexpr uint16_t kInvalidAccessCode = 12;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kFailOnInt24 = 83;
}  // namespace doserr

class Dos {
 public:
  explicit Dos(Machine& m);
  ~Dos();

  // Points vectors 21h, 23h and 24h at DOS's own routines.
  void Install();

  // Program lifetime: allocates the PSP and a zeroed load image of
  // `imageBytes` and returns the image's segment; at the end closes the
  // program's files and frees its memory blocks.
  uint16_t StartProgram(uint32_t imageBytes);
  void EndProgram();

  // Test hook: the next open, read or close meets a hardware error with
  // this critical-error code (0 to 12, as DOS passes it to int 24h).
  void InjectCriticalError(uint8_t code) { injectedCriticalError_ = code; }

  uint16_t LastError() const { return lastError_; }

 private:
  void Service(Regs& r);
  struct Impl;
  Machine& m_;
  std::optional<uint8_t> injectedCriticalError_;
  uint16_t lastError_ = 0;
  Impl* impl_ = nullptr;
};

}  // namespace pc
