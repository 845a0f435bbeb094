#ifndef SEARCH_SAMPLEDFUNCTIONTABLE_H_
#define SEARCH_SAMPLEDFUNCTIONTABLE_H_

#include <cstdint>
#include <functional>

// A density and its distribution function sampled at evenly spaced points, read by linear interpolation.
struct SampledFunctionTable {
  double* pdf;  // owned
  double* cdf;  // owned
  int32_t numPoints;
  double minIn;
  double maxIn;

  SampledFunctionTable(const std::function<double(double)>& pdfFunc,
                       const std::function<double(double)>& cdfFunc, double minIn, double maxIn,
                       int32_t numPoints);
  ~SampledFunctionTable();
  SampledFunctionTable(const SampledFunctionTable&) = delete;
  SampledFunctionTable& operator=(const SampledFunctionTable&) = delete;

  // 0 at or below minIn, 1 at or above maxIn.
  double getCdf(double x) const;
};

#endif  // SEARCH_SAMPLEDFUNCTIONTABLE_H_
