# Independent double-precision replication of the Elo self-test cases (exp/log from glibc via ctypes).
import ctypes, math
libm = ctypes.CDLL("libm.so.6")
for name in ["exp", "log", "sqrt"]:
    f = getattr(libm, name); f.restype = ctypes.c_double; f.argtypes = [ctypes.c_double]
exp, log, sqrt = libm.exp, libm.log, libm.sqrt
S = 173.717792761
S2 = 30177.871521753743
assert S * S == S2
def sp(t): return log(exp(t) + 1) if t < 50 else 50.0
def sp2(t):
    q = exp(-(t * 0.5)) + exp(t * 0.5); q = q * q
    return 1.0 / q
def term(x, w):
    t = x / S
    return (-sp(-t)) * w[0] + (-sp(t)) * w[1]
def term2(x, w):
    t = x / S
    return ((-sp2(-t)) * w[0] + (-sp2(t)) * w[1]) / S2
def ll(a, r, M, n, prior, tf=term):
    s = 0.0
    for i in range(n):
        if i == a: continue
        s = (tf(r[a] - r[i], M[a * n + i]) + s) + tf(r[i] - r[a], M[i * n + a])
    return tf(r[a] - 0.0, (prior, prior)) + s
def g(x): return "%g" % x
def fit(M, n, prior, maxIters, tol, out):
    r = [0.0] * n; st = [100.0] * n
    it = 0
    while it < maxIters:
        maxStep = 0.0
        for j in range(n):
            cur = r[j]; up = st[j] + cur; down = cur - st[j]
            base = ll(j, r, M, n, prior)
            r[j] = up; upLL = ll(j, r, M, n, prior)
            r[j] = down; downLL = ll(j, r, M, n, prior)
            if upLL > base: r[j] = up; st[j] = st[j] * 1.1
            elif downLL > base: r[j] = down; st[j] = st[j] * 1.1
            else: r[j] = cur; st[j] = st[j] * 0.4
            maxStep = max(maxStep, st[j])
        if out is not None and it % 50 == 0: out.append("Iteration %d maxEloDiff = %s" % (it, g(maxStep)))
        if maxStep < tol: break
        it += 1
    return r
def stdevs(r, M, n, prior):
    res = []
    for i in range(n):
        base = ll(i, r, M, n, prior)
        ws = []
        for k in range(-1500, 1501):
            c = list(r); c[i] = k + r[i]
            ws.append(exp(ll(i, c, M, n, prior) - base))
        total = 0.0
        for w in ws: total += w
        var = 0.0
        for idx, k in enumerate(range(-1500, 1501)):
            d = (k + r[i]) - r[i]
            var += (ws[idx] / total) * d * d
        res.append(sqrt(var))
    return res
def stats(out, r, M, n, prior):
    sd = stdevs(r, M, n, prior)
    for i in range(n):
        d2 = ll(i, r, M, n, prior, term2)
        orig = r[i]
        def L(dx):
            r[i] = orig + dx; v = ll(i, r, M, n, prior); r[i] = orig; return v
        approx = (L(-1) + L(1)) - (L(0) + L(0))
        out.append("Elo %d = %s stdev %s 2nd der %s approx %s" % (i, g(r[i]), g(sd[i]), g(d2), g(approx)))
cases = [("Elo test 0", 1, [], 0.1, 1000), ("Elo test 1", 3, [(1, 2, 200, 0), (2, 1, 100, 0)], 1.0, 1000),
         ("Elo test 2", 3, [(0, 2, 0, 1), (1, 2, 5, 0), (2, 0, 0, 5), (2, 1, 1, 0)], 1.0, 1000),
         ("Elo test 3", 3, [(1, 2, 0, 1), (2, 0, 5, 1), (2, 1, 0, 5)], 1.0, 1000),
         ("Elo test 3", 3, [(1, 2, 0, 1), (2, 0, 5, 1), (2, 1, 0, 5)], 0.1, 10000),
         ("Elo test 4", 3, [(1, 2, 0, 1), (2, 0, 7, 1), (2, 1, 0, 5)], 0.01, 10000)]
for label, n, ents, prior, iters in cases:
    M = [(0.0, 0.0)] * (n * n)
    for (rr, cc, f, s) in ents: M[rr * n + cc] = (float(f), float(s))
    out = []
    r = fit(M, n, prior, iters, 0.0001, out)
    stats(out, r, M, n, prior)
    print("=== " + label); print("\n".join(out))
