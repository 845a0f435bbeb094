#ifndef TORVEL_CPULAYER_CUDA_FP16_H_
#define TORVEL_CPULAYER_CUDA_FP16_H_

// The 16-bit IEEE half type of the CUDA math API, for the CPU build. Conversions from wider types round to
// the nearest half, ties to even; overflow gives infinity and tiny values become subnormals or zero, as on a
// GPU. Arithmetic rounds every result to half: sums, differences and products through float (whose 24 bits
// are enough for the double rounding to be exact), the fused multiply-add through a round-to-odd step.

#include <cstdint>
#include <cstring>

#ifndef __host__
#define __host__
#endif
#ifndef __device__
#define __device__
#endif
#ifndef __forceinline__
#define __forceinline__ inline __attribute__((always_inline))
#endif

namespace CpuLayerHalf {

inline uint32_t floatBits(float f) {
  uint32_t x;
  std::memcpy(&x, &f, sizeof(x));
  return x;
}
inline float bitsFloat(uint32_t x) {
  float f;
  std::memcpy(&f, &x, sizeof(f));
  return f;
}

inline uint16_t floatToHalfBits(float f) {
  const uint32_t x = floatBits(f);
  const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000u);
  const uint32_t absx = x & 0x7fffffffu;
  if(absx > 0x7f800000u)  // not a number: the canonical half NaN
    return 0x7fffu;
  if(absx >= 0x477ff000u)  // 65520 and above round to infinity
    return static_cast<uint16_t>(sign | 0x7c00u);
  if(absx >= 0x38800000u) {  // normal half range
    uint32_t base = (absx - (112u << 23)) >> 13;
    const uint32_t rem = absx & 0x1fffu;
    if(rem > 0x1000u || (rem == 0x1000u && (base & 1u))) base++;
    return static_cast<uint16_t>(sign | base);
  }
  // Subnormal halves count units of 2^-24; the value is mant * 2^(e-150).
  const uint32_t e = absx >> 23;
  const uint32_t shift = 126u - e;
  if(e == 0 || shift > 24u) return sign;
  const uint32_t mant = (absx & 0x7fffffu) | 0x800000u;
  uint32_t r = mant >> shift;
  const uint32_t rem = mant & ((1u << shift) - 1u);
  const uint32_t halfway = 1u << (shift - 1u);
  if(rem > halfway || (rem == halfway && (r & 1u))) r++;
  return static_cast<uint16_t>(sign | r);
}

inline float halfBitsToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  const uint32_t e = (h >> 10) & 0x1fu;
  const uint32_t m = h & 0x3ffu;
  if(e == 0) {
    const float v = static_cast<float>(m) * 5.9604644775390625e-8f;  // m * 2^-24, exact
    return bitsFloat(floatBits(v) | sign);
  }
  if(e == 31) return bitsFloat(sign | 0x7f800000u | (m << 13));
  return bitsFloat(sign | ((e + 112u) << 23) | (m << 13));
}

// Rounds a double to float towards zero and sets the last bit when inexact ("round to odd"): a later
// round-to-nearest to half then rounds the original double correctly.
inline float doubleToFloatOdd(double d) {
  float f = static_cast<float>(d);
  if(static_cast<double>(f) == d) return f;
  uint32_t bits = floatBits(f);
  if((f > 0) == (static_cast<double>(f) > d) && f != 0.0f)
    bits -= 1;  // went away from zero: step back towards zero
  return bitsFloat(bits | 1u);
}

inline uint16_t doubleToHalfBits(double d) {
  if(d != d) return 0x7fffu;
  return floatToHalfBits(doubleToFloatOdd(d));
}

}  // namespace CpuLayerHalf

struct __half_raw {
  unsigned short x;
};

struct __half {
  __half() = default;
  __host__ __device__ __half(const __half_raw& r) : __x(r.x) {}
  __host__ __device__ __half(float f) : __x(CpuLayerHalf::floatToHalfBits(f)) {}
  __host__ __device__ __half(double d) : __x(CpuLayerHalf::doubleToHalfBits(d)) {}
  __host__ __device__ __half(int i) : __x(CpuLayerHalf::doubleToHalfBits(static_cast<double>(i))) {}
  __host__ __device__ __half& operator=(const __half_raw& r) {
    __x = r.x;
    return *this;
  }
  __host__ __device__ __half& operator=(float f) {
    __x = CpuLayerHalf::floatToHalfBits(f);
    return *this;
  }
  __host__ __device__ operator float() const { return CpuLayerHalf::halfBitsToFloat(__x); }
  __host__ __device__ operator __half_raw() const { return __half_raw{__x}; }

 protected:
  unsigned short __x;
};

typedef __half half;

static_assert(sizeof(__half) == 2, "half must be 16 bits");

__host__ __device__ inline __half __ushort_as_half(unsigned short x) { return __half(__half_raw{x}); }
__host__ __device__ inline unsigned short __half_as_ushort(__half h) { return static_cast<__half_raw>(h).x; }

