// A program recorded on a machine of its own in virtual time, as pcrun's
// `record` takes it from the program's start, with no input and no other
// captures: the clock jumps to each change, so the recording takes no
// longer than the work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/host/recording/recording.h"
#include "pc/program.h"

namespace pc {

// The file of `frames` display frames of `program` from its start (fewer
// if it ends first). False with `error` saying why.
bool RecordProgram(const ProgramInfo& program, int64_t frames, RecordingFormat format,
                   std::vector<uint8_t>& file, std::string& error);

}  // namespace pc
