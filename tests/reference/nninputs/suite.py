"""Expected text of the NN input suites on the independent rules model of ../rules/gomodel.py and the
ladder reader of ladders.py, in the suites' number formats (3 significant digits for version 2, 5 for
versions 3 to 5).

  python3 suite.py games.txt v2 > ../../tools/expected/nninputs_v2.txt
  python3 suite.py games.txt v3 > ../../tools/expected/nninputs_v3v4v5.txt
"""
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "rules"))
from gomodel import *  # noqa: E402,F401,F403

RULER = "-" * 65
KO_GAME = ("(;FF[4]KM[0.5];B[rj];W[ri];B[si];W[rh];B[sh];W[sg];B[rk];W[sk];B[sl];W[sj];B[eg];W[fg];B[ff];W[gf];"
           "B[fh];W[gh];B[gg];W[hg];B[si];W[fg];B[sh];W[sk];B[gg])")
HANDICAP_7X7 = ("(;GM[1]FF[4]CA[UTF-8]ST[2]RU[Japanese]SZ[7]HA[3]KM[-4.50]PW[White]PB[Black]AB[fb][bf][ff];W[ed];"
                "B[ee];W[de];B[dd];W[ef];B[df];W[fe];B[ce];W[dc];B[ee];W[eg];B[fd];W[de])")
LADDER_PLANES = {2: (12, 13, 14, 15), 3: (14, 15, 16, 17), 4: (14, 15, 16, 17), 5: ()}
ENCORE_6X6 = ("(;GM[1]FF[4]SZ[6]KM[0.00];B[];W[];B[ab];W[bb];B[ba];W[ca];B[ec];W[ed];B[fd];W[fe];B[fb];W[dc];"
              "B[db];W[ae];B[ea];W[bf];B[be];W[ad];B[cf];W[dd];B[af];W[aa];B[];W[fc];B[bd];W[eb];B[];W[];B[ec];"
              "W[bf];B[ac];W[eb];B[af];W[eb])")


PRECISION = [5]


def g5(v):
    return ("%%.%dg" % PRECISION[0]) % v if v != 0 else "0"


def parse_moves(sgf, board):
    moves = []
    for col, val in re.findall(r";([BW])\[([a-s]{0,2})\]", sgf):
        pla = BLACK if col == "B" else WHITE
        loc = PASS if val == "" else board.loc(ord(val[0]) - 97, ord(val[1]) - 97)
        moves.append((loc, pla))
    return moves


def self_komi(hist, pla, d):
    k = hist.rules.komi
    adj = f32(d - 0.5) if float(k) == int(k) else 0.0
    w = f32(adj + f32(hist.bonus + k))
    return w if pla == WHITE else -w


def wave(k, area):
    if area % 2 == 0:
        b = 2 * math.floor(k / 2.0)
    else:
        b = 2 * math.floor((k - 1) / 2.0) + 1
    d = min(max(f32(k - b), 0.0), 2.0)
    if d < 0.5:
        return d
    if d < 1.5:
        return f32(1 - d)
    return f32(d - 2)


def globals_of(version, board, hist, pla, d):
    g = [0.0] * (12 if version == 5 else 14)
    n = len(hist.moves)
    for k in range(1, 6):
        if n - k < 0:
            break
        loc, p = hist.moves[n - k]
        if p != (opp(pla) if k % 2 == 1 else pla):
            break
        if loc == PASS:
            g[k - 1] = 1.0
    area = float(board.xs * board.ys)
    k = self_komi(hist, pla, d)
    k = min(max(k, -area - 1), area + 1)
    g[5] = f32(k / 15.0)
    r = hist.rules
    g[6] = 0.0 if r.ko == SIMPLE else 1.0
    g[7] = {SIMPLE: 0.0, POSITIONAL: 0.5, SITUATIONAL: -0.5, SPIGHT: 0.5}[r.ko]
    g[8] = 1.0 if r.msl else 0.0
    g[9] = 1.0 if r.scoring == TERRITORY else 0.0
    g[10] = 1.0 if hist.encore > 0 else 0.0
    g[11] = 1.0 if hist.encore > 1 else 0.0
    if version != 5:
        g[12] = 1.0 if hist.pass_would_end_phase(board, pla) else 0.0
        if r.scoring == AREA or hist.encore >= 2:
            g[13] = wave(k, board.xs * board.ys)
    return g


