/*
 * Lets finite values through and throws for the rest, prefixing the caller's name.
 */
#include "neuralnet/cudabackend/weightcheck.h"

#include <cmath>

#include "core/errors.h"

void checkWeightFinite(float f, const std::string& name) {
  if(!std::isfinite(f)) throw StringError(name + ": Nan or infinite neural net weight or parameter");
}
