#pragma once

#include <complex>

// Elementary functions that give the same bits on every IEEE-754 machine.
//
// The C library's functions differ between libraries, versions and CPUs (glibc
// picks other code for a CPU with FMA, for one), and each difference moves the
// engine's coefficients, its valve tables and so its output. These use only
// +, -, *, / and the square root, which IEEE 754 rounds correctly everywhere,
// plus exact exponent and bit handling, in a fixed order of operations. They
// need the build's -ffp-contract=off (no fused multiply-add) and no -ffast-math.
//
// Accuracy: each result is within 0.52 units in the last place (ulp) of the
// exact value (nearly always the correctly rounded double), measured against
// MPFR over dense samples of the whole domain and, more densely, of the ranges
// the engine and the valve table generator use (tests/engine/PortableMathTest.cpp).
// Special values are those of the C library: NaN in gives NaN out, a domain
// error gives NaN, a pole or an overflow gives an infinity, an underflow gives
// a zero or a subnormal, and the sign of a zero is kept where C keeps it.
// None of them allocates, locks or makes a system call: they may run on the
// audio thread.
namespace Zanth::DSP::math
{
// e^x for any x: inf beyond 709.78, 0 below -745.13, subnormals rounded once.
// Used for coefficients at -0.004..0 and, in the generator, over -1500..530.
double exp (double x) noexcept;

// Natural logarithm of x > 0, subnormals included; -inf at 0, NaN below.
double log (double x) noexcept;

// x^y with C's special cases (pow (x, +-0) = 1, pow (1, y) = 1, a negative x
// only with an integer y, ...). The generator raises 1e-19..300 to 1.24 and 1.4;
// the accuracy holds over the whole range of results, up to overflow.
double pow (double x, double y) noexcept;

// Sine, cosine and tangent of any finite x (NaN for +-inf), the argument reduced
// exactly: by pi/2 in three 33-bit pieces below 2^20 pi/2, with the bits of 2/pi
// beyond. The design uses 0..pi for filters, |x| <= 51 for the sinc,
// |x| <= 1024 pi for a window of 32 x 32 + 1 taps, and tan on 0..0.995 pi/2.
double sin (double x) noexcept;
double cos (double x) noexcept;
double tan (double x) noexcept;

// Hyperbolic cosine for any x; inf beyond 710.48. The window uses 0..9.
double cosh (double x) noexcept;

// Inverse hyperbolic cosine of x >= 1 (NaN below), accurate also just above 1,
// where the window uses it (1..1.04, and 3981).
double acosh (double x) noexcept;

// Arc cosine of -1 <= x <= 1 (NaN outside), in [0, pi].
double acos (double x) noexcept;

// Arc tangent of any x, in [-pi/2, pi/2].
double atan (double x) noexcept;

// Principal square root, real part >= 0, with the branch cut along the negative
// real axis and C's csqrt special values (the sign of a zero imaginary part
// picks the side of the cut; infinities win over NaNs). For a real argument it
// is exactly (sqrt(x), +-0) or (+0, +-sqrt(-x)), as the gain network uses it.
std::complex<double> sqrt (std::complex<double> z) noexcept;
} // namespace Zanth::DSP::math
