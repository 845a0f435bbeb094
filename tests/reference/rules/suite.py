# Computes the expected texts of the rules suite with the independent model.
import json
import sys
from gomodel import *

compares = []
out = []

def emit(s):
    out.append(s)

def compare(name):
    compares.append((name, ''.join(out)))
    out.clear()

def P(b, x, y):
    return b.loc(x, y)

def check_no_dead(b):
    for p in b.points():
        if b.colors[p] in (BLACK, WHITE):
            assert b.libs(p) > 0

def setup(xs, ys, rows, ko, scoring, msl, komi, first=BLACK):
    b = parse_board(xs, ys, rows)
    check_no_dead(b)
    h = History(b, first, Rules(ko, scoring, msl, komi), 0)
    return b, h

def sit_check(h, b, nxt):
    exp = b.pos_hash()
    if h.encore > 0:
        exp = hx(exp, Z_PLAYER[nxt])
        for p in b.points():
            if p in h.bprohib:
                exp = hx(exp, Z_PROHIB[p][BLACK])
            if p in h.wprohib:
                exp = hx(exp, Z_PROHIB[p][WHITE])
    elif h.rules.ko == SITUATIONAL:
        exp = hx(exp, Z_PLAYER[nxt])
    assert h.kohist[-1] == exp

def mv(h, b, loc, pla):
    would = h.pass_would_end_phase(b, pla)
    e = h.encore
    assert h.is_legal(b, loc, pla), ('illegal', b.coord_str(loc), pla)
    h.apply(b, loc, pla)
    sit_check(h, b, opp(pla))
    if loc == PASS:
        assert would == (h.encore != e or h.finished)

def result_lines(h):
    if not h.finished:
        emit('Game is not over')
        return
    emit('Winner: %s\n' % {EMPTY: 'Empty', BLACK: 'Black', WHITE: 'White'}[h.winner])
    emit('W-B Score: %s\n' % fmt(h.score))
    emit('isNoResult: %d\n' % h.noresult)
    emit('isResignation: %d\n' % h.resign)

def illegal_points(b, h, pla):
    ch = 'X' if pla == BLACK else 'O'
    for p in b.points():
        if b.colors[p] == EMPTY and not b.is_illegal_suicide(p, pla, h.rules.msl) and not h.is_legal(b, p, pla):
            emit('Illegal: %s %s\n' % (b.coord_str(p), ch))
        if h.encore > 0 and p in h.prohib(pla):
            emit('Ko-prohibited: %s %s\n' % (b.coord_str(p), ch))

def ko_prohibs(b, h):
    for p in b.points():
        if p in h.bprohib:
            emit('Ko prohibited black at %s\n' % b.loc_str(p))
        if p in h.wprohib:
            emit('Ko prohibited white at %s\n' % b.loc_str(p))

def print_board(b):
    emit(b.print() + '\n')

def print_state(b, h):
    print_board(b)
    ko_prohibs(b, h)

def pass_out_score(h, b):
    h2 = h.copy()
    b2 = b.copy()
    pla = BLACK if not h2.moves else opp(h2.moves[-1][1])
    while not h2.finished:
        h2.apply(b2, PASS, pla)
        pla = opp(pla)
    s = h2.score
    h2.finish_by_score(b2)
    assert h2.score == s
    h3 = h.copy()
    h3.finish_by_score(b)
    assert h3.score == s, (h3.score, s)
    return s

def score(h, b):
    emit('Score: %s\n' % fmt(pass_out_score(h, b)))

def label(s):
    emit(s + '\n')

B, W = BLACK, WHITE

# 1
b, h = setup(4, 4, ["....", "....", "....", "...."], POSITIONAL, AREA, True, 0.5)
eight = [(B, 1, 1), (W, 2, 2), (B, 1, 2), (W, 2, 1), (B, 1, 3), (W, 2, 3), (B, 1, 0), (W, 2, 0)]
for pla, x, y in eight:
    mv(h, b, P(b, x, y), pla)
assert not h.finished
mv(h, b, PASS, B); assert not h.finished
mv(h, b, PASS, W); assert h.finished and h.winner == W and h.score == 0.5
mv(h, b, PASS, B); assert h.finished and h.winner == W and h.score == 0.5
mv(h, b, P(b, 3, 2), W); assert not h.finished
mv(h, b, PASS, B); assert not h.finished
mv(h, b, PASS, W); assert h.finished and h.winner == W and h.score == 0.5
print_board(b)
compare("Area rules")

