// The voice-overlap mixer: MixCount and MixSet of TDorBase. Both run the same
// layout; MixSet then adds the element's samples into the caller's buffer.
// Plain mode copies a span with faded edges; overlap mode rebuilds an element
// from its words, slides phrases and clauses onto each other and gives every
// phrase a direction through an interaural time and level difference.
#include "model/LessonModel.h"
#include "model/MixLayout.h"
#include "model/MixMath.h"
#include "model/SoundLimits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little,
              "samples are little-endian and read in place");

namespace {

using namespace svk::mix;

inline int16_t load16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store16(uint8_t* p, int16_t v) {
    std::memcpy(p, &v, 2);
}

// Clamp an int32 sum to the 16-bit range.
inline int16_t clip16(int32_t s) {
    s = s > 32767 ? 32767 : s;
    s = s < -32768 ? -32768 : s;
    return static_cast<int16_t>(s);
}

// Gains up to this size keep every rounded contribution inside int32, which
// the vectorised middle loops rely on; larger ones take the checked path.
constexpr double kFastGainLimit = 16.0;

// An inclusive range of table indices.
struct IndexRange {
    int32_t lo = 0, hi = -1;
    bool empty() const { return hi < lo; }
    int32_t count() const { return empty() ? 0 : hi - lo + 1; }
};

// Number of usable entries of a table: its count, never beyond its storage.
template <class V> int32_t usable(const V& table, int32_t count) {
    const auto n = static_cast<int64_t>(table.size());
    return static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::min<int64_t>(n, INT32_MAX)));
}
int32_t usable(const ElementRows& table) {
    return usable(table, INT32_MAX);
}

// An inclusive child range cut to the entries that exist.
IndexRange clipRange(int32_t lo, int32_t hi, int32_t n) {
    IndexRange r;
    r.lo = std::max(lo, 0);
    r.hi = std::min(hi, n - 1);
    return r;
}
IndexRange single(int32_t i, int32_t n) {
    if (i < 0 || i >= n) return {};
    return {i, i};
}

// One source of samples with the bytes that may be read.
struct Audio {
    const uint8_t* data = nullptr;
    int64_t size = 0;
};

// Where one span's frames come from and go to. Output frame f of the span
// lies at byte base + f * align of the buffer; frames before byte low are
// never written. Source frame i lies at byte t + i * align of the audio.
struct Placement {
    Audio src;
    int64_t t = 0;
    int64_t u = 0;
    uint8_t* out = nullptr;
    int64_t base = 0;
    int64_t low = 0;
    int64_t align = 4;
    int64_t kL = 0, kR = 0; // output frame shift of the left and right channel

    bool srcFrame(int64_t i) const {
        const int64_t b = t + i * align;
        return b >= 0 && b + 4 <= src.size;
    }
    bool outFrame(int64_t f) const { return base + f * align >= low; }

    // Frames [a, b) whose source and both output frames are all in bounds.
    void safeRange(int64_t& a, int64_t& b) const {
        auto ceilDiv = [](int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); };
        auto floorDiv = [](int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
        a = std::max<int64_t>(0, ceilDiv(-t, align));
        b = std::min<int64_t>(u, floorDiv(src.size - 4 - t, align) + 1);
        a = std::max(a, ceilDiv(low - base, align) - std::min(kL, kR));
        if (b < a) b = a;
    }
};

// ---- plain mode -----------------------------------------------------------

// One frame, each channel into itself: sample * (gain * window).
void plainFrameChecked(const Placement& p, int64_t i, double g) {
    if (!p.srcFrame(i) || !p.outFrame(i)) return;
    const uint8_t* s = p.src.data + p.t + i * p.align;
    uint8_t* o = p.out + p.base + i * p.align;
    for (int c = 0; c < 2; ++c) {
        const int64_t x = roundContribution(static_cast<double>(load16(s + 2 * c)) * g);
        store16(o + 2 * c, saturateAdd(load16(o + 2 * c), x));
    }
}

