/*
 * Checks continued fractions, the approximation from normal to t values, the beta distribution and
 * Student's t. Texts with 17 decimals pin the rounding of a result, closed forms and identities
 * get a small tolerance, and exact equality is kept for values that must come out bit for bit,
 * such as 0, 1/2 and 1. To tell which of two formulas the beta distribution function used, one
 * test rebuilds both from logbeta and the continued fraction.
 */
#include "core/fancymath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/childprocess.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kInf = std::numeric_limits<double>::infinity();

// The self-test's number format.
std::string fixed17(double x) {
  // The longest finite double has 309 digits before the point; with sign, point and 17 decimals
  // that makes 328 characters, so the buffer holds it with its terminator.
  char buf[512];
  std::snprintf(buf, sizeof(buf), "%.17f", x);
  return buf;
}

TEST(FancyMathSelfTest, PassesAndPrintsOnlyItsTitle) {
  ChildProcess::Result r = ChildProcess::run([]() { FancyMath::runTests(); });
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "Running fancy math tests\n");
}

// Continued fractions ------------------------------------------------------------------------------------

struct ContinuedFractionCase {
  const char* name;
  // The value is denom(0) + numer(1) / (denom(1) + numer(2) / (denom(2) + ...)), so numer starts
  // at index 1 and denom at 0.
  std::function<double(int)> numer;
  std::function<double(int)> denom;
  int maxTerms;
  const char* expected;
};

TEST(FancyMathContinuedFraction, ClassicConstantsToThePrintedDigit) {
  auto one = [](int) { return 1.0; };
  // The pi fractions converge slowly, and 10000 terms still leave an error: "pi 3" reads 3.1417.
  // The texts pin these truncated values, so another maxTerms needs other texts. "pi 1" squares 2
  // * i - 1 as an int, which fits up to i = 23170. In "e", i = 2 gives 2, i = 5 gives 4, and the
  // other partial denominators after the first are 1.
  const std::vector<ContinuedFractionCase> cases = {
      {"golden ratio", one, one, 1000, "1.61803398874989512"},
      {"sqrt2", one, [](int i) { return i == 0 ? 1.0 : 2.0; }, 1000, "1.41421356237309559"},
      {"e", one, [](int i) { return i == 0 ? 2.0 : (i % 3 == 2 ? (double)(2 * ((i + 1) / 3)) : 1.0); }, 1000,
       "2.71828182845904553"},
      {"pi 1", [](int i) { return (double)((2 * i - 1) * (2 * i - 1)); },
       [](int i) { return i == 0 ? 3.0 : 6.0; }, 10000, "3.14159265359005602"},
      {"pi 2", [](int i) { return i == 1 ? 4.0 : (double)((4 * i - 4) * (i - 1) - 1); },
       [](int i) { return i == 0 ? 2.0 : (i == 1 ? 3.0 : 4.0); }, 10000, "3.14159265859030645"},
      {"pi 3", [](int i) { return i == 1 ? 2.0 : (double)(i * (i - 1)); },
       [](int i) { return i == 0 ? 2.0 : 1.0; }, 10000, "3.14174973714925665"},
  };
  for(const ContinuedFractionCase& c : cases) {
    EXPECT_EQ(fixed17(FancyMath::evaluateContinuedFraction(c.numer, c.denom, 1e-15, c.maxTerms)), c.expected)
        << c.name;
  }
}

