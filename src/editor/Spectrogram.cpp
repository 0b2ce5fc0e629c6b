// Computing spectrogram tiles with FFTW, and keeping them.
#include "editor/Spectrogram.h"

#include "editor/FftwApi.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace svk::editor {

namespace {
// Cells span these levels (dB against a full-scale sine): speech's loud
// harmonics reach the top, a quiet room's noise stays near the bottom.
constexpr double kFloorDb = -95.0;
constexpr double kTopDb = -15.0;
// Windows looked at for one column at the widest zooms: enough to catch
// every syllable of an hour's overview, few enough that its tiles come quickly.
constexpr int64_t kMaxWindowsPerColumn = 8;

// FFTW's planner is not safe to call from two threads at once; execution is.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

// The transform length: the longest power of two within 32 ms, which parts
// harmonics 40 Hz apart while a syllable still shows as a block of its own.
int fftLength(uint32_t rate) {
    int n = 64;
    while (n * 2 <= 0.032 * rate)
        n *= 2;
    return n;
}

// Which bins feed a row: the loudest of those whose centre lies in the row's
// band where it holds two or more, else (the low rows, narrower than a bin)
// the two around the row's centre weighted by distance, so a low tone peaks
// in the row nearest its bin instead of filling every row that bin covers.
struct RowBins {
    int lo = 0, hi = -1; // inclusive; empty when hi < lo
    int below = 0;
    float weight = 0; // of bin below + 1
};

std::vector<RowBins> rowBins(uint32_t rate, int n) {
    const double binHz = double(rate) / n;
    const double ratio = spectrumTopHz(rate) / kSpectrumLowHz;
    std::vector<RowBins> rows(kSpectrumRows);
    for (int r = 0; r < kSpectrumRows; ++r) {
        const double f0 = kSpectrumLowHz * std::pow(ratio, double(r) / kSpectrumRows);
        const double f1 = kSpectrumLowHz * std::pow(ratio, double(r + 1) / kSpectrumRows);
        RowBins& b = rows[size_t(r)];
        b.lo = int(std::ceil(f0 / binHz));
        b.hi = std::min(int(std::ceil(f1 / binHz)) - 1, n / 2);
        const double centre = spectrumRowHz(rate, r) / binHz;
        b.below = std::min(int(centre), n / 2 - 1);
        b.weight = float(centre - b.below);
    }
    return rows;
}

uint8_t cellOf(float power) {
    const double db = 10.0 * std::log10(double(power) + 1e-20);
    return uint8_t(std::lround(std::clamp((db - kFloorDb) / (kTopDb - kFloorDb), 0.0, 1.0) * 255));
}
} // namespace

double spectrumTopHz(uint32_t rate) {
    return std::max(kSpectrumLowHz * 2, std::min(kSpectrumHighHz, rate / 2.0));
}

double spectrumRowHz(uint32_t rate, int row) {
    return kSpectrumLowHz *
           std::pow(spectrumTopHz(rate) / kSpectrumLowHz, (row + 0.5) / kSpectrumRows);
}

int spectrumRowOf(uint32_t rate, double hz) {
    if (!(hz > kSpectrumLowHz)) return 0;
    const double r = std::log(hz / kSpectrumLowHz) /
                     std::log(spectrumTopHz(rate) / kSpectrumLowHz) * kSpectrumRows;
    return std::clamp(int(r), 0, kSpectrumRows - 1);
}

int64_t columnStep(uint32_t rate, int level) {
    const int64_t base = std::max<int64_t>(rate / 1000, 1);
    return base << std::clamp(level, 0, kMaxSpectrumLevel);
}

int spectrumLevelFor(uint32_t rate, double framesPerPixel) {
    int level = 0;
    while (level < kMaxSpectrumLevel && double(columnStep(rate, level + 1)) <= framesPerPixel)
        ++level;
    return level;
}

int64_t tileCount(const SpectrogramSource& source, int level) {
    if (source.frames <= 0 || source.rate == 0) return 0;
    const int64_t columns = source.frames / columnStep(source.rate, level) + 1;
    return (columns + kTileColumns - 1) / kTileColumns;
}