# 2
b, h = setup(4, 4, ["....", "....", "....", "...."], POSITIONAL, TERRITORY, True, 0.5)
for pla, x, y in eight:
    mv(h, b, P(b, x, y), pla)
mv(h, b, PASS, B); mv(h, b, P(b, 3, 2), W); mv(h, b, PASS, B)
assert h.encore == 0 and not h.finished
for pla, phase, fin in [(W, 1, False), (B, 1, False), (W, 2, False), (B, 2, False), (W, 2, True)]:
    mv(h, b, PASS, pla)
    assert h.encore == phase and h.finished == fin
assert h.winner == W and h.score == 3.5
print_board(b)
mv(h, b, P(b, 3, 1), B); mv(h, b, PASS, W); mv(h, b, PASS, B)
assert h.encore == 2 and h.finished and h.winner == W and h.score == 3.5
print_board(b)
mv(h, b, P(b, 3, 0), W); mv(h, b, P(b, 0, 1), B); mv(h, b, PASS, B); mv(h, b, PASS, W)
assert h.encore == 2 and h.finished and h.winner == B and h.score == -0.5
print_board(b)
compare("Territory rules")

# 3-6
K = [".o.xxo", "oxxxo.", "o.x.oo", "xxxoo.", "oooo.o"]
b, h = setup(6, 5, K, SIMPLE, TERRITORY, False, 0.5)
mv(h, b, P(b, 5, 1), B); label("After black ko capture:"); illegal_points(b, h, W)
mv(h, b, PASS, W); label("After black ko capture and one pass:"); illegal_points(b, h, B)
mv(h, b, PASS, B); assert h.encore == 0 and not h.finished
label("After black ko capture and two passes:"); illegal_points(b, h, W)
mv(h, b, P(b, 5, 0), W); label("White recapture:"); illegal_points(b, h, B)
mv(h, b, P(b, 3, 2), B); label("Beginning sending two returning one cycle")
for pla, loc in [(W, (2, 0)), (B, (0, 0)), (W, (1, 0)), (B, None), (W, (2, 0)), (B, (0, 0)), (W, (1, 0))]:
    mv(h, b, PASS if loc is None else P(b, *loc), pla)
    illegal_points(b, h, opp(pla))
assert h.encore == 0 and not h.finished
mv(h, b, PASS, B); illegal_points(b, h, W); assert h.encore == 1 and not h.finished
for pla in [W, B, W, B]:
    mv(h, b, PASS, pla)
assert h.encore == 2
result_lines(h)
compare("Simple ko rules")

for name, ko in [("Positional ko rules", POSITIONAL), ("Situational ko rules", SITUATIONAL),
                 ("Spight ko rules", SPIGHT)]:
    b, h = setup(6, 5, K, ko, TERRITORY, False, 0.5)
    mv(h, b, P(b, 5, 1), B); label("After black ko capture:"); illegal_points(b, h, W)
    mv(h, b, PASS, W); label("After black ko capture and one pass:"); illegal_points(b, h, B)
    h2 = h.copy(); b2 = b.copy()
    mv(h2, b2, PASS, B)
    if ko == SPIGHT:
        label("If black were to pass as well??"); illegal_points(b2, h2, W)
        assert h2.encore == 0 and not h2.finished
    else:
        assert h2.encore == 1 and not h2.finished
    mv(h, b, P(b, 3, 2), B); label("Beginning sending two returning one cycle")
    mv(h, b, P(b, 2, 0), W); label("After white sends two?"); illegal_points(b, h, B)
    mv(h, b, P(b, 0, 0), B); label("Can white recapture?"); illegal_points(b, h, W)
    mv(h, b, P(b, 5, 0), W); label("After white recaptures the other ko instead"); illegal_points(b, h, B)
    mv(h, b, PASS, B); label("After white recaptures the other ko instead and black passes")
    illegal_points(b, h, W)
    mv(h, b, P(b, 1, 0), W); label("After white now returns 1"); illegal_points(b, h, B)
    mv(h, b, PASS, B); label("After white now returns 1 and black passes"); illegal_points(b, h, W)
    mv(h, b, P(b, 2, 0), W); label("After white sends 2 again"); illegal_points(b, h, B)
    assert h.encore == 0 and not h.finished
    if ko == SPIGHT:
        mv(h, b, P(b, 0, 0), B); label("Can white recapture?"); illegal_points(b, h, W)
        mv(h, b, PASS, W); label("After pass"); illegal_points(b, h, W)
        assert h.encore == 0 and not h.finished
        mv(h, b, PASS, B); label("After pass"); illegal_points(b, h, W)
        assert h.encore == 1 and not h.finished
        for pla in [W, B, W, B]:
            mv(h, b, PASS, pla)
        assert h.encore == 2
        result_lines(h)
    compare(name)