TEST(FancyMathContinuedFraction, CallsNumerBeforeDenomAndUsesAtMostMaxTermsMinusOneTerms) {
  std::string calls;
  auto numer = [&calls](int i) {
    calls += "n" + std::to_string(i) + " ";
    return 1.0;
  };
  auto denom = [&calls](int i) {
    calls += "d" + std::to_string(i) + " ";
    return 1.0;
  };
  // The golden ratio's fraction is far from converged after three terms.
  FancyMath::evaluateContinuedFraction(numer, denom, 1e-15, 4);
  // The limit counts denom(0) as a term, so 4 leaves the indices 1 to 3.
  EXPECT_EQ(calls, "d0 n1 d1 n2 d2 n3 d3 ");

  calls.clear();
  // Limits of 1 and 0 give the same result, since denom(0) is read in either case.
  EXPECT_EQ(FancyMath::evaluateContinuedFraction(numer, denom, 1e-15, 1), 1.0);
  EXPECT_EQ(calls, "d0 ");
  calls.clear();
  EXPECT_EQ(FancyMath::evaluateContinuedFraction(numer, denom, 1e-15, 0), 1.0);
  EXPECT_EQ(calls, "d0 ");
}

TEST(FancyMathContinuedFraction, StopsWhenTheChangeIsAtMostTheTolerance) {
  int numerCalls = 0;
  auto numer = [&numerCalls](int) {
    numerCalls++;
    return 1.0;
  };
  auto one = [](int) { return 1.0; };
  // The first term turns 1 into 1 + 1/1 = 2, a relative change of exactly 1.
  EXPECT_EQ(FancyMath::evaluateContinuedFraction(numer, one, 1.0, 1000), 2.0);
  EXPECT_EQ(numerCalls, 1);
  numerCalls = 0;
  // The first change is exactly 1 and exceeds 0.99, so at least one more term must be read.
  FancyMath::evaluateContinuedFraction(numer, one, 0.99, 1000);
  EXPECT_GT(numerCalls, 1);
}

TEST(FancyMathContinuedFraction, ZeroPartialValuesAreFlooredInsteadOfDividingByZero) {
  // 0 + 1/(1 + 0/...) = 1, with the leading zero replaced by the floor.
  auto zeroThenOne = [](int i) { return i == 0 ? 0.0 : 1.0; };
  // numer(2) = 0 cuts off everything deeper, so only the first term contributes to the value.
  auto oneThenZero = [](int i) { return i == 1 ? 1.0 : 0.0; };
  EXPECT_NEAR(FancyMath::evaluateContinuedFraction(oneThenZero, zeroThenOne, 1e-15, 1000), 1.0, 1e-15);
  // 1 + 1/0: the zero partial denominator stands in as 1e-300, giving a huge finite value.
  auto denom = [](int i) { return i == 1 ? 0.0 : 1.0; };
  const double f = FancyMath::evaluateContinuedFraction(oneThenZero, denom, 1e-15, 1000);
  EXPECT_TRUE(std::isfinite(f));
  EXPECT_GT(f, 1e299);
}

TEST(FancyMathContinuedFraction, RunningOutOfTermsReturnsTheLastValue) {
  auto one = [](int) { return 1.0; };
  // Convergents of the golden ratio: 1, 2, 3/2, 5/3, 8/5.
  EXPECT_NEAR(FancyMath::evaluateContinuedFraction(one, one, 1e-15, 5), 8.0 / 5.0, 1e-15);
}

// normToTApprox ------------------------------------------------------------------------------------------

TEST(FancyMathNormToTApprox, PrintedValuesAndLimit) {
  const struct {
    double z, n;
    const char* expected;
  } cases[] = {
      {2, 2, "3.57464854186552161"},        {2, 10000, "2.00025003104416443"}, {4, 2, "77.20049205855787022"},
      {8, 2, "12566858.01484839618206024"}, {8, 10000, "8.01301804270852891"},
  };
  for(const auto& c : cases)
    EXPECT_EQ(fixed17(FancyMath::normToTApprox(c.z, c.n)), c.expected) << c.z << "," << c.n;

  for(double z : {2.0, 4.0, 8.0}) {
    // Starting at infinity lets the first comparison pass. From then on t must fall strictly as n
    // grows, yet stay above z.
    double prev = kInf;
    for(double n : {2.0, 4.0, 8.0, 16.0, 10000.0, 1e6}) {
      const double t = FancyMath::normToTApprox(z, n);
      EXPECT_GT(t, z);
      EXPECT_LT(t, prev);
      prev = t;
    }
    EXPECT_NEAR(FancyMath::normToTApprox(z, 1e6), z, 1e-3 * z);
  }
}