// Middle frames [i0, i1) of a 4-byte-frame span, all in bounds, |g| small:
// both channels share the gain, so the frames are one flat run of samples.
void plainRunFast(const Placement& p, int64_t i0, int64_t i1, double g) {
    const uint8_t* __restrict s = p.src.data + p.t + i0 * 4;
    uint8_t* __restrict o = p.out + p.base + i0 * 4;
    const int64_t n = (i1 - i0) * 2;
    for (int64_t j = 0; j < n; ++j) {
        const int32_t x =
            static_cast<int32_t>(roundEven(static_cast<double>(load16(s + 2 * j)) * g));
        store16(o + 2 * j, clip16(load16(o + 2 * j) + x));
    }
}

// The same for a gain of 2^-shift (0.5, the usual recording gain, is shift 1):
// the product is exact, so rounding half to even is done on the integers,
// eight samples at a time, and the 16-bit saturating add is the clip.
void plainRunShift(const Placement& p, int64_t i0, int64_t i1, int shift) {
    const uint8_t* s = p.src.data + p.t + i0 * 4;
    uint8_t* o = p.out + p.base + i0 * 4;
    const int64_t n = (i1 - i0) * 2;
    const int16_t half = static_cast<int16_t>(1 << (shift - 1));
    const int16_t mask = static_cast<int16_t>((1 << shift) - 1);
    int64_t j = 0;
#ifdef __SSE2__
    const __m128i vHalf = _mm_set1_epi16(half), vMask = _mm_set1_epi16(mask);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i cnt = _mm_cvtsi32_si128(shift);
    for (; j + 8 <= n; j += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * j));
        const __m128i q = _mm_sra_epi16(v, cnt);
        const __m128i rem = _mm_and_si128(v, vMask);
        const __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(q, one), one);
        const __m128i up = _mm_or_si128(_mm_cmpgt_epi16(rem, vHalf),
                                        _mm_and_si128(_mm_cmpeq_epi16(rem, vHalf), odd));
        const __m128i r = _mm_sub_epi16(q, up); // up is -1 where rounding goes up
        __m128i* dst = reinterpret_cast<__m128i*>(o + 2 * j);
        _mm_storeu_si128(dst, _mm_adds_epi16(_mm_loadu_si128(dst), r));
    }
#endif
    for (; j < n; ++j) {
        const int16_t v = load16(s + 2 * j);
        const int32_t q = v >> shift; // floor
        const int32_t rem = v & mask;
        const int32_t up = rem > half || (rem == half && (q & 1));
        store16(o + 2 * j, clip16(load16(o + 2 * j) + q + up));
    }
}

// 1 <= shift <= 14 when gain is 2^-shift exactly.
int exactShift(double gain) {
    for (int shift = 1; shift <= 14; ++shift)
        if (gain == std::ldexp(1.0, -shift)) return shift;
    return 0;
}

void mixPlain(const Placement& p, const FadeLengths& f, double gain) {
    forEachFadeFrame(f, p.u, [&](int64_t i, double w) { plainFrameChecked(p, i, gain * w); });
    const int64_t m0 = f.v, m1 = p.u - f.w;
    if (m1 <= m0) return;
    int64_t a, b;
    p.safeRange(a, b);
    a = std::clamp(a, m0, m1);
    b = std::clamp(b, a, m1);
    const bool fast = p.align == 4 && std::fabs(gain) <= kFastGainLimit;
    if (!fast) a = b = m0;
    for (int64_t i = m0; i < a; ++i)
        plainFrameChecked(p, i, gain);
    if (b > a) {
        if (const int shift = exactShift(gain))
            plainRunShift(p, a, b, shift);
        else
            plainRunFast(p, a, b, gain);
    }
    for (int64_t i = std::max(a, b); i < m1; ++i)
        plainFrameChecked(p, i, gain);
}

// ---- overlap mode ---------------------------------------------------------