# 7
for ko in [POSITIONAL, SITUATIONAL, SPIGHT]:
    b, h = setup(6, 5, [".oxo.x", "oxxooo", "xx....", "......", "......"], ko, AREA, True, 0.5)
    label("-" * 30)
    mv(h, b, P(b, 4, 0), B); mv(h, b, PASS, W)
    label("After black suicide and white pass"); illegal_points(b, h, B)
    mv(h, b, P(b, 4, 0), B); mv(h, b, P(b, 0, 0), W); mv(h, b, P(b, 5, 0), B); mv(h, b, P(b, 1, 0), W)
    mv(h, b, PASS, B)
    label("After a little looping"); illegal_points(b, h, W)
    mv(h, b, P(b, 0, 0), W); mv(h, b, P(b, 4, 0), B)
    label("Filling in a bit more"); illegal_points(b, h, W)
    for pla, x, y in [(W, 0, 1), (B, 5, 0), (W, 1, 0), (B, 4, 0)]:
        h.apply(b, P(b, x, y), pla)
    label("Looped some more"); illegal_points(b, h, W)
    print_board(b)
compare("Suicide ko testing")

# 8
b, h = setup(8, 5, ["........", "oooooo..", "xxxxxo..", "xoooxxoo", ".o.x.ox."], SIMPLE, AREA, False, 0.5)
for pla, x in [(B, 2), (W, 4), (B, 3), (W, 5), (B, 2), (W, 4), (B, 3)]:
    mv(h, b, P(b, x, 4), pla)
assert not h.finished
mv(h, b, P(b, 5, 4), W)
assert h.finished
result_lines(h)
compare("Eternal life")

T = ["ooooooo", "oxo.o.o", "x.xoxox", "xxxxxxx", "ooooooo", "......."]
tk = [(B, 3, 1), (W, 1, 2), (B, 5, 1), (W, 3, 2), (B, 1, 1), (W, 5, 2)]
b, h = setup(7, 6, T, SIMPLE, AREA, False, 0.5)
for pla, x, y in (tk + tk)[:11]:
    mv(h, b, P(b, x, y), pla)
assert not h.finished
mv(h, b, P(b, 5, 2), W)
assert h.finished
result_lines(h)
compare("Triple ko simple")

b, h = setup(7, 6, T, POSITIONAL, AREA, False, 0.5)
for pla, x, y in tk[:5]:
    mv(h, b, P(b, x, y), pla)
illegal_points(b, h, W)
compare("Triple ko superko")

b, h = setup(7, 6, T, POSITIONAL, TERRITORY, False, 0.5)
mv(h, b, PASS, B); mv(h, b, PASS, W); assert h.encore == 1
for pla, x, y in tk[:5]:
    mv(h, b, P(b, x, y), pla)
print_state(b, h)
compare("Triple ko encore")

E = ["..o....", "...o...", ".xoxo..", "..x.x..", "...x...", "......."]
def encore_start():
    b, h = setup(7, 6, E, POSITIONAL, TERRITORY, False, 0.5, first=W)
    mv(h, b, PASS, W); mv(h, b, PASS, B); assert h.encore == 1
    mv(h, b, P(b, 3, 3), W)
    print_state(b, h)
    return b, h
