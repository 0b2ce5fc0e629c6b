// libFuzzer target for the lesson-file reader: any bytes either load into
// the model and player or raise a format error; then the derived tables are
// walked by selecting every cluster and element type.
#include "audio/LessonLoad.h"
#include "audio/StandInDevice.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TDorBase model;
    TWaveOutPl player([](int) { return 1; }, std::make_unique<svk::StandInDevice>());
    svk::SampleBuffer announce;
    svk::LessonFile file = svk::LessonFile::fromMemory(data, size);
    try {
        svk::loadLesson(file, model, player, announce);
    } catch (const svk::FormatError&) {
        return 0;
    }
    for (int32_t c = -1; c <= model.LsnClstCt && c < 8; ++c)
        model.selLsnClstX(c);
    for (int32_t t = 0; t <= 8; ++t) {
        model.SelectWPS(t, -1);
        model.SelectWPS(t, 1 << 30);
        model.SelectWPS(t, 1);
    }
    return 0;
}