def planes_of(version, board, hist, pla):
    """The planes the sections print: area (18, 19), prohibitions (7, 8), second-encore colours (20, 21)."""
    o = opp(pla)
    planes = {c: {} for c in (7, 8, 18, 19, 20, 21)}
    if version == 3 and hist.rules.scoring == AREA:
        a = board.compute_area(True, True, True, hist.rules.msl)
    else:
        a = board.compute_area(False, True, False, hist.rules.msl)
    for p in board.points():
        planes[18][p] = 1 if a[p] == pla else 0
        planes[19][p] = 1 if a[p] == o else 0
        own = hist.bprohib if pla == BLACK else hist.wprohib
        oth = hist.wprohib if pla == BLACK else hist.bprohib
        planes[7][p] = 1 if hist.encore > 0 and p in own else 0
        planes[8][p] = 1 if hist.encore > 0 and p in oth else 0
        e2 = hist.e2colors.get(p, EMPTY) if hist.encore == 2 else EMPTY
        planes[20][p] = 1 if e2 == pla else 0
        planes[21][p] = 1 if e2 == o else 0
    return planes


def plane_text(board, hist, plane, c, posLen):
    digits = {}
    n = len(hist.moves)
    for k in range(5):
        if n - 1 - k < 0:
            break
        loc = hist.moves[n - 1 - k][0]
        if loc not in (PASS, NULL):
            digits[loc] = 5 - k
    out = "Channel: %d\n" % c
    for y in range(posLen):
        vals = []
        for x in range(posLen):
            vals.append(g5(plane[board.loc(x, y)]) if x < board.xs and y < board.ys else "0")
        line = " ".join(vals)
        if y < board.ys:
            line += "  "
            for x in range(board.xs):
                p = board.loc(x, y)
                line += board.char(board.colors[p])
                if p in digits:
                    line += str(digits[p])
                elif x < board.xs - 1:
                    line += " "
        out += line + "\n"
    return out + "\n"


def global_text(g):
    return "".join("Channel: %d: %s\n" % (i, g5(v)) for i, v in enumerate(g))


def section(title):
    print(RULER)
    print(title)
    print(RULER)


def area_komi():
    section("NN Inputs V3 Area Komi")
    rows = ".xo.oo. xxo.xox ooooooo xxx..xx ..xoox. ..xxxxx ..xo.ox".split()
    for version in (3, 4):
        print("VERSION %d" % version)
        board = parse_board(7, 7, rows)
        rules = Rules(POSITIONAL, AREA, True, 2.0)
        hist = History(board, BLACK, rules)
        planes = planes_of(version, board, hist, BLACK)
        out = plane_text(board, hist, planes[18], 18, 7) + plane_text(board, hist, planes[19], 19, 7)
        out += global_text(globals_of(version, board, hist, BLACK, 0.3))
        hist = History(board, WHITE, rules)
        out += global_text(globals_of(version, board, hist, WHITE, 0.3))
        rules.komi = 1.0
        hist = History(board, BLACK, rules)
        out += global_text(globals_of(version, board, hist, BLACK, 0.3))
        print(out)


def rules_section():
    section("NN Inputs V3 Rules")
    ruleSets = []
    for scoring in (AREA, TERRITORY):
        for j in range(12):
            ko = SIMPLE if j < 4 else POSITIONAL if j < 8 else SITUATIONAL
            ruleSets.append(Rules(ko, scoring, j % 2 == 1, 1.0 + 0.5 * j))
    for size in (7, 6):
        board = Board(size, size)
        for version in (3, 4, 5):
            print("VERSION %d" % version)
            rows = [globals_of(version, board, History(board, BLACK, r), BLACK, 0.47) for r in ruleSets]
            out = ""
            for gi in range(len(rows[0])):
                out += "".join(g5(row[gi]) + " " for row in rows) + "\n"
            print(out)


