// Random key sequences into the line editor, twice: into the editor alone,
// and into line input on the virtual PC, whose keyboard service hands out
// the same keys. Never a crash, never a line beyond 255 characters, never
// an edit position outside the line, never a cursor off the screen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drunk/console/console.h"
#include "drunk/console/line_editor.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"
#include "pc/vga/vga.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void FeedEditor(const uint8_t* data, size_t size) {
  console::LineEditor editor;
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint16_t key = uint16_t(data[i] | (data[i + 1] << 8));
    size_t before = editor.line().size();
    editor.Press(key);  // the line goes on after Enter or a break here
    const console::EditEffect& e = editor.effect();
    const std::string& line = editor.line();
    Check(line.size() <= console::kMaxLineLength);
    Check(editor.position() <= line.size());
    Check(e.oldLength == before);
    Check(e.redrawFrom == std::string::npos || e.redrawFrom <= std::max(line.size(), before));
  }
}

void FeedConsole(const uint8_t* data, size_t size) {
  if (size < 3) return;
  pc::VirtualHost host;
  pc::Machine machine(host);
  size_t next = 3;
  machine.Run(0x1000, [&](pc::Machine& m, uint16_t) {
    // The keyboard service, answering from the fuzzer's bytes; when they
    // run out the user has gone away and the program ends.
    m.SetVector(0x16, m.RegisterRoutine([&](pc::Machine& mm, pc::Regs& r) {
      bool more = next + 1 < size;
      if (r.Ah() == 0x11 || r.Ah() == 0x01) {
        r.zero = !more;
        if (more) r.ax = uint16_t(data[next] | (data[next + 1] << 8));
        return;
      }
      if (!more) mm.Exit(0);
      r.ax = uint16_t(data[next] | (data[next + 1] << 8));
      next += 2;
    }));
    console::Console con(m);
    if (data[0] & 1) con.SetWidth(40);
    int width = con.state().screenWidth;
    int row = data[1] % 25 + 1;
    con.MoveCursor(row, data[2] % width + 1);
    std::string prompt(size_t(data[0] >> 2), '>');
    const console::ItemKind kinds[] = {console::ItemKind::kText};
    // Nothing may be written beyond the screen's cells.
    const uint8_t* text = m.vga().TextMemory();
    const size_t used = size_t(con.state().screenRows) * width * 2;
    const std::string beyond(reinterpret_cast<const char*>(text) + used, pc::kTextBytes - used);
    for (;;) {
      std::vector<console::Item> items = con.InputItems(prompt, data[0] & 2, false, kinds);
      Check(items.size() == 1 && items[0].text.size() <= console::kMaxLineLength);
      const console::ConsoleState& s = con.state();
      Check(s.cursorRow >= 1 && s.cursorRow <= s.screenRows);
      Check(s.cursorColumn >= 1 && s.cursorColumn <= s.screenWidth + 1);
      Check(beyond.compare(0, beyond.size(), reinterpret_cast<const char*>(text) + used,
                           beyond.size()) == 0);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FeedEditor(data, size);
  FeedConsole(data, size);
  return 0;
}
