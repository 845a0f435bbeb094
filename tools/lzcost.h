#ifndef TOOLS_LZCOST_H_
#define TOOLS_LZCOST_H_

#include <ostream>
#include <string>

// Estimates of the search effort behind Leela Zero training data. Each record's probabilities are visit
// counts over their total, so the total is about 1 over the common divisor of the smallest of them.
namespace LZCost {

// Remainders below 5e-5 count as zero, so multiples of 1/n up to rounding give 1/n.
double approxGcd(double a, double b);
// 1 over the approximate divisor of the six smallest probabilities of at least 5e-5 and below 1.
double visitEstimate(const float* policy, int n);
// The largest probability not above 1 (with a little room for rounding); 0 when none is positive.
double largestProb(const float* policy, int n);

// Reads every record of the file and writes its line of statistics to out and to results. Records whose
// moves cannot be worked out are reported on out and skipped.
void processFile(const std::string& path, std::ostream& out, std::ostream& results);

}  // namespace LZCost

#endif  // TOOLS_LZCOST_H_
