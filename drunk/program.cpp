#include "drunk/program.h"

#include "drunk/questionnaire/questionnaire.h"

pc::ProgramInfo DrunkProgram() {
  return {"drunk", drunk::kImageBytes,
          [](pc::Machine& m, uint16_t dataSegment) { drunk::RunQuestionnaire(m, dataSegment); },
          drunk::kPictureFile};
}
