// A small virtual PC for the console's tests: a keyboard that types set-1
// scan codes the way a user would, only when the program waits for a key,
// and readers for the text screen, the frame buffer and the cursor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drunk/console/console.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga/vga.h"

namespace console::testing {

// Set-1 make codes; the break code is the make code plus 80h.
namespace key {
constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kC = 0x2E, kA = 0x1E, kEnter = 0x1C;
constexpr uint8_t kCtrl = 0x1D, kShift = 0x2A, kAlt = 0x38, kSpace = 0x39, kNumLock = 0x45;
constexpr uint8_t kScrollLock = 0x46;
constexpr uint8_t kF1 = 0x3B, kF11 = 0x57, kF12 = 0x58, kDigit1 = 0x02;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
}  // namespace key

// Builds the bytes a keyboard sends.
class Keys {
 public:
  Keys& Tap(uint8_t make) {
    bytes_.push_back(make);
    bytes_.push_back(uint8_t(make | 0x80));
    return *this;
  }
  // A grey key of the enhanced keyboard: E0 before its make and break codes.
  Keys& Grey(uint8_t make) {
    bytes_.insert(bytes_.end(), {0xE0, make, 0xE0, uint8_t(make | 0x80)});
    return *this;
  }
  // A key held with a modifier (Ctrl, Shift or Alt).
  Keys& With(uint8_t modifier, uint8_t make, bool grey = false) {
    bytes_.push_back(modifier);
    grey ? Grey(make) : Tap(make);
    bytes_.push_back(uint8_t(modifier | 0x80));
    return *this;
  }
  // Ctrl+Break as a PC keyboard sends it while Ctrl is held.
  Keys& CtrlBreak() {
    bytes_.push_back(key::kCtrl);
    bytes_.insert(bytes_.end(), {0xE0, 0x46, 0xE0, 0xC6});
    bytes_.push_back(key::kCtrl | 0x80);
    return *this;
  }
  Keys& Then(const Keys& more) {
    bytes_.insert(bytes_.end(), more.bytes_.begin(), more.bytes_.end());
    return *this;
  }
  // Printable ASCII on the US layout.
  Keys& Type(std::string_view text);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

inline Keys& Keys::Type(std::string_view text) {
  static constexpr std::string_view kPlain[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                                "\\zxcvbnm,./"};
  static constexpr std::string_view kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                                  "|ZXCVBNM<>?"};
  static constexpr uint8_t kRowStart[] = {0x02, 0x10, 0x1E, 0x2B};
  for (char c : text) {
    if (c == ' ') {
      Tap(key::kSpace);
      continue;
    }
    bool found = false;
    for (int row = 0; row < 4 && !found; ++row) {
      if (size_t i = kPlain[row].find(c); i != std::string_view::npos) {
        Tap(uint8_t(kRowStart[row] + i));
        found = true;
      } else if (size_t j = kShifted[row].find(c); j != std::string_view::npos) {
        With(key::kShift, uint8_t(kRowStart[row] + j));
        found = true;
      }
    }
    EXPECT_TRUE(found) << "no key types '" << c << "'";
  }
  return *this;
}

// A host on virtual time whose user types the next batch of keys each time
// the program waits for a key with nothing left to read, as a person at the
// keyboard would; with no batch left the program is abandoned as waiting.
class TypingHost : public pc::VirtualHost {
 public:
  void Wait(pc::Machine& m, pc::Nanos deadline, pc::WaitReason why) override {
    if (why == pc::WaitReason::kKeyboard && deadline == pc::kForever && !batches.empty()) {
      if (onBlock) onBlock(m);
      for (uint8_t b : batches.front()) m.keyboard().Enqueue(b);
      batches.pop_front();
      return;
    }
    VirtualHost::Wait(m, deadline, why);
  }

  std::deque<std::vector<uint8_t>> batches;
  // Called when the program blocks, before the next batch is typed.
  std::function<void(pc::Machine&)> onBlock;
};

class ConsoleTest : public ::testing::Test {
 protected:
  // Runs `body` as the program, with a console made at its start. Keys in
  // `typedAhead` are typed before the program starts.
  pc::RunResult RunConsole(const std::function<void(Console&)>& body, const Keys& typedAhead = {}) {
    for (uint8_t b : typedAhead.bytes()) m_->keyboard().Enqueue(b);
    return m_->Run(0x1000, [&](pc::Machine& m, uint16_t) {
      Console console(m);
      body(console);
    });
  }
  // Keys typed the next time the program waits for a key.
  void TypeWhenWaiting(const Keys& keys) { host_.batches.push_back(keys.bytes()); }

  pc::Machine& machine() { return *m_; }

  // Characters of a text row (1-based) with trailing blanks removed.
  std::string Row(int row, int width = 80) const {
    const uint8_t* text = m_->vga().TextMemory();
    std::string out;
    for (int c = 0; c < width; ++c) out += char(text[((row - 1) * width + c) * 2]);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  uint8_t Attribute(int row, int column, int width = 80) const {
    return m_->vga().TextMemory()[((row - 1) * width + column - 1) * 2 + 1];
  }
  // Writes a row's characters directly, as something before us left them.
  void FillRow(int row, std::string_view text, uint8_t attribute = 7, int width = 80) {
    uint8_t* cells = m_->vga().TextMemory();
    for (int c = 0; c < width; ++c) {
      cells[((row - 1) * width + c) * 2] = c < int(text.size()) ? uint8_t(text[size_t(c)]) : ' ';
      cells[((row - 1) * width + c) * 2 + 1] = attribute;
    }
  }
  uint8_t Pixel(int x, int y) {
    return m_->memory().Read8({pc::kGraphicsSegment, uint16_t(y * 320 + x)});
  }

  // The hardware cursor as the CRTC shows it: row and column 1-based.
  struct Cursor {
    int row, column;
    bool visible;
    int startLine, endLine;
  };
  static Cursor HardwareCursor(pc::Machine& m, int width = 80) {
    const pc::Vga& vga = m.vga();
    int location = (vga.CrtcRegister(0x0E) << 8) | vga.CrtcRegister(0x0F);
    int start = vga.CrtcRegister(0x0A);
    int end = vga.CrtcRegister(0x0B) & 0x1F;
    bool visible = !(start & 0x20) && (start & 0x1F) <= end;
    return {location / width + 1, location % width + 1, visible, start & 0x1F, end};
  }
  Cursor HardwareCursor(int width = 80) { return HardwareCursor(*m_, width); }

  TypingHost host_;
  std::unique_ptr<pc::Machine> m_ = std::make_unique<pc::Machine>(host_);
};

}  // namespace console::testing
