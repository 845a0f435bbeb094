#!/usr/bin/env python3
"""Writes tools/testsearchgames.cpp from the game*.sgf files here (games 5 and 6 are fixed texts)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "..", "tools", "testsearchgames.cpp")

GAME5 = ("(;FF[4]CA[UTF-8]KM[7.5];B[pp];W[pc];B[cd];W[dq];B[ed];W[pe];B[co];W[cp];B[do];W[fq];B[ck];W[qn];"
         "B[qo];W[pn];B[np];W[qj];B[jc];W[lc];B[je];W[lq];B[mq];W[lp];B[ek];W[qq];B[pq];W[ro];B[rp];W[qp];"
         "B[po];W[rq];B[rn];W[sp];B[rm];W[ql];B[on];W[om];B[nn];W[nm];B[mn];W[ip];B[mm])")
GAME6 = ("(;FF[4]CA[UTF-8]SZ[11]KM[7.5];B[ci];W[ic];B[ih];W[hi];B[ii];W[ij];B[jj];W[gj];B[ik];W[di];B[hh];"
         "W[ch];B[dc];W[cc];B[cb];W[cd];B[eb];W[dd];B[ed];W[ee];B[fd];W[bb];B[ba];W[ab];B[gb];W[je];B[ib];"
         "W[jb];B[jc];W[jd];B[hc];W[id];B[dh];W[cg];B[dj];W[ei];B[bi];W[ia];B[hb];W[fg];B[hj];W[eh];B[ej])")


def literal(text, width=100):
    parts = [text[i:i + width] for i in range(0, len(text), width)]
    return "\n".join('    "%s"' % p for p in parts)


def main():
    games = {}
    for i in (1, 2, 3, 4, 7, 8, 9, 10):
        with open(os.path.join(HERE, "game%d.sgf" % i)) as f:
            games[i] = f.read().strip()
    games[5] = GAME5
    games[6] = GAME6
    with open(OUT, "w") as out:
        out.write("// Written by tests/data/searchgames/embed_games.py from the records beside it.\n")
        out.write('#include "tools/testsearchgames.h"\n\nnamespace TestSearchGames {\n\n')
        for i in range(1, 11):
            out.write("const char* const GAME%d =\n%s;\n\n" % (i, literal(games[i])))
        out.write("}  // namespace TestSearchGames\n")


if __name__ == "__main__":
    main()
