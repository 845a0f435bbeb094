/*
 * Computes the beta and Student's t functions by adding logarithms and leaving log space late, so
 * that huge gamma values cancel before they can overflow. The two incomplete beta functions
 * multiply a power factor by the reciprocal of a continued fraction, and the t distribution
 * function is reduced to one of them. The rest is a self-test: helpers write values into a string
 * stream whose number format is set once at the start, and each group's text is handed over with
 * the stored text it should match. Those texts hold 17 decimals, so even reordering a sum in the
 * functions above can change what is printed.
 */
#include "core/fancymath.h"

#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "core/test.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Zero would stall the Lentz recurrences (a division by zero on the next step); this tiny value stands in.
constexpr double kLentzFloor = 1e-300;

// lgamma stores the sign of gamma in the process-wide signgam, a data race when searches on several
// threads build their tables at once; the reentrant form returns the same value and keeps the sign local.
double logGamma(double x) {
  // The sign is received and dropped. Gamma is positive for positive arguments, so nothing is lost
  // there; for a negative non-integer argument the result is the logarithm of the absolute value.
  int sign;
  return ::lgamma_r(x, &sign);
}

}  // namespace

// B(a,b) is gamma(a) * gamma(b) / gamma(a+b), which turns into a sum and a difference here. For a
// = 2, b = 1 the terms are 0 + 0 - log(2), the logarithm of B = 0.5.
double FancyMath::logbeta(double a, double b) { return logGamma(a) + logGamma(b) - logGamma(a + b); }

// Taking the exponential last keeps large arguments usable: beta(200, 1) is 0.005, although
// gamma(200) alone is beyond the range of a double.
double FancyMath::beta(double a, double b) { return std::exp(logbeta(a, b)); }

double FancyMath::betapdf(double x, double a, double b) {
  // The powers and the division by B(a,b) are summed as logarithms, so one exp covers them all.
  // For x = 0.25, a = 2, b = 1 the sum is log(0.25) - log(0.5) + 0 = log(0.5), giving 0.5. An x
  // outside [0, 1] makes one of the logarithms NaN, and the NaN carries through to the result.
  return std::exp(std::log(x) * (a - 1) - logbeta(a, b) + std::log(1 - x) * (b - 1));
}

// Works forwards, so the number of terms need not be known beforehand. f is the fraction cut off
// after term i, c is the ratio of the latest two numerators of those cut-off fractions, and d is
// the inverse ratio of their denominators. With all coefficients 1, f runs through 1, 2, 1.5 and
// 1.667 towards the golden ratio.
double FancyMath::evaluateContinuedFraction(const std::function<double(int)>& numer,
                                            const std::function<double(int)>& denom, double tolerance,
                                            int maxTerms) {
  double f = denom(0);
  if(f == 0.0) f = kLentzFloor;
  double c = f;
  double d = 0.0;
  // Term 0 has already been used as the starting value, so a maxTerms of 1 or less returns it
  // without calling numer at all.
  for(int i = 1; i < maxTerms; i++) {
    const double a = numer(i);
    const double b = denom(i);
    // On the right d is still the inverted value of the previous round. The new value stays
    // uninverted until it has been tested for zero, and the inversion has to come before delta is
    // formed.
    d = a * d + b;
    if(d == 0.0) d = kLentzFloor;
    c = a / c + b;
    if(c == 0.0) c = kLentzFloor;
    d = 1.0 / d;
    // c * d is the factor from the previous cut-off value to this one, so its distance from 1 is
    // the relative change.
    const double delta = c * d;
    f = f * delta;
    // Comparing with <= lets a tolerance of 0 still stop once delta is exactly 1. A NaN delta
    // compares false, so the loop then goes on until the terms run out.
    if(std::fabs(delta - 1.0) <= tolerance) break;
  }
  return f;
}