SpectrogramTile computeTile(const SpectrogramSource& source, int level, int64_t index,
                            std::string& error) {
    SpectrogramTile tile;
    tile.level = level;
    tile.index = index;
    if (!source.samples || source.channels < 1 || source.rate == 0 || index < 0) {
        error = "no recording to analyse";
        return tile;
    }
    const FftwApi* fftw = sharedFftwApi(error);
    if (!fftw) return tile;

    const int n = fftLength(source.rate);
    float* in = static_cast<float*>(fftw->malloc(sizeof(float) * size_t(n)));
    auto* out =
        static_cast<fftwf_complex*>(fftw->malloc(sizeof(fftwf_complex) * size_t(n / 2 + 1)));
    fftwf_plan plan = nullptr;
    if (in && out) {
        std::lock_guard lock(plannerMutex());
        plan = fftw->plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    if (!plan) {
        if (in) fftw->free(in);
        if (out) fftw->free(out);
        error = "the FFT library could not plan a transform of " + std::to_string(n);
        return tile;
    }

    std::vector<float> window(static_cast<size_t>(n)), power(static_cast<size_t>(n / 2 + 1));
    for (int i = 0; i < n; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    // A full-scale sine's bin then has power 1: the Hann window's gain is n / 4
    // at a bin's centre, and the channels are averaged.
    const double scale = 1.0 / (32768.0 * source.channels * n / 4.0);
    const auto bins = rowBins(source.rate, n);
    const int64_t step = columnStep(source.rate, level);
    const int ch = source.channels;

    tile.cells.assign(size_t(kTileColumns) * kSpectrumRows, 0);
    for (int c = 0; c < kTileColumns; ++c) {
        const int64_t centre = (index * kTileColumns + c) * step;
        if (centre >= source.frames) break; // past the end: left quiet
        // A column wider than a window holds the loudest of several windows
        // spread across it, so a syllable is not missed between two columns.
        const int64_t windows = std::clamp<int64_t>((step + n - 1) / n, 1, kMaxWindowsPerColumn);
        std::fill(power.begin(), power.end(), 0.0f);
        for (int64_t k = 0; k < windows; ++k) {
            const int64_t at = centre + (2 * k + 1 - windows) * step / (2 * windows);
            const int64_t first = at - n / 2;
            for (int i = 0; i < n; ++i) {
                const int64_t f = first + i;
                int sum = 0;
                if (f >= 0 && f < source.frames)
                    for (int j = 0; j < ch; ++j)
                        sum += source.samples[f * ch + j];
                in[i] = float(sum * scale) * window[size_t(i)];
            }
            fftw->execute_dft_r2c(plan, in, out);
            for (int b = 0; b <= n / 2; ++b)
                power[size_t(b)] =
                    std::max(power[size_t(b)], out[b][0] * out[b][0] + out[b][1] * out[b][1]);
        }
        uint8_t* column = tile.cells.data() + size_t(c) * kSpectrumRows;
        for (int r = 0; r < kSpectrumRows; ++r) {
            const RowBins& b = bins[size_t(r)];
            float p;
            if (b.hi > b.lo) {
                p = *std::max_element(power.begin() + b.lo, power.begin() + b.hi + 1);
            } else {
                p = power[size_t(b.below)] * (1 - b.weight) + power[size_t(b.below) + 1] * b.weight;
            }
            column[r] = cellOf(p);
        }
    }
    {
        std::lock_guard lock(plannerMutex());
        fftw->destroy_plan(plan);
    }
    fftw->free(in);
    fftw->free(out);
    error.clear();
    return tile;
}

const SpectrogramTile* SpectrogramCache::find(int level, int64_t index) {
    auto it = tiles_.find({level, index});
    if (it == tiles_.end()) return nullptr;
    it->second.used = ++clock_;
    return &it->second.tile;
}

bool SpectrogramCache::claim(int level, int64_t index) {
    const Key key{level, index};
    if (tiles_.count(key) || pending_.count(key)) return false;
    pending_.insert(key);
    return true;
}

void SpectrogramCache::insert(SpectrogramTile tile) {
    const Key key{tile.level, tile.index};
    pending_.erase(key);
    if (tile.cells.empty()) return;
    if (tiles_.size() >= maxTiles_ && !tiles_.count(key)) {
        auto oldest =
            std::min_element(tiles_.begin(), tiles_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            });
        tiles_.erase(oldest);
    }
    tiles_[key] = Entry{std::move(tile), ++clock_};
}

void SpectrogramCache::clear() {
    tiles_.clear();
    pending_.clear();
}

} // namespace svk::editor
