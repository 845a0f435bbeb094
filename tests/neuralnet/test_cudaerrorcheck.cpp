// The one form of the backend's error reports and the weight check of the model reader.
#include "neuralnet/cudabackend/cudaerrorcheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/errors.h"
#include "neuralnet/cudabackend/weightcheck.h"

namespace {

// Runs f and hands back the text of the StringError it throws, so a test can compare the whole
// message with one EXPECT_EQ. If f returns normally, control falls through to the last return,
// which is what the success tests compare against. Exceptions of other types are not caught here
// and fail the test.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch(const StringError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(CudaErrorCheck, MessagesNameTheLibraryTheSubjectTheFileTheCallAndTheLine) {
  // The tail of the expected text comes from the library's own cudaGetErrorString, so the test
  // pins the backend's format and not the wording of the installed runtime. The cuDNN check below
  // does the same.
  EXPECT_EQ(messageOf([] {
              checkCudaError(cudaErrorMemoryAllocation, "trunk", "backend.cpp", "cudaMalloc(&buf, n)", 12);
            }),
            std::string("CUDA Error, for trunk file backend.cpp, func cudaMalloc(&buf, n), line 12, error ") +
                cudaGetErrorString(cudaErrorMemoryAllocation));
  EXPECT_EQ(messageOf([] {
              checkCudnnError(CUDNN_STATUS_BAD_PARAM, std::string("conv1"), "layers.cpp",
                              "cudnnCreate(&cudnn)", 7);
            }),
            std::string("CUDNN Error, for conv1 file layers.cpp, func cudnnCreate(&cudnn), line 7, error ") +
                cudnnGetErrorString(CUDNN_STATUS_BAD_PARAM));
  EXPECT_EQ(messageOf([] {
              // Here the whole message is a literal, including the status name.
              checkCublasError(CUBLAS_STATUS_ALLOC_FAILED, "CudaHandles", "h.cpp", "cublasCreate(&cublas)",
                               3);
            }),
            "CUBLAS Error, for CudaHandles file h.cpp, func cublasCreate(&cublas), line 3, error "
            "CUBLAS_STATUS_ALLOC_FAILED");
}

TEST(CudaErrorCheck, SuccessDoesNothing) {
  EXPECT_EQ(messageOf([] { checkCudaError(cudaSuccess, "anything", "f", "g()", 1); }), "");
  EXPECT_EQ(messageOf([] { checkCudnnError(CUDNN_STATUS_SUCCESS, "anything", "f", "g()", 1); }), "");
  EXPECT_EQ(messageOf([] { checkCublasError(CUBLAS_STATUS_SUCCESS, "anything", "f", "g()", 1); }), "");
}

TEST(CudaErrorCheck, CublasStatusNames) {
  // The codes are plain ints so that the table can also hold numbers that name no status: one
  // below the range (-1), a gap inside it (2) and one past its end (17).
  const std::pair<int, const char*> names[] = {
      {0, "CUBLAS_STATUS_SUCCESS"},         {1, "CUBLAS_STATUS_NOT_INITIALIZED"},
      {2, "UNKNOWN CUBLAS ERROR"},          {3, "CUBLAS_STATUS_ALLOC_FAILED"},
      {7, "CUBLAS_STATUS_INVALID_VALUE"},   {8, "CUBLAS_STATUS_ARCH_MISMATCH"},
      {11, "CUBLAS_STATUS_MAPPING_ERROR"},  {13, "CUBLAS_STATUS_EXECUTION_FAILED"},
      {14, "CUBLAS_STATUS_INTERNAL_ERROR"}, {15, "CUBLAS_STATUS_NOT_SUPPORTED"},
      {16, "CUBLAS_STATUS_LICENSE_ERROR"},  {17, "UNKNOWN CUBLAS ERROR"},
      {-1, "UNKNOWN CUBLAS ERROR"},
  };
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char* would compare addresses.
  for(const auto& n : names)
    EXPECT_STREQ(cublasStatusName(static_cast<cublasStatus_t>(n.first)), n.second) << n.first;
  // An unknown status must still throw, with the complete message around the fallback name.
  EXPECT_EQ(
      messageOf([] { checkCublasError(static_cast<cublasStatus_t>(2), "v2Mul", "f", "cublasSgemm(x)", 9); }),
      "CUBLAS Error, for v2Mul file f, func cublasSgemm(x), line 9, error UNKNOWN CUBLAS ERROR");
}

TEST(CudaErrorCheck, MacrosQuoteTheCallAsWrittenWithThisFileAndLine) {
  int line = 0;
  std::string message = messageOf([&] {
    // The macro call has to stay on the very next line, because its line number is predicted here.
    // Anything inserted between the two, even a comment, makes the expected number wrong.
    line = __LINE__ + 1;
    CUDA_ERR("getOutput", cudaErrorInvalidValue);
  });
  EXPECT_EQ(message, std::string("CUDA Error, for getOutput file ") + __FILE__ +
                         ", func cudaErrorInvalidValue, line " + std::to_string(line) + ", error " +
                         cudaGetErrorString(cudaErrorInvalidValue));
  // A call spread over lines is quoted with each run of whitespace as one space.
  std::string layerName = "p1Conv";
  // clang-format off
  message = messageOf([&] {
    CUDNN_ERR(layerName, static_cast<cudnnStatus_t>(
      CUDNN_STATUS_NOT_SUPPORTED
    ));
  });
  // clang-format on
  EXPECT_NE(message.find("CUDNN Error, for p1Conv file "), std::string::npos) << message;
  // The newline and indentation after the opening parenthesis, and those before the closing one,
  // each become one space. The number after "line" is not compared, since compilers may differ in
  // which line a macro call spread over several lines reports.
  EXPECT_NE(message.find(", func static_cast<cudnnStatus_t>( CUDNN_STATUS_NOT_SUPPORTED ), line "),
            std::string::npos)
      << message;
}

TEST(CudaErrorCheck, WeightsMustBeFinite) {
  // Both infinities and NaN give the same text; the prefix is the name passed in.
  EXPECT_EQ(messageOf([] { checkWeightFinite(std::numeric_limits<float>::infinity(), "conv1"); }),
            "conv1: Nan or infinite neural net weight or parameter");
  EXPECT_EQ(messageOf([] { checkWeightFinite(-std::numeric_limits<float>::infinity(), "bn"); }),
            "bn: Nan or infinite neural net weight or parameter");
  EXPECT_EQ(messageOf([] { checkWeightFinite(std::nanf(""), "mat"); }),
            "mat: Nan or infinite neural net weight or parameter");
  // Only finiteness counts, not size: 1e-45f is subnormal and 3.4e38f lies just under the float
  // maximum, and both must pass.
  for(float ok : {0.0f, -0.0f, 1e-45f, 3.4e38f, -2.5f})
    EXPECT_EQ(messageOf([&] { checkWeightFinite(ok, "w"); }), "");
}