// One frame of a word: the mono sum, shaped by the two ears' gains (each
// already multiplied by the recording's gain and the window factor).
void overlapFrameChecked(const Placement& p, int64_t i, double gl, double gr) {
    if (!p.srcFrame(i)) return;
    const uint8_t* s = p.src.data + p.t + i * p.align;
    const double sum = static_cast<double>(static_cast<int32_t>(load16(s)) + load16(s + 2));
    const int64_t xl = roundContribution(gl * sum / 2);
    const int64_t xr = roundContribution(gr * sum / 2);
    if (p.outFrame(i + p.kL)) {
        uint8_t* o = p.out + p.base + (i + p.kL) * p.align;
        store16(o, saturateAdd(load16(o), xl));
    }
    if (p.outFrame(i + p.kR)) {
        uint8_t* o = p.out + p.base + (i + p.kR) * p.align + 2;
        store16(o, saturateAdd(load16(o), xr));
    }
}

// Middle frames [i0, i1) of a word with 4-byte frames, all in bounds. Each
// channel is its own pass: the two passes touch different samples.
void overlapChannelFast(const uint8_t* __restrict s, uint8_t* __restrict o, int64_t n, double g) {
    for (int64_t j = 0; j < n; ++j) {
        const int32_t sum = static_cast<int32_t>(load16(s + 4 * j)) + load16(s + 4 * j + 2);
        const int32_t x = static_cast<int32_t>(roundEven(g * static_cast<double>(sum) * 0.5));
        store16(o + 4 * j, clip16(load16(o + 4 * j) + x));
    }
}

// Both ears at once for gains whose contributions always fit 16 bits
// (|gain| * 65536 / 2 < 32767.5): four frames per step, the mono sums from one
// multiply-add of the interleaved samples, rounded half to even by the
// conversion in the default rounding mode, then added with 16-bit saturation.
// Halving the gain first is exact, so (g / 2) * s equals (g * s) / 2.
// Returns the number of frames done.
int64_t overlapRunSse2(const uint8_t* s, uint8_t* oL, uint8_t* oR, int64_t n, double gl,
                       double gr) {
    int64_t i = 0;
#ifdef __SSE2__
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128d hl = _mm_set1_pd(gl * 0.5), hr = _mm_set1_pd(gr * 0.5);
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        const __m128i sum = _mm_madd_epi16(v, ones); // left + right of 4 frames
        const __m128d s01 = _mm_cvtepi32_pd(sum);
        const __m128d s23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128i l = _mm_unpacklo_epi64(_mm_cvtpd_epi32(_mm_mul_pd(hl, s01)),
                                             _mm_cvtpd_epi32(_mm_mul_pd(hl, s23)));
        const __m128i r = _mm_unpacklo_epi64(_mm_cvtpd_epi32(_mm_mul_pd(hr, s01)),
                                             _mm_cvtpd_epi32(_mm_mul_pd(hr, s23)));
        __m128i* dl = reinterpret_cast<__m128i*>(oL + 4 * i);
        _mm_storeu_si128(dl, _mm_adds_epi16(_mm_loadu_si128(dl), _mm_and_si128(l, low16)));
        __m128i* dr = reinterpret_cast<__m128i*>(oR + 4 * i);
        _mm_storeu_si128(dr, _mm_adds_epi16(_mm_loadu_si128(dr), _mm_slli_epi32(r, 16)));
    }
#else
    (void)s, (void)oL, (void)oR, (void)n, (void)gl, (void)gr;
#endif
    return i;
}

bool fitsSixteenBits(double g) {
    return std::fabs(g) * 65536 / 2 < 32767.5;
}