name = "Encore - own throwin that temporarily breaks the ko shape should not clear the ko prohibition"
b, h = encore_start()
mv(h, b, P(b, 2, 1), B); print_state(b, h)
mv(h, b, P(b, 1, 1), W); print_state(b, h)
compare(name)
name = "Encore - ko prohibition clears if opponent moves without restoring the ko shape"
b, h = encore_start()
mv(h, b, P(b, 2, 1), B); print_state(b, h)
mv(h, b, P(b, 0, 0), W); print_state(b, h)
mv(h, b, P(b, 3, 2), B); print_state(b, h)
compare(name)
name = "Encore - once only rule doesn't prevent the opponent moving there (filling ko)"
b, h = encore_start()
mv(h, b, P(b, 3, 2), B); print_state(b, h)
mv(h, b, PASS, W); print_state(b, h)
mv(h, b, P(b, 3, 2), B); print_state(b, h)
mv(h, b, PASS, W); print_state(b, h)
mv(h, b, P(b, 3, 3), B); print_state(b, h)
compare(name)

Y = ["ox.ooo.", "oxxxxxx", "ooooooo", ".xoxx..", "ooox...", "x.oxxxx", ".xox..."]
ym = [(B, 5, 3), (W, 6, 3), (B, 6, 4), (W, 5, 4), (B, 4, 4), (W, 0, 3), (B, 6, 6)]
b, h = setup(7, 7, Y, POSITIONAL, TERRITORY, False, 0.5, first=W)
score(h, b)
for pla, x, y in ym:
    mv(h, b, P(b, x, y), pla); score(h, b)
compare("Territory scoring in the main phase")
for name, npass in [("Territory scoring in encore 1", 2), ("Territory scoring in encore 2", 4)]:
    b, h = setup(7, 7, Y, POSITIONAL, TERRITORY, False, 0.5, first=W)
    score(h, b)
    for i, (pla, x, y) in enumerate(ym):
        if i == 3:
            for j in range(npass):
                mv(h, b, PASS, W if j % 2 == 0 else B)
        mv(h, b, P(b, x, y), pla); score(h, b)
    compare(name)

# 18
b, h = setup(7, 7, ["..ox.oo", "..oxxxo", "...oox.", "....oxx", "..o.oo.", ".......", "......."],
             POSITIONAL, TERRITORY, False, 0.5)
def last():
    return h.kohist[-1]
mv(h, b, PASS, B); mv(h, b, PASS, W); assert h.encore == 1
mv(h, b, PASS, B)
for pla, x, y in [(W, 6, 2), (B, 4, 0), (W, 6, 1), (B, 6, 0), (W, 5, 0)]:
    mv(h, b, P(b, x, y), pla)
label("Black can't retake"); illegal_points(b, h, B)
mv(h, b, P(b, 2, 2), B); mv(h, b, P(b, 1, 2), W)
label("Ko threat shouldn't work in the encore"); illegal_points(b, h, B)
mv(h, b, PASS, B); mv(h, b, P(b, 0, 6), W)
label("Regular pass shouldn't work in the encore"); illegal_points(b, h, B)
label("Pass for ko! (Should not affect the board stones)")
mv(h, b, P(b, 6, 0), B); print_board(b)
mv(h, b, P(b, 0, 5), W); hd = last()
label("Now black can retake, and white's retake isn't legal")
mv(h, b, P(b, 6, 0), B); illegal_points(b, h, W); ha = last()
mv(h, b, P(b, 5, 0), W); hb = last()
mv(h, b, PASS, B); hc = last()
assert ha != hb and ha != hc and hb != hc
label("White's retake is legal after passing for ko"); illegal_points(b, h, W)
mv(h, b, P(b, 5, 0), W)
label("Black's retake is illegal again"); illegal_points(b, h, B)
mv(h, b, P(b, 6, 0), B); mv(h, b, PASS, W); assert last() == hd
label("And is still illegal due to only-once"); illegal_points(b, h, B)
mv(h, b, P(b, 1, 1), B); mv(h, b, P(b, 2, 3), W)
label("But a ko threat fixes that"); illegal_points(b, h, B)
mv(h, b, P(b, 6, 0), B)
label("White illegal now"); illegal_points(b, h, W)
assert h.encore == 1; ha = last()
mv(h, b, PASS, W); mv(h, b, PASS, B); hc = last()
assert h.encore == 2
assert ha != hb and ha != hc and hb != hc
label("Legal again in second encore"); illegal_points(b, h, W)
mv(h, b, P(b, 5, 0), W)
label("Lastly, try black ko threat one more time")
mv(h, b, P(b, 1, 0), B); mv(h, b, P(b, 2, 2), W); illegal_points(b, h, B)
label("And a pass for ko"); hd = last()
mv(h, b, P(b, 6, 0), B); he = last()
mv(h, b, PASS, W); hf = last()
illegal_points(b, h, B)
label("And repeat with white")
mv(h, b, P(b, 6, 0), B); mv(h, b, P(b, 5, 0), W); mv(h, b, PASS, B); mv(h, b, P(b, 5, 0), W)
assert last() == hd
mv(h, b, P(b, 6, 0), B); assert last() == he
mv(h, b, PASS, W); assert last() == hf
label("And see the only-once for black"); illegal_points(b, h, B)
compare("Pass for ko")

