#!/usr/bin/env python3
"""Plays the game records of the network search suites with GNU Go self-play and writes them as SGF.

The records only need the sizes, lengths, komi, rules and passes that the suites' positions depend on;
GNU Go supplies plausible moves. Where GNU Go would pass or resign before a record reaches its length, a
random legal move that does not fill the mover's own single-point eye is played instead.
Run: python3 make_games.py  (writes game*.sgf here).
"""
import random
import subprocess
import sys

COLS = "ABCDEFGHJKLMNOPQRSTUVWXYZ"


class Gtp:
    def __init__(self, seed, level=1):
        self.p = subprocess.Popen(["/usr/games/gnugo", "--mode", "gtp", "--level", str(level), "--seed", str(seed)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def cmd(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        out = []
        while True:
            l = self.p.stdout.readline()
            if l == "":
                raise RuntimeError("gnugo ended")
            if l.strip() == "" and out:
                break
            if l.strip() == "":
                continue
            out.append(l.strip())
        resp = " ".join(out)
        if not resp.startswith("="):
            raise RuntimeError(line + " -> " + resp)
        return resp[1:].strip()

    def close(self):
        self.cmd("quit")
        self.p.wait()


def gtp_to_sgf(v, size):
    if v.lower() == "pass":
        return ""
    col = COLS.index(v[0].upper())
    row = int(v[1:])
    return "abcdefghijklmnopqrstuvwxyz"[col] + "abcdefghijklmnopqrstuvwxyz"[size - row]


def sgf_to_gtp(s, size):
    if s == "":
        return "pass"
    col = "abcdefghijklmnopqrstuvwxyz".index(s[0])
    row = size - "abcdefghijklmnopqrstuvwxyz".index(s[1])
    return COLS[col] + str(row)


def own_eye(g, color, v, size):
    col = COLS.index(v[0].upper())
    row = int(v[1:])
    for dc, dr in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        c, r = col + dc, row + dr
        if 0 <= c < size and 1 <= r <= size:
            if g.cmd("color " + COLS[c] + str(r)) != color:
                return False
    return True


def random_move(g, color, size, rng):
    legal = g.cmd("all_legal " + color).split()
    rng.shuffle(legal)
    for v in legal:
        if not own_eye(g, color, v, size):
            return v
    return "pass"


def play_game(size, komi, num_moves, seed, first="black", setup_black=(), prefix=(), forced_passes=None,
              must_be_empty_at=None):
    """Returns the list of (color, sgf move) pairs; forced_passes maps move index -> color that passes."""
    rng = random.Random(seed)
    g = Gtp(seed)
    g.cmd("boardsize %d" % size)
    g.cmd("clear_board")
    g.cmd("komi %s" % komi)
    for s in setup_black:
        g.cmd("play black " + sgf_to_gtp(s, size))
    moves = []
    color = first
    for idx in range(num_moves):
        if idx < len(prefix):
            v = sgf_to_gtp(prefix[idx], size)
        elif forced_passes is not None and idx in forced_passes:
            v = "pass"
        else:
            v = g.cmd("genmove " + color)
            g.cmd("undo")
            if v.lower() in ("pass", "resign"):
                v = random_move(g, color, size, rng)
        g.cmd("play %s %s" % (color, v))
        moves.append((color, gtp_to_sgf(v, size)))
        if must_be_empty_at is not None and idx + 1 == must_be_empty_at[0]:
            pt, who = must_be_empty_at[1], must_be_empty_at[2]
            if pt not in g.cmd("all_legal " + who).split():
                g.close()
                return None
        color = "white" if color == "black" else "black"
    g.close()
    return moves


def sgf(size, komi, moves, props="", setup_black=()):
    s = "(;FF[4]GM[1]SZ[%d]KM[%s]%s" % (size, komi, props)
    if setup_black:
        s += "AB" + "".join("[%s]" % m for m in setup_black)
    for color, m in moves:
        s += ";%s[%s]" % ("B" if color == "black" else "W", m)
    return s + ")"


def parse_moves(text):
    out = []
    for part in text.split(";")[2:]:
        color = "black" if part[0] == "B" else "white"
        out.append((color, part[2:4] if part[2] != "]" else ""))
    return out


def write(name, text):
    with open(name, "w") as f:
        f.write(text + "\n")
    print(name, file=sys.stderr)


def main():
    write("game1.sgf", sgf(19, "7.5", play_game(19, 7.5, 217, 101), "RU[Chinese]RE[B+R]"))
    write("game2.sgf", sgf(19, "0", play_game(19, 0, 254, 102), "RE[W+R]"))
    passes = {325: "white", 327: "white", 329: "white", 331: "white", 332: "black"}
    write("game3.sgf", sgf(19, "7.5", play_game(19, 7.5, 333, 103, forced_passes=passes),
                           "RU[koPOSITIONALscoreAREAsui1]RE[W+0.5]"))
    write("game4.sgf", sgf(19, "7.5", play_game(19, 7.5, 205, 104), "RU[Chinese]RE[B+R]"))

    game6 = ("(;FF[4]CA[UTF-8]SZ[11]KM[7.5];B[ci];W[ic];B[ih];W[hi];B[ii];W[ij];B[jj];W[gj];B[ik];W[di];B[hh];"
             "W[ch];B[dc];W[cc];B[cb];W[cd];B[eb];W[dd];B[ed];W[ee];B[fd];W[bb];B[ba];W[ab];B[gb];W[je];B[ib];"
             "W[jb];B[jc];W[jd];B[hc];W[id];B[dh];W[cg];B[dj];W[ei];B[bi];W[ia];B[hb];W[fg];B[hj];W[eh];B[ej])")
    prefix6 = [m for _, m in parse_moves(game6)]
    game7 = play_game(11, 7.5, 96, 107, prefix=prefix6)
    write("game7.sgf", "(;FF[4]CA[UTF-8]SZ[11]KM[7.5]" + "".join(
        ";%s[%s]" % ("B" if c == "black" else "W", m) for c, m in game7) + ")")
    prefix8 = [m for _, m in game7[:89]]
    for seed in range(108, 200):
        game8 = play_game(11, 7.5, 91, seed, prefix=prefix8)
        if game8[89:] != game7[89:91]:
            break
    write("game8.sgf", "(;FF[4]CA[UTF-8]SZ[11]KM[7.5]" + "".join(
        ";%s[%s]" % ("B" if c == "black" else "W", m) for c, m in game8) + ")")

    write("game9.sgf", sgf(15, "7.5", play_game(15, 7.5, 114, 109)))

    setup = ("dc", "oc", "qd", "ce", "qo", "pq")
    passes10 = {251: "black"}
    for seed in range(110, 200):
        game10 = play_game(19, 0.5, 252, seed, first="white", setup_black=setup, forced_passes=passes10,
                           must_be_empty_at=(234, "O3", "white"))
        if game10 is not None:
            break
    write("game10.sgf", sgf(19, "0.5", game10, "HA[6]PL[W]", setup_black=setup))


if __name__ == "__main__":
    main()
