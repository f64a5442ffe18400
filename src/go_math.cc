#include "go_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Every operation below is rounded on its own, in the order Go's assembly
// performs it, or fused where that assembly fuses it (std::fma). This file is
// compiled with -ffp-contract=off, so the compiler fuses nothing else.

namespace {

constexpr uint64_t kSignMask = uint64_t{1} << 63;
constexpr uint64_t kPosInf = 0x7FF0000000000000;
constexpr uint64_t kNegInf = 0xFFF0000000000000;

// CVTSD2SL: rounded to nearest, ties to even; a value out of range (or NaN)
// gives the "integer indefinite" INT32_MIN.
int32_t toInt32Nearest(double v) {
  if (!(v >= -2147483648.5 && v < 2147483647.5)) return std::numeric_limits<int32_t>::min();
  double r = std::nearbyint(v);
  if (r < -2147483648.0 || r > 2147483647.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace

double goLog(double x) {
  constexpr double kHalfSqrt2 = 7.07106781186547524401e-01;
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double L1 = 6.666666666666735130e-01;
  constexpr double L2 = 3.999999999940941908e-01;
  constexpr double L3 = 2.857142874366239149e-01;
  constexpr double L4 = 2.222219843214978396e-01;
  constexpr double L5 = 1.818357216161805012e-01;
  constexpr double L6 = 1.531383769920937332e-01;
  constexpr double L7 = 1.479819860511658591e-01;

  uint64_t bits = std::bit_cast<uint64_t>(x);
  if ((bits & ~kSignMask) == 0) return fromBits(kNegInf);
  if (static_cast<int64_t>(bits) < 0) return fromBits(0x7FF8000000000001);
  if (bits >= kPosInf) return x;
  // The fraction in [0.5, 1) and the exponent, straight from the bits.
  double f1 = fromBits((bits & 0x000FFFFFFFFFFFFF) | 0x3FE0000000000000);
  double k = static_cast<double>(static_cast<int32_t>((bits >> 52) & 0x7FF) - 0x3FE);
  if (f1 <= kHalfSqrt2) {
    k -= 1.0;
    f1 *= 2.0;
  }
  double f = f1 - 1.0;
  double s = f / (2.0 + f);
  double s2 = s * s;
  double s4 = s2 * s2;
  double t1 = s2 * (L1 + s4 * (L3 + s4 * (L5 + s4 * L7)));
  double t2 = s4 * (L2 + s4 * (L4 + s4 * L6));
  double R = t1 + t2;
  double hfsq = 0.5 * f * f;
  return k * kLn2Hi - ((hfsq - (s * (hfsq + R) + k * kLn2Lo)) - f);
}

double goExp(double x) {
  constexpr double kLog2e = 1.4426950408889634073599246810018920;
  constexpr double kLn2U = 0.69314718055966295651160180568695068359375;
  constexpr double kLn2L = 0.28235290563031577122588448175013436025525412068e-12;
  constexpr double kOverflow = 7.09782712893384e+02;
  // The Taylor coefficients, 1/n! from n = 8 down to 3, then 1/2 and 1.
  constexpr double kTaylor[] = {2.4801587301587301587e-5, 1.9841269841269841270e-4, 1.3888888888888888889e-3,
                                8.3333333333333333333e-3, 4.1666666666666666667e-2, 1.6666666666666666667e-1,
                                0.5,                      1.0};

  uint64_t bits = std::bit_cast<uint64_t>(x);
  if ((bits & ~kSignMask) >= kPosInf) return bits == kNegInf ? 0.0 : x;
  if (x > kOverflow) return fromBits(kPosInf);
  int32_t exponent = toInt32Nearest(kLog2e * x);
  double k = static_cast<double>(exponent);
  double r = std::fma(-k, kLn2U, x);
  r = std::fma(-k, kLn2L, r);
  r *= 0.0625;
  double p = kTaylor[0];
  for (int i = 1; i < 8; ++i) p = std::fma(p, r, kTaylor[i]);
  // e^r - 1 from the series of r/16, then squared up four times.
  r *= p;
  for (int i = 0; i < 3; ++i) r *= r + 2.0;
  r = std::fma(r, r + 2.0, 1.0);

  // r * 2^exponent, the exponent biased as the assembly does it.
  int64_t biased = int64_t{exponent} + 0x3FF;
  if (biased <= 0) {
    if (biased < -52) return 0.0;
    r *= fromBits(static_cast<uint64_t>(biased + 0x3FE) << 52);
    biased = 1;
  } else if (biased >= 0x7FF) {
    return fromBits(kPosInf);
  }
  return r * fromBits(static_cast<uint64_t>(biased) << 52);
}