# 19
b, h = setup(7, 5, ["x.x....", ".xx....", "xox....", "ooo....", "......."], SITUATIONAL, TERRITORY, True, 0.5,
             first=W)
mv(h, b, PASS, W); mv(h, b, PASS, B); assert h.encore == 1
mv(h, b, P(b, 0, 1), W); label("After first cap"); illegal_points(b, h, B)
mv(h, b, PASS, B); mv(h, b, P(b, 1, 0), W); label("After second cap"); illegal_points(b, h, B)
mv(h, b, P(b, 0, 0), B); label("Just after black pass for ko"); illegal_points(b, h, B); print_board(b)
mv(h, b, PASS, W); mv(h, b, P(b, 0, 0), B); label("After first cap"); illegal_points(b, h, W); print_board(b)
mv(h, b, PASS, W); mv(h, b, P(b, 0, 2), B); label("After second cap"); illegal_points(b, h, W); print_board(b)
mv(h, b, P(b, 0, 1), W); mv(h, b, PASS, B); label("After pass for ko"); illegal_points(b, h, W); print_board(b)
compare("Two step ko mark clearing")

# 20
b, h = setup(7, 5, ["x......", "oxx....", ".o.....", "oo.....", "......."], SITUATIONAL, TERRITORY, True, 0.5)
for pla in [B, W, B, W]:
    mv(h, b, PASS, pla)
assert h.encore == 2
mv(h, b, P(b, 0, 2), B); illegal_points(b, h, W)
mv(h, b, P(b, 1, 0), W); mv(h, b, P(b, 2, 0), B); print_board(b); illegal_points(b, h, W)
compare("Throw in that destroys the ko momentarily does not clear ko prohibition")

# 21
b, h = setup(7, 6, [".......", ".......", "ooooooo", "xxxxxxx", ".......", "......."], SIMPLE, AREA, False, 0.5)
mv(h, b, PASS, B); mv(h, b, PASS, W); assert h.finished; result_lines(h)
h.change_komi(0.0)
mv(h, b, PASS, B); mv(h, b, PASS, W); assert h.finished; result_lines(h)
h.change_komi(-0.5)
mv(h, b, PASS, B); mv(h, b, PASS, W); assert h.finished; result_lines(h)
compare("Various komis")

# Part: tiny boards
suiteRand = Rand("Tiny board stress test")
def dump(b, h, nlegal, pla):
    pts = b.points()
    s = '%d ' % nlegal
    s += ''.join(b.char(b.colors[p]) for p in pts)
    s += ' NP' + b.char(pla)
    s += ' PS%d' % h.passes
    s += ' E%d' % h.encore
    s += ' ' + ''.join('1' if p in h.bprohib else '0' for p in pts)
    s += ' ' + ''.join('1' if p in h.wprohib else '0' for p in pts)
    s += ' ' + ''.join(str(h.e2colors.get(p, 0)) for p in pts)
    emit(s + '\n')

def tiny_game(b0, rules, avoidPass):
    b = b0.copy()
    h = History(b, BLACK, rules, 0)
    r = Rand(suiteRand.nextUInt64())
    pla = BLACK
    nlines = 0
    for i in range(1000):
        legal = [p for p in b.points() if h.is_legal(b, p, pla)]
        if h.is_legal(b, PASS, pla):
            legal.append(PASS)
        dump(b, h, len(legal), pla)
        nlines += 1
        if h.finished:
            break
        assert len(legal) > 0
        m = legal[r.nextUInt(len(legal))]
        if avoidPass and m == PASS:
            m = legal[r.nextUInt(len(legal))]
        mv(h, b, m, pla)
        pla = opp(pla)
    result_lines(h)
    return nlines

