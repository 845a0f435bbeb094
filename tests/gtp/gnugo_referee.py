#!/usr/bin/env python3
"""Plays complete 9x9 games between Torvel and GNU Go over GTP, as a two-engine referee does.

Every move one engine generates is sent to the other, and must be accepted there; at the end both engines
must hold the same stones. Exits with status 0 when every game passes, 1 otherwise.
"""

import argparse
import re
import subprocess
import sys
import time


class Engine:
    def __init__(self, name, argv, log):
        self.name = name
        self.log = log
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(self, command):
        """Sends one command and returns (ok, text) of its reply, read up to its blank line."""
        self.log.append(f"{self.name} <- {command}")
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if line == "":
                raise RuntimeError(f"{self.name} closed its output after {command!r}")
            line = line.rstrip("\r\n")
            if line == "" and lines:
                break
            if line == "" and not lines:
                continue
            lines.append(line)
        reply = "\n".join(lines)
        self.log.append(f"{self.name} -> {reply}")
        if reply[:1] not in ("=", "?"):
            raise RuntimeError(f"{self.name} replied without = or ?: {reply!r}")
        return reply[0] == "=", reply[1:].strip()

    def must(self, command):
        ok, text = self.send(command)
        if not ok:
            raise RuntimeError(f"{self.name} refused {command!r}: {text}")
        return text

    def quit(self):
        try:
            self.send("quit")
        except (RuntimeError, BrokenPipeError):
            pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def torvel_stones(showboard, size):
    """The stones of Torvel's showboard diagram, as sets of vertices."""
    columns = "ABCDEFGHJKLMNOPQRST"[:size]
    black, white = set(), set()
    for line in showboard.splitlines():
        m = re.match(r"^\s*(\d+) (.*)$", line)
        if not m or not (1 <= int(m.group(1)) <= size):
            continue
        row = int(m.group(1))
        cells = [c for c in m.group(2) if c in "XO."]
        if len(cells) != size:
            continue
        for i, c in enumerate(cells):
            if c == "X":
                black.add(f"{columns[i]}{row}")
            elif c == "O":
                white.add(f"{columns[i]}{row}")
    return black, white


def play_game(torvel_argv, gnugo_argv, torvel_color, size, komi, max_moves, log):
    torvel = Engine("torvel", torvel_argv, log)
    gnugo = Engine("gnugo", gnugo_argv, log)
    try:
        for engine in (torvel, gnugo):
            engine.must(f"boardsize {size}")
            engine.must("clear_board")
            engine.must(f"komi {komi}")
        engines = {torvel_color: torvel, ("white" if torvel_color == "black" else "black"): gnugo}
        color = "black"
        passes = 0
        moves = 0
        result = "move limit"
        while moves < max_moves:
            mover = engines[color]
            other = gnugo if mover is torvel else torvel
            move = mover.must(f"genmove {color}")
            if move.lower() == "resign":
                result = f"{mover.name} ({color}) resigned"
                break
            ok, text = other.send(f"play {color} {move}")
            if not ok:
                raise RuntimeError(f"{other.name} refused {mover.name}'s move {color} {move}: {text}")
            moves += 1
            passes = passes + 1 if move.lower() == "pass" else 0
            if passes >= 2:
                result = "two passes"
                break
            color = "white" if color == "black" else "black"

        t_black, t_white = torvel_stones(torvel.must("showboard"), size)
        g_black = set(gnugo.must("list_stones black").split())
        g_white = set(gnugo.must("list_stones white").split())
        if (t_black, t_white) != (g_black, g_white):
            raise RuntimeError("the engines hold different stones:\n"
                               f"torvel black {sorted(t_black)} white {sorted(t_white)}\n"
                               f"gnugo  black {sorted(g_black)} white {sorted(g_white)}")
        score_t = torvel.must("final_score")
        score_g = gnugo.must("final_score")
        return moves, result, score_t, score_g
    finally:
        torvel.quit()
        gnugo.quit()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--torvel", required=True, help="the torvel executable")
    parser.add_argument("--config", required=True, help="its GTP configuration")
    parser.add_argument("--gnugo", default="gnugo")
    parser.add_argument("--games", type=int, default=2)
    parser.add_argument("--size", type=int, default=9)
    parser.add_argument("--max-moves", type=int, default=250)
    args = parser.parse_args()

    torvel_argv = [args.torvel, "gtp", "-config", args.config, "-model", "/dev/null"]
    gnugo_argv = [args.gnugo, "--mode", "gtp", "--level", "1", "--chinese-rules"]
    failures = 0
    for game in range(args.games):
        torvel_color = "black" if game % 2 == 0 else "white"
        log = []
        start = time.time()
        try:
            moves, result, score_t, score_g = play_game(torvel_argv, gnugo_argv + ["--seed", str(game + 1)],
                                                        torvel_color, args.size, 7.5, args.max_moves, log)
            print(f"game {game + 1}: torvel {torvel_color}, {moves} moves, {result}, "
                  f"torvel scores {score_t}, gnugo scores {score_g} ({time.time() - start:.1f} s)")
        except (RuntimeError, OSError) as e:
            failures += 1
            print(f"game {game + 1}: FAILED: {e}")
            print("\n".join(log[-40:]))
    if failures:
        print(f"{failures} of {args.games} games failed")
        return 1
    print(f"all {args.games} games passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
