// TWaveOutPl: construction, the WAVE-section readers and the device opening.
#include "audio/PcmPlayer.h"

#include "audio/WaveOutDevice.h"
#include "model/LessonFile.h"

#include <cstring>

using svk::LessonFile;
using svk::SampleBuffer;

// Keeps the result so a caller can tell why the device refused, while what() carries the readable
// reason.
svk::DeviceOpenError::DeviceOpenError(DeviceResult code)
    : std::runtime_error("waveOutOpen Error: " + waveOutOpenReason(code)), code_(code) {}

namespace {
// The packed format record: 2 + 2 + 4 + 4 + 2 + 2 + 2 bytes for the seven fields written below.
constexpr size_t kFormatRecordBytes = 18;

// Overwrites the leading n bytes (at most 18) of the format record with the
// chunk body, as a byte copy into the packed record would.
void applyFormatBytes(tWAVEFORMATEX& f, const unsigned char* body, size_t n) {
    unsigned char rec[kFormatRecordBytes];
    auto put16 = [&rec](int at, uint16_t v) {
        rec[at] = static_cast<unsigned char>(v);
        rec[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    auto put32 = [&rec](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            rec[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    // The current fields are laid out little-endian first, so bytes the chunk does not cover keep
    // their old values; a 16-byte fmt body, for example, leaves cbSize untouched.
    put16(0, f.wFormatTag);
    put16(2, f.nChannels);
    put32(4, f.nSamplesPerSec);
    put32(8, f.nAvgBytesPerSec);
    put16(12, f.nBlockAlign);
    put16(14, f.wBitsPerSample);
    put16(16, f.cbSize);
    // n never exceeds 18, since walkWaveSection caps the body it reads.
    std::memcpy(rec, body, n);
    auto get16 = [&rec](int at) { return static_cast<uint16_t>(rec[at] | rec[at + 1] << 8); };
    auto get32 = [&rec](int at) {
        return uint32_t(rec[at]) | uint32_t(rec[at + 1]) << 8 | uint32_t(rec[at + 2]) << 16 |
               uint32_t(rec[at + 3]) << 24;
    };
    f.wFormatTag = get16(0);
    f.nChannels = get16(2);
    f.nSamplesPerSec = get32(4);
    f.nAvgBytesPerSec = get32(8);
    f.nBlockAlign = get16(12);
    f.wBitsPerSample = get16(14);
    f.cbSize = get16(16);
}

// Walks the chunks of one WAVE section. onFmt gets each "fmt " body (at most
// 18 bytes of it), onData each "data" size with the file positioned at the
// samples; other chunks are skipped.
template <class OnFmt, class OnData>
void walkWaveSection(LessonFile& f, const char* block, OnFmt onFmt, OnData onData) {
    f.setPlace(block);
    const uint64_t start = f.pos();
    unsigned char id[4];
    f.read(id, 4, "section identifier");
    const uint32_t r = f.readCardinal("RIFF size");
    // end <= 8 catches both an empty section (r = 0 gives 8) and a size that wraps (r of
    // 0xFFFFFFF8 or more gives 0 to 7); either way no chunk is walked.
    const uint32_t end = r + 8; // an unsigned 32-bit sum, as the section size is kept
    if (end <= 8) return;
    f.read(id, 4, "form type");
    if (std::memcmp(id, "WAVE", 4) != 0) return;
    // pos counts bytes from the section start; 12 skips "RIFF", its size and "WAVE".
    uint64_t pos = 12;
    for (int64_t chunk = 0; pos < end; ++chunk) {
        f.setRecord("chunk", chunk);
        f.read(id, 4, "chunk identifier");
        const uint32_t s = f.readCardinal("chunk size");
        // Summed in 64 bits so a huge chunk size cannot wrap before the bounds check.
        pos += 8 + uint64_t(s);
        if (start + pos > f.size())
            f.fail("chunk size", "a chunk of " + std::to_string(s) + " bytes runs past the end " +
                                     "of the file (" + std::to_string(f.remaining()) +
                                     " bytes left)");
        if (std::memcmp(id, "fmt ", 4) == 0) {
            unsigned char body[kFormatRecordBytes];
            // Only the first 18 bytes of a longer fmt body are read; the seek below skips the
            // rest.
            const size_t n = std::min<size_t>(s, kFormatRecordBytes);
            f.read(body, n, "fmt body");
            onFmt(body, n);
        } else if (std::memcmp(id, "data", 4) == 0) {
            onData(s);
        }
        // Seeking to the next chunk header from pos makes the walk independent of how much a
        // callback read: onData may read all the samples or none.
        f.seek(start + pos);
    }
    f.setRecord(nullptr, -1);
}
} // namespace

TWaveOutPl::TWaveOutPl(CompletionFunc pOutProcFunc, std::unique_ptr<OutputDevice> device)
    : pFunc(std::move(pOutProcFunc)), oWav_OutDevHnd(std::move(device)) {
    // The A/B header pair alternates between requests; A starts as the current one.
    pHeader1stCr = &oHeader1stA;
    pHeader1stNx = &oHeader1stB;
    pCurHeader = &oHeader1stA;
    // By default the device's notifications reach woNotify.
    onDeviceEvent = [this](wavehdr_tag* block) { woNotify(block); };
}

TWaveOutPl::~TWaveOutPl() {
    // The device goes first: its thread may still report to this player.
    oWav_OutDevHnd.reset();
}

bool TWaveOutPl::readWaveSection(LessonFile& f, tWAVEFORMATEX& format, SampleBuffer& samples) {
    // Lets callers tell a section without a "data" chunk from one with empty samples.
    bool hadData = false;
    walkWaveSection(
        f, "block A (recording)",
        [&format](const unsigned char* body, size_t n) { applyFormatBytes(format, body, n); },
        [&](uint32_t s) {
            // The earlier chunk's samples are freed before the new buffer is allocated, so two are
            // never held at once.
            samples.reset();
            SampleBuffer data(s);
            f.read(data.data(), s, "data body");
            samples = std::move(data);
            hadData = true;
        });
    return hadData;
}

void TWaveOutPl::readWaveLayout(LessonFile& f, tWAVEFORMATEX& format, uint64_t& at,
                                uint32_t& size) {
    // Zeroed first so a section that returns early or has no "data" chunk reports size 0.
    at = 0;
    size = 0;
    walkWaveSection(
        f, "block A (recording)",
        [&format](const unsigned char* body, size_t n) { applyFormatBytes(format, body, n); },
        [&](uint32_t s) {
            // onData runs right after the chunk header is read, so pos() is the first sample byte;
            // the samples themselves are skipped by the walk's seek.
            at = f.pos();
            size = s;
        });
}

void TWaveOutPl::readAnnouncementSection(LessonFile& f, const tWAVEFORMATEX& recordingFormat,
                                         SampleBuffer& buffer, uint32_t& size) {
    size = 0;
    // Set by any fmt chunk whose tag, channels, rate and bit depth equal the recording's, and
    // never cleared; a "data" chunk before any fmt chunk is therefore dropped.
    bool matching = false;
    tWAVEFORMATEX own{};
    walkWaveSection(
        f, "block D (announcement audio)",
        [&](const unsigned char* body, size_t n) {
            applyFormatBytes(own, body, n);
            if (own.wFormatTag == recordingFormat.wFormatTag &&
                own.nChannels == recordingFormat.nChannels &&
                own.nSamplesPerSec == recordingFormat.nSamplesPerSec &&
                own.wBitsPerSample == recordingFormat.wBitsPerSample)
                matching = true;
        },
        [&](uint32_t s) {
            buffer.reset();
            SampleBuffer data(s);
            f.read(data.data(), s, "data body");
            // A non-matching chunk leaves the buffer empty and size 0, since the buffer was reset
            // above.
            size = matching ? s : 0;
            if (matching) buffer = std::move(data);
        });
}

void TWaveOutPl::installRecording(const tWAVEFORMATEX& format, SampleBuffer&& samples) {
    oWav_WaveFormatEx = format;
    oRecording = std::move(samples);
    // Must follow the move: oDataNormal points into oRecording's storage.
    oDataNormal.makeSingle(oRecording.data(), static_cast<uint32_t>(oRecording.size()));
}

void TWaveOutPl::ReadNormalWavePack(LessonFile& f) {
    // Starting from the current format lets a short fmt body keep the fields it does not cover;
    // without data the format is still taken.
    tWAVEFORMATEX format = oWav_WaveFormatEx;
    SampleBuffer samples;
    if (readWaveSection(f, format, samples))
        installRecording(format, std::move(samples));
    else
        oWav_WaveFormatEx = format;
    // Opens even when no samples were read; a DeviceOpenError leaves the recording installed.
    woOpen();
}

void TWaveOutPl::ReadWaveRaw(LessonFile& f, SampleBuffer& buffer, uint32_t& size) {
    readAnnouncementSection(f, oWav_WaveFormatEx, buffer, size);
}

void TWaveOutPl::setDevice(std::unique_ptr<OutputDevice> device) {
    // Only an open device is stopped and closed; fcStop is raised across the reset so returned
    // blocks complete nothing.
    if (oWav_OutDevHnd && OnOpen) {
        fcStop = true;
        oWav_OutDevHnd->reset();
        fcStop = false;
        oWav_OutDevHnd->close();
    }
    OnOpen = false;
    OnPlay = false;
    oWav_OutDevHnd = std::move(device);
}

void TWaveOutPl::woOpen() {
    if (!oWav_OutDevHnd) throw svk::DeviceOpenError(DeviceResult::NoDriver);
    if (OnOpen) {
        // The device is still open for the previous recording.
        fcStop = true;
        oWav_OutDevHnd->reset();
        fcStop = false;
        oWav_OutDevHnd->close();
        OnOpen = false;
        OnPlay = false;
    }
    // deviceNotify() forwards through onDeviceEvent, so a handler set after opening still gets the
    // blocks.
    const DeviceResult r = oWav_OutDevHnd->open(oWav_WaveFormatEx, deviceNotify());
    if (r != DeviceResult::Ok) throw svk::DeviceOpenError(r);
    OnOpen = true;
    OnPlay = false;
    pCurData = &oDataNormal;
}

OutputDevice::Notify TWaveOutPl::deviceNotify() {
    // Captures this: the device must go before the player, as the destructor ensures.
    return [this](wavehdr_tag* block) {
        if (onDeviceEvent) onDeviceEvent(block);
    };
}

void TWaveOutPl::adoptOpenDevice(std::unique_ptr<OutputDevice> device) {
    setDevice(std::move(device));
    // The device arrives already opened elsewhere, so any device given counts as open.
    OnOpen = oWav_OutDevHnd != nullptr;
    pCurData = &oDataNormal;
}
