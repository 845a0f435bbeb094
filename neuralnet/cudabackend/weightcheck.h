#ifndef NEURALNET_CUDABACKEND_WEIGHTCHECK_H_
#define NEURALNET_CUDABACKEND_WEIGHTCHECK_H_

#include <string>

// Throws StringError name + ": Nan or infinite neural net weight or parameter" when the value is a NaN or
// an infinity; the model reader applies it to every number it stores.
void checkWeightFinite(float f, const std::string& name);

#endif  // NEURALNET_CUDABACKEND_WEIGHTCHECK_H_
