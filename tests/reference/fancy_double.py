# Independent double-precision replication of the special-function self-test, calling the platform libm
# (glibc) through ctypes for lgamma/exp/log/pow/sqrt/asin, so the digits are those of the target library.
import ctypes, math, sys
libm = ctypes.CDLL("libm.so.6")
for name in ["lgamma", "exp", "log", "sqrt", "asin"]:
    f = getattr(libm, name); f.restype = ctypes.c_double; f.argtypes = [ctypes.c_double]
libm.pow.restype = ctypes.c_double; libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
lgamma, exp, log, sqrt, asin, pw = libm.lgamma, libm.exp, libm.log, libm.sqrt, libm.asin, libm.pow
NEGINF = float("-inf")
def clog(x):
    if x == 0.0: return NEGINF
    return log(x)

def cf(numer, denom, tol, maxTerms):
    f = denom(0)
    if f == 0.0: f = 1e-300
    C = f; D = 0.0
    i = 1
    while i < maxTerms:
        a = numer(i); b = denom(i)
        D = a * D + b
        if D == 0.0: D = 1e-300
        C = a / C + b
        if C == 0.0: C = 1e-300
        D = 1.0 / D
        delta = C * D
        f = f * delta
        if abs(delta - 1.0) <= tol: break
        i += 1
    return f

def ibcf(x, a, b):
    def numer(i):
        if i % 2 == 1:
            m = float((i - 1) // 2)
            return -((a + b + m) * (a + m) * x / (a + 2 * m) / (a + 2 * m + 1))
        m = float(i // 2)
        return (b - m) * m * x / (a + 2 * m - 1) / (a + 2 * m)
    return cf(numer, lambda i: 1.0, 1e-15, 100000)

def logbeta(a, b): return lgamma(a) + lgamma(b) - lgamma(a + b)

def betacdf(x, a, b):
    if x < 0 or x > 1 or a <= 0 or b <= 0: return float("nan")
    front = a * clog(x) + b * clog(1 - x) - logbeta(a, b)
    if x <= (a + 1) / (a + b + 2):
        return exp(front) / a / ibcf(x, a, b)
    return 1 - exp(front) / b / ibcf(1 - x, b, a)

NANNEG = "neg"
def betapdf(x, a, b):
    l1 = clog(x); l2 = clog(1 - x)
    t1 = l1 * (a - 1)
    t2 = l2 * (b - 1)
    # inf*0 is an invalid operation: x86 produces the default NaN, which has its sign bit set
    if (math.isinf(l1) and a - 1 == 0) or (math.isinf(l2) and b - 1 == 0):
        return NANNEG
    return exp(t1 - logbeta(a, b) + t2)

def tdistpdf(t, v):
    return 1.0 / sqrt(v * math.pi) / exp(lgamma(v / 2) - lgamma((v + 1) / 2)) / pw(t * t / v + 1, (v + 1) / 2)

def tdistcdf(t, v):
    c = v / (t * t + v)
    if t >= 0: return 1 - 0.5 * betacdf(c, v / 2, 0.5)
    return 0.5 * betacdf(c, v / 2, 0.5)

def normToTApprox(z, n):
    return sqrt(n * exp(z * z * (n - 1.5) / ((n - 1) * (n - 1))) - n)

def fmt(v):
    if v is NANNEG: return "-nan"
    if math.isnan(v): return "-nan" if math.copysign(1, v) < 0 else "nan"
    if math.isinf(v): return "inf" if v > 0 else "-inf"
    return "%.17f" % v

out = []
def w(s): out.append(s)
def case(name):
    print("=== " + name); print("\n".join(out)); out.clear()

w("Golden ratio"); w(fmt((1 + sqrt(5.0)) * 0.5)); w(fmt(cf(lambda i: 1.0, lambda i: 1.0, 1e-15, 1000)))
w("Sqrt2"); w(fmt(sqrt(2.0))); w(fmt(cf(lambda i: 1.0, lambda i: 1.0 if i == 0 else 2.0, 1e-15, 1000)))
w("e"); w(fmt(exp(1.0)))
w(fmt(cf(lambda i: 1.0, lambda i: 2.0 if i == 0 else (float(2 * ((i + 1) // 3)) if i % 3 == 2 else 1.0), 1e-15, 1000)))
w("pi"); w(fmt(3.141592653589793))
w(fmt(cf(lambda i: float((2 * i - 1) * (2 * i - 1)), lambda i: 3.0 if i == 0 else 6.0, 1e-15, 10000)))
w(fmt(cf(lambda i: 4.0 if i == 1 else float((4 * i - 4) * (i - 1) - 1), lambda i: 2.0 if i == 0 else (3.0 if i == 1 else 4.0), 1e-15, 10000)))
w(fmt(cf(lambda i: 2.0 if i == 1 else float(i * (i - 1)), lambda i: 2.0 if i == 0 else 1.0, 1e-15, 10000)))
case("Continued fraction tests")

for z in [2, 4, 8]:
    for n in [2, 4, 8, 16, 10000]:
        label = "normToTApprox(%d,%d)" % (z, n)
        label = label + " " * max(1, 20 - len(label))
        w(label + fmt(normToTApprox(float(z), float(n))))
case("normToTApprox tests")

xlabels = ["0.00", "0.25", "0.50", "0.75", "1.00"]
xs = [0.0, 0.25, 0.5, 0.75, 1.0]
for title, a, b, al in [("a=1 b=1 uniform", 1.0, 1.0, "1,1"), ("a=2 b=1 triangular", 2.0, 1.0, "2,1"),
                        ("a=3 b=1 quadratic", 3.0, 1.0, "3,1"), ("a=0.5 b=0.5 arcsin", 0.5, 0.5, "0.5,0.5")]:
    w(title)
    arcsin = a == 0.5
    for xl, x in zip(xlabels, xs):
        line = "betapdf(%s,%s)%s" % (xl, al, fmt(betapdf(x, a, b)))
        if arcsin and 0 < x < 1: line += " " + fmt(0.3183098861837907 / sqrt(x * (1 - x)))
        w(line)
    for xl, x in zip(xlabels, xs):
        line = "betacdf(%s,%s)%s" % (xl, al, fmt(betacdf(x, a, b)))
        if arcsin and 0 < x < 1: line += " " + fmt(asin(sqrt(x)) * 0.6366197723675814)
        w(line)
w("extreme values")
for a, b, al, last, lastl in [(5e4, 5.0, ".5e5,.5e1", 1 - 1e-4, "1-1e-4"), (5e9, 50.0, ".5e10,.5e2", 1 - 1e-8, "1-1e-8"),
                              (5e14, 500.0, ".5e15,.5e3", 1 - 1e-12, "1-1e-12")]:
    xl2 = xlabels[:4] + [lastl]; xs2 = xs[:4] + [last]
    for xl, x in zip(xl2, xs2): w("betapdf(%s,%s)%s" % (xl, al, fmt(betapdf(x, a, b))))
    for xl, x in zip(xl2, xs2): w("betacdf(%s,%s)%s" % (xl, al, fmt(betacdf(x, a, b))))
case("Beta tests")

for v, vl in [(1.0, "1"), (2.0, "2"), (3.4, "3.4"), (12.3, "12.3")]:
    w(vl + " degrees of freedom")
    for k in range(41):
        t = 0.3 * k - 6
        w(fmt(tdistpdf(t, v)) + " " + fmt(tdistcdf(t, v)))
case("T distribution tests")