void mixOverlapWord(const Placement& p, const FadeLengths& f, double gl, double gr) {
    forEachFadeFrame(f, p.u,
                     [&](int64_t i, double w) { overlapFrameChecked(p, i, gl * w, gr * w); });
    const int64_t m0 = f.v, m1 = p.u - f.w;
    if (m1 <= m0) return;
    int64_t a, b;
    p.safeRange(a, b);
    a = std::clamp(a, m0, m1);
    b = std::clamp(b, a, m1);
    const bool fast =
        p.align == 4 && std::fabs(gl) <= kFastGainLimit && std::fabs(gr) <= kFastGainLimit;
    if (!fast) a = b = m0;
    for (int64_t i = m0; i < a; ++i)
        overlapFrameChecked(p, i, gl, gr);
    if (b > a) {
        const uint8_t* s = p.src.data + p.t + a * 4;
        uint8_t* oL = p.out + p.base + (a + p.kL) * 4;
        uint8_t* oR = p.out + p.base + (a + p.kR) * 4;
        int64_t done = 0;
        if (fitsSixteenBits(gl) && fitsSixteenBits(gr))
            done = overlapRunSse2(s, oL, oR, b - a, gl, gr);
        overlapChannelFast(s + done * 4, oL + done * 4, b - a - done, gl);
        overlapChannelFast(s + done * 4, oR + done * 4 + 2, b - a - done, gr);
    }
    for (int64_t i = std::max(a, b); i < m1; ++i)
        overlapFrameChecked(p, i, gl, gr);
}

// ---- the shared routine ---------------------------------------------------

constexpr uint32_t kFailed = 0;

class Mix {
public:
    Mix(const TDorBase& m, std::string& refusal, int32_t tp, int32_t no, bool fg, double ov,
        uint8_t* out, uint32_t ofsMix, bool fill)
        : m_(m), refusal_(refusal), tp_(tp), no_(no), fg_(fg), ov_(ov), out_(out), ofs_(ofsMix),
          fill_(fill) {
        const tWAVEFORMATEX& fmt = m.getDataFormat;
        avg_ = fmt.nAvgBytesPerSec;
        align_ = fmt.nBlockAlign;
        sps_ = fmt.nSamplesPerSec;
        nWd_ = usable(m.EWd());
        nCo_ = usable(m.ECo());
        nPh_ = usable(m.EPh());
        nCl_ = usable(m.ECl());
        nSn_ = usable(m.ESn());
    }

    // Passes 1 and 2 of the overlap mode alone (see overlapLayout).
    const MixLayout& layoutOnly() {
        if (!fixAncestors(fx_)) return lay_;
        sizeLayout();
        const IndexRange sn = sentences();
        for (int32_t s = sn.lo; s <= sn.hi; ++s)
            layoutSequential(s);
        for (int32_t s = sn.lo; s <= sn.hi; ++s)
            if (!layoutTarget(s)) break;
        return lay_;
    }

    uint32_t run() {
        refusal_.clear();
        // Frames are read and written as a left and a right 16-bit sample.
        if (align_ < 4) return kFailed;
        if (tp_ == kTypeAnnounce || (!fg_ && tp_ >= kTypeWord && tp_ <= kTypeSentence))
            return plain();
        if (tp_ >= kTypeWord && tp_ <= kTypeSentence) return overlap();
        return ofs_;
    }

private:
    // Plain mode: the span of one element copied with faded edges.
    uint32_t plain() {
        double st = 0, ed = 0, gain = 0;
        Audio src;
        if (tp_ == kTypeAnnounce) {
            const int32_t n = usable(m_.Anc, m_.AncCt);
            if (no_ < 0 || no_ >= n) return ofs_;
            st = m_.Anc[no_].St;
            ed = m_.Anc[no_].Ed;
            src = {reinterpret_cast<const uint8_t*>(m_.pAnnounce),
                   static_cast<int64_t>(m_.pAnnounce ? m_.AnnounceBytes : 0)};
            gain = m_.DorAncEx;
        } else {
            if (!span(tp_, no_, st, ed)) return ofs_;
            src = {reinterpret_cast<const uint8_t*>(m_.pSource),
                   static_cast<int64_t>(m_.pSource ? m_.SourceBytes : 0)};
            gain = m_.DorSigEx;
        }
        int64_t t, te;
        if (!bytePos(st, avg_, align_, t) || !bytePos(ed, avg_, align_, te)) return kFailed;
        // An end before the start is an empty span, not a negative length.
        const int64_t u = std::max<int64_t>(0, (te - t) / align_);
        const int64_t end = ofs_ + u * align_;
        if (tooLong(u * align_, src.size)) return kFailed;
        if (end > UINT32_MAX) return kFailed;
        if (fill_ && src.data && std::isfinite(gain)) {
            Placement p = placement(src, t, u, 0);
            mixPlain(p, fadeLengths(m_.DorTrpz, avg_, align_, u), gain);
        }
        return static_cast<uint32_t>(end);
    }