// Supplies the coefficients and leaves the evaluation to evaluateContinuedFraction. For x = 0.25,
// a = 2, b = 1 the first numerator is -(3 * 2 * 0.25) / 2 / 3 = -0.25 and the second is 0, so the
// fraction is 1 - 0.25 = 0.75.
double FancyMath::incompleteBetaContinuedFraction(double x, double a, double b) {
  auto numer = [x, a, b](int i) {
    // Odd and even terms follow different formulas that share the counter m: term 1 has m = 0,
    // terms 2 and 3 have m = 1, terms 4 and 5 have m = 2. Integer division before the cast gives m
    // exactly.
    if(i % 2 == 1) {
      const double m = (double)((i - 1) / 2);
      return -((a + b + m) * (a + m) * x / (a + 2 * m) / (a + 2 * m + 1));
    }
    const double m = (double)(i / 2);
    // For a positive whole b this numerator is 0 at m = b. The next c and d are then both 1, so
    // delta is 1 and the evaluation ends there with a finite fraction.
    return (b - m) * m * x / (a + 2 * m - 1) / (a + 2 * m);
  };
  auto denom = [](int) { return 1.0; };
  // The tolerance is only a few rounding steps of a double near 1, so a normal stop means that
  // further terms hardly matter. The term limit bounds the work when convergence is slow.
  return evaluateContinuedFraction(numer, denom, 1e-15, 100000);
}

namespace {

// NaN arguments fail here too: they could only give NaN, after running the continued fraction to its end.
bool isInBetaDomain(double x, double a, double b) { return x >= 0 && x <= 1 && a > 0 && b > 0; }

}  // namespace

// For x = 0.25, a = 2, b = 1 the switch point is 3 / 5 = 0.6, so the direct branch runs: the
// exponential of front is 0.0625 * 0.75 / 0.5 = 0.09375, halved by a to 0.046875, and divided by
// the fraction 0.75 it gives 0.0625, which is x squared as expected.
double FancyMath::betacdf(double x, double a, double b) {
  if(!isInBetaDomain(x, a, b)) return std::numeric_limits<double>::quiet_NaN();
  // log(0) is -inf, so x = 0 and x = 1 come out as exactly 0 and 1 without a special case.
  const double front = a * std::log(x) + b * std::log(1 - x) - logbeta(a, b);
  // The continued fraction converges fast only below the mean; above it use the symmetry I_x(a,b) =
  // 1 - I_{1-x}(b,a).
  if(x <= (a + 1) / (a + b + 2)) return std::exp(front) / a / incompleteBetaContinuedFraction(x, a, b);
  // front needs no recalculation, because swapping a with b and x with 1 - x leaves it unchanged;
  // the divisor and the fraction's arguments do have to be swapped. For x = 0.75, a = 2, b = 1
  // this is 1 - 0.28125 / 1 / 0.642857 = 0.5625.
  return 1 - std::exp(front) / b / incompleteBetaContinuedFraction(1 - x, b, a);
}

// Takes the same two branches as betacdf, but front leaves out logbeta, so the result is larger by
// the factor B(a,b). For x = 0.25, a = 2, b = 1 it is 0.03125, which is 0.0625 times B = 0.5. The
// switch point must suit the fraction in the same way.
double FancyMath::incompleteBeta(double x, double a, double b) {
  if(!isInBetaDomain(x, a, b)) return std::numeric_limits<double>::quiet_NaN();
  const double front = a * std::log(x) + b * std::log(1 - x);
  if(x <= (a + 1) / (a + b + 2)) return std::exp(front) / a / incompleteBetaContinuedFraction(x, a, b);
  // The integral over the whole range is B(a,b) here rather than 1, so the mirrored part is
  // subtracted from that.
  return beta(a, b) - std::exp(front) / b / incompleteBetaContinuedFraction(1 - x, b, a);
}

// For z = 2, n = 2 the exponent is 4 * 0.5 / 1 = 2, and sqrt(2 * exp(2) - 2) is 3.5746. z enters
// squared, so its sign is lost and -2 gives the same value. n should be at least 1.5: for a
// smaller positive n and nonzero z, the root is taken of a negative number and the result is NaN.
double FancyMath::normToTApprox(double z, double n) {
  return std::sqrt(n * std::exp(z * z * (n - 1.5) / ((n - 1) * (n - 1))) - n);
}

