#include "pc/vga/vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pc/ports.h"
#include "pc/vga/modes.h"

namespace pc {
namespace {

struct VgaTest : ::testing::Test {
  Vga vga;
  void Seq(uint8_t index, uint8_t v) {
    vga.Out(ports::kSequencerIndex, index);
    vga.Out(ports::kSequencerData, v);
  }
  void Gc(uint8_t index, uint8_t v) {
    vga.Out(ports::kGraphicsIndex, index);
    vga.Out(ports::kGraphicsData, v);
  }
  void Crtc(uint8_t index, uint8_t v) {
    vga.Out(ports::kCrtcIndex, index);
    vga.Out(ports::kCrtcData, v);
  }
  uint8_t ReadCrtc(uint8_t index) {
    vga.Out(ports::kCrtcIndex, index);
    return vga.In(ports::kCrtcData, false);
  }
  // Mode 13h with chain-4 turned off, the CRTC in byte mode: the layout
  // of the four-plane 256-colour writer.
  void Unchain() {
    LoadVgaMode(vga, 0x13);
    Seq(seq::kMemoryMode, 0x06);
    Crtc(crtc::kUnderline, 0x00);
    Crtc(crtc::kModeControl, 0xE3);
  }
};

TEST_F(VgaTest, Chain4PutsEachByteInPlaneOfItsLowBitsAtTheAddressWithoutThem) {
  LoadVgaMode(vga, 0x13);
  const struct {
    uint16_t offset;
    int plane;
    uint16_t address;
  } cases[] = {{0, 0, 0}, {1, 1, 0},     {2, 2, 0},          {3, 3, 0},
               {4, 0, 4}, {321, 1, 320}, {0xFFFF, 3, 0xFFFC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    uint8_t v = uint8_t(0x40 + c.offset);
    vga.WriteWindow(c.offset, v);
    EXPECT_EQ(vga.Plane(c.plane)[c.address], v);
    EXPECT_EQ(vga.ReadWindow(c.offset), v);
    for (int p = 0; p < 4; ++p) {
      if (p == c.plane) continue;
      EXPECT_NE(vga.Plane(p)[c.address], v) << "plane " << p;
    }
  }
  // Block transfers agree with single bytes, and the map mask still gates
  // the planes under chain-4.
  const uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  Seq(seq::kMapMask, 0x05);
  vga.WriteWindowBlock(1000, row, 6);
  uint8_t back[6];
  vga.ReadWindowBlock(1000, back, 6);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6), (std::vector<uint8_t>{1, 0, 3, 0, 5, 0}));
}

TEST_F(VgaTest, PlanarWritesGoToTheMapMaskPlanesAndReadsToTheReadMap) {
  Unchain();
  const struct {
    uint8_t mapMask;
    uint8_t value;
  } writes[] = {{0x01, 0x11}, {0x06, 0x66}, {0x08, 0x88}, {0x00, 0xEE}};
  for (const auto& w : writes) {
    Seq(seq::kMapMask, w.mapMask);
    vga.WriteWindow(77, w.value);
  }
  const uint8_t expected[4] = {0x11, 0x66, 0x66, 0x88};
  for (int p = 0; p < 4; ++p) {
    Gc(gc::kReadMap, uint8_t(p));
    EXPECT_EQ(vga.ReadWindow(77), expected[p]) << "plane " << p;
    EXPECT_EQ(vga.Plane(p)[77], expected[p]);
  }
}

TEST_F(VgaTest, BitMaskWriteKeepsTheLatchedBits) {
  LoadVgaMode(vga, 0x12);
  // Planes hold different bytes at 10; 20 holds zeros.
  for (int p = 0; p < 4; ++p) {
    Seq(seq::kMapMask, uint8_t(1 << p));
    vga.WriteWindow(10, uint8_t(0xA0 + p));
  }
  Seq(seq::kMapMask, 0x0F);
  vga.ReadWindow(10);  // loads all four latches
  Gc(gc::kBitMask, 0x0F);
  vga.WriteWindow(20, 0xFF);
  for (int p = 0; p < 4; ++p) {
    // High nibble from the latches of address 10, low nibble written.
    EXPECT_EQ(vga.Plane(p)[20], uint8_t(0xA0 | 0x0F)) << "plane " << p;
  }
  // Write mode 1 copies the latches whole, whatever the bit mask.
  Gc(gc::kMode, 0x01);
  vga.WriteWindow(30, 0x00);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(vga.Plane(p)[30], uint8_t(0xA0 + p));
  // Set/reset with a bit mask: the colour 5 into bits 7-6 only.
  Gc(gc::kMode, 0x00);
  Gc(gc::kSetReset, 0x05);
  Gc(gc::kEnableSetReset, 0x0F);
  Gc(gc::kBitMask, 0xC0);
  vga.ReadWindow(40);  // zeros
  vga.WriteWindow(40, 0x00);
  const uint8_t want[4] = {0xC0, 0x00, 0xC0, 0x00};
  for (int p = 0; p < 4; ++p) EXPECT_EQ(vga.Plane(p)[40], want[p]) << "plane " << p;
}

TEST_F(VgaTest, DacIndexesMoveOnEveryThirdByteSeparatelyForWriteAndRead) {
  vga.Out(ports::kDacWriteIndex, 5);
  for (uint8_t v : {1, 2, 3, 4}) vga.Out(ports::kDacData, v);
  // Reading meanwhile does not disturb the half-written colour.
  vga.Out(ports::kDacReadIndex, 5);
  EXPECT_EQ(vga.In(ports::kDacData, false), 1);
  for (uint8_t v : {5, 6, 0xFF}) vga.Out(ports::kDacData, v);
  EXPECT_EQ(vga.In(ports::kDacWriteIndex, false), 7);
  const uint8_t* dac = vga.Dac().data();
  // Entry 7 has only its red so far, held until blue arrives.
  EXPECT_EQ(std::vector<uint8_t>(dac + 15, dac + 24),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
  // The read position went on from 5 (red read) through 6.
  std::vector<uint8_t> read;
  for (int i = 0; i < 5; ++i) read.push_back(vga.In(ports::kDacData, false));
  EXPECT_EQ(read, (std::vector<uint8_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(vga.In(ports::kDacReadIndex, false), 3);  // read state
  // The index wraps from 255 to 0; components keep their six bits.
  vga.Out(ports::kDacWriteIndex, 255);
  for (uint8_t v : {7, 8, 0xC9, 10, 11, 12}) vga.Out(ports::kDacData, v);
  EXPECT_EQ(dac[765], 7);
  EXPECT_EQ(dac[767], 0x09);
  EXPECT_EQ(dac[0], 10);
}

TEST(VgaDacBlock, SetsAndMarksWhatTheSameEntriesOneByOneWould) {
  struct Block {
    uint8_t first;
    size_t count;
    uint8_t seed;  // 0: the block entry by entry as the DAC holds it already
  };
  // A whole table, the same again, a few changed in it, one running past
  // entry 255, bytes above six bits, and nothing at all.
  const Block blocks[] = {{0, 256, 1}, {0, 256, 1}, {10, 5, 2}, {250, 20, 3},
                          {0, 256, 0}, {40, 0, 4},  {3, 1, 5}};
  Vga byBlock, byEntry;
  for (const Block& b : blocks) {
    std::vector<uint8_t> rgb(3 * b.count);
    for (size_t i = 0; i < rgb.size(); ++i) {
      rgb[i] = b.seed ? uint8_t(i * b.seed * 37 + (i % 3 == 1 ? 0xC0 : 0))
                      : byEntry.Dac()[(b.first * 3 + i) % 768];
    }
    byBlock.SetDacBlock(b.first, rgb.data(), b.count);
    for (size_t i = 0; i < b.count && b.first + i < 256; ++i) {
      byEntry.SetDacEntry(uint8_t(b.first + i), rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
    ASSERT_EQ(byBlock.Dac(), byEntry.Dac());
    ASSERT_EQ(byBlock.Generation(), byEntry.Generation());
    for (int e = 0; e < 256; ++e) {
      ASSERT_EQ(byBlock.DacGeneration(uint8_t(e)), byEntry.DacGeneration(uint8_t(e))) << e;
    }
  }
}

TEST_F(VgaTest, LineCompareTakesBitsFromThreeRegistersAndSurvivesTheProtectBit) {
  LoadVgaMode(vga, 0x13);
  EXPECT_EQ(vga.LineCompare(), 0x3FF);  // no split after a mode set
  EXPECT_TRUE(ReadCrtc(crtc::kVerticalRetraceEnd) & 0x80);
  // What the split-screen slide does: low byte, then bit 8 by
  // read-modify-write of the overflow register, bit 9 cleared in 09h.
  Crtc(crtc::kLineCompare, 0x90);
  Crtc(crtc::kOverflow, uint8_t(ReadCrtc(crtc::kOverflow) | 0x10));
  Crtc(crtc::kMaxScanLine, uint8_t(ReadCrtc(crtc::kMaxScanLine) & ~0x40));
  EXPECT_EQ(vga.LineCompare(), 0x190);
  Crtc(crtc::kOverflow, uint8_t(ReadCrtc(crtc::kOverflow) & ~0x10));
  EXPECT_EQ(vga.LineCompare(), 0x090);
  // The rest of the protected registers keep their values.
  Crtc(crtc::kOverflow, 0x00);
  EXPECT_EQ(ReadCrtc(crtc::kOverflow), 0x0F);
  Crtc(crtc::kHorizontalDisplayEnd, 0x10);
  EXPECT_EQ(ReadCrtc(crtc::kHorizontalDisplayEnd), 0x4F);
  Crtc(crtc::kStartAddressHigh, 0x7F);
  Crtc(crtc::kStartAddressLow, 0xFF);
  EXPECT_EQ(vga.StartAddress(), 0x7FFF);
}

TEST_F(VgaTest, AttributeFlipFlopAlternatesAndInputStatusResetsIt) {
  LoadVgaMode(vga, 0x03);
  vga.In(ports::kInputStatus1, false);
  vga.Out(ports::kAttributeIndex, 0x06);  // index, palette access: screen dark
  vga.Out(ports::kAttributeIndex, 0x3F);  // data
  EXPECT_EQ(vga.AttributeRegister(6), 0x3F);
  vga.Out(ports::kAttributeIndex, 0x26);  // index again, screen back on
  EXPECT_EQ(vga.In(ports::kAttributeRead, false), 0x3F);
  vga.Out(ports::kAttributeIndex, 0x11);  // with the screen on, palette 6 is locked
  EXPECT_EQ(vga.AttributeRegister(6), 0x3F);
  // A half-done index/data pair is abandoned by a read of 3DAh.
  vga.In(ports::kInputStatus1, true);
  vga.Out(ports::kAttributeIndex, 0x30);  // taken as index 10h, screen on
  vga.Out(ports::kAttributeIndex, 0x08);  // mode control: text, blink
  EXPECT_EQ(vga.AttributeRegister(attr::kModeControl), 0x08);
  EXPECT_EQ(vga.AttributeIndex(), 0x30);
  // Bit 3 of input status 1 is the retrace.
  EXPECT_EQ(vga.In(ports::kInputStatus1, true) & 0x08, 0x08);
  EXPECT_EQ(vga.In(ports::kInputStatus1, false) & 0x08, 0x00);
}

TEST_F(VgaTest, GenerationCountsPictureChangesAndNeverReads) {
  LoadVgaMode(vga, 0x13);
  auto changes = [&](auto&& action) {
    uint64_t before = vga.Generation();
    action();
    return vga.Generation() != before;
  };
  EXPECT_TRUE(changes([&] { vga.WriteWindow(5, 9); }));
  EXPECT_TRUE(changes([&] { vga.FillWindow(0, 3, 100); }));
  EXPECT_TRUE(changes([&] {
    vga.Out(ports::kDacWriteIndex, 1);
    for (uint8_t v : {9, 9, 9}) vga.Out(ports::kDacData, v);
  }));
  EXPECT_TRUE(changes([&] { Crtc(crtc::kStartAddressLow, 0x10); }));
  EXPECT_TRUE(changes([&] { vga.Out(ports::kDacPelMask, 0x0F); }));

  EXPECT_FALSE(changes([&] {
    uint8_t buf[64];
    vga.ReadWindow(5);
    vga.ReadWindowBlock(0, buf, sizeof buf);
    vga.In(ports::kInputStatus1, true);
    vga.Out(ports::kDacReadIndex, 0);
    for (int i = 0; i < 6; ++i) vga.In(ports::kDacData, false);
    vga.In(ports::kCrtcData, false);
    vga.In(ports::kAttributeRead, false);
  }));
  // Steering the CPU's access changes nothing on the screen.
  EXPECT_FALSE(changes([&] {
    Seq(seq::kMapMask, 0x03);
    Gc(gc::kBitMask, 0x0F);
    Gc(gc::kReadMap, 2);
  }));
}

TEST_F(VgaTest, WindowWritesMarkTheirPagesColoursTheirEntriesEverythingElseTheWhole) {
  // Pages are 256 plane addresses; chain-4 offsets keep their page, as
  // the two low bits only pick the plane.
  const struct {
    const char* what;
    uint8_t mode;
    uint16_t offset;
    size_t count;  // 0: a single WriteWindow
    bool fill;
    std::vector<int> pages;
  } cases[] = {
      {"one chained byte", 0x13, 0x1234, 0, false, {0x12}},
      {"block across a page end", 0x13, 0x12FE, 4, false, {0x12, 0x13}},
      {"block wrapping at 64 KiB", 0x13, 0xFFFE, 4, false, {0xFF, 0x00}},
      {"planar fill", 0x12, 0x0100, 0x201, true, {0x01, 0x02, 0x03}},
      {"chained fill", 0x13, 0x00FF, 2, true, {0x00, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vga = Vga();
    LoadVgaMode(vga, c.mode);
    uint64_t before = vga.Generation();
    std::vector<uint8_t> bytes(std::max<size_t>(c.count, 1), 7);
    if (c.count == 0) {
      vga.WriteWindow(c.offset, 7);
    } else if (c.fill) {
      vga.FillWindow(c.offset, 7, c.count);
    } else {
      vga.WriteWindowBlock(c.offset, bytes.data(), c.count);
    }
    EXPECT_GT(vga.Generation(), before);
    EXPECT_LE(vga.WholeGeneration(), before);
    for (int page = 0; page < Vga::kPages; ++page) {
      bool marked = vga.PageGeneration(page) > before;
      bool want = std::find(c.pages.begin(), c.pages.end(), page) != c.pages.end();
      EXPECT_EQ(marked, want) << "page " << page;
    }
  }
  // With no plane enabled nothing is written and nothing is marked.
  uint64_t before = vga.Generation();
  Seq(seq::kMapMask, 0x00);
  vga.WriteWindow(0x4000, 1);
  EXPECT_EQ(vga.Generation(), before);

  auto whole = [&](auto&& action) {
    uint64_t at = vga.Generation();
    action();
    return vga.WholeGeneration() > at;
  };
  EXPECT_TRUE(whole([&] { vga.Out(ports::kDacPelMask, 0x7F); }));
  EXPECT_TRUE(whole([&] { Crtc(crtc::kStartAddressLow, 0x22); }));
  EXPECT_TRUE(whole([&] { vga.SetAttributeRegister(attr::kColorSelect, 0x04); }));
  EXPECT_TRUE(whole([&] { vga.MutablePlane(2)[9] = 1; }));
  EXPECT_FALSE(whole([&] { vga.SetChain4Byte(0x0505, 1); }));
  EXPECT_GT(vga.PageGeneration(0x05), vga.WholeGeneration());

  // A colour marks its DAC entry alone, by port or by the BIOS's way in,
  // and only when it changes.
  before = vga.Generation();
  vga.SetDacEntry(3, 1, 2, 3);
  vga.Out(ports::kDacWriteIndex, 200);
  for (uint8_t v : {4, 5, 6, 7, 8, 9}) vga.Out(ports::kDacData, v);
  EXPECT_LE(vga.WholeGeneration(), before);
  for (int e = 0; e < 256; ++e)
    EXPECT_EQ(vga.DacGeneration(uint8_t(e)) > before, e == 3 || e == 200 || e == 201) << e;
  before = vga.Generation();
  vga.SetDacEntry(3, 1, 2, 3);
  EXPECT_EQ(vga.Generation(), before);
}

}  // namespace
}  // namespace pc
