/*
 * Tests drive DOS the way a guest program does: small helpers load the registers for an int 21h
 * function, issue the interrupt and hand back the registers it left. The fixture gives each test a
 * fresh machine whose current directory is a temporary host folder, so files put there are what
 * the guest opens. Most bodies run inside a program with a load image, because names and read
 * buffers need guest memory to live in. Critical errors and screen output are observed by pointing
 * vector 24h or the video vector at a recording routine, which must be installed before the call
 * under test. Expectations look at carry and AX first, then at guest memory, function 59h or the
 * host's state.
 */
#include "pc/dos/dos.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/host/virtual_host.h"
#include "pc/machine.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// Where a test program keeps the names it hands to DOS, and its buffers.
constexpr uint16_t kNameOffset = 0x0100;
// Leaves F00h bytes for the name at 0100h, so the longest name tried, 200 characters and its NUL,
// ends well below the buffer.
constexpr uint16_t kBufferOffset = 0x1000;
// The 100h bytes past the first 64 KB let a test place marks right behind seg:FFFF and still stay
// inside the program's own image.
constexpr uint32_t kImageBytes = 0x10100;  // a whole segment and a little more

// mkdtemp replaces the X's in `pattern` itself, so after success the same string holds the real
// path; on failure the result is empty.
std::string MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "dos_test.XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Takes the registers by value: the caller's set stays as it was, and the results, carry included,
// are in the returned copy.
Regs Call(Machine& m, Regs r) {
  m.Int(kVectorDos, r);
  return r;
}

// Writes the name with its terminating NUL at seg:0100, over the previous one, then calls 3Dh with
// the access mode in AL. AX comes back as the handle, or as the error code when carry is set.
Regs Open(Machine& m, uint16_t seg, const std::string& name, uint8_t access = 0) {
  m.memory().Write({seg, kNameOffset}, name.c_str(), name.size() + 1);
  Regs r;
  r.ax = uint16_t(0x3D00 | access);
  r.ds = seg;
  r.dx = kNameOffset;
  return Call(m, r);
}

// On success AX is the number of bytes that arrived, which may be less than `count`; with carry
// set it is an error code, so check carry before using it as a length.
Regs Read(Machine& m, uint16_t handle, uint16_t count, FarPtr buffer) {
  Regs r;
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = count;
  r.ds = buffer.segment;
  r.dx = buffer.offset;
  return Call(m, r);
}

// On failure carry is set and AX holds the error code.
Regs Close(Machine& m, uint16_t handle) {
  Regs r;
  r.ax = 0x3E00;
  r.bx = handle;
  return Call(m, r);
}

// Besides the code in AX, 59h answers with class in BH, action in BL and locus in CH.
Regs ExtendedError(Machine& m) {
  Regs r;
  r.ax = 0x5900;
  return Call(m, r);
}

// Serves 48h (allocate, BX paragraphs), 49h (free, ES the block) and 4Ah (resize, both). Callers
// pass 0 for a register the function does not use. When memory is short, BX returns the largest
// size that would have worked.
Regs MemoryCall(Machine& m, uint8_t function, uint16_t es, uint16_t bx) {
  Regs r;
  r.SetAh(function);
  r.es = es;
  r.bx = bx;
  return Call(m, r);
}

// The string is sized first and filled in place, so NUL bytes in guest memory are kept and count
// in comparisons.
std::string ReadBack(Machine& m, FarPtr at, size_t n) {
  std::string s(n, '\0');
  m.memory().Read(at, s.data(), n);
  return s;
}

