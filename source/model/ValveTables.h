#pragma once

#include "../common/dsp/Simd.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
    #include <immintrin.h>
#elif defined(RX12_ISA_NEON)
    #include <arm_neon.h>
#endif

namespace Zanth::RX12
{
// Valve transfer curves, generated at build time (tools/generators/generate_valve_tables.cpp).
// Element 0 is the input scale S = 1 / R of the table's input range R; elements
// 1 to 2048 are the curve sampled from -R/2 in steps of R/2048.
constexpr int valveTableSize = 2048;

extern const double preampTriode1Grid[valveTableSize + 1];
extern const double preampTriode1PlateHot[valveTableSize + 1];
extern const double preampTriode1PlateCold[valveTableSize + 1];
extern const double phaseSplitterPlateHot[valveTableSize + 1];
extern const double phaseSplitterPlateCold[valveTableSize + 1];
extern const double powerAmpPentodeHot[valveTableSize + 1];
extern const double powerAmpPentodeCold[valveTableSize + 1];

// The same curve laid out for the audio path: each position holds its sample
// and the step to the next one (0 at the last position), side by side in one
// 16-byte entry, so an interpolation is one aligned load. The steps are the very
// differences the plain lookup computes, so both give identical results.
struct InterpolationTable
{
    double scale = 0.0;
    alignas (16) double entries[2 * valveTableSize] {};
};

// The interpolation table of one of the seven curves above (built once, on
// first use; call it outside the audio thread). Returns nullptr for any other pointer.
const InterpolationTable* interpolationTableFor (const double* table);

inline namespace RX12_ISA
{
// Linear interpolation over the table. Inputs at or beyond the ends of the
// range give the end samples; the range is spread over positions 0 to 2047,
// so the lookup never reads outside the table (NaN reads sample 0).
inline double lookup (const double* table, double x) noexcept
{
    const double p = x * table[0] + 0.5;
    const double pos = p > 1.0 ? 2047.0 : std::max (0.0, p) * 2047.0;
    const int i = (int) pos;
    const double f = pos - i;
    const double* t = table + 1;
    return t[i] + (t[std::min (i, 2046) + 1] - t[i]) * f;
}

namespace detail
{
    // Position in 0..2047: the ends limited, NaN to 0. `min (max (p, 0), 1)`
    // equals the plain lookup's `p > 1 ? 1 : max (0, p)` for every input.
    inline double position (double p) noexcept { return (p > 1.0 ? 1.0 : std::max (0.0, p)) * 2047.0; }

#if defined(RX12_ISA_NEON)
    // The entries at the whole positions in the two lanes of i (each within
    // 0..2047). Written out because GCC 12 takes five instructions more for
    // the pair: it moves lane 1 out through a second vector register and
    // shifts each index by itself instead of in the load's addressing.
    RX12_ALWAYS_INLINE void entryPair (const InterpolationTable& t, int64x2_t i, float64x2_t& e0, float64x2_t& e1) noexcept
    {
        const int64_t i0 = vgetq_lane_s64 (i, 0);
        int64_t i1;
        asm ("umov %x0, %1.d[1]" : "=r"(i1) : "w"(i));
        asm ("ldr %q0, [%1, %2, lsl #4]" : "=w"(e0) : "r"(t.entries), "r"(i0), "m"(t.entries));
        asm ("ldr %q0, [%1, %2, lsl #4]" : "=w"(e1) : "r"(t.entries), "r"(i1), "m"(t.entries));
    }

    // The lookup from the positions p = x * scale + 0.5, not yet limited.
    RX12_ALWAYS_INLINE float64x2_t lookupAt (const InterpolationTable& t, float64x2_t p) noexcept
    {
        const float64x2_t pos = vminq_f64 (vmaxnmq_f64 (p, vdupq_n_f64 (0.0)), vdupq_n_f64 (1.0)) * 2047.0;
        const int64x2_t i = vcvtq_s64_f64 (pos);
        const float64x2_t f = pos - vcvtq_f64_s64 (i);
        float64x2_t e0, e1;
        entryPair (t, i, e0, e1);
        return vzip1q_f64 (e0, e1) + vzip2q_f64 (e0, e1) * f;
    }
#endif
} // namespace detail

RX12_ALWAYS_INLINE double lookup (const InterpolationTable& t, double x) noexcept
{
    const double pos = detail::position (x * t.scale + 0.5);
    const int i = (int) pos;
    const double f = pos - i;
    return t.entries[2 * i] + t.entries[2 * i + 1] * f;
}

// The table read at `position` (in entries, not yet limited): the sample and
// the step at its whole part, and its fraction f; sample + step * f is the
// interpolated value, as `lookup` gives it for the same position. The
// position is limited to 0..2047 first (NaN to 0), so nothing outside the
// table is read.
RX12_ALWAYS_INLINE void readPlateTable (const InterpolationTable& t, double position, double& sample, double& step, double& f) noexcept
{
    const double pos = std::min (std::max (0.0, position), 2047.0);
    const int i = (int) pos;
    f = pos - i;
    sample = t.entries[2 * i];
    step = t.entries[2 * i + 1];
}

RX12_ALWAYS_INLINE void readPlateTable (const InterpolationTable& t, DSP::Vec2 position, DSP::Vec2& sample, DSP::Vec2& step, DSP::Vec2& f) noexcept
{
#if defined(__SSE2__)
    // max (p, 0) gives 0 for NaN, as std::max (0.0, p) does.
    const __m128d pos = _mm_min_pd (_mm_max_pd (position, _mm_setzero_pd()), _mm_set1_pd (2047.0));
    const __m128i i = _mm_cvttpd_epi32 (pos);
    f = pos - _mm_cvtepi32_pd (i);
    const __m128d e0 = _mm_load_pd (t.entries + 2 * _mm_cvtsi128_si32 (i));
    const __m128d e1 = _mm_load_pd (t.entries + 2 * _mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 1)));
    sample = _mm_unpacklo_pd (e0, e1);
    step = _mm_unpackhi_pd (e0, e1);
#elif defined(RX12_ISA_NEON)
    // fmaxnm (p, 0) gives 0 for NaN, as std::max (0.0, p) does; the whole
    // part goes straight to integer lanes (truncated, as the scalar cast).
    const float64x2_t pos = vminq_f64 (vmaxnmq_f64 (position, vdupq_n_f64 (0.0)), vdupq_n_f64 (2047.0));
    const int64x2_t i = vcvtq_s64_f64 (pos);
    f = pos - vcvtq_f64_s64 (i);
    float64x2_t e0, e1;
    detail::entryPair (t, i, e0, e1);
    sample = vzip1q_f64 (e0, e1);
    step = vzip2q_f64 (e0, e1);
#else
    double s0, s1, d0, d1, f0, f1;
    readPlateTable (t, position[0], s0, d0, f0);
    readPlateTable (t, position[1], s1, d1, f1);
    sample = DSP::Vec2 { s0, s1 };
    step = DSP::Vec2 { d0, d1 };
    f = DSP::Vec2 { f0, f1 };
#endif
}

