#ifndef BENCH_FMAPEAK_H_
#define BENCH_FMAPEAK_H_

// The machine's fused multiply-add peak in GFLOP/s on this many threads at once, measured once per
// measurement in the running benchmark, so that achieved rates can be printed beside it (best of a few
// short trials).
double fmaPeakGflops(int threads);

#endif  // BENCH_FMAPEAK_H_
