"""Makes the two generated game records of the NN input suite: a 19x19 game of 159 moves without passes and a
13x13 game of 165 moves whose passes fall on fixed turns. Moves are drawn from a fixed seed among the legal
moves of the independent rules model that fill no own single-point eye, mostly near the recent moves, so
that the positions hold fights, ataris and ladders. Prints the two SGF texts."""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "rules"))
from gomodel import *  # noqa: E402,F401,F403


def is_own_eye(board, loc, pla):
    return all(board.colors[a] in (pla, WALL) for a in board.adj(loc))


def candidates(board, hist, pla):
    out = []
    for p in board.points():
        if board.colors[p] != EMPTY or is_own_eye(board, p, pla):
            continue
        if not board.is_legal(p, pla, False) or not hist.is_legal(board, p, pla):
            continue
        out.append(p)
    return out


def near(board, p, recent):
    x, y = board.xy(p)
    for q in recent:
        qx, qy = board.xy(q)
        if abs(qx - x) <= 2 and abs(qy - y) <= 2:
            return True
    return False


def sgf_loc(board, loc):
    if loc == PASS:
        return ""
    x, y = board.xy(loc)
    return "abcdefghijklmnopqrs"[x] + "abcdefghijklmnopqrs"[y]


def make_game(size, num_moves, rules, passes, seed):
    rng = random.Random(seed)
    board = Board(size, size)
    hist = History(board, BLACK, rules)
    moves = []
    pla = BLACK
    for i in range(num_moves):
        if i in passes:
            loc = PASS
        else:
            cands = candidates(board, hist, pla)
            assert cands, "no legal move at %d" % i
            recent = [m for m, _ in moves[-4:] if m != PASS]
            local = [p for p in cands if near(board, p, recent)]
            pool = local if local and rng.random() < 0.75 else cands
            loc = rng.choice(pool)
        hist.apply(board, loc, pla)
        moves.append((loc, pla))
        pla = opp(pla)
    return board, moves


def sgf_moves(board, moves):
    return "".join(";%s[%s]" % ("B" if p == BLACK else "W", sgf_loc(board, l)) for l, p in moves)


b19, m19 = make_game(19, 159, Rules(POSITIONAL, AREA, True, 7.5), set(), "basic game")
print("(;FF[4]KM[7.5]" + sgf_moves(b19, m19) + ")")
passes13 = {125, 133, 140, 164} | set(i for i in range(143, 165) if i % 2 == 1)
b13, m13 = make_game(13, 165, Rules(POSITIONAL, AREA, False, 7.5), passes13, "13x13 game")
print("(;FF[4]GM[1]SZ[13]PB[netA]PW[netB]HA[0]KM[7.5]RU[koPOSITIONALscoreAREAsui0]RE[B+11.5]" +
      sgf_moves(b13, m13) + ")")