__host__ __device__ inline __half __float2half(float f) { return __half(f); }
__host__ __device__ inline __half __float2half_rn(float f) { return __half(f); }
__host__ __device__ inline __half __double2half(double d) { return __half(d); }
__host__ __device__ inline float __half2float(__half h) { return static_cast<float>(h); }
__host__ __device__ inline __half __int2half_rn(int i) { return __half(i); }

__host__ __device__ inline bool __hisnan(__half a) { return (__half_as_ushort(a) & 0x7fffu) > 0x7c00u; }
__host__ __device__ inline bool __hisinf(__half a) { return (__half_as_ushort(a) & 0x7fffu) == 0x7c00u; }

__host__ __device__ inline __half __hadd(__half a, __half b) { return __half(float(a) + float(b)); }
__host__ __device__ inline __half __hsub(__half a, __half b) { return __half(float(a) - float(b)); }
__host__ __device__ inline __half __hmul(__half a, __half b) { return __half(float(a) * float(b)); }
__host__ __device__ inline __half __hdiv(__half a, __half b) { return __half(float(a) / float(b)); }
__host__ __device__ inline __half __hneg(__half a) {
  return __ushort_as_half(static_cast<unsigned short>(__half_as_ushort(a) ^ 0x8000u));
}
__host__ __device__ inline __half __habs(__half a) {
  return __ushort_as_half(static_cast<unsigned short>(__half_as_ushort(a) & 0x7fffu));
}
// a*b+c with a single rounding. The product of two halves is exact in double; the error of the sum is
// recovered exactly and folded into a round-to-odd before the final rounding.
__host__ __device__ inline __half __hfma(__half a, __half b, __half c) {
  const double p = static_cast<double>(float(a)) * static_cast<double>(float(b));
  const double cc = static_cast<double>(float(c));
  const double s = p + cc;
  if(s != s || s - s != 0.0) return __half(s);
  const double bb = s - p;
  const double err = (p - (s - bb)) + (cc - bb);
  double odd = s;
  if(err != 0.0 && s != 0.0) {
    uint64_t bits;
    std::memcpy(&bits, &s, sizeof(bits));
    if((err > 0) != (s > 0)) bits -= 1;  // the exact value lies between s and zero
    bits |= 1u;
    std::memcpy(&odd, &bits, sizeof(odd));
  }
  return __half(__half_raw{CpuLayerHalf::doubleToHalfBits(odd)});
}

__host__ __device__ inline bool __heq(__half a, __half b) { return float(a) == float(b); }
__host__ __device__ inline bool __hne(__half a, __half b) { return float(a) != float(b); }
__host__ __device__ inline bool __hlt(__half a, __half b) { return float(a) < float(b); }
__host__ __device__ inline bool __hle(__half a, __half b) { return float(a) <= float(b); }
__host__ __device__ inline bool __hgt(__half a, __half b) { return float(a) > float(b); }
__host__ __device__ inline bool __hge(__half a, __half b) { return float(a) >= float(b); }
// As on the device: when one operand is not a number the other is returned.
__host__ __device__ inline __half __hmax(__half a, __half b) {
  if(__hisnan(a)) return __hisnan(b) ? __ushort_as_half(0x7fffu) : b;
  if(__hisnan(b)) return a;
  return float(a) >= float(b) ? a : b;
}
__host__ __device__ inline __half __hmin(__half a, __half b) {
  if(__hisnan(a)) return __hisnan(b) ? __ushort_as_half(0x7fffu) : b;
  if(__hisnan(b)) return a;
  return float(a) <= float(b) ? a : b;
}

__host__ __device__ inline __half operator+(const __half& a, const __half& b) { return __hadd(a, b); }
__host__ __device__ inline __half operator-(const __half& a, const __half& b) { return __hsub(a, b); }
__host__ __device__ inline __half operator*(const __half& a, const __half& b) { return __hmul(a, b); }
__host__ __device__ inline __half operator/(const __half& a, const __half& b) { return __hdiv(a, b); }
__host__ __device__ inline __half operator-(const __half& a) { return __hneg(a); }
__host__ __device__ inline __half& operator+=(__half& a, const __half& b) { return a = __hadd(a, b); }
__host__ __device__ inline __half& operator-=(__half& a, const __half& b) { return a = __hsub(a, b); }
__host__ __device__ inline __half& operator*=(__half& a, const __half& b) { return a = __hmul(a, b); }
__host__ __device__ inline __half& operator/=(__half& a, const __half& b) { return a = __hdiv(a, b); }
__host__ __device__ inline bool operator==(const __half& a, const __half& b) { return __heq(a, b); }
__host__ __device__ inline bool operator!=(const __half& a, const __half& b) { return __hne(a, b); }
__host__ __device__ inline bool operator<(const __half& a, const __half& b) { return __hlt(a, b); }
__host__ __device__ inline bool operator<=(const __half& a, const __half& b) { return __hle(a, b); }
__host__ __device__ inline bool operator>(const __half& a, const __half& b) { return __hgt(a, b); }
__host__ __device__ inline bool operator>=(const __half& a, const __half& b) { return __hge(a, b); }

#endif  // TORVEL_CPULAYER_CUDA_FP16_H_
