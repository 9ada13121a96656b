// The keyboard controller: a queue of set-1 scan-code bytes from the host,
// the data port 60h that holds the byte last delivered, and port 61h.
#pragma once

#include <cstdint>
#include <deque>

namespace pc {

class KeyboardController {
 public:
  // Bytes as the keyboard sends them, e.g. {0xE0, 0x48} for grey Up.
  void Enqueue(uint8_t scanCode) { queue_.push_back(scanCode); }
  bool Pending() const { return !queue_.empty(); }
  size_t PendingCount() const { return queue_.size(); }
  void Clear() { queue_.clear(); }

  // Moves the next byte into the data port, as the controller does when it
  // raises IRQ 1.
  void Deliver() {
    data_ = queue_.front();
    queue_.pop_front();
  }
  uint8_t Data() const { return data_; }

  uint8_t PortB() const { return portB_; }
  void SetPortB(uint8_t v) { portB_ = v; }

 private:
  std::deque<uint8_t> queue_;
  uint8_t data_ = 0;
  uint8_t portB_ = 0;
};

}  // namespace pc
