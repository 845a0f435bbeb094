// The forward activation (ReLU), over tensors of either layout and element type.

#include <cudnn.h>

#include <cmath>
#include <cstdint>

#include "neuralnet/cudabackend/cpulayer/cpulayer.h"
#include "neuralnet/cudabackend/cpulayer/cudnndescriptors.h"
#include "neuralnet/cudabackend/cpulayer/simdkernels.h"

namespace {

// Reads element i widened to float; i counts elements, not bytes. Whatever is not half is read as
// float, which holds because the descriptor setters accept just these two types.
float load(const void* p, cudnnDataType_t t, int64_t i) {
  if(t == CUDNN_DATA_HALF) return static_cast<float>(static_cast<const __half*>(p)[i]);
  return static_cast<const float*>(p)[i];
}

void store(void* p, cudnnDataType_t t, int64_t i, float v) {
  if(t == CUDNN_DATA_HALF)
    static_cast<__half*>(p)[i] = __half(v);
  else
    static_cast<float*>(p)[i] = v;
}

}  // namespace

extern "C" {

cudnnStatus_t cudnnActivationForward(cudnnHandle_t handle, cudnnActivationDescriptor_t activationDesc,
                                     const void* alpha, const cudnnTensorDescriptor_t xDesc, const void* x,
                                     const void* beta, const cudnnTensorDescriptor_t yDesc, void* y) {
  if(handle == nullptr) return CUDNN_STATUS_NOT_INITIALIZED;
  if(activationDesc == nullptr || alpha == nullptr || beta == nullptr || xDesc == nullptr || yDesc == nullptr)
    return CUDNN_STATUS_BAD_PARAM;
  // A new descriptor starts with set false and zero extents, so one that no setter has filled is
  // refused here.
  if(!activationDesc->set || !xDesc->set || !yDesc->set) return CUDNN_STATUS_BAD_PARAM;
  if(xDesc->n != yDesc->n || xDesc->c != yDesc->c || xDesc->h != yDesc->h || xDesc->w != yDesc->w ||
     xDesc->dataType != yDesc->dataType)
    return CUDNN_STATUS_BAD_PARAM;
  if(activationDesc->mode != CUDNN_ACTIVATION_RELU) return CUDNN_STATUS_NOT_SUPPORTED;
  // Widening the first factor makes the whole product 64-bit, as tensorOffset and the range loop
  // expect.
  const int64_t count = static_cast<int64_t>(xDesc->n) * xDesc->c * xDesc->h * xDesc->w;
  const size_t bytes = static_cast<size_t>(count) * CpuLayer::dataTypeBytes(xDesc->dataType);
  // One size serves both buffers, since shape and element type were found equal above.
  if(!CpuLayer::isDeviceMemory(x, bytes) || !CpuLayer::isDeviceMemory(y, bytes))
    return CUDNN_STATUS_EXECUTION_FAILED;
  // An in-place call with two layouts would read values it has already overwritten.
  if(x == y && xDesc->format != yDesc->format && xDesc->c > 1 && xDesc->h * xDesc->w > 1)
    return CUDNN_STATUS_NOT_SUPPORTED;

  const float a = *static_cast<const float*>(alpha);
  const float b = *static_cast<const float*>(beta);
  const bool propagateNan = activationDesc->nanOpt == CUDNN_PROPAGATE_NAN;
  const cudnnDataType_t t = xDesc->dataType;
  const int C = xDesc->c, H = xDesc->h, W = xDesc->w;
  // One channel or one point per image: both layouts order the elements alike.
  if(xDesc->format == yDesc->format || C == 1 || H * W == 1) {
    // The same begin offsets both pointers, so a range reads and writes matching positions. Half
    // data goes to the kernel as raw 16-bit patterns.
    CpuLayer::forRanges(count, 2.0 * count, [&](int64_t begin, int64_t end) {
      if(t == CUDNN_DATA_HALF)
        CpuLayer::reluRow(static_cast<const uint16_t*>(x) + begin, static_cast<uint16_t*>(y) + begin,
                          end - begin, a, b, propagateNan);
      else
        CpuLayer::reluRow(static_cast<const float*>(x) + begin, static_cast<float*>(y) + begin, end - begin,
                          a, b, propagateNan);
    });
    CpuLayer::noteDeviceWrite(y);
    return CUDNN_STATUS_SUCCESS;
  }
  // Here the layouts differ, so each logical point needs its own offset on either side.
  for(int n = 0; n < xDesc->n; n++)
    for(int c = 0; c < C; c++)
      for(int h = 0; h < H; h++)
        for(int w = 0; w < W; w++) {
          const int64_t xi = CpuLayer::tensorOffset(xDesc->format, C, H, W, n, c, h, w);
          const int64_t yi = CpuLayer::tensorOffset(yDesc->format, C, H, W, n, c, h, w);
          const float v = load(x, t, xi);
          float r = v > 0.0f ? v : 0.0f;
          // The comparison above is false for NaN and has already turned it into 0; this puts the
          // NaN back when the descriptor asks for it.
          if(std::isnan(v)) r = propagateNan ? v : 0.0f;
          float out = a * r;
          // With beta 0, y is never read: 0 times a NaN or infinity left in an unwritten output
          // would be NaN. With alpha 1, beta 0.5, input -3 and old output 4, the result is 0 + 2 =
          // 2.
          if(b != 0.0f) out += b * load(y, t, yi);
          store(y, t, yi, out);
        }
  CpuLayer::noteDeviceWrite(y);
  return CUDNN_STATUS_SUCCESS;
}

}  // extern "C"
