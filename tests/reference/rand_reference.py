#!/usr/bin/env python3
# Independent reference of the random generator, written from its description only.
import hashlib
import math
import sys

M64 = (1 << 64) - 1
M32 = (1 << 32) - 1


class PCG32:
    def __init__(self, state):
        self.s = state & M64

    def next(self):
        self.s = (self.s * 6364136223846793005 + 1442695040888963407) & M64
        x = (((self.s >> 18) ^ self.s) >> 27) & M32
        r = self.s >> 59
        return ((x >> r) | (x << ((32 - r) & 31))) & M32


class XorMult:
    def __init__(self, words):
        self.s = list(words)
        self.p = 0

    def next(self):
        s0 = self.s[self.p]
        self.p = (self.p + 1) % 16
        s1 = self.s[self.p]
        s1 = (s1 ^ (s1 << 31)) & M64
        self.s[self.p] = s1 ^ s0 ^ (s1 >> 11) ^ (s0 >> 30)
        return ((self.s[self.p] * 1181783497276652981) & M64) >> 32


def word0(text):
    return int.from_bytes(hashlib.sha256(text.encode()).digest()[:8], 'big')


class Rand:
    def __init__(self, seed):
        words = []
        k = 0
        while len(words) < 17:
            w = word0(seed + str(k))
            k += 1
            if w != 0:
                words.append(w)
        self.x = XorMult(words[:16])
        self.pcg = PCG32(words[16])
        self.has = False
        self.stored = 0.0

    def u32(self):
        a = self.pcg.next()
        b = self.x.next()
        return (a + b) & M32

    def u32n(self, n):
        while True:
            x = self.u32()
            r = x % n
            if (x - r) + (n - 1) <= M32:
                return r

    def i32(self):
        x = self.u32()
        return x - (1 << 32) if x >= (1 << 31) else x

    def i32ab(self, a, b):
        span = (b - a + 1) & M32
        if span == 0:
            return self.i32()
        v = (a + self.u32n(span)) & M32
        return v - (1 << 32) if v >= (1 << 31) else v

    def u64(self):
        x1 = self.u32()
        x2 = self.u32()
        return x1 + (x2 << 32)

    def u64n(self, n):
        while True:
            x = self.u64()
            r = x % n
            if (x - r) + (n - 1) <= M64:
                return r

    def dbl(self):
        return (self.u64() & 0x1FFFFFFFFFFFFF) * 1.1102230246251565e-16

    def expo(self):
        while True:
            x = self.dbl()
            if x > 1e-16:
                return -math.log(x)

    def logistic(self):
        x = self.dbl()
        if x == 0.0:
            return -math.inf
        return math.log(x / (1.0 - x))

    def gauss(self):
        if self.has:
            self.has = False
            return self.stored
        while True:
            p = 2.0 * self.dbl() - 1.0
            q = 2.0 * self.dbl() - 1.0
            s = p * p + q * q
            if s < 1.0 and s != 0.0:
                break
        m = math.sqrt(-2.0 * math.log(s) / s)
        self.stored = q * m
        self.has = True
        return p * m

    def canon(self):
        x1 = float(self.u32())
        x2 = float(self.u32())
        return (x1 + x2 * 4294967296.0) / 18446744073709551616.0

    def gamma(self, a):
        b = a if a >= 1.0 else a + 1.0
        d = b - 1.0 / 3.0
        c = 1.0 / math.sqrt(9.0 * d)
        kept = [None]

        def normal():
            if kept[0] is not None:
                z = kept[0]
                kept[0] = None
                return z
            while True:
                u1 = self.canon()
                u2 = self.canon()
                x = 2.0 * u1 - 1.0
                y = 2.0 * u2 - 1.0
                r = x * x + y * y
                if not (r > 1.0 or r == 0.0):
                    break
            m = math.sqrt(-2.0 * math.log(r) / r)
            kept[0] = x * m
            return y * m

        while True:
            while True:
                z = normal()
                v = 1.0 + c * z
                if not (v <= 0.0):
                    break
            v = v * v * v
            u = self.canon()
            lnu = math.log(u) if u > 0.0 else -math.inf
            if u > 1.0 - 0.0331 * z * z * z * z and lnu > 0.5 * z * z + d * ((1.0 - v) + math.log(v)):
                continue
            break
        if a >= 1.0:
            return d * v
        while True:
            u = self.canon()
            if u != 0.0:
                break
        return math.pow(u, 1.0 / a) * d * v