// The ratio of the two gamma values is formed as a difference of logarithms, upside down because
// it is divided by. At t = 0 with v = 1 this gives 1 / sqrt(pi) / sqrt(pi), which is 0.3183. v is
// not checked; a negative one gives NaN through the square root.
double FancyMath::tdistpdf(double t, double v) {
  return 1 / std::sqrt(v * kPi) / std::exp(logGamma(v / 2) - logGamma((v + 1) / 2)) /
         std::pow(t * t / v + 1, (v + 1) / 2);
}

// betacdf(c, v / 2, 0.5) is the chance that T lies at least as far from 0 as t does, on both sides
// together, so half of it is one tail. For v = 1 and t = -6, c is 1/37 and the result is 0.0526. A
// v of 0 or less fails the domain check in betacdf and comes back as NaN.
double FancyMath::tdistcdf(double t, double v) {
  const double c = v / (t * t + v);
  // For t >= 0 the half is the upper tail and is taken from 1. At t = 0, c is 1 and both branches
  // would give 0.5.
  if(t >= 0) return 1 - 0.5 * betacdf(c, v / 2, 0.5);
  return 0.5 * betacdf(c, v / 2, 0.5);
}

// Self-test ----------------------------------------------------------------------------------------------

namespace {

// The expected digits are those of the math library at run time. Reading every argument through a volatile
// keeps the compiler from folding calls on constants at build time with its own (differently rounded)
// arithmetic.
double atRuntime(double x) {
  volatile double v = x;
  return v;
}

// Prints a constant from the math library and below it the same constant from a continued
// fraction. The two lines may differ in their last digits, and the stored text records that
// difference, so a change to the recurrence shows up even when it is accurate.
void runContinuedFractionTests(std::ostringstream& out) {
  const double tol = atRuntime(1e-15);
  auto one = [](int) { return 1.0; };

  out << "Golden ratio\n";
  out << (1 + std::sqrt(atRuntime(5))) * 0.5 << "\n";
  out << FancyMath::evaluateContinuedFraction(one, one, tol, 1000) << "\n";

  out << "Sqrt2\n";
  out << std::sqrt(atRuntime(2)) << "\n";
  // 1 + 1/(2 + 1/(2 + ...)), whose cut-off values start 1, 1.5, 1.4.
  auto sqrt2Denom = [](int i) { return i == 0 ? 1.0 : 2.0; };
  out << FancyMath::evaluateContinuedFraction(one, sqrt2Denom, tol, 1000) << "\n";

  out << "e\n";
  out << std::exp(atRuntime(1)) << "\n";
  // The denominators run 2, 1, 2, 1, 1, 4, 1, 1, 6 and so on. Indices 2, 5 and 8 leave remainder 2
  // when divided by 3 and yield 2, 4 and 6; the others after index 0 are 1.
  auto eDenom = [](int i) {
    if(i == 0) return 2.0;
    if(i % 3 == 2) return (double)(2 * ((i + 1) / 3));
    return 1.0;
  };
  out << FancyMath::evaluateContinuedFraction(one, eDenom, tol, 1000) << "\n";

  out << "pi\n";
  out << atRuntime(3.141592653589793) << "\n";
  // 3 + 1/(6 + 9/(6 + 25/(6 + ...))), with odd squares as numerators. All three fractions for pi
  // use up their 10000-term limit before meeting the tolerance, so the expected digits depend on
  // that limit. The square is an int product, which fits up to i = 23170.
  auto pi1Numer = [](int i) { return (double)((2 * i - 1) * (2 * i - 1)); };
  auto pi1Denom = [](int i) { return i == 0 ? 3.0 : 6.0; };
  out << FancyMath::evaluateContinuedFraction(pi1Numer, pi1Denom, tol, 10000) << "\n";
  // After the leading 4 the numerators are 3, 15, 35 and so on, products of neighbouring odd
  // numbers. It converges more slowly than the fraction above and ends about 5e-9 away from pi.
  auto pi2Numer = [](int i) { return i == 1 ? 4.0 : (double)((4 * i - 4) * (i - 1) - 1); };
  auto pi2Denom = [](int i) { return i == 0 ? 2.0 : (i == 1 ? 3.0 : 4.0); };
  out << FancyMath::evaluateContinuedFraction(pi2Numer, pi2Denom, tol, 10000) << "\n";
  // The numerators run 2, 2, 6, 12 over denominators of 1. This is the slowest of the three, still
  // off by about 1.6e-4 when the terms run out.
  auto pi3Numer = [](int i) { return i == 1 ? 2.0 : (double)(i * (i - 1)); };
  auto pi3Denom = [](int i) { return i == 0 ? 2.0 : 1.0; };
  out << FancyMath::evaluateContinuedFraction(pi3Numer, pi3Denom, tol, 10000) << "\n";
}

void runNormToTApproxTests(std::ostringstream& out) {
  for(int z : {2, 4, 8}) {
    for(int n : {2, 4, 8, 16, 10000}) {
      // The label is 18 characters long for (2,2) and gets two spaces, 19 for (2,16) and gets one;
      // for (2,10000) it is 22, past the column, and still gets one. The stored text contains
      // these same spaces.
      std::string label = "normToTApprox(" + std::to_string(z) + "," + std::to_string(n) + ")";
      // Line the values up, but keep at least one space.
      label.append(label.size() < 20 ? 20 - label.size() : 1, ' ');
      out << label << FancyMath::normToTApprox(atRuntime(z), atRuntime(n)) << "\n";
    }
  }
}

// One pair of beta parameters with the last point to evaluate; the other four points are fixed in
// writeBetaCase. The labels are printed as they stand and are not derived from the numbers, so
// label and number have to be changed together: ".5e5,.5e1" stands for 5e4 and 5.
struct BetaTestCase {
  const char* paramsLabel;
  double a;
  double b;
  const char* lastXLabel;
  double lastX;
};

// Writes five densities and then five distribution values, an order the stored text relies on.
// withArcsinExact appends closed forms that hold only for a = b = 0.5, so it must stay false for
// other parameters.
void writeBetaCase(std::ostringstream& out, const BetaTestCase& c, bool withArcsinExact) {
  const char* xLabels[5] = {"0.00", "0.25", "0.50", "0.75", c.lastXLabel};
  const double xs[5] = {0.0, 0.25, 0.5, 0.75, c.lastX};
  const double a = atRuntime(c.a);
  const double b = atRuntime(c.b);
  for(int i = 0; i < 5; i++) {
    const double x = atRuntime(xs[i]);
    out << "betapdf(" << xLabels[i] << "," << c.paramsLabel << ")" << FancyMath::betapdf(x, a, b);
    // The closed form is 1 / (pi * sqrt(x * (1 - x))), for example 0.3183 / 0.5 = 0.6366 at x =
    // 0.5. The end points are left out because the division there would be by zero.
    if(withArcsinExact && x > 0 && x < 1) out << " " << 0.3183098861837907 / std::sqrt(x * (1 - x));
    out << "\n";
  }
  for(int i = 0; i < 5; i++) {
    const double x = atRuntime(xs[i]);
    out << "betacdf(" << xLabels[i] << "," << c.paramsLabel << ")" << FancyMath::betacdf(x, a, b);
    // The closed form is 2 / pi * asin(sqrt(x)); at x = 0.25 that is pi / 6 * 2 / pi = 1/3.
    if(withArcsinExact && x > 0 && x < 1) out << " " << std::asin(std::sqrt(x)) * 0.6366197723675814;
    out << "\n";
  }
}

// With b = 1 the distribution function is simply x to the power a, so the first three cases can be
// checked by hand: 0.25 cubed is 0.015625.
void runBetaTests(std::ostringstream& out) {
  out << "a=1 b=1 uniform\n";
  writeBetaCase(out, {"1,1", 1, 1, "1.00", 1.0}, false);
  out << "a=2 b=1 triangular\n";
  writeBetaCase(out, {"2,1", 2, 1, "1.00", 1.0}, false);
  out << "a=3 b=1 quadratic\n";
  writeBetaCase(out, {"3,1", 3, 1, "1.00", 1.0}, false);
  out << "a=0.5 b=0.5 arcsin\n";
  writeBetaCase(out, {"0.5,0.5", 0.5, 0.5, "1.00", 1.0}, true);
  // Here nearly all the mass sits close to 1, at a distance of about b / a: 5 / 5e4 is 1e-4. The
  // last point is placed at that distance to hit the bulk of the distribution, while the four
  // fixed points print as zero.
  out << "extreme values\n";
  writeBetaCase(out, {".5e5,.5e1", 5e4, 5, "1-1e-4", 1 - 1e-4}, false);
  writeBetaCase(out, {".5e10,.5e2", 5e9, 50, "1-1e-8", 1 - 1e-8}, false);
  writeBetaCase(out, {".5e15,.5e3", 5e14, 500, "1-1e-12", 1 - 1e-12}, false);
}

void runTDistributionTests(std::ostringstream& out) {
  const struct {
    const char* label;
    double v;
  } dofs[4] = {{"1", 1}, {"2", 2}, {"3.4", 3.4}, {"12.3", 12.3}};
  for(const auto& dof : dofs) {
    out << dof.label << " degrees of freedom\n";
    const double v = atRuntime(dof.v);
    // t runs from -6 to 6 in steps of 0.3, with k = 20 at the centre. Computing it from k each
    // time keeps rounding errors from adding up, and the last stored digits depend on this exact
    // expression.
    for(int k = 0; k <= 40; k++) {
      const double t = atRuntime(0.3 * k - 6);
      out << FancyMath::tdistpdf(t, v) << " " << FancyMath::tdistcdf(t, v) << "\n";
    }
  }
}

// The first three constants have two rows, library value and fraction; pi has one library row
// followed by its three fractions in the order they are run.
const char* const kExpectedContinuedFractions = R"%%(
Golden ratio
1.61803398874989490
1.61803398874989512
Sqrt2
1.41421356237309515
1.41421356237309559
e
2.71828182845904509
2.71828182845904553
pi
3.14159265358979312
3.14159265359005602
3.14159265859030645
3.14174973714925665
)%%";

