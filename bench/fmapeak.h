#ifndef BENCH_FMAPEAK_H_
#define BENCH_FMAPEAK_H_

// The machine's fused multiply-add peak in GFLOP/s on this many threads at once, measured on each call
// (best of a few short trials), so that a benchmark prints its rate beside a peak of the same moment.
double fmaPeakGflops(int threads);

#endif  // BENCH_FMAPEAK_H_