// The members are built in declaration order, and the machine needs both the folder's path and the
// host, so `dir` and `host` must stay declared before `m`.
struct DosTest : ::testing::Test {
  DosTest() : dir(MakeTempDir()), m(host, MachineOptions{.currentDirectory = dir}) {
    Put("present.dat", "present");
    fs::create_directory(dir + "/sub");
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor. The body
  // runs before the members are destroyed, so the machine still exists while its folder goes.
  ~DosTest() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before a guest can open it. Binary mode keeps them unchanged; an existing file of that
  // name is replaced.
  void Put(const std::string& name, const std::string& content) {
    std::ofstream(dir + "/" + name, std::ios::binary) << content;
  }

  // Runs `body` as a program with a load image of kImageBytes.
  RunResult InProgram(const std::function<void(Machine&, uint16_t)>& body) {
    return m.Run(kImageBytes, body);
  }

  std::string dir;
  VirtualHost host;
  Machine m;
};

TEST_F(DosTest, FailingOpensReportTheirCodeNowAndThroughFunction59) {
  // The file has to exist, so that the name with a doubled backslash fails for its empty component
  // and not for a missing file.
  Put("sub/inner.dat", "inner");
  struct Case {
    std::string name;
    uint8_t access;
    uint16_t code;
  };
  const Case cases[] = {
      {"missing.dat", 0, doserr::kFileNotFound},
      {"", 0, doserr::kFileNotFound},
      {"pres*.dat", 0, doserr::kFileNotFound},
      {"sub\\missing.dat", 0, doserr::kFileNotFound},
      {"nodir\\inner.dat", 0, doserr::kPathNotFound},
      {"present.dat\\inner.dat", 0, doserr::kPathNotFound},  // a file on the way
      {"sub\\\\inner.dat", 0, doserr::kPathNotFound},
      {"..\\present.dat", 0, doserr::kPathNotFound},  // nothing above the root
      {std::string(200, 'a'), 0, doserr::kPathNotFound},
      {"sub", 0, doserr::kAccessDenied},
      {"SUB", 1, doserr::kAccessDenied},
      {"D:present.dat", 0, doserr::kInvalidDrive},
      {"present.dat", 3, doserr::kInvalidAccessCode},
      {"present.dat", 7, doserr::kInvalidAccessCode},
  };
  InProgram([&](Machine& mm, uint16_t seg) {
    for (const Case& c : cases) {
      // The quotes make the empty name visible in a failure message.
      SCOPED_TRACE("'" + c.name + "' access " + std::to_string(c.access));
      Regs r = Open(mm, seg, c.name, c.access);
      EXPECT_TRUE(r.carry);
      EXPECT_EQ(r.ax, c.code);
      // Asking twice, through 59h and then through LastError, also shows that 59h does not clear
      // the code it reports.
      EXPECT_EQ(ExtendedError(mm).ax, c.code);
      EXPECT_EQ(mm.dos().LastError(), c.code);
    }
    // A success in between does not wipe what 59h knows of the last failure.
    Open(mm, seg, "missing.dat");
    Regs ok = Open(mm, seg, "present.dat");
    EXPECT_FALSE(ok.carry);
    Regs e = ExtendedError(mm);
    EXPECT_EQ(e.ax, doserr::kFileNotFound);
    EXPECT_EQ(e.Bh(), 0x08);  // class: not found
    EXPECT_EQ(e.Bl(), 0x03);  // action: ask the user
    EXPECT_EQ(e.Ch(), 0x02);  // locus: block device
  });
}

TEST_F(DosTest, NamesMatchWithoutRegardToCaseInEveryComponent) {
  fs::create_directory(dir + "/Games");
  Put("Games/Drunk.DAT", "drunk");
  // Two host names that DOS cannot tell apart: the exact spelling wins,
  // otherwise the first in byte order.
  Put("case.txt", "lower");
  // 'C' is 43h and 'c' is 63h, so CASE.TXT sorts first, and Case.Txt, which matches neither
  // spelling exactly, opens the one holding "upper". This needs a host file system that tells the
  // two names apart.
  Put("CASE.TXT", "upper");
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"GAMES\\DRUNK.DAT", "drunk"},
      {"games/drunk.dat", "drunk"},
      {"\\Games\\drunk.Dat", "drunk"},
      {"C:\\games\\drunk.dat", "drunk"},
      {"c:GAMES/drunk.dat", "drunk"},
      {".\\games\\.\\drunk.dat", "drunk"},
      {"games\\..\\games\\drunk.dat", "drunk"},
      {"PRESENT.DAT", "present"},
      {"case.txt", "lower"},
      {"CASE.TXT", "upper"},
      {"Case.Txt", "upper"},
  };
  InProgram([&](Machine& mm, uint16_t seg) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Regs o = Open(mm, seg, c.name);
      ASSERT_FALSE(o.carry) << "error " << o.ax;
      Regs r = Read(mm, o.ax, 100, {seg, kBufferOffset});
      EXPECT_FALSE(r.carry);
      EXPECT_EQ(ReadBack(mm, {seg, kBufferOffset}, r.ax), c.content);
      EXPECT_FALSE(Close(mm, o.ax).carry);
    }
  });
}