def encore_section():
    section("NN Inputs V3 Ko Prohib and pass hist and whitebonus and encorestart")
    for version in (3, 4):
        print("VERSION %d" % version)
        board = Board(6, 6)
        hist = History(board, BLACK, Rules(SIMPLE, TERRITORY, False, 0.0))
        out = ""
        for i, (loc, pla) in enumerate(parse_moves(ENCORE_6X6, board)):
            assert hist.is_legal(board, loc, pla), i
            hist.apply(board, loc, pla)
            nxt = opp(pla)
            if not (i in (24, 25, 26) or i >= 30):
                continue
            out += "Move %d\n" % i
            out += "".join("".join("1" if hist.is_legal(board, board.loc(x, y), nxt) else "0" for x in range(6)) + " "
                           for y in range(6)) + "\n"
            g = globals_of(version, board, hist, nxt, 0.0)
            out += "Pass Hist Channels: " + "".join(g5(v) + " " for v in g[:5]) + "\n"
            out += "Selfkomi channel times 15: " + g5(f32(g[5] * 15)) + "\n"
            out += "EncorePhase channel 10,11: %s %s\n" % (g5(g[10]), g5(g[11]))
            out += "PassWouldEndPhase channel 12: " + g5(g[12]) + "\n"
            planes = planes_of(version, board, hist, nxt)
            for c in (7, 8, 20, 21):
                out += plane_text(board, hist, planes[c], c, 6)
        print(out)


def game13_section(sgf):
    section("NN Inputs V3 some other test positions")
    for version in (3, 4):
        print("VERSION %d" % version)
        board = Board(13, 13)
        hist = History(board, BLACK, Rules(POSITIONAL, AREA, False, 7.5))
        out = ""
        for i, (loc, pla) in enumerate(parse_moves(sgf, board)):
            assert hist.is_legal(board, loc, pla), i
            hist.apply(board, loc, pla)
            if i != 163:
                continue
            out += "Move %d\n" % i
            planes = planes_of(version, board, hist, opp(pla))
            out += plane_text(board, hist, planes[18], 18, 13) + plane_text(board, hist, planes[19], 19, 13)
        print(out)


def all_planes(version, board, hist, pla, d):
    """Every plane, as maps from location to value."""
    o = opp(pla)
    n = {2: 17, 3: 22, 4: 22, 5: 13}[version]
    planes = {c: {p: 0 for p in board.points()} for c in range(n)}
    ko_ch, moves_ch = {2: (6, 7), 3: (6, 9), 4: (6, 9), 5: (3, 6)}[version]
    banned = set(p for p in board.points() if board.colors[p] == EMPTY and hist.ko_banned(board, p, pla))
    k = self_komi(hist, pla, 0.5)
    for p in board.points():
        planes[0][p] = 1
        c = board.colors[p]
        if c == pla:
            planes[1][p] = 1
        elif c == o:
            planes[2][p] = 1
        if c in (BLACK, WHITE) and version != 5:
            libs = board.libs(p)
            if 1 <= libs <= 3:
                planes[2 + libs][p] = 1
        if version == 2:
            planes[16][p] = f32(k / 15.0)
        if p in banned or (hist.encore == 0 and p == board.ko):
            planes[ko_ch][p] = 1
    nm = len(hist.moves)
    for step in range(1, 6):
        if nm - step < 0:
            break
        loc, mp = hist.moves[nm - step]
        if mp != (o if step % 2 == 1 else pla):
            break
        if loc not in (PASS, NULL):
            planes[moves_ch + step - 1][loc] = 1
    if version in (2, 3, 4):
        import ladders
        first = LADDER_PLANES[version][0]
        for p, wm in ladders.ladder_chains(board):
            planes[first][p] = 1
            if board.colors[p] == o and board.libs(p) > 1:
                for m in wm:
                    planes[first + 3][m] = 1
        for ago in (1, 2):
            prev = hist.recent[(hist.recentIdx - ago) % 6]
            for p, wm in ladders.ladder_chains(prev):
                planes[first + ago][p] = 1
    if version in (3, 4):
        extra = planes_of(version, board, hist, pla)
        for c in (7, 8, 18, 19, 20, 21):
            planes[c] = extra[c]
    elif version == 5:
        extra = planes_of(version, board, hist, pla)
        planes[4], planes[5], planes[11], planes[12] = extra[7], extra[8], extra[20], extra[21]
    return planes