    // Whether `bytes` of sound exceed what one repetition of the element may
    // take, given the `recording` bytes it comes from; says why in MixRefusal.
    bool tooLong(int64_t bytes, int64_t recording) {
        const tWAVEFORMATEX& fmt = m_.getDataFormat;
        const uint64_t cap = svk::limits::elementByteCap(fmt, recording > 0 ? recording : 0);
        if (bytes <= 0 || static_cast<uint64_t>(bytes) <= cap) return false;
        static const char* const kNames[] = {"", "", "word", "collocation", "phrase", "clause",
                                             "sentence"};
        const char* name = tp_ == kTypeAnnounce                 ? "guide announcement"
                           : tp_ >= kTypeWord && tp_ <= kTypeSentence ? kNames[tp_]
                                                                      : "element";
        char text[256];
        std::snprintf(text, sizeof text,
                      "%s %d (type %d) would sound %.3f s (%lld bytes); one play of an element "
                      "may last at most %.3f s (%llu bytes)",
                      name, no_, tp_, svk::limits::bytesToSeconds(fmt, uint64_t(bytes)),
                      static_cast<long long>(bytes), svk::limits::bytesToSeconds(fmt, cap),
                      static_cast<unsigned long long>(cap));
        refusal_ = text;
        return true;
    }

    bool span(int32_t tp, int32_t no, double& st, double& ed) const {
        auto take = [&](const auto& table, int32_t n) {
            if (no < 0 || no >= n) return false;
            st = table[no].St;
            ed = table[no].Ed;
            return true;
        };
        switch (tp) {
        case kTypeWord:
            return take(m_.EWd(), nWd_);
        case kTypeCollocation:
            return take(m_.ECo(), nCo_);
        case kTypePhrase:
            return take(m_.EPh(), nPh_);
        case kTypeClause:
            return take(m_.ECl(), nCl_);
        case kTypeSentence:
            return take(m_.ESn(), nSn_);
        default:
            return false;
        }
    }

    Placement placement(Audio src, int64_t t, int64_t u, int64_t o) const {
        Placement p;
        p.src = src;
        p.t = t;
        p.u = u;
        p.out = out_;
        p.base = static_cast<int64_t>(ofs_) + o;
        p.low = ofs_;
        p.align = align_;
        return p;
    }

    // ---- overlap mode: ranges -----------------------------------------

    // The single ancestors fixed by the element; -1 where the element's own
    // level or a lower one is iterated instead.
    struct Fixed {
        int32_t sn = -1, cl = -1, ph = -1, co = -1, wd = -1;
    };

    bool fixAncestors(Fixed& f) const {
        if (tp_ < kTypeWord || tp_ > kTypeSentence) return false;
        if (no_ < 0 || no_ >= count(tp_)) return false;
        const Element& e = m_.elements(tp_)[no_];
        auto at = [&](int32_t level) {
            return level == tp_ ? no_ : level > tp_ ? e.up[level] : -1;
        };
        f = {at(kTypeSentence), at(kTypeClause), at(kTypePhrase), at(kTypeCollocation),
             at(kTypeWord)};
        return true;
    }

    int32_t count(int32_t tp) const {
        switch (tp) {
        case kTypeWord:
            return nWd_;
        case kTypeCollocation:
            return nCo_;
        case kTypePhrase:
            return nPh_;
        case kTypeClause:
            return nCl_;
        default:
            return nSn_;
        }
    }

    void sizeLayout() {
        lay_.sn.assign(static_cast<size_t>(nSn_), {});
        lay_.cl.assign(static_cast<size_t>(nCl_), {});
        lay_.ph.assign(static_cast<size_t>(nPh_), {});
        lay_.coStPh.assign(static_cast<size_t>(nCo_), 0.0);
        lay_.wdStCo.assign(static_cast<size_t>(nWd_), 0.0);
    }