// The launcher picks a program's folder by asking whether the program's
// open would find its file there; the answer must be the open's own.
TEST_F(DosTest, HoldsDosFileAnswersAsTheProgramsOpenWould) {
  Put("Drunk.DAT", "drunk");
  fs::create_directory(dir + "/folder.dat");
  // A FIFO is neither a folder nor a regular file. A plain blocking open of it for reading would
  // wait for a writer, so an open that did not turn it down could hang the test.
  ASSERT_EQ(mkfifo((dir + "/pipe.dat").c_str(), 0600), 0);
  const char* names[] = {"drunk.dat",  "DRUNK.DAT", "present.dat", "missing.dat",
                         "folder.dat", "pipe.dat",  "sub",         "drunk.*",
                         "",           "sub/x"};
  InProgram([&](Machine& mm, uint16_t seg) {
    for (const char* name : names) {
      SCOPED_TRACE(name);
      Regs o = Open(mm, seg, name);
      if (!o.carry) Close(mm, o.ax);
      EXPECT_EQ(HoldsDosFile(dir, name), !o.carry);
    }
  });
  // Agreement alone would also hold if both sides were wrong in the same way, so a few answers are
  // fixed outright, along with a folder that does not exist.
  EXPECT_TRUE(HoldsDosFile(dir, "drunk.dat"));
  EXPECT_FALSE(HoldsDosFile(dir, "pipe.dat"));
  EXPECT_FALSE(HoldsDosFile(dir + "/nowhere", "drunk.dat"));
}

TEST_F(DosTest, ReadsInPiecesOf8192BytesToTheEndOfTheFile) {
  std::string content(20000, '\0');
  // The i / 251 term shifts the pattern as it goes. With i * 7 alone the bytes would repeat every
  // 256, and a piece delivered twice or from the wrong multiple of 8192 would look right.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 251);
  Put("big.bin", content);
  InProgram([&](Machine& mm, uint16_t seg) {
    uint16_t h = Open(mm, seg, "big.bin").ax;
    std::string got;
    std::vector<uint16_t> counts;
    for (int i = 0; i < 4; ++i) {
      Regs r = Read(mm, h, 8192, {seg, kBufferOffset});
      EXPECT_FALSE(r.carry);
      counts.push_back(r.ax);
      got += ReadBack(mm, {seg, kBufferOffset}, r.ax);
    }
    // 20000 is 8192 + 8192 + 3616; the fourth read finds the end of the file and returns 0 without
    // carry.
    EXPECT_EQ(counts, (std::vector<uint16_t>{8192, 8192, 3616, 0}));
    EXPECT_EQ(got, content);
  });
}

// A read-ahead buffer outlives the file that filled it, for the next one
// opened: a shorter file after a longer one must bring its own bytes only.
TEST_F(DosTest, AFileOpenedAfterAnotherWasClosedBringsOnlyItsOwnBytes) {
  Put("long.bin", std::string(30000, 'L'));
  InProgram([&](Machine& mm, uint16_t seg) {
    FarPtr buffer{seg, kBufferOffset};
    uint16_t h = Open(mm, seg, "long.bin").ax;
    EXPECT_EQ(Read(mm, h, 100, buffer).ax, 100);
    Close(mm, h);
    // Clears the 'L's that the first read left in guest memory, so any that turn up later can only
    // have come with the second file's read.
    mm.memory().Fill(buffer, 0, 100);
    h = Open(mm, seg, "present.dat").ax;
    EXPECT_EQ(Read(mm, h, 8192, buffer).ax, 7);
    // The explicit length 8 keeps the NUL in the expected string: the byte after the file's seven
    // must still be the zero from the fill.
    EXPECT_EQ(ReadBack(mm, buffer, 8), std::string("present\0", 8));
    EXPECT_EQ(Read(mm, h, 8192, buffer).ax, 0);
    Close(mm, h);
  });
}

