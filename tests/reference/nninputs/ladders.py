"""A plain full-width ladder reader on the independent rules model: the attacker must keep the chain in atari
with every move; the defender extends at its liberty or captures an adjacent chain in atari, and escapes as
soon as it has two liberties on its turn (or three on the attacker's), or when a ko fight starts. Used by
suite.py for the ladder planes."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "rules"))
from gomodel import *  # noqa: E402,F401,F403


def _captured(board, loc, defender_to_move, depth, limit):
    """Whether the chain at loc is captured, with the given side to move."""
    defender = board.colors[loc]
    if defender not in (BLACK, WHITE):
        return True  # the chain is gone
    attacker = opp(defender)
    stones, libs = board.chain(loc)
    if depth >= limit:
        return True
    if defender_to_move:
        if len(libs) >= 2 or board.ko != NULL:
            return False
        moves = []
        for s in stones:
            for n in board.adj(s):
                if board.colors[n] == attacker:
                    st, lb = board.chain(n)
                    if len(lb) == 1:
                        moves.extend(lb)
        moves.extend(libs)
        for m in dict.fromkeys(moves):
            if not board.is_legal(m, defender, False):
                continue
            b = board.copy()
            b.play(m, defender)
            if not _captured(b, loc, False, depth + 1, limit):
                return False
        return True
    if len(libs) <= 1:
        return True
    if len(libs) >= 3:
        return False
    for m in libs:
        if not board.is_legal(m, attacker, False):
            continue
        b = board.copy()
        b.play(m, attacker)
        if _captured(b, loc, True, depth + 1, limit):
            return True
    return False


def ladder_captured(board, loc):
    """A chain in atari, defender to move (any ko point of the position set aside)."""
    b = board.copy()
    b.ko = NULL
    return _captured(b, loc, True, 0, board.xs * board.ys * 3 // 2)


def working_moves(board, loc):
    """For a chain of two liberties: the liberties whose play by the attacker starts a working ladder."""
    defender = board.colors[loc]
    attacker = opp(defender)
    out = []
    for m in sorted(board.chain(loc)[1]):
        if not board.is_legal(m, attacker, False):
            continue
        b = board.copy()
        b.play(m, attacker)
        if b.colors[loc] == defender and ladder_captured(b, loc):
            out.append(m)
    return out


def ladder_chains(board):
    """(stone, first stone of its chain or not, working moves) for every stone of every laddered chain, in
    row-major order."""
    verdicts = {}
    result = []
    for p in board.points():
        if board.colors[p] not in (BLACK, WHITE):
            continue
        stones, libs = board.chain(p)
        if len(libs) not in (1, 2):
            continue
        key = min(stones)
        if key in verdicts:
            if verdicts[key] is not None:
                result.append((p, []))
            continue
        if len(libs) == 1:
            wm = [] if ladder_captured(board, p) else None
        else:
            w = working_moves(board, p)
            wm = w if w else None
        verdicts[key] = wm
        if wm is not None:
            result.append((p, wm))
    return result