// Beta -------------------------------------------------------------------------------------------------

TEST(FancyMathBeta, BetaFunctionValues) {
  // beta(2, 3) = 1! * 2! / 4! = 2 / 24 = 1 / 12.
  EXPECT_NEAR(FancyMath::beta(2, 3), 1.0 / 12.0, 1e-15);
  EXPECT_NEAR(FancyMath::beta(0.5, 0.5), kPi, 1e-14);
  EXPECT_NEAR(FancyMath::logbeta(2, 3), std::log(1.0 / 12.0), 1e-14);
  EXPECT_EQ(FancyMath::logbeta(2.5, 7), FancyMath::logbeta(7, 2.5));
  // Far beyond where beta() itself underflows.
  EXPECT_EQ(FancyMath::beta(1000, 1000), 0.0);
  // e^-1388 lies far below the smallest positive double, about e^-745, so only the logarithm can
  // carry this value.
  EXPECT_NEAR(FancyMath::logbeta(1000, 1000), -1388.4826016359022, 1e-9);
}

TEST(FancyMathBeta, PrintedDistributionValues) {
  // For b = 1 the distribution function is x^a, so 0.25 with a = 2 is exactly 0.0625 in theory.
  // The text ending in 1 includes rounding, and reordering the arithmetic can alter it.
  const struct {
    double x, a, b;
    bool cdf;
    const char* expected;
  } cases[] = {
      {0.25, 2, 1, true, "0.06250000000000001"},
      {0.5, 2, 1, true, "0.25000000000000006"},
      {0.5, 3, 1, true, "0.12500000000000000"},
      {1 - 1e-4, 5e4, 5, true, "0.44041432429729233"},
      {1 - 1e-4, 5e4, 5, false, "8773.80701229644182604"},
  };
  for(const auto& c : cases) {
    const double v = c.cdf ? FancyMath::betacdf(c.x, c.a, c.b) : FancyMath::betapdf(c.x, c.a, c.b);
    EXPECT_EQ(fixed17(v), c.expected)
        << (c.cdf ? "betacdf(" : "betapdf(") << c.x << "," << c.a << "," << c.b << ")";
  }
}

TEST(FancyMathBeta, CdfIsNaNOutsideItsDomain) {
  // The edges are tight: 1.0000000000000002 is the next double above 1, and even -1e-300 counts as
  // below 0.
  const struct {
    double x, a, b;
  } cases[] = {
      {-1e-300, 1, 1}, {-0.5, 2, 3}, {1.0000000000000002, 1, 1},
      {2, 2, 3},       {0.5, 0, 1},  {0.5, -1, 1},
      {0.5, 1, 0},     {0.5, 1, -2}, {NAN, 1, 1},
      {0.5, NAN, 1},
  };
  for(const auto& c : cases) {
    EXPECT_TRUE(std::isnan(FancyMath::betacdf(c.x, c.a, c.b))) << c.x << "," << c.a << "," << c.b;
    EXPECT_TRUE(std::isnan(FancyMath::incompleteBeta(c.x, c.a, c.b))) << c.x << "," << c.a << "," << c.b;
  }
}

TEST(FancyMathBeta, CdfIsExactlyZeroAndOneAtTheEnds) {
  for(double a : {0.01, 0.5, 1.0, 3.0, 5e4}) {
    for(double b : {0.01, 0.5, 1.0, 7.0, 500.0}) {
      EXPECT_EQ(FancyMath::betacdf(0, a, b), 0.0) << a << "," << b;
      EXPECT_EQ(FancyMath::betacdf(1, a, b), 1.0) << a << "," << b;
    }
  }
}

