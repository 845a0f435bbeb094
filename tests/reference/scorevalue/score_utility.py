"""Expected lines of the score and utility suite: the 36 lines that each of its four cases adds, computed on
the independent rules model of ../rules/gomodel.py and a direct evaluation of the expected-score-value table
entries that a lookup reads. Printed with C's %g, as the suite's stream prints them."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "rules"))
from gomodel import *  # noqa: E402,F401,F403


def g(x):
    return "%g" % x


def sqrt_area(board):
    return float(board.xs) if board.xs == board.ys else math.sqrt(board.xs * board.ys)


def squash(score, center, scale, sa):
    return math.atan((score - center) / (sa * scale)) * 2 / math.pi


WEIGHTS = [math.exp(-0.5 * (i / 10.0) ** 2) for i in range(-50, 51)]


def table(r, c):
    a = r - 1429.5
    total = 0.0
    for k in range(101):
        j = 10 * r - 14295 + 85745 + (k - 50) * c
        total += WEIGHTS[k] * squash((j - 85745) / 10.0, 0, 1, 37.0)
    return total / sum(WEIGHTS)


def lookup(mean, sd, center, scale, board):
    s = 37.0 / (sqrt_area(board) * scale)
    a = (mean - center) * s
    d = sd * s
    ra = math.floor(a + 0.5) if a >= 0 else -math.floor(-a + 0.5)
    fd = math.floor(d)
    lo = int(ra) + 1429
    hi = lo + 1
    if lo < 0:
        lo = hi = 0
    if hi >= 2858:
        lo = hi = 2857
    cl = int(fd)
    ch = cl + 1
    if ch >= 1429:
        cl = ch = 1428
    ws = d - fd
    wm = a - ra + 0.5
    vlo = table(lo, cl) + (table(lo, ch) - table(lo, cl)) * ws
    vhi = table(hi, cl) + (table(hi, ch) - table(hi, cl)) * ws
    return vlo + (vhi - vlo) * wm


def clipped_tan(angle):
    if angle >= math.pi / 2 - 1e-6:
        return 1000000.0
    if angle <= -(math.pi / 2 - 1e-6):
        return -1000000.0
    return math.tan(angle)


def whole(k):
    return float(int(k)) == k


def draw_adjustment(hist, d):
    return f32(d - 0.5) if whole(hist.rules.komi) else 0.0


def self_komi(hist, pla, d):
    w = f32(draw_adjustment(hist, d) + f32(hist.bonus + hist.rules.komi))
    return w if pla == WHITE else -w


def case_lines(rows, komi):
    n = len(rows)
    board = parse_board(n, n, rows)
    hist = History(board, BLACK, Rules(POSITIONAL, AREA, True, komi))
    hist.finish_by_score(board)
    out = []
    for d in (0.5, 0.25, 0.75):
        out.append("Black self komi wins/draw=%s: %s" % (g(d), g(self_komi(hist, BLACK, d))))
        out.append("White self komi wins/draw=%s: %s" % (g(d), g(self_komi(hist, WHITE, d))))
    out.append("Winner: " + {EMPTY: ".", BLACK: "X", WHITE: "O"}[hist.winner])
    final = float(hist.score)
    out.append("Final score: " + g(final))
    for d in (0.5, 0.3, 0.7, 1.0):
        D = "%.1f" % d
        mean = final + draw_adjustment(hist, d)
        if whole(hist.rules.komi):
            sq = ((final + 0.5) ** 2 - (final - 0.5) ** 2) * d + (final - 0.5) ** 2
        else:
            sq = final * final
        var = sq - mean * mean
        sd = math.sqrt(var) if var > 0 else 0.0
        grid = lookup(mean, sd, 0, 2, board)
        win = 1.0 if hist.winner == WHITE else 0.0 if hist.winner == BLACK else d
        sa = sqrt_area(board)
        out.append("WL Wins wins/draw=%s: %s" % (D, g(win)))
        out.append("Score wins/draw=%s: %s" % (D, g(mean)))
        out.append("Score Stdev wins/draw=%s: %s" % (D, g(sd)))
        out.append("Score Util Smooth  wins/draw=%s: %s" % (D, g(squash(draw_adjustment(hist, d) + final, 0, 2, sa))))
        out.append("Score Util SmootND wins/draw=%s: %s" % (D, g(squash(final, 0, 2, sa))))
        out.append("Score Util Gridded wins/draw=%s: %s" % (D, g(grid)))
        out.append("Score Util GridInv wins/draw=%s: %s" % (D, g(sa * 2 * clipped_tan(grid * math.pi / 2))))
    return out


EVEN9 = ["." * 9, "." * 9, "o" * 9, "." * 9, "." * 9, "." * 9, "x" * 9, "." * 9, "." * 9]
AHEAD9 = ["." * 9, "." * 9, "o" * 9, "." * 9, "." * 9, "x" * 7 + "..", "x" * 9, "." * 9, "." * 9]
EVEN5 = ["." * 5, "o" * 5, "." * 5, "x" * 5, "." * 5]
for rows, komi in ((EVEN9, 7.5), (EVEN9, 7.0), (AHEAD9, 7.0), (EVEN5, 7.0)):
    print("\n".join(case_lines(rows, komi)))
    print()