TEST_F(DosTest, ReadsOfAnySizeOnTwoHandlesOfOneFileEachBringItInOrder) {
  // Longer than what the host is asked for at a time, so reads cross from
  // one host read into the next; each handle goes its own way.
  std::string content(150001, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 13 + i / 509);
  Put("long.bin", content);
  struct Case {
    const char* name;
    std::vector<uint16_t> first, second;  // read counts, taken in turn
  };
  const Case cases[] = {
      {"whole segments", {65535, 65535, 65535}, {65535, 65535, 65535}},
      {"small and large mixed", {1, 8192, 65535, 7, 65535, 65535}, {40000, 3, 65535, 65535}},
      {"buffer-sized", {8192}, {7424, 8192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InProgram([&](Machine& mm, uint16_t seg) {
      const std::vector<uint16_t>* counts[2] = {&c.first, &c.second};
      // Both opens come before any read. A read of 65535 bytes at offset 1000h runs past FFFFh and
      // wraps to the start of the segment, over the name at 0100h.
      uint16_t handles[2] = {Open(mm, seg, "long.bin").ax, Open(mm, seg, "long.bin").ax};
      std::string got[2];
      size_t turn[2] = {0, 0};
      bool ended[2] = {false, false};
      while (!ended[0] || !ended[1]) {
        for (int k = 0; k < 2; ++k) {
          if (ended[k]) continue;
          const std::vector<uint16_t>& list = *counts[k];
          // Once a list is used up its last count repeats until the file ends. With {8192}, the
          // 150001 bytes take 18 full reads, one of 2545 and one of 0.
          uint16_t count = list[std::min(turn[k]++, list.size() - 1)];
          Regs r = Read(mm, handles[k], count, {seg, kBufferOffset});
          ASSERT_FALSE(r.carry);
          ASSERT_LE(r.ax, count);
          // Each handle's expected position is what it has delivered so far, so a position shared
          // between the two would show up as a wrong count or wrong bytes.
          size_t left = content.size() - got[k].size();
          // Short only at the end of the file, and then nothing more.
          ASSERT_EQ(r.ax, std::min<size_t>(count, left)) << "handle " << k;
          got[k] += ReadBack(mm, {seg, kBufferOffset}, r.ax);
          ended[k] = r.ax == 0;
        }
      }
      EXPECT_EQ(got[0], content);
      EXPECT_EQ(got[1], content);
      for (uint16_t h : handles) EXPECT_FALSE(Close(mm, h).carry);
    });
  }
}

TEST_F(DosTest, AReadWrapsAtTheEndOfItsBuffersSegment) {
  std::string content;
  for (int i = 0; i < 32; ++i) content += char('A' + i);
  Put("wrap.bin", content);
  InProgram([&](Machine& mm, uint16_t seg) {
    // seg + 1000h is the linear address right after seg:FFFF. The EEh marks there, a value the
    // file does not contain, would be overwritten if the read ran on instead of wrapping to offset
    // 0.
    FarPtr beyond{uint16_t(seg + 0x1000), 0};
    mm.memory().Fill(beyond, 0xEE, 16);
    uint16_t h = Open(mm, seg, "wrap.bin").ax;
    Regs r = Read(mm, h, 32, {seg, 0xFFF0});
    EXPECT_EQ(r.ax, 32);
    EXPECT_EQ(ReadBack(mm, {seg, 0xFFF0}, 16), content.substr(0, 16));
    EXPECT_EQ(ReadBack(mm, {seg, 0x0000}, 16), content.substr(16));
    EXPECT_EQ(ReadBack(mm, beyond, 16), std::string(16, '\xEE'));
  });
}

TEST_F(DosTest, BadHandlesGiveInvalidHandleAndStandardOnesAreQuiet) {
  InProgram([&](Machine& mm, uint16_t seg) {
    uint16_t closed = Open(mm, seg, "present.dat").ax;
    ASSERT_FALSE(Close(mm, closed).carry);
    // A handle closed before, two inside the table of 20 that were never opened, the first number
    // past the table, and the largest possible one.
    for (uint16_t h : {closed, uint16_t(7), uint16_t(19), uint16_t(20), uint16_t(0xFFFF)}) {
      SCOPED_TRACE(h);
      Regs r = Read(mm, h, 16, {seg, kBufferOffset});
      EXPECT_TRUE(r.carry);
      EXPECT_EQ(r.ax, doserr::kInvalidHandle);
      Regs c = Close(mm, h);
      EXPECT_TRUE(c.carry);
      EXPECT_EQ(c.ax, doserr::kInvalidHandle);
      EXPECT_EQ(ExtendedError(mm).ax, doserr::kInvalidHandle);
    }
    // The standard devices give nothing to read, and may be closed; the
    // handle then goes to the next file opened.
    Regs r = Read(mm, 0, 16, {seg, kBufferOffset});
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0);
    // With 3 closed, both 3 and 5 are free; the open below must take the lowest.
    EXPECT_FALSE(Close(mm, 3).carry);
    Regs o = Open(mm, seg, "present.dat");
    EXPECT_FALSE(o.carry);
    EXPECT_EQ(o.ax, 3);
    // A file opened for writing only cannot be read.
    Regs w = Open(mm, seg, "present.dat", 1);
    ASSERT_FALSE(w.carry);
    r = Read(mm, w.ax, 16, {seg, kBufferOffset});
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::kAccessDenied);
  });
}

TEST_F(DosTest, TheSixteenthOpenFileIsOneTooMany) {
  InProgram([&](Machine& mm, uint16_t seg) {
    std::vector<uint16_t> handles;
    for (int i = 0; i < 15; ++i) {
      Regs r = Open(mm, seg, "present.dat");
      ASSERT_FALSE(r.carry) << "open " << i;
      handles.push_back(r.ax);
    }
    // Of the 20 handles 0 to 4 are taken by the standard devices, which leaves 5 to 19 for 15
    // files.
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
    Regs r = Open(mm, seg, "present.dat");
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::kTooManyOpenFiles);
    EXPECT_EQ(ExtendedError(mm).ax, doserr::kTooManyOpenFiles);
    // A closed handle is the next one given out.
    ASSERT_FALSE(Close(mm, 9).carry);
    r = Open(mm, seg, "present.dat");
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 9);
  });
}

