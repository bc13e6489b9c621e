#pragma once

#include <type_traits>

// The instruction set this translation unit is compiled for. Every inline
// function that turns into different machine code per instruction set lives in
// an inline namespace of this name, so that the engine kernels built for wider
// instruction sets (each in its own translation unit) never share a symbol with
// the portable code that any x86-64 must be able to run.
#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512DQ__)
    #define RX12_ISA avx512
#elif defined(__AVX2__)
    #define RX12_ISA avx2
#elif defined(__aarch64__) && defined(RX12_NEON_KERNEL)
    // The engine kernel for 64-bit ARM (EngineKernel_neon.cpp): the same
    // compiler flags as the rest (every AArch64 processor has NEON), with the
    // table reads and the convolutions written for its registers.
    #define RX12_ISA neon
    #define RX12_ISA_NEON 1
#else
    #define RX12_ISA portable
#endif

#if defined(RX12_ISA_NEON)
    #include <arm_neon.h>
#endif

// For the small functions of the audio path's inner loops: inlined whatever
// the compiler's size heuristics say (a call there puts its arguments and
// result through memory, on the loop-carried chain of the cathode loops).
#define RX12_ALWAYS_INLINE inline __attribute__ ((always_inline))

namespace Zanth::DSP
{
// Two and four doubles side by side (GCC and Clang vector extensions). The
// lanes are always independent signals, such as two channels or the two halves
// of a push-pull pair: every lane goes through exactly the operations, in
// exactly the order, that a scalar would, so the results are the scalar results
// bit for bit. Nothing here ever sums across lanes.
using Vec2 = double __attribute__ ((vector_size (16)));
using Vec4 = double __attribute__ ((vector_size (32)));

// Four doubles as two Vec2: the storage form of four lanes, the same for every
// instruction set (and the working form without AVX, where GCC would lower
// 32-byte vectors through the stack).
struct Vec2x2
{
    Vec2 lo, hi;
};

inline namespace RX12_ISA
{
    inline Vec2x2 operator+ (Vec2x2 a, Vec2x2 b) noexcept { return { a.lo + b.lo, a.hi + b.hi }; }
    inline Vec2x2 operator- (Vec2x2 a, Vec2x2 b) noexcept { return { a.lo - b.lo, a.hi - b.hi }; }
    inline Vec2x2 operator* (double a, Vec2x2 b) noexcept { return { a * b.lo, a * b.hi }; }
    inline Vec2x2 operator* (Vec2x2 a, Vec2x2 b) noexcept { return { a.lo * b.lo, a.hi * b.hi }; }
    inline Vec2x2 operator* (Vec2x2 a, double b) noexcept { return { a.lo * b, a.hi * b }; }

    // Wide<T>: T twice, side by side (double -> Vec2, Vec2 -> Vec4 with AVX, else Vec2x2).
    template <typename T>
    struct Widened;
    template <>
    struct Widened<double>
    {
        using type = Vec2;
    };
    template <>
    struct Widened<Vec2>
    {
#if defined(__AVX__)
        using type = Vec4;
#else
        using type = Vec2x2;
#endif
    };
    template <typename T>
    using Wide = typename Widened<T>::type;

    inline Vec2 join (double a, double b) noexcept { return Vec2 { a, b }; }
    inline double lowHalf (Vec2 v) noexcept { return v[0]; }
    inline double highHalf (Vec2 v) noexcept { return v[1]; }
    inline Vec4 join4 (Vec2 a, Vec2 b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 2, 3); }
    inline Vec2 lowHalf (Vec4 v) noexcept { return __builtin_shufflevector (v, v, 0, 1); }
    inline Vec2 highHalf (Vec4 v) noexcept { return __builtin_shufflevector (v, v, 2, 3); }
    inline Vec2 lowHalf (Vec2x2 v) noexcept { return v.lo; }
    inline Vec2 highHalf (Vec2x2 v) noexcept { return v.hi; }
    inline Wide<Vec2> join (Vec2 a, Vec2 b) noexcept
    {
#if defined(__AVX__)
        return join4 (a, b);
#else
        return { a, b };
#endif
    }

    // Between the storage form of four lanes and the working form.
    inline Wide<Vec2> toWide (Vec2x2 v) noexcept { return join (v.lo, v.hi); }
    inline Vec2x2 fromWide (Wide<Vec2> v) noexcept { return { lowHalf (v), highHalf (v) }; }

    // x in every lane (a double stays itself).
    template <typename K>
    inline K splat (double x) noexcept
    {
        if constexpr (std::is_same_v<K, double>)
            return x;
        else if constexpr (std::is_same_v<K, Vec2>)
            return Vec2 { x, x };
        else if constexpr (std::is_same_v<K, Vec4>)
            return Vec4 { x, x, x, x };
        else
            return Vec2x2 { { x, x }, { x, x } };
    }

    // x limited to -1..1 (NaN stays NaN), as `x > 1 ? 1 : (x < -1 ? -1 : x)`.
#if defined(RX12_ISA_NEON)
    // (NEON's maximum and minimum pass a NaN on and order -0 below +0, so
    // that they give the same for every number, in two instructions instead
    // of GCC's two comparisons and selections.)
    inline double limitToUnit (double x) noexcept
    {
        return vget_lane_f64 (vmin_f64 (vmax_f64 (vdup_n_f64 (x), vdup_n_f64 (-1.0)), vdup_n_f64 (1.0)), 0);
    }
#else
    inline double limitToUnit (double x) noexcept { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }
#endif
    template <typename V>
    inline V limitToUnit (V x) noexcept
    {
        const V one = splat<V> (1.0);
        return x > one ? one : (x < -one ? -one : x);
    }
} // namespace RX12_ISA
} // namespace Zanth::DSP
