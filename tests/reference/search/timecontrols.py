#!/usr/bin/env python3
"""Independent model of the move-time budget, printing the expected text of the time controls suite.

Written from the clock rules alone: expected moves from the board's area and stones, absolute and
Fischer time, byo-yomi and Canadian periods, then the lag buffer. Numbers are printed like a C++ stream's
default format (6 significant digits), which '%g' reproduces.
"""

BOARD9_LATE = """
..xoo..x.
.x.x.ox.x
..xoxo.x.
xx.oooo..
oxx..oxo.
oox.ox...
..o.ooxx.
.o..ox.x.
...oxxx..
"""

BOARD19_LATE = """
   A B C D E F G H J K L M N O P Q R S T
19 X . X . X X X . . . . . . O O . O . .
18 X . X X X . . . . X . O . O . O O O O
17 . X X . X . X X X O . . . . O O O O .
16 . . X . X . . X X . O . . O . . O O O
15 X . . . X . X . X O . O . O O . O . O
14 X X . . . X . . . X O X . . . . . . .
13 . . X X X X X X . . . . X O O . . O O
12 X1. X X . . X . O . X O O . . O O . .
11 X . . . X X X . O . . O . O . . . . O
10 . . . . X . X X X X O . O O O . . O O
 9 . . . X X X X X . X O . O . . . . O .
 8 . . X X X . . . X . . O O . . O O . O
 7 . . X . . . . . . O . . . O O . O O .
 6 . . X . X X X . X . O . X . . . . O O
 5 . . . X X X . . O X . . O O . O O O O
 4 X . X . . X X . X . O2. O O O O . O O
 3 . X X X X . . . O O . O . . . . O . .
 2 . . . X X X . X O X O3O . . O . . O O
 1 . . X . X X X . . . . . O O O . O O .
"""


def count_stones(text, skip_header):
    lines = text.strip("\n").split("\n")
    if skip_header:
        lines = lines[1:]
    n = 0
    for line in lines:
        body = line[3:] if skip_header else line
        n += sum(1 for c in body if c in "xXoO")
    return n


BOARDS = [
    ("board9Early", 9, 0),
    ("board9Late", 9, count_stones(BOARD9_LATE, False)),
    ("board19Early", 19, 0),
    ("board19Late", 19, count_stones(BOARD19_LATE, True)),
]
assert BOARDS[1][2] == 44 and BOARDS[3][2] == 179


def lag(t, lagbuf):
    return t / 2.0 if t < 2.0 * lagbuf else t - lagbuf


def budget(tc, size, stones, lagbuf):
    area = size * size
    e = max(0.1 * area + 20.0, 0.6 * area + 30.0 - stones)

    def share(t):
        base = t / e
        s1 = min(t / (0.7 * e) - base, tc["period"] / 2.0)
        s2 = min(t / (0.85 * e) - base, tc["inc"] / 2.0)
        return base + max(s1, s2)

    lo = rec = hi = 0.0
    if tc["inc"] > 0 or tc["periodsLeft"] <= 0:
        assert not tc["overtime"] and tc["periodsLeft"] == 0
        if tc["inc"] >= tc["main"]:
            rec = hi = tc["main"]
        else:
            t = lag(tc["main"] - tc["inc"], lagbuf)
            rec = share(t) + tc["inc"]
            hi = t / 5.0 + tc["inc"]
    else:
        assert tc["stones"] > 0
        t = tc["main"]
        over = tc["overtime"]
        n = tc["periodsLeft"]
        if n > 3:
            if over:
                t += (n - 4) * tc["period"] + tc["periodLeft"]
                over = False
            else:
                t += (n - 3) * tc["period"]
        if over:
            k = tc["stonesLeft"]
            assert k >= 1
            lo = tc["periodLeft"] if k == 1 else 0.0
            rec = tc["periodLeft"] / k
            hi = tc["periodLeft"] / (0.75 * k + 0.25)
        else:
            rec = share(t) + tc["period"] / tc["stones"]
            hi = tc["period"] / (0.75 * tc["stones"] + 0.25) + t / 5.0
    lo, rec, hi = lag(lo, lagbuf), lag(rec, lagbuf), lag(hi, lagbuf)
    lo = min(lo, hi)
    rec = min(rec, hi)
    return lo, rec, hi


