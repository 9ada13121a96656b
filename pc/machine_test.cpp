#include "pc/machine.h"

#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/host/virtual_host.h"
#include "pc/ports.h"

namespace pc {
namespace {

struct MachineTest : ::testing::Test {
  VirtualHost host;
  Machine m{host};
};

TEST_F(MachineTest, OffsetsWrapWithinTheirSegment) {
  Memory& mem = m.memory();
  mem.Write16({0x2000, 0xFFFF}, 0xBBAA);
  EXPECT_EQ(mem.Read8({0x2000, 0xFFFF}), 0xAA);
  EXPECT_EQ(mem.Read8({0x2000, 0x0000}), 0xBB);  // not 0x30000

  const uint8_t bytes[4] = {1, 2, 3, 4};
  mem.Write({0x3000, 0xFFFE}, bytes, 4);
  EXPECT_EQ(mem.Read16({0x3000, 0xFFFE}), 0x0201);
  EXPECT_EQ(mem.Read16({0x3000, 0x0000}), 0x0403);
  uint8_t back[4] = {};
  mem.Read({0x3000, 0xFFFE}, back, 4);
  EXPECT_EQ(0, memcmp(back, bytes, 4));

  mem.Fill({0x4000, 0xFFFF}, 0x55, 2);
  EXPECT_EQ(mem.Read8({0x4000, 0xFFFF}), 0x55);
  EXPECT_EQ(mem.Read8({0x4000, 0x0000}), 0x55);
  EXPECT_EQ(mem.Read8({0x4000, 0x0001}), 0x00);
}

TEST_F(MachineTest, CopyRunsForwardByteByByteLikeRepMovsb) {
  Memory& mem = m.memory();
  const uint8_t seed[3] = {7, 8, 9};
  mem.Write({0x5000, 0}, seed, 3);
  mem.Copy({0x5000, 1}, {0x5000, 0}, 5);  // destination above source: the first byte repeats
  uint8_t out[6];
  mem.Read({0x5000, 0}, out, 6);
  for (uint8_t b : out) EXPECT_EQ(b, 7);

  mem.Write({0x5000, 0}, seed, 3);
  mem.Copy({0x5000, 0}, {0x5000, 1}, 2);  // downwards: a plain move
  mem.Read({0x5000, 0}, out, 3);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], 9);
}

TEST_F(MachineTest, AddressesAboveOneMegabyteWrapToZero) {
  m.memory().Write8({0xFFFF, 0x0010}, 0x42);  // linear 100000h
  EXPECT_EQ(m.memory().Conventional()[0], 0x42);
}

TEST_F(MachineTest, IrqOneReachesVectorNineAndPortSixtyHoldsItsByte) {
  std::vector<uint8_t> seen;
  FarPtr saved = m.Vector(9);
  // A handler that looks at the byte, then chains to the one it replaced,
  // which reads the port again.
  RunResult r = m.Run(16, [&](Machine& mm, uint16_t) {
    FarPtr mine = mm.RegisterRoutine([&, saved](Machine& k, Regs& regs) {
      seen.push_back(k.In8(ports::kKeyboardData));
      k.CallFar(saved, regs);
      seen.push_back(k.In8(ports::kKeyboardData));
    });
    mm.Cli();
    mm.SetVector(9, mine);
    mm.keyboard().Enqueue(0x1E);
    mm.keyboard().Enqueue(0x9E);
    mm.In8(ports::kKeyboardStatus);  // interrupts are off: nothing is delivered
    EXPECT_TRUE(seen.empty());
    mm.Sti();
    mm.In8(ports::kKeyboardStatus);
    mm.Exit(3);
  });
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x1E, 0x1E, 0x9E, 0x9E}));
  // The vector the program left pointing at its own code is restored.
  EXPECT_EQ(m.Vector(9), saved);
}

TEST_F(MachineTest, NoFurtherIrqUntilEndOfInterrupt) {
  int calls = 0;
  m.Run(16, [&](Machine& mm, uint16_t) {
    mm.SetVector(9, mm.RegisterRoutine([&](Machine&, Regs&) { ++calls; }));  // never sends EOI
    mm.keyboard().Enqueue(0x1E);
    mm.keyboard().Enqueue(0x9E);
    mm.In8(ports::kKeyboardStatus);
    mm.In8(ports::kKeyboardStatus);
    EXPECT_EQ(calls, 1);
    mm.Out8(ports::kPicCommand, 0x20);
    EXPECT_EQ(calls, 2);  // delivered at the port call that sent the EOI
  });
}

