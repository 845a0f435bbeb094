"""Position hashes of the net inputs (versions 1-2 and 3-5) for a few positions, on the independent rules
model of ../rules/gomodel.py. Prints one hash per line, in the order the unit test lists its cases."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "rules"))
from gomodel import *  # noqa: E402,F401,F403

M64 = (1 << 64) - 1
KO_RULE_HASH = [(0x3cc7e0bf846820f6, 0x1fb7fbde5fc6ba4e), (0xcc18f5d47188554a, 0x3a63152c23e4128d),
                (0x3bc55e42b23b35bf, 0xc75fa1e615621dcd), (0x5b2096e48241d21b, 0x23cc18d4e85cd67f)]
SCORING_RULE_HASH = [(0x8b3ed7598f901494, 0x1dfd47ac77bce5f8), (0x381345dc357ec982, 0x03ba55c026026b56)]
SUICIDE_HASH = (0xf9b475b3bbf35e37, 0xefa19d8b1e5b3e5a)
PASS_ENDS_PHASE_HASH = (0x853e097c279ebf4e, 0xe3153def9e14a62c)


def murmur(x):
    x ^= x >> 33
    x = (x * 0xff51afd7ed558ccd) & M64
    x ^= x >> 33
    x = (x * 0xc4ceb9fe1a85ec53) & M64
    x ^= x >> 33
    return x


def lcg(x):
    return (x * 0x27bb2ee687b0b0fd + 0xb504f32d) & M64


def fold(h, v):
    m = murmur(v & M64)
    return (h[0] ^ m, h[1] ^ lcg(m))


def self_komi(hist, pla, draw):
    k = hist.rules.komi
    adj = f32(draw - 0.5) if float(k) == int(k) else 0.0
    w = f32(adj + f32(hist.bonus + k))
    return w if pla == WHITE else -w


def position_hash(board, hist, pla, version, draw):
    h = board.pos_hash()
    h = hx(h, Z_PLAYER[pla])
    h = hx(h, Z_ENCORE[hist.encore])
    banned = set(p for p in board.points() if board.colors[p] == EMPTY and hist.ko_banned(board, p, pla))
    if hist.encore == 0:
        if board.ko != NULL:
            h = hx(h, Z_KOLOC[board.ko])
        for p in board.points():
            if p in banned and p != board.ko:
                h = hx(h, Z_KOLOC[p])
    else:
        for p in board.points():
            if p in banned:
                h = hx(h, Z_KOLOC[p])
            if p in hist.bprohib:
                h = hx(h, Z_PROHIB[p][BLACK])
            if p in hist.wprohib:
                h = hx(h, Z_PROHIB[p][WHITE])
    if version <= 2:
        k = self_komi(hist, pla, 0.5)
        h = fold(h, int(f32(k + k)))
    else:
        k = self_komi(hist, pla, draw)
        h = fold(h, int(f32(k * 256.0)))
        h = hx(h, KO_RULE_HASH[hist.rules.ko])
        h = hx(h, SCORING_RULE_HASH[hist.rules.scoring])
        if hist.rules.msl:
            h = hx(h, SUICIDE_HASH)
        if hist.pass_would_end_phase(board, pla):
            h = hx(h, PASS_ENDS_PHASE_HASH)
    return h


def case_empty():
    b = Board(9, 9)
    return b, History(b, BLACK, Rules(POSITIONAL, AREA, True, 7.5)), BLACK


def case_moves_and_pass():
    b = Board(9, 9)
    hist = History(b, BLACK, Rules(SIMPLE, TERRITORY, False, 7.0))
    hist.apply(b, b.loc(2, 2), BLACK)
    hist.apply(b, b.loc(6, 6), WHITE)
    hist.apply(b, PASS, BLACK)
    return b, hist, WHITE


def case_ko():
    b = parse_board(5, 5, ".xo.. xo.o. .xo.. ..... .....".split())
    hist = History(b, BLACK, Rules(POSITIONAL, AREA, True, 0.5))
    hist.apply(b, b.loc(2, 1), BLACK)
    return b, hist, WHITE


if __name__ == "__main__":
    for make, draws in ((case_empty, (0.5,)), (case_moves_and_pass, (0.3, 0.8)), (case_ko, (0.5,))):
        board, hist, pla = make()
        print(hstr(position_hash(board, hist, pla, 2, 0.5)))
        for d in draws:
            print(hstr(position_hash(board, hist, pla, 3, d)))