    IndexRange sentences() const { return single(fx_.sn, nSn_); }
    IndexRange clausesOf(int32_t s) const {
        return tp_ == kTypeSentence ? clipRange(m_.ESn()[s].ClL(), m_.ESn()[s].ClH(), nCl_)
                                    : single(fx_.cl, nCl_);
    }
    IndexRange phrasesOf(int32_t c) const {
        return tp_ >= kTypeClause ? clipRange(m_.ECl()[c].PhL(), m_.ECl()[c].PhH(), nPh_)
                                  : single(fx_.ph, nPh_);
    }
    IndexRange collocationsOf(int32_t p) const {
        return tp_ >= kTypePhrase ? clipRange(m_.EPh()[p].CoL(), m_.EPh()[p].CoH(), nCo_)
                                  : single(fx_.co, nCo_);
    }
    IndexRange wordsOf(int32_t q) const {
        return tp_ >= kTypeCollocation ? clipRange(m_.ECo()[q].WdL(), m_.ECo()[q].WdH(), nWd_)
                                       : single(fx_.wd, nWd_);
    }

    // ---- overlap mode: the three passes -------------------------------

    uint32_t overlap() {
        if (!fixAncestors(fx_)) return ofs_;
        if (!std::isfinite(ov_)) return kFailed;
        sizeLayout();
        const IndexRange sn = sentences();
        for (int32_t s = sn.lo; s <= sn.hi; ++s)
            layoutSequential(s);
        for (int32_t s = sn.lo; s <= sn.hi; ++s)
            if (!layoutTarget(s)) return ofs_; // no defined directions: silent, empty
        // Lay out every word first, so that a failure adds nothing; then mix.
        uint32_t end = ofs_;
        if (!place(false, end)) {
            tooLong(laidEnd_ - ofs_, m_.pSource ? int64_t(m_.SourceBytes) : 0);
            return kFailed;
        }
        if (tooLong(int64_t(end) - ofs_, m_.pSource ? int64_t(m_.SourceBytes) : 0)) return kFailed;
        if (fill_ && m_.pSource && std::isfinite(m_.DorSigEx)) place(true, end);
        return end;
    }

    // Pass 1: every level one after another, without pauses.
    void layoutSequential(int32_t s) {
        double z = 0;
        const IndexRange cls = clausesOf(s);
        for (int32_t c = cls.lo; c <= cls.hi; ++c) {
            ClauseLayout& cl = lay_.cl[c];
            cl.STc0p0Sn = z;
            double pp = 0;
            const IndexRange phs = phrasesOf(c);
            for (int32_t p = phs.lo; p <= phs.hi; ++p) {
                PhraseLayout& ph = lay_.ph[p];
                ph.STp0Cl = pp;
                double q = 0;
                const IndexRange cos = collocationsOf(p);
                for (int32_t k = cos.lo; k <= cos.hi; ++k) {
                    lay_.coStPh[k] = q;
                    double w = 0;
                    const IndexRange wds = wordsOf(k);
                    for (int32_t i = wds.lo; i <= wds.hi; ++i) {
                        const Element& wd = m_.EWd()[i];
                        lay_.wdStCo[i] = w;
                        w = w + (wd.Ed - wd.St);
                    }
                    q = q + w;
                }
                ph.WvcCl = q;
                pp = pp + q;
            }
            z = z + pp;
        }
    }