def g(x):
    return '%g' % x


def rand_tests():
    r = Rand("abc")
    out = []

    def sec(header, f):
        out.append(header)
        for _ in range(16):
            out.append(f())
    sec("rand.nextUInt()", lambda: str(r.u32()))
    sec("rand.nextUInt(27)", lambda: str(r.u32n(27)))
    sec("rand.nextInt()", lambda: str(r.i32()))
    sec("rand.nextInt(-8,8)", lambda: str(r.i32ab(-8, 8)))
    sec("rand.nextUInt64()", lambda: str(r.u64()))
    sec("rand.nextUInt64(0xFFffffFFFFULL)", lambda: '%016X' % r.u64n(0xFFFFFFFFFF))
    sec("rand.nextDouble()", lambda: g(r.dbl()))
    sec("rand.nextDouble(12)", lambda: g(r.dbl() * 12))
    sec("rand.nextDouble(-100,100)", lambda: g(r.dbl() * (100.0 - -100.0) + -100.0))
    sec("rand.nextGaussian()", lambda: g(r.gauss()))
    sec("rand.nextLogistic()", lambda: g(r.logistic()))
    sec("rand.nextGamma(1)", lambda: g(r.gamma(1.0)))
    sec("rand.nextGamma(0.1)", lambda: g(r.gamma(0.1)))
    sec("rand.nextGamma(4)", lambda: g(r.gamma(4.0)))
    return out


def moments():
    r = Rand("test")
    N = 100000
    out = []

    def line(name, f, em, ev, es, ek):
        xs = [f() for _ in range(N)]
        s1 = s2 = s3 = s4 = 0.0
        for x in xs:
            s1 += x
            s2 += x * x
            s3 += x * x * x
            s4 += x * x * x * x
        m = s1 / N
        e2 = s2 / N
        e3 = s3 / N
        e4 = s4 / N
        var = e2 - m * m
        skew = (e3 - 3 * m * var - m * m * m) / math.sqrt(var * var * var)
        kurt = (e4 - 4 * m * e3 + 6 * m * m * e2 - 3 * m * m * m * m) / (var * var) - 3
        out.append("%s sample: Mean %f Variance %f Skew %f ExcessKurt %f" % (name, m, var, skew, kurt))
        out.append("%s expected: Mean %f Variance %f Skew %f ExcessKurt %f" % (name, em, ev, es, ek))
    line("Uniform", r.dbl, 0.5, 1.0 / 12.0, 0.0, -1.2)
    line("Gaussian", r.gauss, 0.0, 1.0, 0.0, 0.0)
    line("Logistic", r.logistic, 0.0, math.pi * math.pi / 3.0, 0.0, 1.2)
    line("Gamma", lambda: r.gamma(0.5), 0.5, 0.5, 2.0 / math.sqrt(0.5), 6.0 / 0.5)
    line("Gamma", lambda: r.gamma(4.0), 4.0, 4.0, 2.0 / math.sqrt(4.0), 6.0 / 4.0)
    line("Exponential", r.expo, 1.0, 1.0, 2.0, 6.0)
    return out


def hash_test():
    out = []
    for algo in (hashlib.sha256, hashlib.sha512):
        s = ""
        for i in range(10):
            out.append(s)
            out.append(algo(s.encode()).hexdigest())
            s += chr(ord('a') + i) * 37
    return out


if __name__ == '__main__':
    what = sys.argv[1]
    if what == 'abc':
        r = Rand("abc")
        print(', '.join('0x%08X' % r.u32() for _ in range(24)))
    elif what == 'pcg':
        p = PCG32(123)
        print(', '.join('0x%08X' % p.next() for _ in range(16)))
    elif what == 'xor':
        words = [((i + 1) * 0x9E3779B97F4A7C15) & M64 for i in range(16)]
        print(', '.join('0x%016XULL' % w for w in words))
        x = XorMult(words)
        print(', '.join('0x%08X' % x.next() for _ in range(32)))
    elif what == 'rand':
        print('\n'.join(rand_tests()))
    elif what == 'moments':
        print('\n'.join(moments()))
    elif what == 'hash':
        print('\n'.join(hash_test()))
    elif what == 'seedtext':
        print('%016X' % word0(sys.argv[2]))
