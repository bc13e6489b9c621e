// The portable elementary functions against MPFR's exact values, over dense
// samples of the arguments the engine and the valve table generator pass them
// (and of the rest of their domain), plus the edge points where an algorithm
// changes course. Every row must keep the accuracy PortableMath.h documents.

#include "common/dsp/PortableMath.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace math = Zanth::DSP::math;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// A double carries 53 bits, so at 256 the rounding inside the reference calculation is far too
// small to show in an error printed to a thousandth of an ulp.
constexpr int precision = 256; // bits for the exact values
// A correctly rounded result is off by at most 0.5 ulp, so this limit leaves an algorithm 0.02 ulp
// of error of its own.
constexpr double documentedUlps = 0.52;

// `count` points spread over [lo, hi], evenly or (for ranges of one sign that
// span decades) evenly in log |x|, each moved within its step by a
// pseudo-random amount so that no grid of round numbers is all that is tried.
struct Span
{
    // For a logarithmic span both ends must be non-zero and of one sign: the sign is taken from
    // `lo` alone, and log (0) would give an infinite end.
    double lo, hi;
    int count;
    bool logarithmic = false;
};

// The generator is seeded from the span's count alone, so each run tries the same arguments and a
// failure can be repeated. Two spans with equal counts share the same sequence of offsets within
// their steps.
std::vector<double> samplesOf (const Span& s)
{
    std::uint64_t state = 0x9e3779b97f4a7c15ull ^ (std::uint64_t) s.count;
    std::vector<double> out;
    for (int i = 0; i < s.count; ++i)
    {
        // A linear congruential step; it relies on unsigned arithmetic wrapping modulo 2^64.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The upper 53 bits, scaled by 2^-53, give a fraction in [0, 1), so each step of the span
        // receives one point. With a count of 4, i = 1 and a fraction of 0.5, u is 1.5 / 4 =
        // 0.375.
        const double u = (i + (double) (state >> 11) * 0x1p-53) / s.count;
        if (s.logarithmic)
        {
            const double sign = s.lo < 0 ? -1.0 : 1.0;
            // Interpolating the logarithm gives every decade an equal share of the points. For the
            // span from -1e-2 to -1e-10, u = 0.5 gives -1e-6; `hi` may be nearer to zero than
            // `lo`.
            const double a = std::log (std::abs (s.lo)), b = std::log (std::abs (s.hi));
            out.push_back (sign * std::exp (a + (b - a) * u));
        }
        else
            out.push_back (s.lo + (s.hi - s.lo) * u);
    }
    return out;
}

// The doubles nearest to k pi/2: where the argument reduction cancels most.
std::vector<double> nearMultiplesOfHalfPi (std::vector<double> ks)
{
    mpfr_t v;
    mpfr_init2 (v, precision);
    std::vector<double> out;
    for (double k : ks)
    {
        // Pi is set anew for each k because the multiplication below overwrites it.
        mpfr_const_pi (v, MPFR_RNDN);
        // Halving k is exact in a double, so the product is rounded only at 256 bits before it is
        // rounded once more to the double x.
        mpfr_mul_d (v, v, k / 2, MPFR_RNDN);
        const double x = mpfr_get_d (v, MPFR_RNDN);
        // Every k is positive, so the two nextafter calls give the doubles just below and just
        // above x. The negated x tries the same reduction from the other side of zero.
        out.insert (out.end(), { x, std::nextafter (x, 0.0), std::nextafter (x, inf), -x });
    }
    mpfr_clear (v);
    return out;
}