RX12_ALWAYS_INLINE DSP::Vec2 lookup (const InterpolationTable& t, DSP::Vec2 x) noexcept
{
#if defined(__SSE2__)
    const __m128d p = x * t.scale + 0.5;
    const __m128d pos = _mm_min_pd (_mm_max_pd (p, _mm_setzero_pd()), _mm_set1_pd (1.0)) * 2047.0;
    const __m128i i = _mm_cvttpd_epi32 (pos);
    const __m128d f = pos - _mm_cvtepi32_pd (i);
    const __m128d e0 = _mm_load_pd (t.entries + 2 * _mm_cvtsi128_si32 (i));
    const __m128d e1 = _mm_load_pd (t.entries + 2 * _mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 1)));
    return _mm_unpacklo_pd (e0, e1) + _mm_unpackhi_pd (e0, e1) * f;
#elif defined(RX12_ISA_NEON)
    return detail::lookupAt (t, x * t.scale + 0.5);
#else
    return DSP::Vec2 { lookup (t, x[0]), lookup (t, x[1]) };
#endif
}

RX12_ALWAYS_INLINE DSP::Vec4 lookup (const InterpolationTable& t, DSP::Vec4 x) noexcept
{
#if defined(__AVX__)
    const __m256d p = x * t.scale + 0.5;
    const __m256d pos = _mm256_min_pd (_mm256_max_pd (p, _mm256_setzero_pd()), _mm256_set1_pd (1.0)) * 2047.0;
    const __m128i i = _mm256_cvttpd_epi32 (pos);
    const __m256d f = pos - _mm256_cvtepi32_pd (i);
    const double* e = t.entries;
    const __m256d e02 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (e + 2 * _mm_cvtsi128_si32 (i))),
                                              _mm_load_pd (e + 2 * _mm_extract_epi32 (i, 2)), 1);
    const __m256d e13 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (e + 2 * _mm_extract_epi32 (i, 1))),
                                              _mm_load_pd (e + 2 * _mm_extract_epi32 (i, 3)), 1);
    return _mm256_unpacklo_pd (e02, e13) + _mm256_unpackhi_pd (e02, e13) * f;
#else
    return DSP::join4 (lookup (t, DSP::lowHalf (x)), lookup (t, DSP::highHalf (x)));
#endif
}

RX12_ALWAYS_INLINE DSP::Vec2x2 lookup (const InterpolationTable& t, DSP::Vec2x2 x) noexcept
{
    return { lookup (t, x.lo), lookup (t, x.hi) };
}
} // namespace RX12_ISA
} // namespace Zanth::RX12