TEST(FancyMathBeta, PdfAtTheEndsFollowsTheMathLibrary) {
  // log(0) * 0 is NaN: the density has no domain check.
  EXPECT_TRUE(std::isnan(FancyMath::betapdf(0, 1, 1)));
  EXPECT_TRUE(std::isnan(FancyMath::betapdf(1, 2, 1)));
  // Here a - 1 = -0.5 times log(0) = -inf gives +inf. With a = 2 the factor is 1, and exp(-inf) is
  // 0.
  EXPECT_EQ(FancyMath::betapdf(0, 0.5, 0.5), kInf);
  EXPECT_EQ(FancyMath::betapdf(1, 0.5, 0.5), kInf);
  EXPECT_EQ(FancyMath::betapdf(0, 2, 1), 0.0);
}

TEST(FancyMathBeta, CdfMatchesClosedFormsAndPdfIsItsDerivative) {
  for(double x = 0.05; x < 1; x += 0.05) {
    EXPECT_NEAR(FancyMath::betacdf(x, 1, 1), x, 1e-15);
    EXPECT_NEAR(FancyMath::betacdf(x, 3, 1), x * x * x, 1e-15);
    EXPECT_NEAR(FancyMath::betacdf(x, 1, 4), 1 - std::pow(1 - x, 4), 1e-15);
    EXPECT_NEAR(FancyMath::betacdf(x, 0.5, 0.5), std::asin(std::sqrt(x)) * 2 / kPi, 1e-15);
    // I_x(a, b) = 1 - I_{1-x}(b, a)
    EXPECT_NEAR(FancyMath::betacdf(x, 2.5, 7.25), 1 - FancyMath::betacdf(1 - x, 7.25, 2.5), 1e-14);
    const double h = 1e-6;
    for(const auto& ab : {std::pair<double, double>{2.5, 7.25}, {0.7, 0.9}, {40, 3}}) {
      const double a = ab.first, b = ab.second;
      const double numeric = (FancyMath::betacdf(x + h, a, b) - FancyMath::betacdf(x - h, a, b)) / (2 * h);
      // The allowed error is relative where the density is above 1 and an absolute 1e-6 where it
      // is lower.
      EXPECT_NEAR(numeric, FancyMath::betapdf(x, a, b), 1e-6 * std::max(1.0, FancyMath::betapdf(x, a, b)))
          << x << "," << a << "," << b;
    }
  }
}

TEST(FancyMathBeta, TheBoundaryPointTakesTheDirectForm) {
  const double a = 2, b = 3;
  // For a = 2 and b = 3 the switch lies at 3 / 7. Up to and including that point the continued
  // fraction is used directly; above it, it is evaluated at 1 - x with a and b swapped and the
  // result subtracted from 1, because it converges quickly only on the lower side.
  const double x = (a + 1) / (a + b + 2);
  const double front = a * std::log(x) + b * std::log(1 - x) - FancyMath::logbeta(a, b);
  // Dividing first by a and then by the fraction is part of the expected value, since the other
  // order may round differently.
  const double direct = std::exp(front) / a / FancyMath::incompleteBetaContinuedFraction(x, a, b);
  const double complement = 1 - std::exp(front) / b / FancyMath::incompleteBetaContinuedFraction(1 - x, b, a);
  // The two forms differ in the last bits here, so the comparison tells which one was taken.
  ASSERT_NE(direct, complement);
  EXPECT_EQ(FancyMath::betacdf(x, a, b), direct);

  // This is the smallest double above the switch point, so the two checks pin the switch to a
  // single value of x.
  const double above = std::nextafter(x, 1.0);
  const double frontAbove = a * std::log(above) + b * std::log(1 - above) - FancyMath::logbeta(a, b);
  EXPECT_EQ(FancyMath::betacdf(above, a, b),
            1 - std::exp(frontAbove) / b / FancyMath::incompleteBetaContinuedFraction(1 - above, b, a));
}

