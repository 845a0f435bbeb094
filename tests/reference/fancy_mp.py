# High-precision check (mpmath) of the double-precision self-test text: each printed value against the true
# value of the function it stands for.
import re, mpmath as mp
mp.mp.dps = 60
txt = open("/tmp/coremath/fancy_double.txt").read().split("\n")
def rel(a, b):
    a = mp.mpf(a); b = mp.mpf(b)
    if b == 0: return abs(a)
    return abs(a - b) / abs(b)
worst = {}
def check(tag, printed, true, tol):
    if abs(true) < 1e-300 and mp.mpf(printed) == 0: r = 0
    else: r = rel(printed, true)
    worst[tag] = max(worst.get(tag, 0), r)
    if r > tol: print("BAD", tag, printed, mp.nstr(true, 20), mp.nstr(r, 3))
def betapdf(x, a, b): return x ** (a - 1) * (1 - x) ** (b - 1) / mp.beta(a, b)
sec = None
for line in txt:
    if line.startswith("=== "): sec = line[4:]; continue
    m = re.match(r"normToTApprox\((\d+),(\d+)\) +(\S+)$", line)
    if m:
        z, n = mp.mpf(m.group(1)), mp.mpf(m.group(2))
        check("norm", m.group(3), mp.sqrt(n * mp.exp(z * z * (n - 1.5) / (n - 1) ** 2) - n), 1e-12); continue
    m = re.match(r"beta(pdf|cdf)\(([^,]+),([^,]+),([^)]+)\)(\S+)( (\S+))?$", line)
    if m:
        kind, xs, as_, bs, val, ex = m.group(1), m.group(2), m.group(3), m.group(4), m.group(5), m.group(7)
        x = mp.mpf(1) - mp.mpf(xs[2:]) if xs.startswith("1-") else mp.mpf(xs)
        # the double x of 1-1e-4 etc. is the rounded value
        x = mp.mpf(float(x))
        a, b = mp.mpf(as_), mp.mpf(bs)
        if val in ("-nan", "inf"): continue
        if kind == "pdf":
            if x in (0, 1): continue
            true = betapdf(x, a, b)
        else:
            if x > a / (a + b): true = 1 - mp.betainc(b, a, 0, 1 - x, regularized=True)
            else: true = mp.betainc(a, b, 0, x, regularized=True)
        tol = 1e-13 if a < 1e9 else 1e-3
        if a > 4e4: tol = 1e-10 if a < 1e9 else 0.5
        check(kind + ("-extreme%g" % float(a) if a > 1e4 else ""), val, true, tol)
        if ex is not None: check("exact-" + kind, ex, true, 1e-15)
        continue
    m = re.match(r"(\S+) (\S+)$", line)
    if m and sec == "T distribution tests":
        t = mp.mpf(0.3 * k - 6); k += 1
        pdf = mp.gamma((v + 1) / 2) / (mp.sqrt(v * mp.pi) * mp.gamma(v / 2)) * (1 + t * t / v) ** (-(v + 1) / 2)
        # cdf by numerical integration of the density, independent of the incomplete beta
        f = lambda u: mp.gamma((v + 1) / 2) / (mp.sqrt(v * mp.pi) * mp.gamma(v / 2)) * (1 + u * u / v) ** (-(v + 1) / 2)
        cdf = mp.quad(f, [-mp.inf, t]) if t <= 0 else 1 - mp.quad(f, [t, mp.inf])
        check("tpdf", m.group(1), pdf, 1e-13); check("tcdf", m.group(2), cdf, 1e-13); continue
    m = re.match(r"([\d.]+) degrees of freedom", line)
    if m: v = mp.mpf(m.group(1)); k = 0
for k, r in worst.items(): print(k, mp.nstr(r, 3))
