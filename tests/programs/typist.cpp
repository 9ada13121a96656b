#include "tests/programs/typist.h"

#include "pc/machine.h"

namespace {

// The program's data segment, as its load image lays it out.
constexpr uint16_t kPrompt = 0x0000;
constexpr uint16_t kReport = 0x0040;
constexpr uint32_t kImageBytes = 0x0100;

constexpr char kPromptText[] = "Type a line and press Enter.\r\n$";

// A line is as long as a DOS input buffer allows; a keyboard that never
// stops sending keys still gets an answer.
constexpr int kMaxKeys = 127;

void Print(pc::Machine& m, uint16_t ds, uint16_t offset) {
  pc::Regs r;
  r.SetAh(0x09);
  r.ds = ds;
  r.dx = offset;
  m.Int(pc::kVectorDos, r);
}

void PutChar(pc::Machine& m, uint8_t c) {
  pc::Regs r;
  r.SetAh(0x02);
  r.SetDl(c);
  m.Int(pc::kVectorDos, r);
}

// Int 16h 00h: waits for a key; AL is its character, 0 for an extended key.
uint8_t ReadKey(pc::Machine& m) {
  pc::Regs r;
  r.SetAh(0x00);
  m.Int(pc::kVectorKeyboard, r);
  return r.Al();
}

void Typist(pc::Machine& m, uint16_t ds) {
  m.memory().Write({ds, kPrompt}, kPromptText, sizeof kPromptText - 1);
  Print(m, ds, kPrompt);

  int keys = 0;
  while (keys < kMaxKeys) {
    uint8_t c = ReadKey(m);
    if (c == '\r') break;
    ++keys;
    if (c != 0) PutChar(m, c);
  }

  char report[32];
  int n = 0;
  for (const char* s = "\r\nKeys: "; *s;) report[n++] = *s++;
  char digits[4];
  int d = 0;
  int v = keys;
  do {
    digits[d++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (d) report[n++] = digits[--d];
  for (const char* s = "\r\n$"; *s;) report[n++] = *s++;
  m.memory().Write({ds, kReport}, report, size_t(n));
  Print(m, ds, kReport);

  pc::Regs r;
  r.ax = uint16_t(0x4C00 | keys);
  m.Int(pc::kVectorDos, r);
}

}  // namespace

pc::ProgramInfo TypistProgram() { return {"typist", kImageBytes, Typist}; }