// Lets a row append the shared multiples to its own edges. The row must spell out
// std::vector<double> on the left, since a bare braced list cannot be an operand.
std::vector<double> operator+ (std::vector<double> a, const std::vector<double>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Must stay above `cases`: objects at namespace scope in one source file are initialised in the
// order of their definitions, and the sin, cos and tan rows copy this list.
const std::vector<double> halfPiMultiples = nearMultiplesOfHalfPi ({ 1, 2, 3, 4, 5, 7, 11, 100, 1001, 2047, 1e5, 3e6, 1e9, 1e15 });

using Portable = double (*) (double, double);
using Reference = void (*) (mpfr_ptr, mpfr_srcptr, mpfr_srcptr);

// One function under test with its exact counterpart. Both are plain function pointers taking two
// arguments, so the lambdas in the table cannot capture anything, and functions of one argument
// ignore the second.
struct Case
{
    const char* name;
    Portable portable;
    Reference reference;
    std::vector<Span> spans;
    std::vector<double> edges = {};
    // The single default makes a function of one argument run once for each x. In the general pow
    // row, 4500 samples and 11 edges meet 24 exponents, which makes 108264 calls.
    std::vector<double> ys = { 0.0 }; // the second argument, with every first one
};

// Error of `got` in ulps of the exact value; 0 for a matching special value
// and infinity for a mismatch (wrong NaN, infinity or sign of zero).
double ulpError (double got, mpfr_srcptr exact)
{
    // Only a NaN differs from itself, so this accepts any NaN whatever its sign or payload.
    if (mpfr_nan_p (exact))
        return got != got ? 0.0 : inf;
    // Returning infinity rather than letting a NaN through matters to the caller: a NaN kept as
    // the worst error would be replaced by the next argument's error, while an infinity stays.
    if (got != got)
        return inf;
    // The signs are compared separately because -0.0 == 0.0 is true.
    if (mpfr_zero_p (exact))
        return got == 0.0 && std::signbit (got) == (mpfr_signbit (exact) != 0) ? 0.0 : inf;
    // MPFR's exponent range is much wider than a double's, so an exact value may be finite and
    // still round to infinity here. Then only the infinity of the same sign is accepted, as for
    // exp (709.79). An infinite result where the exact value rounds to a finite double is a
    // mismatch too.
    const double rounded = mpfr_get_d (exact, MPFR_RNDN);
    if (std::isinf (rounded) || std::isinf (got))
        return got == rounded ? 0.0 : inf;

    mpfr_t d;
    mpfr_init2 (d, precision);
    mpfr_set_d (d, got, MPFR_RNDN);
    mpfr_sub (d, d, exact, MPFR_RNDN);
    // |exact| lies in [2^(e-1), 2^e); its ulp is 2^(e-53), at least 2^-1074.
    const long e = mpfr_get_exp (exact);
    // Scaling by a power of two turns the difference into ulps without further rounding. For an
    // exact 1.5, e is 1 and the ulp 2^-52. For exp (-745.14), about 0.993 * 2^-1075, the lower
    // limit applies: a result of zero is then about 0.497 ulp off, within the bound.
    mpfr_mul_2si (d, d, -(e - 53 > -1074 ? e - 53 : -1074), MPFR_RNDN);
    const double ulps = std::abs (mpfr_get_d (d, MPFR_RNDN));
    mpfr_clear (d);
    return ulps;
}

// Exact parts of the principal square root: t = sqrt((|x| + |z|) / 2), the
// other part |y| / 2t; sqrt(+-0 + iy) = +0 + iy for a zero y.
void complexRootPart (mpfr_ptr out, mpfr_srcptr x, mpfr_srcptr y, bool realPart)
{
    // With both parts zero, t below would be zero and the division 0 / 0, so this case is settled
    // first. Here as at the end, `out` must not be the same variable as `y`, whose sign is read
    // after `out` has been written.
    if (mpfr_zero_p (x) && mpfr_zero_p (y))
    {
        mpfr_set (out, realPart ? x : y, MPFR_RNDN);
        mpfr_abs (out, out, MPFR_RNDN);
        if (! realPart)
            mpfr_copysign (out, out, y, MPFR_RNDN);
        return;
    }
    mpfr_t t, h;
    // The list of variables is variadic and ends at a null pointer, cast so that it has the type
    // the function reads.
    mpfr_inits2 (precision, t, h, (mpfr_ptr) nullptr);
    mpfr_hypot (h, x, y, MPFR_RNDN);
    // Taking |x| makes this a sum of two non-negative numbers, so nothing cancels when x is
    // negative and y small. For 3 + 4i the hypotenuse is 5, t = sqrt ((3 + 5) / 2) = 2 and h = 4 /
    // 2 / 2 = 1, giving 2 + i.
    mpfr_abs (t, x, MPFR_RNDN);
    mpfr_add (t, t, h, MPFR_RNDN);
    mpfr_div_2ui (t, t, 1, MPFR_RNDN);
    mpfr_sqrt (t, t, MPFR_RNDN);
    mpfr_abs (h, y, MPFR_RNDN);
    mpfr_div (h, h, t, MPFR_RNDN);
    mpfr_div_2ui (h, h, 1, MPFR_RNDN);
    // t is the real part when x is not negative and the imaginary part otherwise. For -4 + 0i, t
    // is 2 and h is 0, so the root is 0 + 2i. At x = 0 both have the same value and the choice
    // does not matter.
    mpfr_set (out, (mpfr_sgn (x) >= 0) == realPart ? t : h, MPFR_RNDN);
    if (! realPart)
        mpfr_copysign (out, out, y, MPFR_RNDN);
    mpfr_clears (t, h, (mpfr_ptr) nullptr);
}

const double sidelobeRatio = 3981.0717055349733; // the oversampler's window

// Each row gives the printed name, the portable function, MPFR's function, the spans, the edges
// and, for functions of two arguments, the second arguments. A new function needs only a new row.
const Case cases[] = {
    { "exp", [] (double x, double) { return math::exp (x); }, [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr) { mpfr_exp (r, x, MPFR_RNDN); },
      { { -746.0, 710.0, 60000 }, { -10.0, 0.0, 20000 }, { -1e-2, -1e-10, 20000, true }, { 1e-300, 1e-3, 5000, true } },
      { 0.0, -0.0, inf, -inf, notANumber, 709.782712893384, 709.7827128933841, 709.79, -708.3964185322641, -745.1332191019411,
        -745.1332191019412, -745.14, 1e-320, -1e-320 } },
    { "log", [] (double x, double) { return math::log (x); }, [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr) { mpfr_log (r, x, MPFR_RNDN); },
      { { 1e-320, 1e308, 60000, true }, { 0.5, 2.0, 30000 }, { 1.0 - 1e-7, 1.0 + 1e-7, 10000 }, { 1.0, 1e230, 20000, true } },
      { 0.0, -0.0, -1.0, inf, -inf, notANumber, 1.0, std::nextafter (1.0, 0.0), std::nextafter (1.0, 2.0), 0x1.6a09e667f3bcdp+0,
        0x1.6a09e667f3bccp+0, 4.9e-324, 2.2250738585072014e-308, 1.7976931348623157e308 } },
    { "pow (valve curves)", [] (double x, double y) { return math::pow (x, y); },
      [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_pow (r, x, y, MPFR_RNDN); },
      { { 1e-20, 300.0, 30000, true }, { 0.0, 300.0, 20000 } }, {}, { 1.24, 1.4 } },
    { "pow", [] (double x, double y) { return math::pow (x, y); },
      [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_pow (r, x, y, MPFR_RNDN); },
      { { 1e-310, 1e308, 3000, true }, { 1.0 - 1e-6, 1.0 + 1e-6, 1000 }, { -1e6, -1e-6, 500, true } },
      { 0.0, -0.0, 1.0, -1.0, inf, -inf, notANumber, 2.0, -2.0, 0.5, -0.5 },
      { 0.0, -0.0, 1.0, -1.0, 2.0, 3.0, -3.0, 0.5, -0.5, 1.24, 1.4, 17.25, -7.5, 123.456, 1e3, -2.5e4, 1e7, 3e8, 0x1p53,
        0x1p53 + 2.0, 1e300, inf, -inf, notANumber } },
    { "sin", [] (double x, double) { return math::sin (x); }, [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr) { mpfr_sin (r, x, MPFR_RNDN); },
      { { 0.0, 3.15, 20000 }, { -60.0, 60.0, 20000 }, { -3400.0, 3400.0, 20000 }, { -6e4, 6e4, 10000 },
        { 1.6e6, 1e308, 10000, true }, { -1e308, -1.6e6, 5000, true }, { 1e-300, 1e-3, 5000, true } },
      std::vector<double> { 0.0, -0.0, inf, -inf, notANumber, 1e22, 0x1.6a09e667f3bcdp+0, 6381956970095103.0 * 0x1p797, 1.7976931348623157e308,
        4.9e-324, 1.6470993291652855e6, 1.6470993291652858e6 } + halfPiMultiples },
    { "cos", [] (double x, double) { return math::cos (x); }, [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr) { mpfr_cos (r, x, MPFR_RNDN); },
      { { 0.0, 3.15, 20000 }, { -60.0, 60.0, 20000 }, { -3400.0, 3400.0, 20000 }, { 1.6e6, 1e308, 10000, true },
        { 1e-300, 1e-3, 5000, true } },
      std::vector<double> { 0.0, -0.0, inf, -inf, notANumber, 1e22, 6381956970095103.0 * 0x1p797, 1.7976931348623157e308 } + halfPiMultiples },
    { "tan", [] (double x, double) { return math::tan (x); }, [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr) { mpfr_tan (r, x, MPFR_RNDN); },
      { { 0.0, 1.5630, 30000 }, { 1e-9, 1e-2, 5000, true }, { -3400.0, 3400.0, 20000 }, { 1.6e6, 1e308, 10000, true } },
      std::vector<double> { 0.0, -0.0, inf, -inf, notANumber, 1e22, 6381956970095103.0 * 0x1p797, 0.995 * 3.141592653589793 / 2 }
          + halfPiMultiples },
    { "cosh", [] (double x, double) { return math::cosh (x); }, [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr) { mpfr_cosh (r, x, MPFR_RNDN); },
      { { 0.0, 9.0, 30000 }, { -711.0, 711.0, 20000 }, { 1e-12, 1e-2, 5000, true } },
      { 0.0, -0.0, inf, -inf, notANumber, 22.0, 710.4758600739439, 710.475860073944, 0x1p-27, 9.0 } },
    { "acosh", [] (double x, double) { return math::acosh (x); }, [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr) { mpfr_acosh (r, x, MPFR_RNDN); },
      { { 1.0, 1.05, 30000 }, { 1.0, 1.0 + 1e-9, 5000 }, { 1.0, 4000.0, 20000, true }, { 1.0, 1e308, 10000, true } },
      { 1.0, std::nextafter (1.0, 2.0), 2.0, std::nextafter (2.0, 3.0), 0x1p28, std::nextafter (0x1p28, 0.0), sidelobeRatio,
        0.5, 0.0, -1.0, inf, -inf, notANumber } },
    { "acos", [] (double x, double) { return math::acos (x); }, [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr) { mpfr_acos (r, x, MPFR_RNDN); },
      { { -1.0, 1.0, 60000 }, { 1.0 - 1e-9, 1.0, 5000 }, { -1.0, -1.0 + 1e-9, 5000 }, { 1e-300, 1e-3, 5000, true } },
      { 1.0, -1.0, 0.5, -0.5, std::nextafter (0.5, 1.0), 0.0, -0.0, std::nextafter (1.0, 2.0), -2.0, inf, -inf, notANumber } },
    { "atan", [] (double x, double) { return math::atan (x); }, [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr) { mpfr_atan (r, x, MPFR_RNDN); },
      { { 0.0, 20.0, 30000 }, { -3.0, 3.0, 20000 }, { 1e-300, 1e300, 10000, true }, { -1e300, -1e-300, 5000, true } },
      { 0.0, -0.0, inf, -inf, notANumber, 0.4375, 0.6875, 1.1875, 2.4375, std::nextafter (0.4375, 0.0), std::nextafter (2.4375, 0.0),
        0x1p66, std::nextafter (0x1p66, 0.0), 0x1p-27 } },
    { "complex sqrt, real part", [] (double x, double y) { return math::sqrt (std::complex<double> (x, y)).real(); },
      [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { complexRootPart (r, x, y, true); },
      { { 1e-310, 1e308, 1500, true }, { -1e308, -1e-310, 1500, true }, { -4.0, 4.0, 1000 } },
      { 0.0, -0.0 },
      { 0.0, -0.0, 1e-320, -1e-320, 1e-200, -1e-200, 1e-20, -1e-20, 1e-5, -1e-5, 0.3, -0.3, 1.0, -1.0, 7.0, -7.0, 1e10, -1e10,
        1e150, -1e150, 1e300, -1e300, 1.7976931348623157e308 } },
    { "complex sqrt, imaginary part", [] (double x, double y) { return math::sqrt (std::complex<double> (x, y)).imag(); },
      [] (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { complexRootPart (r, x, y, false); },
      { { 1e-310, 1e308, 1500, true }, { -1e308, -1e-310, 1500, true }, { -4.0, 4.0, 1000 } },
      { 0.0, -0.0 },
      { 0.0, -0.0, 1e-320, -1e-320, 1e-200, -1e-200, 1e-20, -1e-20, 1e-5, -1e-5, 0.3, -0.3, 1.0, -1.0, 7.0, -7.0, 1e10, -1e10,
        1e150, -1e150, 1e300, -1e300, 1.7976931348623157e308 } },
};
} // namespace

// For each row, tries every x with every y, keeps the largest error and where it occurred, and
// asserts once per function, so a bad function gives one failure instead of thousands.
TEST (PortableMath, WithinTheDocumentedUlpsOfMpfr)
{
    mpfr_t x, y, exact;
    mpfr_inits2 (precision, x, y, exact, (mpfr_ptr) nullptr);
    for (const auto& c : cases)
    {
        std::vector<double> xs = c.edges;
        for (const auto& s : c.spans)
            for (double v : samplesOf (s))
                xs.push_back (v);

        double worst = 0.0, worstX = 0.0, worstY = 0.0;
        long count = 0;
        for (double xv : xs)
            for (double yv : c.ys)
            {
                // Both conversions are exact, as 53 bits fit into 256, so the reference sees the
                // very argument the portable function gets.
                mpfr_set_d (x, xv, MPFR_RNDN);
                mpfr_set_d (y, yv, MPFR_RNDN);
                c.reference (exact, x, y);
                const double error = ulpError (c.portable (xv, yv), exact);
                ++count;
                // Written as a negation so that a NaN error would count as worse than any other.
                // Among equal errors the first argument is kept, and the edges come first.
                if (! (error <= worst))
                {
                    worst = error;
                    worstX = xv;
                    worstY = yv;
                }
            }
        // Seventeen significant digits identify a double uniquely, so the printed argument
        // reproduces the error exactly.
        std::printf ("%-30s %8ld arguments, largest error %.3f ulp at %.17g", c.name, count, worst, worstX);
        if (c.ys.size() > 1)
            std::printf (", %.17g", worstY);
        std::printf ("\n");
        // A failure here does not end the test: the remaining functions are still measured, and
        // the MPFR variables are still cleared.
        EXPECT_LE (worst, documentedUlps) << c.name << " at " << worstX << ", " << worstY;
    }
    mpfr_clears (x, y, exact, (mpfr_ptr) nullptr);
}

// Covers the infinite and NaN parts, which the complex rows above leave out because their
// reference is built for finite arguments.
TEST (PortableMath, ComplexSquareRootSpecialValues)
{
    // C's csqrt: conj(sqrt(z)) = sqrt(conj(z)), the branch cut's side chosen by
    // the sign of a zero imaginary part, infinities before NaNs.
    const struct { double x, y, re, im; } cases[] = {
        { 0.0, 0.0, 0.0, 0.0 },       { -0.0, 0.0, 0.0, 0.0 },      { 0.0, -0.0, 0.0, -0.0 },   { -4.0, 0.0, 0.0, 2.0 },
        { -4.0, -0.0, 0.0, -2.0 },    { 4.0, -0.0, 2.0, -0.0 },     { 1.0, inf, inf, inf },     { notANumber, -inf, inf, -inf },
        { -inf, 1.0, 0.0, inf },      { -inf, -1.0, 0.0, -inf },    { inf, -1.0, inf, -0.0 },   { inf, notANumber, inf, notANumber },
        { notANumber, 1.0, notANumber, notANumber },       { 1.0, notANumber, notANumber, notANumber },       { 0.0, 2.0, 1.0, 1.0 },     { 0.0, -2.0, 1.0, -1.0 },
    };
    // Plain equality would reject a NaN that is expected and take -0.0 for 0.0, yet the sign of a
    // zero is part of what these rows check.
    const auto same = [] (double a, double b) { return (a != a && b != b) || (a == b && std::signbit (a) == std::signbit (b)); };
    for (const auto& c : cases)
    {
        const auto r = math::sqrt ({ c.x, c.y });
        EXPECT_TRUE (same (r.real(), c.re) && same (r.imag(), c.im))
            << "sqrt(" << c.x << ", " << c.y << ") = (" << r.real() << ", " << r.imag() << ")";
    }
}