TEST(FancyMathBeta, UnregularizedIsTheCdfTimesBeta) {
  for(double x : {0.0, 0.1, 0.3, 0.5, 0.8, 0.99, 1.0}) {
    for(const auto& ab : {std::pair<double, double>{2, 3}, {0.5, 0.5}, {6, 1.5}}) {
      const double a = ab.first, b = ab.second;
      EXPECT_NEAR(FancyMath::incompleteBeta(x, a, b), FancyMath::betacdf(x, a, b) * FancyMath::beta(a, b),
                  1e-14)
          << x << "," << a << "," << b;
    }
  }
  // The distribution function is exactly 1 here, so the result must be beta itself, without a
  // tolerance.
  EXPECT_EQ(FancyMath::incompleteBeta(1, 2, 3), FancyMath::beta(2, 3));
  EXPECT_EQ(FancyMath::incompleteBeta(0, 2, 3), 0.0);
}

// Student's t ----------------------------------------------------------------------------------------------

TEST(FancyMathT, CauchyValuesAtMinusSix) {
  // With one degree of freedom the density is 1 / (pi * (1 + 36)) = 0.00860297.
  EXPECT_EQ(fixed17(FancyMath::tdistpdf(-6, 1)), "0.00860296989685921");
  EXPECT_EQ(fixed17(FancyMath::tdistcdf(-6, 1)), "0.05256845671125344");
}

TEST(FancyMathT, CdfIsOneHalfAtZero) {
  for(double v : {0.5, 1.0, 2.0, 3.4, 12.3, 1000.0})
    EXPECT_EQ(FancyMath::tdistcdf(0, v), 0.5) << v;
}

TEST(FancyMathT, MatchesClosedFormsForOneAndTwoDegreesOfFreedom) {
  // The integer counter gives exactly 41 points from -6 to 6; adding 0.3 repeatedly would build up
  // rounding errors and could miss the last one.
  for(int k = 0; k <= 40; k++) {
    const double t = 0.3 * k - 6;
    EXPECT_NEAR(FancyMath::tdistpdf(t, 1), 1 / (kPi * (1 + t * t)), 1e-15) << t;
    EXPECT_NEAR(FancyMath::tdistcdf(t, 1), 0.5 + std::atan(t) / kPi, 1e-15) << t;
    EXPECT_NEAR(FancyMath::tdistpdf(t, 2), 1 / std::pow(2 + t * t, 1.5), 1e-15) << t;
    EXPECT_NEAR(FancyMath::tdistcdf(t, 2), 0.5 + t / (2 * std::sqrt(2 + t * t)), 1e-15) << t;
  }
}

TEST(FancyMathT, SymmetryMonotonicityAndInfiniteTails) {
  for(double v : {1.0, 3.4, 12.3}) {
    double prev = 0;
    // A step of 0.25 is exact in binary, so the loop reaches 0 and 8 without drift. As prev starts
    // at 0, the value at -8 must already be positive.
    for(double t = -8; t <= 8; t += 0.25) {
      const double c = FancyMath::tdistcdf(t, v);
      EXPECT_NEAR(c + FancyMath::tdistcdf(-t, v), 1.0, 1e-14) << t << "," << v;
      EXPECT_EQ(FancyMath::tdistpdf(t, v), FancyMath::tdistpdf(-t, v)) << t << "," << v;
      EXPECT_GT(c, prev) << t << "," << v;
      prev = c;
    }
    EXPECT_EQ(FancyMath::tdistcdf(kInf, v), 1.0);
    EXPECT_EQ(FancyMath::tdistcdf(-kInf, v), 0.0);
  }
  // Many degrees of freedom approach the normal distribution.
  EXPECT_NEAR(FancyMath::tdistcdf(1.96, 1e6), 0.97500210485177952, 1e-6);
  // The peak of the t density falls short of the normal one by a relative 1 / (4 * v), about
  // 2.5e-7 here, which the tolerance covers.
  EXPECT_NEAR(FancyMath::tdistpdf(0, 1e6), 1 / std::sqrt(2 * kPi), 1e-6);
}

}  // namespace