// In each group of five rows z is fixed and n grows, so the values fall towards z: for z = 2 from
// 3.57 down to 2.00025.
const char* const kExpectedNormToTApprox = R"%%(
normToTApprox(2,2)  3.57464854186552161
normToTApprox(2,4)  2.85498285635306948
normToTApprox(2,8)  2.36638591905649642
normToTApprox(2,16) 2.16905959247696245
normToTApprox(2,10000) 2.00025003104416443
normToTApprox(4,2)  77.20049205855787022
normToTApprox(4,4)  18.34694064061386598
normToTApprox(4,8)  7.66893227341667760
normToTApprox(4,16) 5.37279049993877056
normToTApprox(4,10000) 4.00170065227877014
normToTApprox(8,2)  12566858.01484839618206024
normToTApprox(8,4)  14501.91603376931016101
normToTApprox(8,8)  197.25867566592546609
normToTApprox(8,16) 31.19831990116452403
normToTApprox(8,10000) 8.01301804270852891
)%%";

// betapdf at x = 0 with a = 1 (and at x = 1 with b = 1) is log(0) * 0, the x86 default NaN, printed "-nan".
const char* const kExpectedBeta = R"%%(
a=1 b=1 uniform
betapdf(0.00,1,1)-nan
betapdf(0.25,1,1)1.00000000000000000
betapdf(0.50,1,1)1.00000000000000000
betapdf(0.75,1,1)1.00000000000000000
betapdf(1.00,1,1)-nan
betacdf(0.00,1,1)0.00000000000000000
betacdf(0.25,1,1)0.25000000000000000
betacdf(0.50,1,1)0.50000000000000000
betacdf(0.75,1,1)0.75000000000000000
betacdf(1.00,1,1)1.00000000000000000
a=2 b=1 triangular
betapdf(0.00,2,1)0.00000000000000000
betapdf(0.25,2,1)0.50000000000000000
betapdf(0.50,2,1)1.00000000000000000
betapdf(0.75,2,1)1.50000000000000000
betapdf(1.00,2,1)-nan
betacdf(0.00,2,1)0.00000000000000000
betacdf(0.25,2,1)0.06250000000000001
betacdf(0.50,2,1)0.25000000000000006
betacdf(0.75,2,1)0.56250000000000000
betacdf(1.00,2,1)1.00000000000000000
a=3 b=1 quadratic
betapdf(0.00,3,1)0.00000000000000000
betapdf(0.25,3,1)0.18750000000000000
betapdf(0.50,3,1)0.74999999999999989
betapdf(0.75,3,1)1.68749999999999978
betapdf(1.00,3,1)-nan
betacdf(0.00,3,1)0.00000000000000000
betacdf(0.25,3,1)0.01562500000000001
betacdf(0.50,3,1)0.12500000000000000
betacdf(0.75,3,1)0.42187500000000000
betacdf(1.00,3,1)1.00000000000000000
a=0.5 b=0.5 arcsin
betapdf(0.00,0.5,0.5)inf
betapdf(0.25,0.5,0.5)0.73510519389572271 0.73510519389572282
betapdf(0.50,0.5,0.5)0.63661977236758138 0.63661977236758138
betapdf(0.75,0.5,0.5)0.73510519389572271 0.73510519389572282
betapdf(1.00,0.5,0.5)inf
betacdf(0.00,0.5,0.5)0.00000000000000000
betacdf(0.25,0.5,0.5)0.33333333333333331 0.33333333333333337
betacdf(0.50,0.5,0.5)0.50000000000000044 0.50000000000000011
betacdf(0.75,0.5,0.5)0.66666666666666674 0.66666666666666663
betacdf(1.00,0.5,0.5)1.00000000000000000
extreme values
betapdf(0.00,.5e5,.5e1)0.00000000000000000
betapdf(0.25,.5e5,.5e1)0.00000000000000000
betapdf(0.50,.5e5,.5e1)0.00000000000000000
betapdf(0.75,.5e5,.5e1)0.00000000000000000
betapdf(1-1e-4,.5e5,.5e1)8773.80701229644182604
betacdf(0.00,.5e5,.5e1)0.00000000000000000
betacdf(0.25,.5e5,.5e1)0.00000000000000000
betacdf(0.50,.5e5,.5e1)0.00000000000000000
betacdf(0.75,.5e5,.5e1)0.00000000000000000
betacdf(1-1e-4,.5e5,.5e1)0.44041432429729233
betapdf(0.00,.5e10,.5e2)0.00000000000000000
betapdf(0.25,.5e10,.5e2)0.00000000000000000
betapdf(0.50,.5e10,.5e2)0.00000000000000000
betapdf(0.75,.5e10,.5e2)0.00000000000000000
betapdf(1-1e-8,.5e10,.5e2)281620447.51994127035140991
betacdf(0.00,.5e10,.5e2)0.00000000000000000
betacdf(0.25,.5e10,.5e2)0.00000000000000000
betacdf(0.50,.5e10,.5e2)0.00000000000000000
betacdf(0.75,.5e10,.5e2)0.00000000000000000
betacdf(1-1e-8,.5e10,.5e2)0.48120008730261921
betapdf(0.00,.5e15,.5e3)0.00000000000000000
betapdf(0.25,.5e15,.5e3)0.00000000000000000
betapdf(0.50,.5e15,.5e3)0.00000000000000000
betapdf(0.75,.5e15,.5e3)0.00000000000000000
betapdf(1-1e-12,.5e15,.5e3)12054813431812.26562500000000000
betacdf(0.00,.5e15,.5e3)0.00000000000000000
betacdf(0.25,.5e15,.5e3)0.00000000000000000
betacdf(0.50,.5e15,.5e3)0.00000000000000000
betacdf(0.75,.5e15,.5e3)0.00000000000000000
betacdf(1-1e-12,.5e15,.5e3)0.31645988794179647
)%%";

