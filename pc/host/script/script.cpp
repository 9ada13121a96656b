#include "pc/host/script/script.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "pc/host/keys.h"
#include "pc/host/run_file.h"
#include "pc/host/utf8.h"

namespace pc::script {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// "Shift+" and the like at the front of `s`, in any case; the modifier key
// it holds down.
std::optional<keys::Key> ModifierPrefix(std::string_view s, size_t& length) {
  static constexpr struct {
    std::string_view prefix;
    keys::Key key;
  } kModifiers[] = {
      {"shift+", keys::kLeftShift}, {"ctrl+", keys::kLeftCtrl}, {"alt+", keys::kLeftAlt}};
  for (const auto& m : kModifiers) {
    if (s.size() <= m.prefix.size()) continue;  // "Shift+" alone names nothing
    bool same = true;
    for (size_t i = 0; i < m.prefix.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(s[i])) == m.prefix[i];
    }
    if (same) {
      length = m.prefix.size();
      return m.key;
    }
  }
  return std::nullopt;
}

std::string UnknownKey(std::string_view name) {
  if (name.size() == 1) {
    if (auto stroke = keys::StrokeForChar(name[0]); stroke && stroke->shift) {
      return Quoted(name) + " is typed with Shift: write Shift+" +
             std::string(keys::NameOf(stroke->key));
    }
  }
  return "unknown key " + Quoted(name);
}

std::optional<uint8_t> TypeStroke(char c, std::vector<uint8_t>& out) {
  auto stroke = keys::StrokeForChar(c);
  if (!stroke) return uint8_t(c);
  if (stroke->shift) Append(out, keys::MakeCodes(keys::kLeftShift));
  Append(out, keys::MakeCodes(stroke->key));
  Append(out, keys::BreakCodes(stroke->key));
  if (stroke->shift) Append(out, keys::BreakCodes(keys::kLeftShift));
  return std::nullopt;
}

std::string HexByte(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

struct CaptureWord {
  std::string_view word;
  Op op;
  bool text;  // may go to standard output
};
constexpr CaptureWord kCaptures[] = {
    {"text", Op::kText, true},  {"attrs", Op::kAttrs, true}, {"shot", Op::kShot, false},
    {"vram", Op::kVram, false}, {"dac", Op::kDac, false},    {"cursor", Op::kCursor, true},
    {"crtc", Op::kCrtc, true},
};

LineResult Error(std::string message) { return {std::nullopt, std::move(message)}; }

LineResult ParseType(std::string_view rest, Command c) {
  if (rest.empty()) return Error("type: nothing to type");
  for (char ch : rest) {
    if (auto bad = TypeStroke(ch, c.bytes)) {
      if (std::isprint(*bad)) return Error("type: no key types " + Quoted(std::string(1, ch)));
      return Error("type: no key types the byte " + HexByte(*bad));
    }
  }
  return {std::move(c), {}};
}

LineResult ParseKey(const std::vector<std::string_view>& args, Command c) {
  if (args.empty()) return Error("key: key name expected");
  for (std::string_view name : args) {
    std::string error;
    auto bytes = StrokeBytes(name, error);
    if (!bytes) return Error("key: " + error);
    Append(c.bytes, *bytes);
  }
  return {std::move(c), {}};
}

LineResult ParseHalfStroke(std::string_view word, const std::vector<std::string_view>& args,
                           Command c) {
  std::string w(word);
  if (args.size() != 1) return Error(w + ": one key name expected");
  auto key = keys::KeyByName(args[0]);
  if (!key) {
    if (args[0].size() > 1 && args[0].find('+') != std::string_view::npos) {
      return Error(w + ": takes one key, not the combination " + Quoted(args[0]));
    }
    return Error(w + ": " + UnknownKey(args[0]));
  }
  c.bytes = c.op == Op::kPress ? keys::MakeCodes(*key) : keys::BreakCodes(*key);
  return {std::move(c), {}};
}

// A number of frames from 0 to `max` (`maxNote` says what the limit is);
// `error` says what is wrong with it.
std::optional<int64_t> FrameCount(std::string_view word, std::string_view n, int64_t max,
                                  std::string_view maxNote, std::string& error) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
  bool digits = !n.empty() && std::isdigit(static_cast<unsigned char>(n[0]));
  if (!digits || end != n.data() + n.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    error = std::string(word) + ": " + Quoted(n) + " is not a number of frames";
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range || value > max) {
    error = std::string(word) + ": " + std::string(n) + " is more than " + std::to_string(max) +
            std::string(maxNote);
    return std::nullopt;
  }
  return value;
}

LineResult ParseFrames(const std::vector<std::string_view>& args, Command c) {
  if (args.size() != 1) return Error("frames: one number of frames expected");
  std::string error;
  auto n = FrameCount("frames", args[0], kMaxFrames, "", error);
  if (!n) return Error(error);
  c.frames = *n;
  return {std::move(c), {}};
}

LineResult ParseRecord(const std::vector<std::string_view>& args, Command c) {
  if (args.size() != 2) return Error("record: a file name and a number of frames expected");
  if (args[0] == "-") return Error("record: writes binary data; give a file name, not '-'");
  std::string error;
  auto n = FrameCount("record", args[1], kMaxRecordFrames, " (five minutes)", error);
  if (!n) return Error(error);
  if (*n == 0) return Error("record: at least one frame");
  c.file = std::string(args[0]);
  c.frames = *n;
  return {std::move(c), {}};
}

}  // namespace