// A critical-error routine that records what DOS told it and answers as
// told.
struct CriticalRoutine {
  std::vector<Regs> calls;
  uint8_t answer = critical::kFail;

  // The registered routine holds a pointer to this object, so the object must outlive every call
  // through the vector. The registers are recorded before AL is overwritten with the answer, so
  // `calls` shows what DOS passed in.
  void InstallOn(Machine& m) {
    m.SetVector(kVectorCriticalError, m.RegisterRoutine([this](Machine&, Regs& r) {
      calls.push_back(r);
      r.SetAl(answer);
    }));
  }
};

TEST_F(DosTest, AHardwareErrorReachesVector24AndFailingItGivesCode83) {
  enum class Op { kOpen, kRead, kClose };
  struct Case {
    const char* what;
    Op op;
    uint8_t code;
  };
  const Case cases[] = {
      {"open, drive not ready", Op::kOpen, 0x02},
      {"read, general failure", Op::kRead, 0x0C},
      {"close, write protect", Op::kClose, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CriticalRoutine routine;
    InProgram([&](Machine& mm, uint16_t seg) {
      routine.InstallOn(mm);
      // The handle for a read or close is opened before the error is injected, because the next
      // open, read or close uses the error up, whichever it is.
      uint16_t h = c.op == Op::kOpen ? 0 : Open(mm, seg, "present.dat").ax;
      auto attempt = [&] {
        switch (c.op) {
          case Op::kOpen:
            return Open(mm, seg, "present.dat");
          case Op::kRead:
            return Read(mm, h, 100, {seg, kBufferOffset});
          case Op::kClose:
            return Close(mm, h);
        }
        // Reached by none of the enumerators; it gives the lambda a return value on the path after
        // the switch.
        return Regs{};
      };
      mm.dos().InjectCriticalError(c.code);
      Regs r = attempt();
      EXPECT_TRUE(r.carry);
      EXPECT_EQ(r.ax, doserr::kFailOnInt24);
      EXPECT_EQ(ExtendedError(mm).ax, doserr::kFailOnInt24);
      // An assertion and not an expectation, since the next line takes the first recorded call.
      ASSERT_EQ(routine.calls.size(), 1u);
      const Regs& seen = routine.calls[0];
      EXPECT_EQ(seen.Al(), kCurrentDrive);
      EXPECT_EQ(seen.Ah() & 0x81, 0) << "a disk error during a read";
      EXPECT_EQ(seen.Ah() & 0x08, 0x08) << "fail is allowed";
      // Only the low byte of DI carries the error code, so the upper half is left out of the
      // comparison.
      EXPECT_EQ(uint8_t(seen.di), c.code);
      EXPECT_EQ((FarPtr{seen.bp, seen.si}), kDiskDeviceHeader);
      // The error was used up: the same call now goes through.
      EXPECT_FALSE(attempt().carry);
      EXPECT_EQ(routine.calls.size(), 1u);
    });
  }
}

TEST_F(DosTest, AReadMeetingAHardwareErrorDoesWhatTheRoutineAnswers) {
  struct Case {
    const char* what;
    uint8_t answer;
    bool carry;
    uint16_t ax;
  };
  const Case cases[] = {
      {"ignore: nothing arrives", critical::kIgnore, false, 0},
      {"retry: the data arrives", critical::kRetry, false, 7},
      {"fail", critical::kFail, true, doserr::kFailOnInt24},
      {"an answer out of range fails", 9, true, doserr::kFailOnInt24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CriticalRoutine routine;
    routine.answer = c.answer;
    InProgram([&](Machine& mm, uint16_t seg) {
      routine.InstallOn(mm);
      uint16_t h = Open(mm, seg, "present.dat").ax;
      mm.dos().InjectCriticalError(0x02);
      // "Ignore" makes the read succeed with 0 bytes, which looks like the end of the file to the
      // program; "retry" repeats it, and as the injected error is spent, the 7 bytes arrive.
      Regs r = Read(mm, h, 100, {seg, kBufferOffset});
      EXPECT_EQ(r.carry, c.carry);
      EXPECT_EQ(r.ax, c.ax);
      EXPECT_EQ(routine.calls.size(), 1u);
      // Whatever happened, the file position did not move on unread data.
      if (r.ax == 0 || r.carry) {
        // Runs after ignore, fail and the answer 9, and must bring all 7 bytes from the start.
        // After a retry the data is already there, so the check below holds on either path.
        r = Read(mm, h, 100, {seg, kBufferOffset});
        EXPECT_EQ(r.ax, 7);
      }
      EXPECT_EQ(ReadBack(mm, {seg, kBufferOffset}, 7), "present");
    });
  }
}

TEST_F(DosTest, AbortingAHardwareErrorEndsTheProgramWithCodeZero) {
  CriticalRoutine routine;
  routine.answer = critical::kAbort;
  bool after = false;
  RunResult result = InProgram([&](Machine& mm, uint16_t seg) {
    routine.InstallOn(mm);
    mm.dos().InjectCriticalError(0x02);
    Open(mm, seg, "present.dat");
    after = true;
    // Would end the program with 5 if the open came back, so the code 0 below can only come from
    // the abort inside the call.
    mm.Exit(5);
  });
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(after);
}

TEST_F(DosTest, DosOwnCriticalRoutineFailsTheCallWithoutAsking) {
  InProgram([&](Machine& mm, uint16_t seg) {
    // No routine is installed here, so vector 24h still points where DOS's own setup left it.
    mm.dos().InjectCriticalError(0x02);
    Regs r = Open(mm, seg, "present.dat");
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::kFailOnInt24);
  });
}

// A video service that only records what the teletype is asked to show.
struct TeletypeCapture {
  std::string shown;

  // Replaces the whole video service: characters sent with function 0Eh are collected from AL and
  // other requests do nothing. The routine points at this object, which must therefore outlive the
  // program that prints.
  void InstallOn(Machine& m) {
    m.SetVector(kVectorVideo, m.RegisterRoutine([this](Machine&, Regs& r) {
      if (r.Ah() == 0x0E) shown += char(r.Al());
    }));
  }
};

TEST_F(DosTest, StringOutputStopsBeforeTheDollarSign) {
  struct Case {
    const char* what;
    uint16_t offset;
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", 0x0100, "Hello$world$", "Hello"},
      {"empty", 0x0100, "$", ""},
      {"control characters pass", 0x0100, "\a\r\n$", "\a\r\n"},
      {"wraps within the segment", 0xFFFD, "abcd$", "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TeletypeCapture screen;
    InProgram([&](Machine& mm, uint16_t seg) {
      screen.InstallOn(mm);
      // From FFFDh, "abc" fills the segment's last three bytes, 'd' lands at 0000h and '$' at
      // 0001h, so both this write and the output have to wrap.
      mm.memory().Write({seg, c.offset}, c.bytes.data(), c.bytes.size());
      Regs r;
      r.ax = 0x0900;
      r.ds = seg;
      r.dx = c.offset;
      Call(mm, r);
    });
    EXPECT_EQ(screen.shown, c.shown);
  }
}

TEST_F(DosTest, StringOutputWithoutADollarSignEndsAfterOneSegment) {
  TeletypeCapture screen;
  InProgram([&](Machine& mm, uint16_t seg) {
    screen.InstallOn(mm);
    mm.memory().Fill({seg, 0}, 'x', 0x10000);
    Regs r;
    r.ax = 0x0900;
    r.ds = seg;
    // Starting in the middle makes the output cross FFFFh: 8000h characters up to the end, then
    // 8000h from offset 0, and it must stop there instead of going round again.
    r.dx = 0x8000;
    Call(mm, r);
  });
  EXPECT_EQ(screen.shown, std::string(0x10000, 'x'));
}

TEST_F(DosTest, CharacterOutputGoesThroughTheTeletype) {
  TeletypeCapture screen;
  InProgram([&](Machine& mm, uint16_t) {
    screen.InstallOn(mm);
    for (char c : {'A', '\a', 'z'}) {
      Regs r;
      r.ax = 0x0200;
      r.dx = uint8_t(c);
      Call(mm, r);
    }
  });
  EXPECT_EQ(screen.shown, "A\az");
}

TEST_F(DosTest, VersionComesFromTheMachineOptions) {
  struct Case {
    std::optional<uint16_t> option;
    uint8_t major, minor;
  };
  // The option is laid out as AX returns it, major version in the low byte: 1403h is major 3 and
  // minor 14h, which is 20.
  const Case cases[] = {{std::nullopt, 5, 0}, {0x1403, 3, 20}, {0x0002, 2, 0}};
  for (const Case& c : cases) {
    MachineOptions options;
    if (c.option) options.dosVersion = *c.option;
    VirtualHost h;
    Machine machine(h, options);
    Regs r;
    r.ax = 0x3000;
    // BX and CX start non-zero so that the zeros expected below prove DOS wrote them.
    r.bx = 0xFFFF;
    r.cx = 0xFFFF;
    r = Call(machine, r);
    EXPECT_EQ(r.Al(), c.major);
    EXPECT_EQ(r.Ah(), c.minor);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 0);
  }
}

TEST_F(DosTest, VectorsAreSetAndReadBackAndUnknownFunctionsAnswerZero) {
  Regs set;
  // 25h takes the vector number in AL and the address in DS:DX; 35h below returns it in ES:BX.
  set.ax = 0x2560;
  set.ds = 0x1234;
  set.dx = 0x5678;
  Call(m, set);
  EXPECT_EQ(m.Vector(0x60), (FarPtr{0x1234, 0x5678}));
  Regs get;
  get.ax = 0x3560;
  get = Call(m, get);
  EXPECT_EQ(get.es, 0x1234);
  EXPECT_EQ(get.bx, 0x5678);

  for (uint8_t function : {0x01, 0x40, 0x77, 0xFF}) {
    Regs r;
    // AL starts as AAh, so a 0 afterwards is an answer and not a register left alone.
    r.ax = uint16_t(function << 8 | 0xAA);
    r = Call(m, r);
    EXPECT_EQ(r.Al(), 0) << int(function);
  }
}

TEST_F(DosTest, MemoryBlocksAreAllocatedFreedAndResized) {
  // A tiny load image: the program's block is its PSP and one paragraph.
  m.Run(16, [&](Machine& mm, uint16_t seg) {
    uint16_t psp = uint16_t(seg - kPspParagraphs);
    // Behind the program, the rest of memory is one free block.
    uint16_t everything = uint16_t(kTopOfMemorySegment - (seg + 1) - 1);
    Regs r = MemoryCall(mm, 0x48, 0, 0xFFFF);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::kInsufficientMemory);
    EXPECT_EQ(r.bx, everything);
    EXPECT_EQ(ExtendedError(mm).ax, doserr::kInsufficientMemory);

    uint16_t a = MemoryCall(mm, 0x48, 0, 0x100).ax;
    uint16_t b = MemoryCall(mm, 0x48, 0, 0x100).ax;
    EXPECT_EQ(a, seg + 2);  // first fit, right behind the program
    // 100h paragraphs of a, then one for b's control block.
    EXPECT_EQ(b, a + 0x101);
    EXPECT_EQ(mm.memory().Read16({uint16_t(a - 1), 1}), psp) << "owned by the program";

    // Freed memory is found again; a segment that starts no block, or a
    // block freed twice, is refused.
    EXPECT_FALSE(MemoryCall(mm, 0x49, a, 0).carry);
    // In turn: the block just freed, a segment inside b, one below the arena and one above
    // conventional memory.
    for (uint16_t bad : {a, uint16_t(b + 1), uint16_t(0), uint16_t(0xF000)}) {
      r = MemoryCall(mm, 0x49, bad, 0);
      EXPECT_TRUE(r.carry) << bad;
      EXPECT_EQ(r.ax, doserr::kInvalidMemoryBlock) << bad;
    }
    // Reuses the 100h hole that a left. The new control block behind these 80h paragraphs costs
    // one more, so 7Fh stay free.
    EXPECT_EQ(MemoryCall(mm, 0x48, 0, 0x80).ax, a);

    // Growing b as far as the free memory behind it reaches, and no further.
    r = MemoryCall(mm, 0x4A, b, 0xFFFF);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::kInsufficientMemory);
    // Growing takes in the free block behind b together with its control block, so b can reach
    // right up to the top of memory.
    EXPECT_EQ(r.bx, kTopOfMemorySegment - b);
    EXPECT_FALSE(MemoryCall(mm, 0x4A, b, uint16_t(kTopOfMemorySegment - b)).carry);
    r = MemoryCall(mm, 0x48, 0, 0x80);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.bx, 0x100 - 0x80 - 1) << "only the hole behind the reused block is left";

    // Shrinking gives the tail back; an allocation too big for the hole
    // lands in it.
    EXPECT_FALSE(MemoryCall(mm, 0x4A, b, 0x10).carry);
    // b keeps 10h paragraphs, the tail's control block is at b + 10h and its memory starts one
    // further. The 7Fh hole comes earlier but is too small, so first fit passes over it.
    EXPECT_EQ(MemoryCall(mm, 0x48, 0, 0x100).ax, b + 0x11);
    // A block boxed in by another cannot grow.
    r = MemoryCall(mm, 0x4A, b, 0x11);
    EXPECT_TRUE(r.carry);
    // The block behind b is in use now, so the largest size on offer is the one b already has.
    EXPECT_EQ(r.bx, 0x10);
    r = MemoryCall(mm, 0x4A, uint16_t(b + 1), 1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::kInvalidMemoryBlock);
  });
}

