/*
 * Collects keyboard bytes by frame, hands them to the machine and writes what was handed over as a
 * replay script. Bytes pass from Add to HandOver, which notes them with their frame; RunScript
 * then decodes those notes through Strokes into text. Start has to come first, since the noted
 * frames count from the one it stores. HeaderLine and ReadHeader share one separator, so changing
 * it stops saved files from being recognised as runs.
 */
#include "pc/host/run_file.h"

#include <cstdio>

#include "pc/clock.h"
#include "pc/host/keys.h"

namespace pc::run {
namespace {

constexpr std::string_view kSavedBy = " run, saved by ";

struct KeyEvent {
  keys::Key key;
  bool down;
};

bool StartsWith(std::span<const uint8_t> bytes, size_t at, std::initializer_list<uint8_t> want) {
  // `at` must not lie past the end, or the unsigned subtraction wraps round; Strokes calls this
  // with i < bytes.size().
  if (bytes.size() - at < want.size()) return false;
  size_t i = at;
  for (uint8_t b : want) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

// The key strokes that sent `bytes`, as the keys of keys.h send them;
// bytes no key sends go to `stray`.
std::vector<KeyEvent> Strokes(std::span<const uint8_t> bytes, std::vector<uint8_t>& stray) {
  std::vector<KeyEvent> out;
  size_t i = 0;
  while (i < bytes.size()) {
    // The fixed sequences come before the general case, which would split them at their E0
    // prefixes or send Pause's E1 to `stray`.
    if (StartsWith(bytes, i, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5})) {
      out.push_back({keys::kPause, true});
      i += 6;
      continue;
    }
    if (StartsWith(bytes, i, {0xE0, 0x2A, 0xE0, 0x37})) {
      out.push_back({keys::kPrintScreen, true});
      i += 4;
      continue;
    }
    if (StartsWith(bytes, i, {0xE0, 0xB7, 0xE0, 0xAA})) {
      out.push_back({keys::kPrintScreen, false});
      i += 4;
      continue;
    }
    if (StartsWith(bytes, i, {0xE0, 0x46, 0xE0, 0xC6})) {
      out.push_back({keys::kBreak, true});
      i += 4;
      continue;
    }
    bool extended = bytes[i] == 0xE0 && i + 1 < bytes.size();
    uint8_t code = bytes[i + (extended ? 1 : 0)];
    keys::Key key = keys::Key((extended ? keys::kExtended : 0) | (code & 0x7F));
    if (bytes[i] == 0xE1 || keys::NameOf(key).empty()) {
      // One byte is given up at a time, so after an E0 pair without a name the second byte is
      // still tried as a key by itself.
      stray.push_back(bytes[i++]);
      continue;
    }
    out.push_back({key, (code & 0x80) == 0});
    i += extended ? 2 : 1;
  }
  return out;
}

}  // namespace

const char* BuildVersion() { return PC_PACKAGE_VERSION; }

void KeyLog::Start(Machine& m) {
  startFrame_ = m.FrameNumber();
  endFrame_.reset();
  held_.clear();
  handed_.clear();
}

void KeyLog::Add(Machine& m, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  // Later bytes join the batch without moving its frame, so steady typing cannot put off the
  // hand-over.
  if (held_.empty()) heldFrame_ = m.FrameNumber();
  held_.insert(held_.end(), bytes.begin(), bytes.end());
}

bool KeyLog::HandOver(Machine& m, bool now) {
  if (held_.empty()) return false;
  int64_t frame = m.FrameNumber();
  if (!now && frame <= heldFrame_) return false;
  for (uint8_t b : held_) m.keyboard().Enqueue(b);
  // The frame noted is that of the hand-over, not of the typing: started in 5, typed in 7 and
  // handed over in 8 gives 3. The bytes are queued above, before the move takes them.
  handed_.push_back({frame - startFrame_, std::move(held_)});
  held_.clear();
  return true;
}

Nanos KeyLog::HandOverAt() const { return held_.empty() ? kForever : FrameStart(heldFrame_ + 1); }

std::string KeyLog::Text(Machine& m, const std::string& program) const {
  return Text(program, endFrame_.value_or(Frame(m)));
}

std::string KeyLog::Text(const std::string& program, int64_t endFrame) const {
  return RunScript(program, handed_, endFrame);
}

std::string HeaderLine(const std::string& program) {
  return "# " + program + std::string(kSavedBy) + PC_PACKAGE_NAME " " + BuildVersion();
}

std::string RunScript(const std::string& program, const std::vector<KeyLog::Handed>& handed,
                      int64_t endFrame) {
  std::string out = HeaderLine(program) + "\n";
  // Strokes whose press and release came in one frame, one after the
  // other, share a `key` line.
  std::string strokes;
  auto flush = [&] {
    if (!strokes.empty()) out += "key" + strokes + "\n";
    strokes.clear();
  };
  int64_t at = 0;
  for (const KeyLog::Handed& h : handed) {
    // Script frames are gaps, not positions: batches at 12 and 13 give `frames 12`, then `frames
    // 1`.
    if (h.frame > at) {
      flush();
      out += "frames " + std::to_string(h.frame - at) + "\n";
      at = h.frame;
    }
    std::vector<uint8_t> stray;
    std::vector<KeyEvent> events = Strokes(h.bytes, stray);
    for (size_t i = 0; i < events.size(); ++i) {
      const KeyEvent& e = events[i];
      std::string name(keys::NameOf(e.key));
      // 1E 9E is a press and release side by side and becomes `key a`. With another key's event
      // between them they stay `press` and `release` lines, which keep the overlap. A key without
      // break codes, such as Pause, has no release to wait for and also goes on a `key` line.
      bool releasedAtOnce =
          e.down && i + 1 < events.size() && events[i + 1].key == e.key && !events[i + 1].down;
      if (releasedAtOnce || (e.down && keys::BreakCodes(e.key).empty())) {
        strokes += " " + name;
        if (releasedAtOnce) ++i;
        continue;
      }
      flush();
      out += (e.down ? "press " : "release ") + name + "\n";
    }
    flush();
    if (!stray.empty()) {
      // Never from our hosts; said rather than dropped unseen.
      out += "# bytes no key sends, left out:";
      for (uint8_t b : stray) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %02X", b);
        out += hex;
      }
      out += "\n";
    }
  }
  if (endFrame > at) out += "frames " + std::to_string(endFrame - at) + "\n";
  return out;
}

std::optional<Header> ReadHeader(std::string_view script) {
  std::string_view line = script.substr(0, script.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.starts_with("# ")) return std::nullopt;
  line.remove_prefix(2);
  size_t savedBy = line.find(kSavedBy);
  if (savedBy == std::string_view::npos) return std::nullopt;
  Header h;
  h.program = std::string(line.substr(0, savedBy));
  std::string_view by = line.substr(savedBy + kSavedBy.size());
  // The version follows the last blank, so a line ending in the bare program name yields an empty
  // version, not a failure.
  size_t blank = by.rfind(' ');
  h.version = blank == std::string_view::npos ? std::string() : std::string(by.substr(blank + 1));
  return h;
}

}  // namespace pc::run