    // Pass 2: the stacked target layout and the directions of one sentence.
    // False when the sentence's overlap shares leave the directions undefined.
    bool layoutTarget(int32_t s) {
        const Element& sn = m_.ESn()[s];
        SentenceLayout& snLay = lay_.sn[s];
        const double hc = sn.AngMx * sn.ClOvEd / (sn.ClOvEd + sn.PhOvEd);
        const double hp = sn.AngMx * sn.PhOvEd / (sn.PhOvEd + sn.ClOvEd);
        if (!std::isfinite(hc) || !std::isfinite(hp)) return false;

        // A clause without phrases has no direction bin and takes no part in
        // the stacking: it holds no words.
        const IndexRange cls = clausesOf(s);
        int32_t nc = 0;
        for (int32_t c = cls.lo; c <= cls.hi; ++c)
            nc += phrasesOf(c).empty() ? 0 : 1;
        if (nc == 0) return true;

        const double sc = hc * 2 / nc;
        double clauseDir = -hc - sc / 2;
        double zz = 0;
        for (int32_t c = cls.lo; c <= cls.hi; ++c) {
            ClauseLayout& cl = lay_.cl[c];
            const IndexRange phs = phrasesOf(c);
            if (phs.empty()) {
                cl.Wvc100Sn = 0;
                cl.Stc0p100Sn = zz;
                cl.STc100p100Sn = zz;
                continue;
            }
            clauseDir = clauseDir + sc;
            const double sp = hp * 2 / phs.count();
            double phraseDir = -hp - sp / 2;
            for (int32_t p = phs.lo; p <= phs.hi; ++p) {
                PhraseLayout& ph = lay_.ph[p];
                if (p == phs.lo) {
                    cl.PhMxStCl = 0;
                    cl.PhMxVcCl = cl.PhMxStCl + ph.WvcCl;
                } else if (cl.PhMxVcCl - cl.PhMxStCl >= ph.WvcCl) {
                    cl.PhMxStCl = cl.PhMxVcCl - ph.WvcCl;
                } else {
                    cl.PhMxVcCl = cl.PhMxStCl + ph.WvcCl;
                }
                ph.STp100Cl = cl.PhMxStCl;
                phraseDir = phraseDir + sp;
                ph.Ang100 = clauseDir + phraseDir;
            }
            for (int32_t p = phs.lo; p <= phs.hi; ++p) {
                PhraseLayout& ph = lay_.ph[p];
                ph.STp100Cl = ph.STp0Cl + (ph.STp100Cl - ph.STp0Cl) * sn.PhOvEd / 100;
            }
            cl.Wvc100Sn = lay_.ph[phs.hi].STp100Cl + lay_.ph[phs.hi].WvcCl;
            cl.Stc0p100Sn = zz;
            zz = zz + cl.Wvc100Sn;
        }

        bool first = true;
        for (int32_t c = cls.lo; c <= cls.hi; ++c) {
            if (phrasesOf(c).empty()) continue;
            ClauseLayout& cl = lay_.cl[c];
            if (first) {
                snLay.ClMxStSn = 0;
                snLay.ClMxVcSn = snLay.ClMxStSn + cl.Wvc100Sn;
                first = false;
            } else if (snLay.ClMxVcSn - snLay.ClMxStSn >= cl.Wvc100Sn) {
                snLay.ClMxStSn = snLay.ClMxVcSn - cl.Wvc100Sn;
            } else {
                snLay.ClMxVcSn = snLay.ClMxStSn + cl.Wvc100Sn;
            }
            cl.STc100p100Sn = snLay.ClMxStSn;
        }
        for (int32_t c = cls.lo; c <= cls.hi; ++c) {
            if (phrasesOf(c).empty()) continue;
            ClauseLayout& cl = lay_.cl[c];
            cl.STc100p100Sn = cl.Stc0p100Sn + (cl.STc100p100Sn - cl.Stc0p100Sn) * sn.ClOvEd / 100;
        }
        return true;
    }

