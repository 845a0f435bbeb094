#ifndef CORE_FANCYMATH_H_
#define CORE_FANCYMATH_H_

#include <functional>

// Statistical special functions over doubles: the beta function and distribution, Student's t distribution,
// and the continued-fraction evaluator behind them. Pure functions without state, callable from any thread.
namespace FancyMath {

// lgamma(a) + lgamma(b) - lgamma(a+b).
double logbeta(double a, double b);
double beta(double a, double b);

// Density of Beta(a, b) at x. No domain check: at x = 0 or 1 this follows the math library (NaN or inf).
double betapdf(double x, double a, double b);
// The regularized incomplete beta function I_x(a, b); a quiet NaN for x outside [0, 1], a <= 0 or b <= 0.
double betacdf(double x, double a, double b);
// The unregularized incomplete beta function B(x; a, b), with the same domain as betacdf.
double incompleteBeta(double x, double a, double b);

// denom(0) + numer(1)/(denom(1) + numer(2)/(denom(2) + ...)) by the modified Lentz method, using at most
// maxTerms - 1 terms and stopping once a term changes the value by a relative amount of at most tolerance.
// Running out of terms is not an error: the last value is returned. numer(i) is called before denom(i).
double evaluateContinuedFraction(const std::function<double(int)>& numer,
                                 const std::function<double(int)>& denom, double tolerance, int maxTerms);
// The continued fraction whose reciprocal, times x^a (1-x)^b / (a B(a,b)), is I_x(a, b). Converges quickly
// for x <= (a+1)/(a+b+2).
double incompleteBetaContinuedFraction(double x, double a, double b);

// An approximation of the t-value with n samples that matches the normal-distribution z-value z:
// sqrt(n * exp(z^2 * (n - 1.5) / (n - 1)^2) - n). Tends to z as n grows.
double normToTApprox(double z, double n);

// Density and distribution function P(T <= t) of Student's t distribution with v degrees of freedom.
double tdistpdf(double t, double v);
double tdistcdf(double t, double v);

// Prints "Running fancy math tests" and checks the functions against their expected printed values; ends the
// process with exit code 1 on a mismatch.
void runTests();

}  // namespace FancyMath

#endif  // CORE_FANCYMATH_H_