def setup_record(sgf, rules):
    size = int(re.search(r"SZ\[(\d+)\]", sgf).group(1)) if "SZ[" in sgf else 19
    komi = float(re.search(r"KM\[([-0-9.]+)\]", sgf).group(1))
    rules = Rules(rules.ko, rules.scoring, rules.msl, komi)
    if "RU[Japanese]" in sgf:
        rules = Rules(SIMPLE, TERRITORY, False, komi)
    board = Board(size, size)
    for v in re.findall(r"AB((?:\[[a-s]{2}\])+)", sgf):
        for xy in re.findall(r"\[([a-s]{2})\]", v):
            board.setstone(board.loc(ord(xy[0]) - 97, ord(xy[1]) - 97), BLACK)
    body = sgf[sgf.index(";", 1):] if sgf.count(";") > 1 else ""
    moves = parse_moves(body, board)
    first = moves[0][1] if moves else BLACK
    hist = History(board, first, rules)
    pla = first
    for loc, p in moves:
        hist.apply(board, loc, p)
        pla = opp(p)
    return board, hist, pla


def layout_text(version, board, hist, pla, d, posLen, planes_wanted, with_globals):
    import hashes
    out = hstr(hashes.position_hash(board, hist, pla, version, d)) + "\n"
    planes = all_planes(version, board, hist, pla, d)
    for c in planes_wanted:
        out += plane_text(board, hist, planes[c], c, posLen)
    if with_globals:
        out += global_text(globals_of(version, board, hist, pla, d))
    return out


def v2_suite(basic):
    PRECISION[0] = 3
    print("Running NN inputs V2 tests")
    tt = Rules(POSITIONAL, AREA, True, 7.5)
    for sgf, posLen, planes in ((basic, 19, range(17)), (KO_GAME, 19, (6, 16)), (HANDICAP_7X7, 7, range(17)),
                                (HANDICAP_7X7, 9, range(17))):
        board, hist, pla = setup_record(sgf, tt)
        print(layout_text(2, board, hist, pla, 0.5, posLen, planes, False))


def v3_suite(basic, game13):
    PRECISION[0] = 5
    print("Running NN inputs V3V4V5 tests")
    tt = Rules(POSITIONAL, AREA, True, 7.5)
    first = True
    for title, sgf, d, posLen, only_ko in (("NN Inputs V3V4V5 Basic", basic, 0.2, 19, False),
                                          ("NN Inputs V3V4V5 Ko", KO_GAME, 0.3, 19, True),
                                          ("NN Inputs V3 7x7", HANDICAP_7X7, 0.5, 7, False),
                                          ("NN Inputs V3 7x7 embedded in 9x9", HANDICAP_7X7, 0.8, 9, False)):
        if first:
            print(RULER)
            print(title)
            print(RULER)
            first = False
        else:
            section(title)
        board, hist, pla = setup_record(sgf, tt)
        for version in (3, 4, 5):
            print("VERSION %d" % version)
            n = {3: 22, 4: 22, 5: 13}[version]
            print(layout_text(version, board, hist, pla, d, posLen, (6,) if only_ko else range(n), True))
    area_komi()
    rules_section()
    encore_section()
    game13_section(game13)


games = open(sys.argv[1]).read().split("\n")
if sys.argv[2] == "v2":
    v2_suite(games[0])
else:
    v3_suite(games[0], games[1])
