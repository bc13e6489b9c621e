#include "PortableMath.h"

#include <cfloat>
#include <cmath> // std::sqrt, std::abs and std::copysign only: IEEE 754 makes them exact
#include <cstdint>
#include <cstring>
#include <limits>

// Every operation below must round once, to double, as written.
#if defined(__FAST_MATH__)
#error "PortableMath.cpp needs IEEE arithmetic: build it without -ffast-math"
#endif
static_assert (std::numeric_limits<double>::is_iec559, "IEEE-754 doubles required");
static_assert (FLT_EVAL_METHOD == 0, "double arithmetic must round to double (no x87 excess precision)");

namespace Zanth::DSP::math
{
namespace
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

    //==========================================================================
    // Bits

    std::uint64_t bitsOf (double x) noexcept
    {
        std::uint64_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    double fromBits (std::uint64_t b) noexcept
    {
        double x;
        std::memcpy (&x, &b, sizeof x);
        return x;
    }

    int biasedExponent (double x) noexcept { return (int) ((bitsOf (x) >> 52) & 0x7ff); }

    // e with 2^e <= |x| < 2^(e+1), for finite x != 0 (subnormals too).
    int exponentOf (double x) noexcept
    {
        const int b = biasedExponent (x);
        return b != 0 ? b - 1023 : biasedExponent (x * 0x1p54) - 1023 - 54;
    }

    // 2^n for -1022 <= n <= 1023.
    double powerOfTwo (int n) noexcept { return fromBits ((std::uint64_t) (n + 1023) << 52); }

    // x 2^n, rounded once (also into the subnormal range).
    double scale (double x, int n) noexcept
    {
        if (n > 1023)
        {
            x *= 0x1p1023;
            n -= 1023;
            if (n > 1023)
            {
                x *= 0x1p1023;
                n = n - 1023 > 1023 ? 1023 : n - 1023;
            }
        }
        else if (n < -1022)
        {
            // Through 2^-969 so that only the last step can leave the normal range.
            x *= 0x1p-969;
            n += 969;
            if (n < -1022)
            {
                x *= 0x1p-969;
                n = n + 969 < -1022 ? -1022 : n + 969;
            }
        }
        return x * powerOfTwo (n);
    }

    //==========================================================================
    // Double-double arithmetic: a value carried as an unevaluated sum hi + lo,
    // |lo| <= ulp(hi) / 2, about 106 bits. The error-free steps below are exact
    // only without contraction, which the build turns off.

    struct DD
    {
        double hi, lo;
    };

    // a + b exactly, when |a| >= |b| (or a == 0).
    DD fastTwoSum (double a, double b) noexcept
    {
        const double s = a + b;
        return { s, b - (s - a) };
    }

    // a + b exactly, for any a and b.
    DD twoSum (double a, double b) noexcept
    {
        const double s = a + b;
        const double bb = s - a;
        return { s, (a - (s - bb)) + (b - bb) };
    }

    // a * b exactly (Dekker's product with Veltkamp's split; |a|, |b| < 2^995).
    DD twoProduct (double a, double b) noexcept
    {
        const double p = a * b;
        const double ca = 134217729.0 * a, cb = 134217729.0 * b; // 2^27 + 1
        const double ah = ca - (ca - a), al = a - ah;
        const double bh = cb - (cb - b), bl = b - bh;
        return { p, ((ah * bh - p) + ah * bl + al * bh) + al * bl };
    }

    DD add (DD a, DD b) noexcept
    {
        const DD s = twoSum (a.hi, b.hi);
        return twoSum (s.hi, s.lo + a.lo + b.lo);
    }

    DD mul (DD a, DD b) noexcept
    {
        const DD p = twoProduct (a.hi, b.hi);
        return fastTwoSum (p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
    }

    DD mul (DD a, double b) noexcept
    {
        const DD p = twoProduct (a.hi, b);
        return fastTwoSum (p.hi, p.lo + a.lo * b);
    }

    DD div (DD a, DD b) noexcept
    {
        const double q = a.hi / b.hi;
        const DD p = twoProduct (q, b.hi);
        return fastTwoSum (q, ((a.hi - p.hi) - p.lo + a.lo - q * b.lo) / b.hi);
    }

    // Square root of a > 0: the correctly rounded root and one Newton correction.
    DD squareRoot (DD a) noexcept
    {
        const double s = std::sqrt (a.hi);
        const DD p = twoProduct (s, s);
        return fastTwoSum (s, ((a.hi - p.hi) - p.lo + a.lo) / (2.0 * s));
    }

    // x^3 as a double-double.
    DD cube (double x) noexcept
    {
        const DD z = twoProduct (x, x);
        DD c = twoProduct (z.hi, x);
        c.lo += z.lo * x;
        return c;
    }

    // a / d for a small integer d (exact in a double, so q d is exact too).
    DD divideBy (DD a, double d) noexcept
    {
        const double q = a.hi / d;
        const DD qd = twoProduct (q, d);
        return { q, (((a.hi - qd.hi) - qd.lo) + a.lo) / d };
    }

    template <int N>
    double horner (const double (&c)[N], double z) noexcept
    {
        double p = c[N - 1];
        for (int i = N - 2; i >= 0; --i)
            p = c[i] + z * p;
        return p;
    }

    //==========================================================================
    // Constants: the value rounded to 53 bits (hi) and the rest (lo), or splits
    // with trailing zeros so that a product with a small integer is exact.

    constexpr DD piOverTwo { 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54 };
    constexpr DD pi { 0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53 };
    constexpr DD ln2 { 0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56 };
    constexpr double ln2Hi = 0x1.62e42fefa3800p-1; // 42 bits: k ln2Hi is exact for |k| < 2^11
    constexpr double ln2Lo = 0x1.ef35793c76730p-45;
    constexpr DD oneThird { 0x1.5555555555555p-2, 0x1.5555555555555p-56 };

    //==========================================================================
    // e^x = 2^k (hi + lo), relative error about 2^-64, for |x| <= 746 (x + xl
    // with |xl| <= ulp(x)). x = (32k + j) ln2/32 + r, |r| <= ln2/64, and
    // e^x = 2^k 2^(j/32) e^r.

    // 2^(j/32) for j = 0..31.
    constexpr DD twoToTheJOver32[32] = {
        { 0x1.0000000000000p+0, 0x0.0p+0 },
        { 0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55 },
        { 0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54 },
        { 0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54 },
        { 0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55 },
        { 0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54 },
        { 0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54 },
        { 0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55 },
        { 0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55 },
        { 0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54 },
        { 0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55 },
        { 0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59 },
        { 0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56 },
        { 0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55 },
        { 0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54 },
        { 0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54 },
        { 0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54 },
        { 0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55 },
        { 0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55 },
        { 0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54 },
        { 0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54 },
        { 0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57 },
        { 0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56 },
        { 0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54 },
        { 0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54 },
        { 0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56 },
        { 0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55 },
        { 0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56 },
        { 0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55 },
        { 0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54 },
        { 0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54 },
        { 0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54 },
    };

    struct Scaled
    {
        DD v;
        int k;
    };

    Scaled expCore (double x, double xl) noexcept
    {
        constexpr double thirtyTwoOverLn2 = 0x1.71547652b82fep+5;
        constexpr double ln2Over32Hi = 0x1.62e42fefa0000p-6; // 36 bits: n ln2Over32Hi is exact
        constexpr double ln2Over32Lo = 0x1.cf79abc9e3b3ap-45;

        const double t = x * thirtyTwoOverLn2;
        const int n = (int) (t < 0.0 ? t - 0.5 : t + 0.5);
        const int j = ((n % 32) + 32) % 32;
        const int k = (n - j) / 32;

        // r = x - n ln2/32: the first difference is exact (both are multiples
        // of ulp(x) or of 2^-41 and it is below 2^-6).
        const double r1 = x - n * ln2Over32Hi;
        DD r = twoSum (r1, -(n * ln2Over32Lo));
        r.lo += xl;

        // e^r = 1 + r + r^2 (1/2 + r/6 + ... + r^5/7!): the next term is below 2^-67.
        static constexpr double c[] = { 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040 };
        const double rh = r.hi;
        const double q = r.lo + r.lo * rh + rh * rh * horner (c, rh); // e^r = 1 + rh + q

        // 2^(j/32) (1 + rh + q)
        const DD T = twoToTheJOver32[j];
        const DD m = twoProduct (T.hi, rh);
        const DD s = fastTwoSum (T.hi, m.hi);
        const double lo = s.lo + m.lo + (T.hi * q + T.lo * (1.0 + rh));
        return { fastTwoSum (s.hi, lo), k };
    }

    // (v.hi + v.lo) 2^k rounded once, also where the result is subnormal, for
    // 1/4 <= v.hi < 4 and k >= -2040: a subnormal is rounded as 1 + the value
    // scaled up by 2^1022, whose step there is the subnormals' step.
    double scaleRounded (DD v, int k) noexcept
    {
        if (biasedExponent (v.hi) - 1023 + k >= -1022)
            return scale (v.hi, k);
        const double up = powerOfTwo (k + 1022);
        const double h = v.hi * up, l = v.lo * up;
        const DD s = fastTwoSum (1.0, h);
        return ((s.hi + (s.lo + l)) - 1.0) * 0x1p-1022;
    }

    //==========================================================================
    // log x as a double-double, relative error about 2^-66, for finite x > 0.
    // x = 2^k m with sqrt(2)/2 <= m < sqrt(2); log m = 2 atanh s, s = (m - 1) / (m + 1),
    // |s| <= 0.1716.

    // (atanh(s)/s - 1 - s^2/3) / s^4 as a polynomial in z = s^2 (minimax, 2^-66 weighted by z^2).
    constexpr double atanhTail[] = {
        0x1.9999999999996p-3, 0x1.2492492493038p-3, 0x1.c71c71c580072p-4, 0x1.745d183281509p-4,
        0x1.3b1362a9a8dd1p-4, 0x1.1120b77cb61dcp-4, 0x1.de33257f7d5eep-5, 0x1.eb13923ae3c82p-5,
    };

    DD logCore (double x) noexcept
    {
        int k = 0;
        if (x < 0x1p-1022) // subnormal
        {
            x *= 0x1p54;
            k = -54;
        }
        const std::uint64_t b = bitsOf (x);
        k += (int) (b >> 52) - 1023;
        double m = fromBits ((b & 0x000fffffffffffffull) | 0x3ff0000000000000ull); // [1, 2)
        if (m > 0x1.6a09e667f3bcdp+0)
        {
            m *= 0.5;
            ++k;
        }

        const double f = m - 1.0; // exact
        const DD s = div ({ f, 0.0 }, fastTwoSum (2.0, f));
        const DD z = mul (s, s);
        // log m = 2s + 2s z (1/3 + z P(z))
        const DD third = add (oneThird, { z.hi * horner (atanhTail, z.hi), 0.0 });
        const DD v = mul (mul (s, z), third);
        const DD logM = add ({ 2.0 * s.hi, 2.0 * s.lo }, { 2.0 * v.hi, 2.0 * v.lo });
        return add ({ k * ln2Hi, k * ln2Lo }, logM);
    }

    // log (a.hi + a.lo) for a.hi > 0, |a.lo| <= ulp(a.hi).
    DD logOf (DD a) noexcept
    {
        const DD l = logCore (a.hi);
        return fastTwoSum (l.hi, l.lo + a.lo / a.hi);
    }

    //==========================================================================
    // Sine and cosine of x + y for |x| <= pi/4 (and a little), |y| <= ulp(x)/2,
    // as double-doubles (relative error about 2^-60).

    // (sin x - x + x^3/6) / x^5 in z = x^2 (minimax, 2^-62 relative to sin x).
    constexpr double sinTail[] = {
        0x1.111111111110fp-7,   -0x1.a01a01a01934dp-13, 0x1.71de3a53cb204p-19,
        -0x1.ae64533bc0ef2p-26, 0x1.6120ee7cc7160p-33,  -0x1.aace0efb783cep-41,
    };
    // (cos x - 1 + x^2/2 - x^4/24) / x^6 in z = x^2 (minimax, 2^-65 relative to cos x).
    constexpr double cosTail[] = {
        -0x1.6c16c16c16c15p-10, 0x1.a01a01a01967bp-16,  -0x1.27e4fb767c6c0p-22,
        0x1.1eed8d216ee79p-29,  -0x1.9393b7bbeebf1p-37, 0x1.aaf9aaf5926f4p-45,
    };

    DD sinKernel (double x, double y) noexcept
    {
        if (std::abs (x) < 0x1p-27) // x^3/6 is below 2^-55 x
            return { x, y };
        const double z = x * x;
        const DD c = divideBy (cube (x), 6.0); // x^3 / 6
        const double tail = x * z * z * horner (sinTail, z);
        // sin (x + y) = sin x + y cos x
        const double lo = (tail - c.lo) + y * (1.0 - 0.5 * z);
        const DD s = fastTwoSum (x, -c.hi);
        return fastTwoSum (s.hi, s.lo + lo);
    }

    DD cosKernel (double x, double y) noexcept
    {
        if (std::abs (x) < 0x1p-27) // x^2/2 is below 2^-55
            return { 1.0, -0.5 * x * x };
        const DD z = twoProduct (x, x);
        const DD half { 0.5 * z.hi, 0.5 * z.lo }; // x^2 / 2, exact
        // x^4 / 24 as a double-double
        DD z2 = twoProduct (z.hi, z.hi);
        z2.lo += 2.0 * z.hi * z.lo;
        const DD d = divideBy (z2, 24.0);

        const double tail = z.hi * z.hi * z.hi * horner (cosTail, z.hi);
        // cos (x + y) = cos x - y sin x
        const double ySinX = y * (x - x * z.hi / 6.0);
        const DD a = fastTwoSum (1.0, -half.hi);
        const DD b = fastTwoSum (a.hi, d.hi);
        return fastTwoSum (b.hi, a.lo + b.lo + (((d.lo - half.lo) + tail) - ySinX));
    }

    //==========================================================================
    // Argument reduction: x = n pi/2 + y0 + y1 with |y0| <= pi/4 (and a little)
    // and |y1| <= ulp(y0)/2.

    struct Reduced
    {
        int n;
        double y0, y1;
    };

    // |x| < 2^20 pi/2: Cody-Waite with pi/2 in 33-bit pieces, so that n times a
    // piece is exact; a further piece is taken while the difference cancels.
    Reduced reduceMedium (double x) noexcept
    {
        constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
        constexpr double p1 = 0x1.921fb54400000p+0, p1t = 0x1.0b4611a626331p-34;
        constexpr double p2 = 0x1.0b4611a600000p-34, p2t = 0x1.3198a2e037073p-69;
        constexpr double p3 = 0x1.3198a2e000000p-69, p3t = 0x1.b839a252049c1p-104;

        const double fn = (x * twoOverPi + 0x1.8p52) - 0x1.8p52; // nearest integer
        double r = x - fn * p1; // exact
        double w = fn * p1t;
        double y0 = r - w;
        const int e = biasedExponent (x);
        if (e - biasedExponent (y0) > 16)
        {
            double t = r;
            w = fn * p2;
            r = t - w;
            w = fn * p2t - ((t - r) - w);
            y0 = r - w;
            if (e - biasedExponent (y0) > 49)
            {
                t = r;
                w = fn * p3;
                r = t - w;
                w = fn * p3t - ((t - r) - w);
                y0 = r - w;
            }
        }
        return { (int) fn, y0, (r - y0) - w };
    }

    // The bits of 2/pi, 64 to a word, the first word's top bit worth 2^-1.
    constexpr std::uint64_t twoOverPiBits[20] = {
        0xa2f9836e4e441529ull, 0xfc2757d1f534ddc0ull, 0xdb6295993c439041ull, 0xfe5163abdebbc561ull,
        0xb7246e3a424dd2e0ull, 0x06492eea09d1921cull, 0xfe1deb1cb129a73eull, 0xe88235f52ebb4484ull,
        0xe99c7026b45f7e41ull, 0x3991d639835339f4ull, 0x9c845f8bbdf9283bull, 0x1ff897ffde05980full,
        0xef2f118b5a0a6d1full, 0x6d367ecf27cb09b7ull, 0x4f463f669e5fea2dull, 0x7527bac7ebe5f17bull,
        0x3d0739f78a5292eaull, 0x6bfb5fb11f8d5d08ull, 0x56033046fc7b6babull, 0xf0cfbc209af4361dull,
    };

    // a * b = hi 2^64 + lo.
    void multiply64 (std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) noexcept
    {
        const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
        lo = (middle << 32) | (p00 & 0xffffffffu);
        hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    }

    // Bit i (0 = least significant) of a 256-bit number, words least significant first.
    unsigned bitAt (const std::uint64_t (&w)[4], int i) noexcept { return (unsigned) ((w[i / 64] >> (i % 64)) & 1u); }

    // in shifted left by `shift` bits (0 to 255) into out, as one 256-bit
    // number, least significant word first.
    void shiftLeft (const std::uint64_t in[4], int shift, std::uint64_t out[4]) noexcept
    {
        for (int i = 3; i >= 0; --i)
        {
            const int from = i - shift / 64, bits = shift % 64;
            const std::uint64_t a = from >= 0 ? in[from] : 0;
            const std::uint64_t c = from - 1 >= 0 ? in[from - 1] : 0;
            out[i] = bits == 0 ? a : (a << bits) | (c >> (64 - bits));
        }
    }

    // Finite |x| >= 2^20 pi/2 (Payne and Hanek): x = m 2^e with an integer m
    // < 2^53, and x 2/pi mod 4 takes only the bits of 2/pi from bit e - 1 on;
    // 192 of them leave an error below 2^-137, far below the smallest reduced
    // argument of any double (about 2^-61).
    Reduced reduceLarge (double x) noexcept
    {
        const std::uint64_t b = bitsOf (x);
        const int e = (int) ((b >> 52) & 0x7ff) - 1075;
        const std::uint64_t m = (b & 0x000fffffffffffffull) | 0x0010000000000000ull;

        // The window: bits first .. first + 191 of 2/pi (bit 1 is worth 2^-1).
        const int first = e - 1 > 1 ? e - 1 : 1;
        const int word = (first - 1) / 64, shift = (first - 1) % 64;
        std::uint64_t v[3]; // most significant first
        for (int i = 0; i < 3; ++i)
            v[i] = shift == 0 ? twoOverPiBits[word + i]
                              : (twoOverPiBits[word + i] << shift) | (twoOverPiBits[word + i + 1] >> (64 - shift));

        // p = m v, 256 bits, least significant word first.
        std::uint64_t h[3], l[3];
        for (int i = 0; i < 3; ++i)
            multiply64 (m, v[i], h[i], l[i]);
        std::uint64_t p[4];
        p[0] = l[2];
        p[1] = l[1] + h[2];
        std::uint64_t carry = p[1] < h[2] ? 1 : 0;
        p[2] = l[0] + h[1];
        std::uint64_t carry2 = p[2] < h[1] ? 1 : 0;
        p[2] += carry;
        carry2 += p[2] < carry ? 1 : 0;
        p[3] = h[0] + carry2;

        // x 2/pi = p 2^-point (mod 4): the two bits above the point count
        // quarter turns, the bits below are the fraction.
        const int point = first + 191 - e;
        int n = (int) (bitAt (p, point) + 2 * bitAt (p, point + 1));

        // The fraction at the top of 256 bits.
        const int up = 256 - point;
        std::uint64_t f[4];
        shiftLeft (p, up, f);

        // Round to the nearest quarter turn: a fraction of 1/2 or more counts
        // one more and leaves 1 - fraction, negative.
        bool negative = false;
        if ((f[3] >> 63) != 0)
        {
            ++n;
            negative = true;
            std::uint64_t borrow = 1;
            for (int i = 0; i < 4; ++i)
            {
                f[i] = ~f[i] + borrow;
                borrow = (borrow != 0 && f[i] == 0) ? 1 : 0;
            }
        }

        // Normalise and take 106 bits as a double-double.
        int zeros = 0;
        while (zeros < 192 && bitAt (f, 255 - zeros) == 0)
            ++zeros;
        std::uint64_t g[4];
        shiftLeft (f, zeros, g);
        const double top = (double) (g[3] >> 11);
        const double next = (double) (((g[3] & 0x7ffu) << 42) | (g[2] >> 22));
        const DD fraction = fastTwoSum (top * powerOfTwo (-53 - zeros), next * powerOfTwo (-106 - zeros));

        DD r = mul (fraction, piOverTwo);
        if (negative)
            r = { -r.hi, -r.lo };
        if (x < 0.0)
            return { -n, -r.hi, -r.lo };
        return { n, r.hi, r.lo };
    }

    Reduced reduce (double x) noexcept
    {
        const double ax = std::abs (x);
        if (ax <= 0x1.921fb54442d18p-1) // pi/4
            return { 0, x, 0.0 };
        if (ax < 0x1.921fb54442d18p+20) // 2^20 pi/2
            return reduceMedium (x);
        return reduceLarge (x);
    }

    unsigned quadrant (int n) noexcept { return (unsigned) n & 3u; }

    //==========================================================================
    // asin s = s + s^3/6 + s^5 P(s^2) for |s| <= 1/2 (minimax, 2^-59 relative to asin s).
    constexpr double asinTail[] = {
        0x1.33333333318f6p-4, 0x1.6db6db6fe765ap-5, 0x1.f1c71b49a7fd5p-6,  0x1.6e8bcd2675bd5p-6,
        0x1.1c4b1145af97bp-6, 0x1.ca06acae1d88ep-7, 0x1.76429cd82f8bdp-7,  0x1.5d5c16f6762e5p-7,
        0x1.0e97659ded366p-8, 0x1.53b0010f8f332p-6, -0x1.42863dcad988ep-6, 0x1.04db4fd17a556p-5,
    };

    // atan t = t - t^3/3 + t^5 Q(t^2) for |t| <= 7/16 (minimax, 2^-61 relative to atan t).
    constexpr double atanTail[] = {
        0x1.9999999999645p-3,  -0x1.24924924694cap-3, 0x1.c71c71ae2fe58p-4,  -0x1.745d133019288p-4,
        0x1.3b13483b03387p-4,  -0x1.110a2acfa8f35p-4, 0x1.e144a7353b180p-5,  -0x1.aa5a083eedb30p-5,
        0x1.6c5a8908a7c6ap-5,  -0x1.07c6f417be5b3p-5, 0x1.c887486a02f88p-7,
    };

    // 0: not an integer, 1: an odd integer, 2: an even integer (y finite, not 0).
    int integerKind (double y) noexcept
    {
        const double ay = std::abs (y);
        if (ay >= 0x1p53)
            return 2;
        if (ay < 1.0)
            return 0;
        const std::uint64_t b = bitsOf (y);
        const int fractionBits = 1075 - (int) ((b >> 52) & 0x7ff);
        const std::uint64_t significand = (b & 0x000fffffffffffffull) | 0x0010000000000000ull;
        if ((significand & ((1ull << fractionBits) - 1)) != 0)
            return 0;
        return ((significand >> fractionBits) & 1u) != 0 ? 1 : 2;
    }
} // namespace

//==============================================================================
double exp (double x) noexcept
{
    if (x != x)
        return x;
    if (x > 709.79) // e^x > 2^1024
        return infinity;
    if (x < -745.14) // e^x < 2^-1075
        return 0.0;
    const Scaled e = expCore (x, 0.0);
    return scaleRounded (e.v, e.k);
}

double log (double x) noexcept
{
    if (x != x)
        return x;
    if (x == 0.0)
        return -infinity;
    if (x < 0.0)
        return notANumber;
    if (x == infinity)
        return x;
    return logCore (x).hi;
}

double pow (double x, double y) noexcept
{
    if (y == 0.0 || x == 1.0)
        return 1.0;
    if (x != x || y != y)
        return x + y;

    const double ax = std::abs (x), ay = std::abs (y);
    if (ay == infinity)
    {
        if (ax == 1.0) // x = -1
            return 1.0;
        return (ax > 1.0) == (y > 0.0) ? infinity : 0.0;
    }
    const int kind = integerKind (y);
    if (x == 0.0)
    {
        if (y < 0.0)
            return kind == 1 ? std::copysign (infinity, x) : infinity;
        return kind == 1 ? x : 0.0;
    }
    if (ax == infinity)
    {
        const double magnitude = y < 0.0 ? 0.0 : infinity;
        return x < 0.0 && kind == 1 ? -magnitude : magnitude;
    }
    double sign = 1.0;
    if (x < 0.0)
    {
        if (kind == 0)
            return notANumber;
        if (kind == 1)
            sign = -1.0;
    }

    // |x|^y = e^(y log|x|), the exponent to about 2^-66 relative.
    const DD l = logCore (ax);
    const double estimate = l.hi * y;
    if (estimate > 710.0)
        return sign * infinity;
    if (estimate < -746.0)
        return sign * 0.0;
    const DD t = mul (l, y);
    if (t.hi > 709.79)
        return sign * infinity;
    if (t.hi < -745.14)
        return sign * 0.0;
    const Scaled e = expCore (t.hi, t.lo);
    return sign * scaleRounded (e.v, e.k);
}

double sin (double x) noexcept
{
    if (x - x != 0.0) // inf or NaN
        return x - x;
    if (std::abs (x) < 0x1p-27) // sin x rounds to x (also +-0 and subnormals)
        return x;
    const Reduced r = reduce (x);
    switch (quadrant (r.n))
    {
        case 0: return sinKernel (r.y0, r.y1).hi;
        case 1: return cosKernel (r.y0, r.y1).hi;
        case 2: return -sinKernel (r.y0, r.y1).hi;
        default: return -cosKernel (r.y0, r.y1).hi;
    }
}

double cos (double x) noexcept
{
    if (x - x != 0.0)
        return x - x;
    if (std::abs (x) < 0x1p-27)
        return 1.0;
    const Reduced r = reduce (x);
    switch (quadrant (r.n))
    {
        case 0: return cosKernel (r.y0, r.y1).hi;
        case 1: return -sinKernel (r.y0, r.y1).hi;
        case 2: return -cosKernel (r.y0, r.y1).hi;
        default: return sinKernel (r.y0, r.y1).hi;
    }
}

double tan (double x) noexcept
{
    if (x - x != 0.0)
        return x - x;
    if (std::abs (x) < 0x1p-27)
        return x;
    const Reduced r = reduce (x);
    const DD s = sinKernel (r.y0, r.y1), c = cosKernel (r.y0, r.y1);
    // In odd quadrants tan x = -cos y / sin y (y is never 0 there: no multiple
    // of pi/2 but 0 is a double).
    return (quadrant (r.n) & 1u) == 0 ? div (s, c).hi : -div (c, s).hi;
}

double cosh (double x) noexcept
{
    const double ax = std::abs (x);
    if (x != x)
        return x;
    if (ax < 0x1p-27) // 1 + x^2/2 rounds to 1
        return 1.0;
    if (ax > 710.4758600739439) // overflows
        return infinity;
    const Scaled e = expCore (ax, 0.0);
    if (ax > 22.0) // e^-|x| is below 2^-63 of e^|x|
        return scale (e.v.hi, e.k - 1);
    // (e^|x| + e^-|x|) / 2, both as double-doubles (|k| <= 32: scaling is exact).
    const double s = powerOfTwo (e.k);
    const DD big { e.v.hi * s, e.v.lo * s };
    const DD small = div ({ 1.0, 0.0 }, big);
    return 0.5 * add (big, small).hi;
}

double acosh (double x) noexcept
{
    if (x != x)
        return x;
    if (x < 1.0)
        return notANumber;
    if (x == 1.0)
        return 0.0;
    if (x == infinity)
        return x;
    if (x >= 0x1p28) // acosh x = log 2x - 1/(4x^2) - ..., the rest below 2^-58
        return add (logCore (x), ln2).hi;
    if (x <= 2.0)
    {
        // acosh x = log (1 + u), u = t + sqrt(2t + t^2), t = x - 1 (exact):
        // accurate also where x is just above 1.
        const double t = x - 1.0;
        const DD w = add ({ 2.0 * t, 0.0 }, twoProduct (t, t));
        const DD u = add ({ t, 0.0 }, squareRoot (w));
        return logOf (add ({ 1.0, 0.0 }, u)).hi;
    }
    // acosh x = log (x + sqrt(x^2 - 1))
    const DD w = add (twoProduct (x, x), { -1.0, 0.0 });
    return logOf (add ({ x, 0.0 }, squareRoot (w))).hi;
}

double acos (double x) noexcept
{
    const double ax = std::abs (x);
    if (x != x)
        return x;
    if (ax > 1.0)
        return notANumber;
    if (ax <= 0.5)
    {
        // pi/2 - asin x = pi/2 - x - x^3/6 - x^5 P(x^2)
        const double z = x * x;
        const DD c = divideBy (cube (x), 6.0);
        const double tail = x * z * z * horner (asinTail, z);
        const DD a = fastTwoSum (piOverTwo.hi, -x);
        const DD b = fastTwoSum (a.hi, -c.hi);
        return b.hi + (b.lo + ((a.lo + piOverTwo.lo) - (c.lo + tail)));
    }
    // acos |x| = 2 asin s, s = sqrt((1 - |x|) / 2)
    const double z = (1.0 - ax) * 0.5; // exact
    if (z == 0.0)
        return x > 0.0 ? 0.0 : pi.hi;
    const double s = std::sqrt (z);
    const DD ss = twoProduct (s, s);
    const double sl = ((z - ss.hi) - ss.lo) / (2.0 * s); // s + sl = sqrt(z) to about 2^-106
    // asin s = s + s^3/6 + s^5 P(z) = h.hi + rest (s^2 = z exactly)
    DD sz = twoProduct (s, z);
    sz.lo += sl * z;
    const DD c = divideBy (sz, 6.0);
    const double tail = s * z * z * horner (asinTail, z);
    const DD h = fastTwoSum (s, c.hi);
    const double rest = h.lo + (sl + (c.lo + tail));
    if (x > 0.0)
        return 2.0 * (h.hi + rest);
    // acos x = pi - 2 asin s
    const DD a = fastTwoSum (pi.hi, -2.0 * h.hi);
    return a.hi + ((a.lo + pi.lo) - 2.0 * rest);
}

double atan (double x) noexcept
{
    // atan c for the reduction points c = 1/2, 1, 3/2 and infinity.
    static constexpr DD atanOf[4] = {
        { 0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56 },
        { 0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55 },
        { 0x1.f730bd281f69bp-1, 0x1.007887af0cbbdp-56 },
        { 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54 },
    };

    const double ax = std::abs (x);
    if (x != x)
        return x;
    if (ax >= 0x1p66) // atan x rounds to +-pi/2
        return x > 0.0 ? piOverTwo.hi : -piOverTwo.hi;
    if (ax < 0x1p-27) // atan x rounds to x
        return x;

    // atan |x| = atan c + atan t, t = (|x| - c) / (1 + c|x|), |t| <= 7/16;
    // each numerator is exact, t a double-double.
    int id = -1;
    DD t { ax, 0.0 };
    if (ax >= 0.4375)
    {
        if (ax < 0.6875)
        {
            id = 0;
            t = div ({ ax - 0.5, 0.0 }, fastTwoSum (1.0, 0.5 * ax));
        }
        else if (ax < 1.1875)
        {
            id = 1;
            t = div ({ ax - 1.0, 0.0 }, twoSum (1.0, ax));
        }
        else if (ax < 2.4375)
        {
            id = 2;
            t = div ({ ax - 1.5, 0.0 }, add ({ 1.0, 0.0 }, twoProduct (1.5, ax)));
        }
        else
        {
            id = 3;
            t = div ({ -1.0, 0.0 }, { ax, 0.0 });
        }
    }

    // atan (t.hi + t.lo) = t.hi - t.hi^3/3 + t.hi^5 Q(t.hi^2) + t.lo / (1 + t.hi^2)
    const double z = t.hi * t.hi;
    const DD c = divideBy (cube (t.hi), 3.0);
    const double lo = (t.lo / (1.0 + z) + t.hi * z * z * horner (atanTail, z)) - c.lo;
    double r;
    if (id < 0)
    {
        const DD h = fastTwoSum (t.hi, -c.hi);
        r = h.hi + (h.lo + lo);
    }
    else
    {
        const DD a = fastTwoSum (atanOf[id].hi, t.hi);
        const DD b = fastTwoSum (a.hi, -c.hi);
        r = b.hi + (b.lo + (a.lo + (atanOf[id].lo + lo)));
    }
    return x < 0.0 ? -r : r;
}

std::complex<double> sqrt (std::complex<double> z) noexcept
{
    const double x = z.real(), y = z.imag();
    if (y == infinity || y == -infinity)
        return { infinity, y };
    if (x != x)
        return { x, x };
    if (x == infinity)
        return { x, y != y ? y : std::copysign (0.0, y) };
    if (x == -infinity)
        return { y != y ? y : 0.0, std::copysign (infinity, y) };
    if (y != y)
        return { y, y };
    if (y == 0.0) // on the real axis: the real square root itself (of +-0, +0)
        return x >= 0.0 ? std::complex<double> { x == 0.0 ? 0.0 : std::sqrt (x), y }
                        : std::complex<double> { 0.0, std::copysign (std::sqrt (-x), y) };

    // t = sqrt((|x| + |z|) / 2), computed at a scale 2^2q where |z|^2 neither
    // overflows nor underflows; the other part is |y| / 2t.
    const double ax = std::abs (x), ay = std::abs (y);
    const double larger = ax > ay ? ax : ay;
    int q = 0;
    if (larger > 0x1p500)
        q = 300;
    else if (larger < 0x1p-500)
        q = -300;
    const double down = powerOfTwo (-2 * q);
    const double sx = ax * down, sy = ay * down;
    const DD modulus = squareRoot (add (twoProduct (sx, sx), twoProduct (sy, sy)));
    const DD sum = add (modulus, { sx, 0.0 });
    const DD st = squareRoot ({ 0.5 * sum.hi, 0.5 * sum.lo });
    const double up = powerOfTwo (q);
    const DD t { st.hi * up, st.lo * up };

    // |y| / 2t from the significands (the division's exact product must
    // neither overflow nor underflow), its exponent applied with one rounding.
    const int ey = exponentOf (ay), et = exponentOf (t.hi);
    const DD quotient = div ({ scale (ay, -ey), 0.0 }, { scale (2.0 * t.hi, -et), scale (2.0 * t.lo, -et) });
    const double other = scaleRounded (quotient, ey - et);
    if (x >= 0.0)
        return { t.hi, std::copysign (other, y) };
    return { other, std::copysign (t.hi, y) };
}
} // namespace Zanth::DSP::math
