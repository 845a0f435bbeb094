#!/usr/bin/env python3
"""Writes training records in Leela Zero's text format from a scenario, independently of the engine.

Usage: write_lz_data.py SCENARIO_JSON OUT_FILE

The scenario is a JSON object:
  "gzip":   write the file gzip-compressed (default false)
  "crlf":   end lines with carriage return and line feed (default false)
  "records": list of records, each
      "moves":  moves from the empty 19x19 board, Black first, each [x, y] or null for a pass; the
                record describes the position after them, with the player to move next
      "visits": [[point, count], ...]: probabilities count / total, point = x + 19 y, 361 = pass
      "probs":  [[point, "text"], ...]: probabilities written as the given text
      "result": 1 or -1 for the player to move (default 1)
      "both_bits":  [x, y]: also set the opponent's bit at this stone of the current position
      "remove":     [x, y]: take this stone off the current position only
      "recolor":    [x, y]: give this stone of the current position to the other player
      "upper_hex":  write the hexadecimal digits in upper case
      "side_line":  replace the side-to-move line with this text
  "cut_last_to": keep only this many lines of the last record
  "no_final_newline": leave the line end off the last line
"""
import gzip
import json
import sys

N = 19


def neighbours(p):
    x, y = p % N, p // N
    for dx, dy in ((0, -1), (-1, 0), (1, 0), (0, 1)):
        nx, ny = x + dx, y + dy
        if 0 <= nx < N and 0 <= ny < N:
            yield nx + ny * N


def group_of(board, p):
    colour = board[p]
    seen = {p}
    todo = [p]
    libs = set()
    while todo:
        q = todo.pop()
        for r in neighbours(q):
            if board[r] == 0:
                libs.add(r)
            elif board[r] == colour and r not in seen:
                seen.add(r)
                todo.append(r)
    return seen, libs


def play(board, p, colour):
    """Plays with captures; a move that leaves its own group without liberties removes that group."""
    board = list(board)
    board[p] = colour
    for r in neighbours(p):
        if board[r] == 3 - colour:
            stones, libs = group_of(board, r)
            if not libs:
                for s in stones:
                    board[s] = 0
    stones, libs = group_of(board, p)
    if not libs:
        for s in stones:
            board[s] = 0
    return board


def stone_row(board, colour, upper):
    bits = [1 if board[p] == colour else 0 for p in range(N * N)]
    digits = []
    for i in range(90):
        v = bits[4 * i] * 8 + bits[4 * i + 1] * 4 + bits[4 * i + 2] * 2 + bits[4 * i + 3]
        digits.append("%X" % v if upper else "%x" % v)
    digits.append(str(bits[360]))
    return "".join(digits)


def record_lines(rec):
    board = [0] * (N * N)
    positions = [board]
    colour = 1
    for m in rec.get("moves", []):
        if m is not None:
            board = play(board, m[0] + m[1] * N, colour)
        positions.append(board)
        colour = 3 - colour
    to_move = colour
    history = list(reversed(positions[-8:]))
    while len(history) < 8:
        history.append([0] * (N * N))
    current = list(history[0])
    if "remove" in rec:
        x, y = rec["remove"]
        current[x + y * N] = 0
    if "recolor" in rec:
        x, y = rec["recolor"]
        current[x + y * N] = 3 - current[x + y * N]
    history[0] = current
    upper = rec.get("upper_hex", False)
    own = [stone_row(b, to_move, upper) for b in history]
    opp = [stone_row(b, 3 - to_move, upper) for b in history]
    if "both_bits" in rec:
        x, y = rec["both_bits"]
        p = x + y * N
        row = list(opp[0])
        if p == 360:
            row[90] = "1"
        else:
            i, b = divmod(p, 4)
            v = int(row[i], 16) | (8 >> b)
            row[i] = "%x" % v
        opp[0] = "".join(row)

    probs = ["0"] * (N * N + 1)
    if "visits" in rec:
        total = sum(c for _, c in rec["visits"])
        for p, c in rec["visits"]:
            probs[p] = repr(c / total)
    for p, text in rec.get("probs", []):
        probs[p] = text
    side = rec.get("side_line", "0" if to_move == 1 else "1")
    return own + opp + [side, " ".join(probs), str(rec.get("result", 1))]


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    lines = []
    records = scenario["records"]
    for i, rec in enumerate(records):
        rec_lines = record_lines(rec)
        if i == len(records) - 1 and "cut_last_to" in scenario:
            rec_lines = rec_lines[: scenario["cut_last_to"]]
        lines.extend(rec_lines)
    end = "\r\n" if scenario.get("crlf", False) else "\n"
    text = "".join(line + end for line in lines)
    if scenario.get("no_final_newline", False) and text.endswith(end):
        text = text[: -len(end)]
    data = text.encode("ascii")
    if scenario.get("gzip", False):
        data = gzip.compress(data)
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