std::optional<std::vector<uint8_t>> StrokeBytes(std::string_view combination, std::string& error) {
  std::vector<keys::Key> held;
  std::string_view rest = combination;
  size_t length = 0;
  while (auto modifier = ModifierPrefix(rest, length)) {
    held.push_back(*modifier);
    rest.remove_prefix(length);
  }
  auto key = keys::KeyByName(rest);
  if (!key) {
    error = UnknownKey(rest);
    return std::nullopt;
  }
  bool ctrl = false;
  for (keys::Key k : held) ctrl = ctrl || k == keys::kLeftCtrl;
  // With Ctrl down the Pause key sends Break instead, as a PC keyboard does.
  if (ctrl && *key == keys::kPause) key = keys::kBreak;

  std::vector<uint8_t> bytes;
  for (keys::Key k : held) Append(bytes, keys::MakeCodes(k));
  Append(bytes, keys::MakeCodes(*key));
  Append(bytes, keys::BreakCodes(*key));
  for (auto it = held.rbegin(); it != held.rend(); ++it) Append(bytes, keys::BreakCodes(*it));
  return bytes;
}

LineResult ParseLine(std::string_view line, int lineNumber) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  line.remove_prefix(start);
  if (line.empty() || line[0] == '#') return {};

  size_t blank = 0;
  while (blank < line.size() && !IsBlank(line[blank])) ++blank;
  std::string_view word = line.substr(0, blank);
  // Everything after the first blank: `type` takes it as it is.
  std::string_view rest = blank < line.size() ? line.substr(blank + 1) : std::string_view();
  std::vector<std::string_view> args = Words(rest);

  Command c;
  c.line = lineNumber;
  if (word == "type") {
    c.op = Op::kType;
    return ParseType(rest, std::move(c));
  }
  if (word == "key") {
    c.op = Op::kKey;
    return ParseKey(args, std::move(c));
  }
  if (word == "press" || word == "release") {
    c.op = word == "press" ? Op::kPress : Op::kRelease;
    return ParseHalfStroke(word, args, std::move(c));
  }
  if (word == "frames") {
    c.op = Op::kFrames;
    return ParseFrames(args, std::move(c));
  }
  if (word == "record") {
    c.op = Op::kRecord;
    return ParseRecord(args, std::move(c));
  }
  if (word == "idle") {
    if (!args.empty()) return Error("idle takes nothing after it");
    c.op = Op::kIdle;
    return {std::move(c), {}};
  }
  for (const CaptureWord& w : kCaptures) {
    if (word != w.word) continue;
    std::string name(w.word);
    if (args.size() != 1) return Error(name + ": one file name expected");
    if (args[0] == "-" && !w.text) {
      return Error(name + ": writes binary data; give a file name, not '-'");
    }
    c.op = w.op;
    c.file = std::string(args[0]);
    return {std::move(c), {}};
  }
  return Error("unknown command " + Quoted(word));
}

Script Parse(std::string_view text) {
  Script script;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    LineResult r = ParseLine(line, lineNumber);
    if (!r.error.empty()) {
      script.errors.push_back("script line " + std::to_string(lineNumber) + ": " +
                              Printable(r.error));
    } else if (r.command) {
      script.commands.push_back(std::move(*r.command));
    }
  }
  return script;
}

Replay ParseReplay(std::string_view text, std::string_view program) {
  Replay r;
  std::optional<run::Header> header = run::ReadHeader(text);
  r.run = header.has_value();
  auto refuse = [&r](std::string why) {
    r.script = {};
    r.script.errors.push_back(std::move(why));
    return r;
  };
  if (header && header->program != program) {
    return refuse("this is a run of " + Quoted(header->program) + ", not of " +
                  std::string(program));
  }
  r.script = Parse(text);
  if (!r.script.errors.empty()) r.script.commands.clear();
  if (!header || !r.script.errors.empty()) return r;
  int64_t frames = 0;
  for (const Command& c : r.script.commands) {
    if (c.op == Op::kFrames) frames += c.frames;
  }
  if (frames > run::kMaxRunFrames) {
    return refuse("the run lasts " + std::to_string(frames) + " frames, more than a run's " +
                  std::to_string(run::kMaxRunFrames) + " (40 hours)");
  }
  if (header->version != run::BuildVersion()) {
    r.note = "this run was saved by version " +
             (header->version.empty() ? std::string("(none named)") : header->version) +
             "; replaying it with " + run::BuildVersion();
  }
  return r;
}

bool KeysByFrame(const Script& script, std::vector<run::KeyLog::Handed>& keys, int64_t& frames,
                 std::string& error) {
  keys.clear();
  frames = 0;
  for (const Command& c : script.commands) {
    if (c.op == Op::kFrames) {
      frames += c.frames;
    } else if (IsInput(c.op)) {
      if (keys.empty() || keys.back().frame != frames) keys.push_back({frames, {}});
      Append(keys.back().bytes, c.bytes);
    } else {
      error = "line " + std::to_string(c.line) + " is neither keys nor frames";
      keys.clear();
      return false;
    }
  }
  return true;
}

}  // namespace pc::script
