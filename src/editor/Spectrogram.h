// The editor's spectrogram: columns of the recording's spectrum on a log
// frequency scale up to 8 kHz, in tiles of a fixed number of columns. Each
// zoom level puts its columns twice as far apart as the level below, so any
// zoom reads about one column per pixel from tiles computed once, and a
// one-hour recording never has to be analysed whole. computeTile is pure and
// runs on a worker; SpectrogramCache keeps the tiles made, within a bound,
// on the thread that draws.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace svk::editor {

// Interleaved 16-bit PCM; not owned.
struct SpectrogramSource {
    const int16_t* samples = nullptr;
    int channels = 1;
    int64_t frames = 0;
    uint32_t rate = 0;
};

// Rows from kSpectrumLowHz (row 0) up to kSpectrumHighHz or half the rate,
// evenly spaced in log frequency: speech's harmonics and formants take the
// same height at every pitch.
constexpr int kSpectrumRows = 128;
constexpr double kSpectrumLowHz = 50.0;
constexpr double kSpectrumHighHz = 8000.0;
constexpr int kTileColumns = 256;
constexpr int kMaxSpectrumLevel = 24;

// The highest frequency shown at `rate`.
double spectrumTopHz(uint32_t rate);
// The centre of a row, and the row a frequency falls in (clamped to the rows).
double spectrumRowHz(uint32_t rate, int row);
int spectrumRowOf(uint32_t rate, double hz);

// Frames between two columns of `level`: about a millisecond at level 0.
int64_t columnStep(uint32_t rate, int level);
// The coarsest level whose columns are no farther apart than framesPerPixel.
int spectrumLevelFor(uint32_t rate, double framesPerPixel);
// The tiles that cover the recording at `level`.
int64_t tileCount(const SpectrogramSource& source, int level);

// Column c of `level` is centred on frame c * columnStep(rate, level).
struct SpectrogramTile {
    int level = 0;
    int64_t index = 0; // its first column is index * kTileColumns
    // kTileColumns columns of kSpectrumRows cells each: 0 quiet (drawn dark) to 255.
    std::vector<uint8_t> cells;
    uint8_t at(int column, int row) const {
        return cells[size_t(column) * kSpectrumRows + size_t(row)];
    }
};

// One tile; on failure its cells are empty and `error` says why in English.
SpectrogramTile computeTile(const SpectrogramSource& source, int level, int64_t index,
                            std::string& error);

// The tiles made, the least recently used dropped beyond `maxTiles`, and the
// ones asked of the worker, so none is asked twice.
class SpectrogramCache {
public:
    explicit SpectrogramCache(size_t maxTiles = 512) : maxTiles_(maxTiles) {}
    // The tile, or null; a tile found counts as just used.
    const SpectrogramTile* find(int level, int64_t index);
    // True when the tile is neither held nor asked for; it then counts as asked for.
    bool claim(int level, int64_t index);
    // A tile back from the worker (or, with empty cells, one that failed: asked again later).
    void insert(SpectrogramTile tile);
    void clear();
    size_t size() const { return tiles_.size(); }

private:
    using Key = std::pair<int, int64_t>;
    struct Entry {
        SpectrogramTile tile;
        uint64_t used = 0;
    };
    size_t maxTiles_;
    uint64_t clock_ = 0;
    std::map<Key, Entry> tiles_;
    std::set<Key> pending_;
};

} // namespace svk::editor