// Each heading is followed by 41 rows of density and distribution value. The middle row is t = 0
// with 0.5 in the second column, and rows equally far from it have second columns that add up to
// 1, a quick check when the text is regenerated.
const char* const kExpectedTDistribution = R"%%(
1 degrees of freedom
0.00860296989685921 0.05256845671125344
0.00950462484872471 0.05528125937750891
0.01055404131909120 0.05828598340184223
0.01178489026967015 0.06163179450865471
0.01324084385123921 0.06537938295567026
0.01497928876159015 0.06960448727306394
0.01707671063217761 0.07440276529861724
0.01963663702552687 0.07989663661717004
0.02280156777820850 0.08624506109307921
0.02677122676062158 0.09365777093187939
0.03183098861837906 0.10241638234956671
0.03839684996185653 0.11290631572034970
0.04708726126979150 0.12566591637800242
0.05883731722436056 0.14146302812150896
0.07507308636410158 0.16141446721709513
0.09794150344116635 0.18716704181099880
0.13045487138679943 0.22114206162369540
0.17586181557115499 0.26673770835657395
0.23405138689984592 0.32797913037736914
0.29202741851723918 0.40722642092225775
0.31830988618379064 0.50000000000000000
0.29202741851723918 0.59277357907774220
0.23405138689984611 0.67202086962263063
0.17586181557115513 0.73326229164342582
0.13045487138679951 0.77885793837630435
0.09794150344116635 0.81283295818900125
0.07507308636410158 0.83858553278290482
0.05883731722436058 0.85853697187849098
0.04708726126979150 0.87433408362199760
0.03839684996185655 0.88709368427965030
0.03183098861837906 0.89758361765043326
0.02677122676062160 0.90634222906812067
0.02280156777820850 0.91375493890692083
0.01963663702552687 0.92010336338282994
0.01707671063217761 0.92559723470138278
0.01497928876159015 0.93039551272693610
0.01324084385123922 0.93462061704432975
0.01178489026967015 0.93836820549134525
0.01055404131909120 0.94171401659815779
0.00950462484872472 0.94471874062249106
0.00860296989685921 0.94743154328874657
2 degrees of freedom
0.00426898476659901 0.01333573660771238
0.00493696681992815 0.01471344098493285
0.00574915247031465 0.01631230436748744
0.00674575147137829 0.01818132828107010
0.00798083832844880 0.02038353981354107
0.00952807083151784 0.02300095399713799
0.01148914670077709 0.02614163347314959
0.01400646997100218 0.02994987100815219
0.01728234258004743 0.03462107900448277
0.02160830115420297 0.04042384690183400
0.02741012223434215 0.04773298313335459
0.03531640015741586 0.05707936742576900
0.04626019063258621 0.06922510482935712
0.06161876018200969 0.08527493459498382
0.08336870769666396 0.10683317450253303
0.11413441178180375 0.13619656244550060
0.15673368198174187 0.17650168038968472
0.21229536878003327 0.23155250617764783
0.27582396394242337 0.30471663352876399
0.33096385830912672 0.39624283042008890
0.35355339059327379 0.50000000000000000
0.33096385830912672 0.60375716957991110
0.27582396394242353 0.69528336647123568
0.21229536878003341 0.76844749382235200
0.15673368198174198 0.82349831961031505
0.11413441178180375 0.86380343755449940
0.08336870769666396 0.89316682549746695
0.06161876018200972 0.91472506540501619
0.04626019063258621 0.93077489517064294
0.03531640015741588 0.94292063257423098
0.02741012223434215 0.95226701686664539
0.02160830115420299 0.95957615309816591
0.01728234258004744 0.96537892099551725
0.01400646997100218 0.97005012899184784
0.01148914670077710 0.97385836652685043
0.00952807083151784 0.97699904600286203
0.00798083832844880 0.97961646018645887
0.00674575147137829 0.98181867171892989
0.00574915247031465 0.98368769563251257
0.00493696681992815 0.98528655901506712
0.00426898476659901 0.98666426339228763
3.4 degrees of freedom
0.00169262222379825 0.00321399392939766
0.00207830900076044 0.00377725094988260
0.00257481514584431 0.00447202548305560
0.00322079195594726 0.00533703514441874
0.00407076971626488 0.00642482440906376
0.00520263319540047 0.00780757208596374
0.00672900899327169 0.00958568514151929
0.00881474404012610 0.01190065517200583
0.01170384248524306 0.01495447437735408
0.01576089310212751 0.01903915611655849
0.02153396582287807 0.02458170717413573
0.02984700616806547 0.03221220302597344
0.04192583151491177 0.04286465594571522
0.05954145624424657 0.05791919560897546
0.08509067174369259 0.07938122601279234
0.12137944338374969 0.11004896709749495
0.17060506917322513 0.15351220050398257
0.23186282125325253 0.21363872028504532
0.29732982000897346 0.29308385420969163
0.35029649146102743 0.39080095737598308
0.37102067337737060 0.50000000000000000
0.35029649146102743 0.60919904262401692
0.29732982000897373 0.70691614579030815
0.23186282125325272 0.78636127971495451
0.17060506917322527 0.84648779949601705
0.12137944338374969 0.88995103290250510
0.08509067174369259 0.92061877398720771
0.05954145624424657 0.94208080439102448
0.04192583151491177 0.95713534405428480
0.02984700616806549 0.96778779697402650
0.02153396582287807 0.97541829282586423
0.01576089310212752 0.98096084388344151
0.01170384248524307 0.98504552562264591
0.00881474404012609 0.98809934482799422
0.00672900899327170 0.99041431485848075
0.00520263319540047 0.99219242791403628
0.00407076971626488 0.99357517559093622
0.00322079195594726 0.99466296485558126
0.00257481514584431 0.99552797451694441
0.00207830900076044 0.99622274905011743
0.00169262222379825 0.99678600607060230
12.3 degrees of freedom
0.00004382411579443 0.00002803584035964
0.00007237815640093 0.00004509236024620
0.00012098366924326 0.00007344704754957
0.00020461420059234 0.00012114765375801
0.00034993634913418 0.00020231743388425
0.00060464084166131 0.00034192688622859
0.00105411292503461 0.00058436339143855
0.00185075595666021 0.00100873359114971
0.00326422306787927 0.00175585160204256
0.00576383584424745 0.00307481592544347
0.01014465352718061 0.00540062703499853
0.01769834197856321 0.00947660311360492
0.03039404983215383 0.01653119637282641
0.05095281588905719 0.02849747820452129
0.08256810849968406 0.04820985261857516
0.12791535378603000 0.07941942338275537
0.18721895176751177 0.12637139430023470
0.25580185067428807 0.19270110580754501
0.32268400543384146 0.27969913116919981
0.37242377207821037 0.38459344284542646
0.39092423129728382 0.50000000000000000
0.37242377207821037 0.61540655715457349
0.32268400543384146 0.72030086883079980
0.25580185067428846 0.80729889419245482
0.18721895176751199 0.87362860569976508
0.12791535378603000 0.92058057661724457
0.08256810849968406 0.95179014738142487
0.05095281588905719 0.97150252179547869
0.03039404983215383 0.98346880362717359
0.01769834197856324 0.99052339688639501
0.01014465352718061 0.99459937296500145
0.00576383584424746 0.99692518407455655
0.00326422306787927 0.99824414839795739
0.00185075595666021 0.99899126640885028
0.00105411292503461 0.99941563660856148
0.00060464084166131 0.99965807311377142
0.00034993634913418 0.99979768256611579
0.00020461420059234 0.99987885234624196
0.00012098366924326 0.99992655295245048
0.00007237815640093 0.99995490763975381
0.00004382411579443 0.99997196415964040
)%%";

}  // namespace

// Each stored text covers just its own group, so the shared stream has to be empty again before
// the next group writes to it.
void FancyMath::runTests() {
  std::cout << "Running fancy math tests" << std::endl;
  std::ostringstream out;
  // The classic locale fixes the decimal point and rules out digit grouping, so the text does not
  // depend on the global locale.
  out.imbue(std::locale::classic());
  // Both settings stay in force for later output to this stream, so the helpers do not set them
  // again.
  out << std::fixed << std::setprecision(17);

  runContinuedFractionTests(out);
  Tests::expectOutput("Continued fraction tests", out, kExpectedContinuedFractions);
  runNormToTApproxTests(out);
  Tests::expectOutput("normToTApprox tests", out, kExpectedNormToTApprox);
  runBetaTests(out);
  Tests::expectOutput("Beta tests", out, kExpectedBeta);
  runTDistributionTests(out);
  Tests::expectOutput("T distribution tests", out, kExpectedTDistribution);
}
