/*
 * Samples both functions once, in the constructor, so that getCdf costs one interpolation instead
 * of a cdfFunc call.
 */
#include "search/sampledfunctiontable.h"

SampledFunctionTable::SampledFunctionTable(const std::function<double(double)>& pdfFunc,
                                           const std::function<double(double)>& cdfFunc, double minX,
                                           double maxX, int32_t n)
    : pdf(new double[n]), cdf(new double[n]), numPoints(n), minIn(minX), maxIn(maxX) {
  pdf[0] = 0.0;
  cdf[0] = 0.0;
  pdf[n - 1] = 0.0;
  cdf[n - 1] = 1.0;
  for(int i = 1; i < n - 1; i++) {
    double x = minIn + (maxIn - minIn) * i / (n - 1);
    pdf[i] = pdfFunc(x);
    cdf[i] = cdfFunc(x);
  }
}

SampledFunctionTable::~SampledFunctionTable() {
  delete[] pdf;
  delete[] cdf;
}

double SampledFunctionTable::getCdf(double x) const {
  // Position in table steps: over -50 to 50 with 2000 points, x = 0 gives 999.5, halfway between
  // entries 999 and 1000.
  double t = (x - minIn) * (numPoints - 1) / (maxIn - minIn);
  // Written as a negation so that NaN also gives 0 and does not reach the int cast.
  if(!(t > 0.0)) return 0.0;
  if(t >= numPoints - 1) return 1.0;
  int i = static_cast<int>(t);
  if(i >= numPoints - 1) return 1.0;
  return cdf[i] + (cdf[i + 1] - cdf[i]) * (t - i);
}