TEST_F(DosTest, AControlBlockWrittenOverGivesMemoryBlocksDestroyed) {
  m.Run(16, [&](Machine& mm, uint16_t) {
    uint16_t a = MemoryCall(mm, 0x48, 0, 0x10).ax;
    // The fill replaces the block's signature, owner and size. The block is still passed as ES
    // below, and even a one-paragraph request must be refused, since the chain can no longer be
    // followed.
    mm.memory().Fill({uint16_t(a - 1), 0}, 0x41, 16);  // a program runs past its buffer backwards
    for (uint8_t function : {0x48, 0x49, 0x4A}) {
      Regs r = MemoryCall(mm, function, a, 1);
      EXPECT_TRUE(r.carry) << int(function);
      EXPECT_EQ(r.ax, doserr::kMemoryBlocksDestroyed) << int(function);
    }
  });
  // The next program finds memory whole again.
  m.Run(16, [&](Machine& mm, uint16_t) { EXPECT_FALSE(MemoryCall(mm, 0x48, 0, 0x1000).carry); });
}

// Counts the process's open descriptors through Linux's /proc. The iterator's own descriptor is
// counted too, but equally in each call, so comparing two results is sound.
size_t HostDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(DosTest, EndingAProgramClosesItsFilesAndFreesItsBlocks) {
  size_t descriptors = HostDescriptors();
  uint16_t largest = 0, image = 0;
  RunResult first = InProgram([&](Machine& mm, uint16_t seg) {
    image = seg;
    uint16_t psp = uint16_t(seg - kPspParagraphs);
    EXPECT_EQ(mm.dos().CurrentPsp(), psp);
    EXPECT_EQ(mm.memory().Read8({psp, 0}), 0xCD);  // INT 20h
    EXPECT_EQ(mm.memory().Read8({psp, 1}), 0x20);
    EXPECT_EQ(mm.memory().Read16({psp, 2}), kTopOfMemorySegment);
    EXPECT_EQ(mm.memory().Read8({psp, 0x80}), 0);  // no command tail
    EXPECT_EQ(mm.memory().Read8({psp, 0x81}), 0x0D);
    EXPECT_GE(psp, kArenaSegment);

    // An impossible request, made only for the size of the largest free block that comes back in
    // BX; the second program must see the same figure.
    largest = MemoryCall(mm, 0x48, 0, 0xFFFF).bx;
    // Takes every free handle and closes none, so that ending the program has to do it.
    for (int i = 0; i < 15; ++i) Open(mm, seg, "present.dat");
    MemoryCall(mm, 0x48, 0, 0x100);
    uint16_t middle = MemoryCall(mm, 0x48, 0, 0x200).ax;
    MemoryCall(mm, 0x48, 0, 0x300);
    MemoryCall(mm, 0x49, middle, 0);  // a hole between blocks still held
    Regs r;
    // 4Ch ends the program from inside the call, with the exit code 7 in AL.
    r.ax = 0x4C07;
    Call(mm, r);
  });
  EXPECT_EQ(first.exitCode, 7);
  EXPECT_EQ(HostDescriptors(), descriptors);
  EXPECT_EQ(m.dos().CurrentPsp(), 0);

  InProgram([&](Machine& mm, uint16_t seg) {
    EXPECT_EQ(seg, image);
    // Equal to the first program's figure only if the freed blocks and the hole between them were
    // joined into one again.
    EXPECT_EQ(MemoryCall(mm, 0x48, 0, 0xFFFF).bx, largest);
    Regs r = Open(mm, seg, "present.dat");
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 5);
  });
}

TEST_F(DosTest, ALoadImageLargerThanMemoryGetsWhatThereIs) {
  FarPtr lastByte{uint16_t(kTopOfMemorySegment - 1), 0xF};
  // Marks the last byte of conventional memory, 9FFFFh, before the program starts, so the zero
  // read inside shows that clearing the image reached the very top.
  m.memory().Write8(lastByte, 0x55);
  // The largest size a caller can pass. Rounding it up to paragraphs in 32 bits would wrap,
  // FFFFFFFFh + 0Fh being 0Eh, so the size has to be limited without that sum.
  RunResult r = m.Run(0xFFFFFFFF, [&](Machine& mm, uint16_t seg) {
    EXPECT_EQ(seg, kArenaSegment + 1 + kPspParagraphs);
    EXPECT_EQ(mm.memory().Read8(lastByte), 0) << "the whole image is zeroed";
    Regs a = MemoryCall(mm, 0x48, 0, 1);
    EXPECT_TRUE(a.carry);
    // The program's block runs to the top, so there is not even a free block of one paragraph to
    // offer.
    EXPECT_EQ(a.bx, 0);
  });
  // A body that simply returns ends its program with code 0.
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
}  // namespace pc