def tc(inc=0.0, stones=0, period=0.0, main=3600.0, overtime=False, periodsLeft=0, stonesLeft=0, periodLeft=0.0):
    return dict(inc=inc, stones=stones, period=period, main=main, overtime=overtime, periodsLeft=periodsLeft,
                stonesLeft=stonesLeft, periodLeft=periodLeft)


B = "Basic 1h byo yomi time controls, "
CASES = [
    ("Unlimited time controls", tc(main=1e30), 0),
    ("Basic 1h absolute time controls, all time left", tc(), 1),
    ("Basic 1h absolute time controls, 10m left", tc(main=600), 1),
    ("Basic 1h fisher time controls, 10m left, 10s increment", tc(inc=10, main=600), 1),
    ("Basic 1h fisher time controls, 10m left, 10s increment, larger lag buffer", tc(inc=10, main=600), 5),
    (B + "all time left, 1 period of 30s", tc(stones=1, period=30, periodsLeft=1, stonesLeft=1), 1),
    (B + "all time left, 5 periods of 30s", tc(stones=1, period=30, periodsLeft=5, stonesLeft=1), 1),
    (B + "all time left, 3 moves canadian in 30s", tc(stones=3, period=30, periodsLeft=1, stonesLeft=3), 1),
    (B + "no time left, 1 periods of 30s", tc(stones=1, period=30, main=0, periodsLeft=1, stonesLeft=1), 1),
    (B + "no time left, 5 periods of 30s", tc(stones=1, period=30, main=0, periodsLeft=5, stonesLeft=1), 1),
    (B + "no time left, 3 moves canadian in 30s",
     tc(stones=3, period=30, main=0, periodsLeft=1, stonesLeft=3), 1),
    (B + "1 periods of 30s, just entered overtime",
     tc(stones=1, period=30, main=0, overtime=True, periodsLeft=1, stonesLeft=1, periodLeft=30), 1),
    (B + "5 periods of 30s, just entered overtime",
     tc(stones=1, period=30, main=0, overtime=True, periodsLeft=5, stonesLeft=1, periodLeft=30), 1),
    (B + "3 moves canadian in 30s, just entered overtime",
     tc(stones=3, period=30, main=0, overtime=True, periodsLeft=1, stonesLeft=3, periodLeft=30), 1),
    (B + "1 periods of 30s, entered overtime 15s used",
     tc(stones=1, period=30, main=0, overtime=True, periodsLeft=1, stonesLeft=1, periodLeft=15), 1),
    (B + "5 periods of 30s, entered overtime 15s used",
     tc(stones=1, period=30, main=0, overtime=True, periodsLeft=5, stonesLeft=1, periodLeft=15), 1),
    (B + "3 moves canadian in 30s, entered overtime 15s used",
     tc(stones=3, period=30, main=0, overtime=True, periodsLeft=1, stonesLeft=3, periodLeft=15), 1),
    (B + "3 moves canadian in 30s, entered overtime 15s used, 2 moves left",
     tc(stones=3, period=30, main=0, overtime=True, periodsLeft=1, stonesLeft=2, periodLeft=15), 1),
    (B + "3 moves canadian in 30s, entered overtime 15s used, 1 moves left",
     tc(stones=3, period=30, main=0, overtime=True, periodsLeft=1, stonesLeft=1, periodLeft=15), 1),
]

RULER = "=" * 67
for title, clock, lagbuf in CASES:
    print(RULER)
    print(title)
    print(RULER)
    for label, size, stones in BOARDS:
        lo, rec, hi = budget(clock, size, stones, lagbuf)
        print("%s min rec max = %g %g %g" % (label, lo, rec, hi))