e22 = Board(2, 2)
games = [
    (e22, SIMPLE, TERRITORY, False, True), (e22, SIMPLE, TERRITORY, True, True), 'c',
    (e22, SIMPLE, AREA, False, False), (e22, SIMPLE, AREA, False, False), (e22, SIMPLE, AREA, True, False),
    (e22, SIMPLE, AREA, True, False), 'c',
    (parse_board(7, 1, [".o.ox.o"]), SIMPLE, TERRITORY, False, True), 'c',
    (Board(4, 1), POSITIONAL, TERRITORY, False, True), 'c',
    (Board(4, 1), SITUATIONAL, TERRITORY, False, True), 'c',
    (Board(4, 1), SIMPLE, AREA, False, True), 'c',
    (Board(4, 1), POSITIONAL, AREA, False, True), 'c',
    (Board(4, 1), SITUATIONAL, AREA, False, True), 'c',
]
counts = []
for g in games:
    if g == 'c':
        compare("Stress test on tiny boards")
        continue
    b0, ko, sc, msl, ap = g
    counts.append(tiny_game(b0, Rules(ko, sc, msl, 0.5), ap))
print('tiny dump line counts', counts, file=sys.stderr)

# History clearing
def hist_pair(A, Bh, b):
    pts = b.points()
    def line(a, c):
        emit('%s %s\n' % (a, c))
    line(len(A.moves), len(Bh.moves))
    line(len(A.kohist), len(Bh.kohist))
    line(hstr(A.kohist[0]), hstr(Bh.kohist[0]))
    line(A.kostart, Bh.kostart)
    for i in range(6):
        ra = A.recent[(A.recentIdx - i) % 6]
        rb = Bh.recent[(Bh.recentIdx - i) % 6]
        line(hstr(ra.pos_hash()), hstr(rb.pos_hash()))
    assert A.ever == Bh.ever
    line(A.passes, Bh.passes)
    line(len(A.bpass), len(Bh.bpass))
    line(len(A.wpass), len(Bh.wpass))
    line(A.encore, Bh.encore)
    assert not A.bprohib and not A.wprohib and not Bh.bprohib and not Bh.wprohib
    line(hstr(A.prohibHash), hstr(Bh.prohibHash))
    line(len(A.kocaps), len(Bh.kocaps))
    emit(''.join(str(A.e2colors.get(p, 0)) for p in pts) + '\n')
    emit(''.join(str(Bh.e2colors.get(p, 0)) for p in pts) + '\n')
    line(A.bonus, Bh.bonus)
    line(int(A.finished), int(Bh.finished))
    line(A.winner, Bh.winner)
    line(fmt(A.score), fmt(Bh.score))
    line(int(A.noresult), int(Bh.noresult))

b = parse_board(4, 4, ["..o.", ".o.o", ".xox", "..xx"])
rules = Rules(SIMPLE, TERRITORY, True, 0.5)
A = History(b, BLACK, rules, 0)
Bh = History(b, BLACK, Rules(SIMPLE, TERRITORY, True, 0.5), 0)
ba = b.copy()
mv(A, ba, PASS, BLACK); mv(A, ba, PASS, WHITE)
Bh.clear(b, BLACK, Bh.rules, 1)
hist_pair(A, Bh, b)
compare("Board history clearing directly to the encore")
mv(A, ba, PASS, BLACK); mv(A, ba, PASS, WHITE)
Bh.clear(b, BLACK, Bh.rules, 2)
hist_pair(A, Bh, b)
compare("Board history clearing directly to the encore")

b, h = setup(9, 9, ["XXXXXXXXX", "X.OXXXXXX", "XXXXOXXXX", "XXX.OOXX.", "OXXXOOXXX", ".OXXXXXXO", "XXXX.XOOO",
                    "XXXOXOOOO", "XXXOO.OOO"], SIMPLE, TERRITORY, False, 0.5)
mv(h, b, PASS, B); mv(h, b, PASS, W); assert h.encore == 1
mv(h, b, P(b, 8, 3), B); mv(h, b, P(b, 4, 6), W); mv(h, b, P(b, 4, 7), B); mv(h, b, P(b, 4, 7), W)
print_board(b)
compare("Test case failing in search before")

json.dump(compares, open('expected.json', 'w'), indent=1)
for name, text in compares:
    print('=== ' + name)
    print(text)