TEST_F(MachineTest, KeysTypedBeforeTheStartArriveBeforeTheFirstStep) {
  m.keyboard().Enqueue(0x01);
  std::vector<uint8_t> seen;
  FarPtr bios = m.Vector(9);
  m.SetVector(9, m.RegisterRoutine([&, bios](Machine& k, Regs& r) {
    seen.push_back(k.keyboard().Data());
    k.CallFar(bios, r);
  }));
  m.Run(16, [&](Machine&, uint16_t) { EXPECT_EQ(seen, std::vector<uint8_t>{0x01}); });
}

TEST_F(MachineTest, ProgramsRunOneAfterAnotherAndUnwindCleanly) {
  struct Tracker {
    int* destroyed;
    ~Tracker() { ++*destroyed; }
  };
  int destroyed = 0;
  for (int code : {5, 0, 255}) {
    RunResult r = m.Run(64, [&](Machine& mm, uint16_t seg) {
      Tracker t{&destroyed};
      EXPECT_EQ(mm.memory().Read8({seg, 0}), 0);  // a fresh, zeroed image
      mm.memory().Write8({seg, 0}, 1);
      Regs regs;
      regs.ax = uint16_t(0x4C00 | code);
      mm.Int(0x21, regs);
      ADD_FAILURE() << "int 21h 4Ch returned";
    });
    EXPECT_EQ(r.exitCode, code);
    EXPECT_FALSE(r.waiting);
  }
  EXPECT_EQ(destroyed, 3);
}

TEST_F(MachineTest, RoutineAddressesGoRoundWithoutReplacingLiveOnes) {
  // Many programs in one process, each installing handlers, use up the
  // addresses of the routine segment more than once.
  FarPtr video = m.Vector(kVectorVideo);
  for (int run = 0; run < 3; ++run) {
    m.Run(16, [&](Machine& mm, uint16_t) {
      FarPtr first{};
      for (int i = 0; i < 0x2000; ++i) {
        FarPtr at = mm.RegisterRoutine([](Machine&, Regs& r) { r.ax = 0x1234; });
        if (i == 0) first = at;
        ASSERT_NE(at, video);
      }
      mm.SetVector(0x60, first);
      Regs r;
      mm.Int(0x60, r);
      EXPECT_EQ(r.ax, 0x1234);
    });
  }
  EXPECT_EQ(m.Vector(kVectorVideo), video);
  Regs r;
  r.ax = 0x0013;
  m.Int(kVectorVideo, r);  // the BIOS still answers
  EXPECT_EQ(m.memory().Read8({kBiosDataSegment, 0x49}), 0x13);
}

TEST_F(MachineTest, RepeatedRetracePollsJumpToTheNextChange) {
  m.Run(16, [&](Machine& mm, uint16_t) {
    // Wait for the end of a retrace, then for the start of the next one, as a frame loop does.
    for (int frame = 0; frame < 3; ++frame) {
      while (mm.In8(ports::kInputStatus1) & 8) {
      }
      while (!(mm.In8(ports::kInputStatus1) & 8)) {
      }
    }
  });
  EXPECT_EQ(FrameAt(host.Now()), 3);
  EXPECT_EQ(host.Now(), FrameStart(3));
}

TEST(ClockTest, FramesRunAtSeventyHertzWithoutDrift) {
  EXPECT_NEAR(kFrameRateHz, 70.086, 0.001);
  EXPECT_EQ(FrameStart(70086), (70086LL * 14368000000LL + 1006) / 1007);
  for (int64_t k : {0LL, 1LL, 69LL, 70LL, 1000000LL}) {
    EXPECT_EQ(FrameAt(FrameStart(k)), k);
    EXPECT_EQ(FrameAt(FrameStart(k + 1) - 1), k);
  }
  EXPECT_TRUE(InRetrace(FrameStart(5)));
  EXPECT_FALSE(InRetrace(FrameStart(5) + kRetraceNs));
  EXPECT_EQ(NextRetraceChange(FrameStart(5)), FrameStart(5) + kRetraceNs);
  EXPECT_EQ(NextRetraceChange(FrameStart(5) + kRetraceNs), FrameStart(6));
}

}  // namespace
}  // namespace pc