    // Pass 3: every word at its place for ov; with mix set, its samples are
    // added. Words are mixed in loop order, each completely before the next.
    bool place(bool mix, uint32_t& result) {
        int64_t end = result;
        const Audio src{reinterpret_cast<const uint8_t*>(m_.pSource),
                        static_cast<int64_t>(m_.pSource ? m_.SourceBytes : 0)};
        const IndexRange sn = sentences();
        for (int32_t s = sn.lo; s <= sn.hi; ++s) {
            const IndexRange cls = clausesOf(s);
            for (int32_t c = cls.lo; c <= cls.hi; ++c) {
                const ClauseLayout& cl = lay_.cl[c];
                const double cs = tp_ == kTypeSentence
                                      ? cl.STc0p0Sn + (cl.STc100p100Sn - cl.STc0p0Sn) * ov_ / 100
                                      : 0.0;
                const IndexRange phs = phrasesOf(c);
                for (int32_t p = phs.lo; p <= phs.hi; ++p) {
                    const PhraseLayout& ph = lay_.ph[p];
                    const double ps = tp_ >= kTypeClause
                                          ? ph.STp0Cl + ov_ * (ph.STp100Cl - ph.STp0Cl) / 100
                                          : 0.0;
                    const double a = ph.Ang100 * ov_ / 100;
                    if (!std::isfinite(a)) return false;
                    const Direction dir = directionCues(a, sps_);
                    const int64_t delay = dir.k < 0 ? -dir.k : dir.k;
                    const double gl = m_.DorSigEx * dir.gL;
                    const double gr = m_.DorSigEx * dir.gR;
                    const IndexRange cos = collocationsOf(p);
                    for (int32_t k = cos.lo; k <= cos.hi; ++k) {
                        const double stPh = lay_.coStPh[k];
                        const IndexRange wds = wordsOf(k);
                        for (int32_t i = wds.lo; i <= wds.hi; ++i) {
                            const Element& wd = m_.EWd()[i];
                            const double pos =
                                tp_ >= kTypeCollocation ? cs + ps + stPh + lay_.wdStCo[i] : 0.0;
                            int64_t t, te, o;
                            if (!bytePos(wd.St, avg_, align_, t) ||
                                !bytePos(wd.Ed, avg_, align_, te) || !bytePos(pos, avg_, align_, o))
                                return false;
                            const int64_t u = (te - t) / align_;
                            const int64_t wordEnd = ofs_ + o + (u + delay) * align_;
                            end = std::max(end, wordEnd);
                            laidEnd_ = end;
                            if (end > UINT32_MAX) return false;
                            if (mix && u > 0) {
                                Placement pl = placement(src, t, u, o);
                                pl.kL = dir.k < 0 ? 0 : dir.k;
                                pl.kR = dir.k < 0 ? -dir.k : 0;
                                mixOverlapWord(pl, fadeLengths(m_.DorTrpz, avg_, align_, u), gl,
                                               gr);
                            }
                        }
                    }
                }
            }
        }
        result = static_cast<uint32_t>(end);
        return true;
    }

    const TDorBase& m_;
    std::string& refusal_;
    int32_t tp_, no_;
    bool fg_;
    double ov_;
    uint8_t* out_;
    uint32_t ofs_;
    bool fill_;
    uint32_t avg_ = 0, sps_ = 0;
    int64_t align_ = 0;
    int32_t nWd_ = 0, nCo_ = 0, nPh_ = 0, nCl_ = 0, nSn_ = 0;
    Fixed fx_;
    MixLayout lay_;
    int64_t laidEnd_ = 0; // the end of the layout so far, for the refusal message
};

} // namespace

uint32_t TDorBase::MixCount(int32_t tp, int32_t no, bool fg, double ov, uint32_t ofsMix,
                            bool Mute) {
    (void)Mute; // counting adds nothing either way
    return Mix(*this, MixRefusal, tp, no, fg, ov, nullptr, ofsMix, false).run();
}

uint32_t TDorBase::MixSet(int32_t tp, int32_t no, bool fg, double ov, char* pMix, uint32_t ofsMix,
                          bool Mute) {
    const bool fill = !Mute && pMix != nullptr;
    return Mix(*this, MixRefusal, tp, no, fg, ov, reinterpret_cast<uint8_t*>(pMix), ofsMix, fill)
        .run();
}

svk::mix::MixLayout svk::mix::overlapLayout(const TDorBase& m, int32_t tp, int32_t no) {
    std::string refusal;
    return Mix(m, refusal, tp, no, true, 100.0, nullptr, 0, false).layoutOnly();
}
