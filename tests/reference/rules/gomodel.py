# Independent model of the Go rules for computing expected test texts. Written from the rules text,
# using flood fills instead of incremental chains.
import hashlib

M64 = (1 << 64) - 1
M32 = (1 << 32) - 1

def sha_word(text):
    return int.from_bytes(hashlib.sha256(text.encode()).digest()[:8], 'big')

class Rand:
    def __init__(self, seed):
        if isinstance(seed, int):
            seed = '%016X' % seed
        words = []
        k = 0
        while len(words) < 17:
            w = sha_word(seed + str(k))
            k += 1
            if w != 0:
                words.append(w)
        self.s = words[:16]
        self.p = 0
        self.pcg = words[16]

    def _pcg(self):
        self.pcg = (self.pcg * 6364136223846793005 + 1442695040888963407) & M64
        st = self.pcg
        x = (((st >> 18) ^ st) >> 27) & M32
        r = st >> 59
        return ((x >> r) | (x << ((32 - r) & 31))) & M32

    def _xor(self):
        s0 = self.s[self.p]
        self.p = (self.p + 1) % 16
        s1 = self.s[self.p]
        s1 ^= (s1 << 31) & M64
        self.s[self.p] = s1 ^ s0 ^ (s1 >> 11) ^ (s0 >> 30)
        return ((self.s[self.p] * 1181783497276652981) & M64) >> 32

    def nextUInt(self, n=None):
        if n is None:
            a = self._pcg()
            b = self._xor()
            return (a + b) & M32
        while True:
            x = self.nextUInt()
            r = x % n
            if (x - r) + (n - 1) <= M32:
                return r

    def nextUInt64(self):
        x1 = self.nextUInt()
        x2 = self.nextUInt()
        return x1 + (x2 << 32)

assert Rand("abc").nextUInt() == 2368022847

MAX_LEN = 37
MAX_ARR = (MAX_LEN + 1) * (MAX_LEN + 2) + 1
EMPTY, BLACK, WHITE, WALL = 0, 1, 2, 3
PASS = 1
NULL = 0

def h128(r):
    lo = r.nextUInt64()
    hi = r.nextUInt64()
    return (lo, hi)

Z_PLAYER = []
Z_ENCORE = []
Z_BOARD = [[(0, 0)] * 4 for _ in range(MAX_ARR)]
Z_PROHIB = [[(0, 0)] * 4 for _ in range(MAX_ARR)]
Z_KOLOC = [(0, 0)] * MAX_ARR
Z_SX = [(0, 0)] * (MAX_LEN + 1)
Z_SY = [(0, 0)] * (MAX_LEN + 1)

def init_hash():
    r = Rand("Board::initHash()")
    for i in range(4):
        Z_PLAYER.append(h128(r))
    for i in range(3):
        Z_ENCORE.append(h128(r))
    for loc in range(MAX_ARR):
        for c in range(4):
            if c in (1, 2):
                Z_BOARD[loc][c] = h128(r)
                Z_PROHIB[loc][c] = h128(r)
        Z_KOLOC[loc] = h128(r)
    r2 = Rand("Board::initHash() for ZOBRIST_SIZE hashes")
    for i in range(MAX_LEN + 1):
        Z_SX[i] = h128(r2)
        Z_SY[i] = h128(r2)

init_hash()

def hx(a, b):
    return (a[0] ^ b[0], a[1] ^ b[1])

def hstr(h):
    return '%016X%016X' % (h[1], h[0])

ZERO = (0, 0)
COLS = "ABCDEFGHJKLMNOPQRSTUVWXYZ"

def opp(p):
    return p ^ 3

class Board:
    def __init__(self, xs, ys):
        self.xs = xs
        self.ys = ys
        self.colors = [WALL] * MAX_ARR
        for y in range(ys):
            for x in range(xs):
                self.colors[self.loc(x, y)] = EMPTY
        self.ko = NULL
        self.bcap = 0
        self.wcap = 0

    def copy(self):
        b = Board.__new__(Board)
        b.xs, b.ys = self.xs, self.ys
        b.colors = list(self.colors)
        b.ko, b.bcap, b.wcap = self.ko, self.bcap, self.wcap
        return b

    def loc(self, x, y):
        return (x + 1) + (y + 1) * (self.xs + 1)

    def xy(self, loc):
        return (loc % (self.xs + 1) - 1, loc // (self.xs + 1) - 1)

    def points(self):
        return [self.loc(x, y) for y in range(self.ys) for x in range(self.xs)]

    def adj(self, loc):
        W = self.xs
        return [loc - (W + 1), loc - 1, loc + 1, loc + (W + 1)]

    def pos_hash(self):
        h = hx(Z_SX[self.xs], Z_SY[self.ys])
        for p in self.points():
            c = self.colors[p]
            if c in (BLACK, WHITE):
                h = hx(h, Z_BOARD[p][c])
        return h

    def chain(self, loc):
        c = self.colors[loc]
        seen = {loc}
        stack = [loc]
        libs = set()
        while stack:
            p = stack.pop()
            for n in self.adj(p):
                if self.colors[n] == c and n not in seen:
                    seen.add(n)
                    stack.append(n)
                elif self.colors[n] == EMPTY:
                    libs.add(n)
        return seen, libs

    def libs(self, loc):
        return len(self.chain(loc)[1])

    def is_illegal_suicide(self, loc, pla, msl):
        for n in self.adj(loc):
            c = self.colors[n]
            if c == EMPTY:
                return False
            if c == opp(pla) and self.libs(n) == 1:
                return False
            if c == pla:
                if msl:
                    return False
                if self.libs(n) > 1:
                    return False
        return True

    def is_suicide(self, loc, pla):
        if loc == PASS:
            return False
        return self.is_illegal_suicide(loc, pla, False)

    def is_legal(self, loc, pla, msl):
        if pla not in (BLACK, WHITE):
            return False
        if loc == PASS:
            return True
        if loc < 0 or loc >= MAX_ARR or self.colors[loc] != EMPTY:
            return False
        if loc == self.ko:
            return False
        return not self.is_illegal_suicide(loc, pla, msl)

    def would_be_ko_capture(self, loc, pla):
        if self.colors[loc] != EMPTY:
            return False
        atari = []
        for n in self.adj(loc):
            c = self.colors[n]
            if c == WALL:
                continue
            if c != opp(pla):
                return False
            if self.libs(n) == 1:
                atari.append(n)
        if len(atari) != 1:
            return False
        return len(self.chain(atari[0])[0]) == 1

    def play(self, loc, pla):
        if loc == PASS:
            self.ko = NULL
            return
        self.colors[loc] = pla
        captured = 0
        last_cap = NULL
        for n in self.adj(loc):
            if self.colors[n] == opp(pla):
                stones, libs = self.chain(n)
                if len(libs) == 0:
                    for s in stones:
                        self.colors[s] = EMPTY
                    captured += len(stones)
                    last_cap = n
        stones, libs = self.chain(loc)
        if captured == 1 and len(stones) == 1 and len(libs) == 1:
            self.ko = last_cap
        else:
            self.ko = NULL
        if pla == BLACK:
            self.wcap += captured
        else:
            self.bcap += captured
        if len(libs) == 0:
            for s in stones:
                self.colors[s] = EMPTY
            if pla == BLACK:
                self.bcap += len(stones)
            else:
                self.wcap += len(stones)

    def pos_hash_after(self, loc, pla):
        b = self.copy()
        b.play(loc, pla)
        return b.pos_hash()

    # Pass-alive area, following the region and elimination procedure.
    def area_for_player(self, P, safeBig, unsafeBig, msl, result):
        O = opp(P)
        region_of = {}
        regions = []
        hasPla = any(self.colors[p] == P for p in self.points())
        for p in self.points():
            if p in region_of or self.colors[p] != EMPTY:
                continue
            idx = len(regions)
            members = []
            stack = [p]
            region_of[p] = idx
            while stack:
                q = stack.pop()
                members.append(q)
                for n in self.adj(q):
                    if n not in region_of and self.colors[n] in (EMPTY, O):
                        region_of[n] = idx
                        stack.append(n)
            containsOpp = any(self.colors[m] == O for m in members)
            internal = sum(1 for m in members if not any(self.colors[n] == P for n in self.adj(m)))
            def adj_chains(m):
                s = set()
                for n in self.adj(m):
                    if self.colors[n] == P:
                        s.add(frozenset(self.chain(n)[0]))
                return s
            vital = adj_chains(p)
            for m in members:
                if m == p:
                    continue
                if self.colors[m] == EMPTY or msl:
                    vital &= adj_chains(m)
            regions.append(dict(members=set(members), containsOpp=containsOpp, internal=internal, vital=vital,
                                disq=False))
        chains = set()
        for p in self.points():
            if self.colors[p] == P:
                chains.add(frozenset(self.chain(p)[0]))
        alive = set(chains)
        while True:
            counts = {c: sum(1 for r in regions if c in r['vital'] and not r['disq']) for c in alive}
            dead = [c for c in alive if counts[c] < 2]
            if not dead:
                break
            for c in dead:
                alive.discard(c)
                nbrs = set()
                for s in c:
                    for n in self.adj(s):
                        if self.colors[n] in (EMPTY, O):
                            nbrs.add(n)
                for r in regions:
                    if r['members'] & nbrs:
                        r['disq'] = True
        for c in alive:
            for s in c:
                result[s] = P
        for r in regions:
            if hasPla and not r['disq'] and (r['internal'] < 2 or (safeBig and not r['containsOpp'])):
                for m in r['members']:
                    result[m] = P
            elif unsafeBig and hasPla and not r['containsOpp']:
                for m in r['members']:
                    if result[m] == EMPTY:
                        result[m] = P

    def compute_area(self, nonPassAliveStones, safeBig, unsafeBig, msl):
        result = [EMPTY] * MAX_ARR
        self.area_for_player(BLACK, safeBig, unsafeBig, msl, result)
        self.area_for_player(WHITE, safeBig, unsafeBig, msl, result)
        if nonPassAliveStones:
            for p in self.points():
                if result[p] == EMPTY:
                    result[p] = self.colors[p]
        return result

    def char(self, c):
        return {EMPTY: '.', BLACK: 'X', WHITE: 'O'}.get(c, '#')

    def print(self):
        out = 'HASH: ' + hstr(self.pos_hash()) + '\n'
        labels = self.xs <= 25 and self.ys <= 25
        if labels:
            out += '   ' + ' '.join(COLS[x] for x in range(self.xs)) + '\n'
        for y in range(self.ys):
            row = ''
            if labels:
                row += '%2d ' % (self.ys - y)
            row += ' '.join(self.char(self.colors[self.loc(x, y)]) for x in range(self.xs))
            out += row + '\n'
        out += '\n'
        return out

    def loc_str(self, loc):
        if loc == PASS:
            return 'pass'
        x, y = self.xy(loc)
        return '%s%d' % (COLS[x], self.ys - y)

    def coord_str(self, loc):
        x, y = self.xy(loc)
        return '(%d,%d)' % (x, y)

def parse_board(xs, ys, rows):
    b = Board(xs, ys)
    for y, row in enumerate(rows):
        assert len(row) == xs
        for x, ch in enumerate(row):
            if ch in 'xX':
                b.setstone(b.loc(x, y), BLACK)
            elif ch in 'oO':
                b.setstone(b.loc(x, y), WHITE)
    return b

def _setstone(self, loc, c):
    # Set-up stones of the test positions never leave a chain without liberties.
    self.colors[loc] = c
Board.setstone = _setstone

SIMPLE, POSITIONAL, SITUATIONAL, SPIGHT = 0, 1, 2, 3
AREA, TERRITORY = 0, 1

class Rules:
    def __init__(self, ko=POSITIONAL, scoring=AREA, msl=True, komi=7.5):
        self.ko, self.scoring, self.msl, self.komi = ko, scoring, msl, komi

def f32(x):
    import struct
    return struct.unpack('f', struct.pack('f', x))[0]

class History:
    def __init__(self, board, pla, rules, encore=0):
        self.clear(board, pla, rules, encore)

    def copy(self):
        import copy
        return copy.deepcopy(self)

    def clear(self, board, pla, rules, encore):
        self.rules = rules
        self.moves = []
        self.kohist = []
        self.kostart = 0
        self.initial = board.copy()
        self.initialPla = pla
        self.recent = [board.copy() for _ in range(6)]
        self.recentIdx = 0
        self.ever = set(p for p in board.points() if board.colors[p] != EMPTY)
        self.banned = set()
        self.passes = 0
        self.bpass = []
        self.wpass = []
        self.bprohib = set()
        self.wprohib = set()
        self.prohibHash = ZERO
        self.kocaps = []
        self.bonus = 0
        self.clear_result()
        if rules.scoring == TERRITORY:
            nb = sum(1 for p in board.points() if board.colors[p] == BLACK)
            nw = sum(1 for p in board.points() if board.colors[p] == WHITE)
            self.bonus = nb - nw + board.bcap - board.wcap
        self.encore = encore
        self.e2colors = {p: board.colors[p] for p in board.points()} if encore == 2 else {}
        self.kohist.append(self.sit_hash(board.pos_hash(), pla, self.encore, self.prohibHash))

    def clear_result(self):
        self.finished = False
        self.winner = EMPTY
        self.score = 0.0
        self.noresult = False
        self.resign = False

    def sit_hash(self, ph, pla, encore, prohib):
        h = hx(ph, prohib)
        if encore > 0 or self.rules.ko == SITUATIONAL:
            h = hx(h, Z_PLAYER[pla])
        return h

    def main_sit_hash(self, ph, pla):
        if self.rules.ko == SITUATIONAL:
            return hx(ph, Z_PLAYER[pla])
        return ph

    def prohib(self, pla):
        return self.bprohib if pla == BLACK else self.wprohib

    def set_prohib(self, pla, loc, val):
        s = self.prohib(pla)
        if (loc in s) == val:
            return
        if val:
            s.add(loc)
        else:
            s.discard(loc)
        self.prohibHash = hx(self.prohibHash, Z_PROHIB[loc][pla])

    def next_pla(self):
        return self.initialPla if not self.moves else opp(self.moves[-1][1])

    # The ban of the ko rule for any player, by trying the move.
    def ko_banned(self, board, loc, pla):
        if loc == PASS:
            return False
        if self.encore > 0:
            ph = board.pos_hash()
            return any(r == (ph, loc, pla) for r in self.kocaps)
        if self.rules.ko == SIMPLE:
            return False
        if not board.is_legal(loc, pla, self.rules.msl):
            return False
        h = self.main_sit_hash(board.pos_hash_after(loc, pla), opp(pla))
        return h in self.kohist

    def is_legal(self, board, loc, pla):
        if self.encore > 0 and loc in self.prohib(pla):
            return True
        if not board.is_legal(loc, pla, self.rules.msl):
            return False
        return not self.ko_banned(board, loc, pla)

    def new_passes(self, loc, koBefore):
        if loc != PASS:
            return 0
        if self.encore > 0:
            return self.passes + 1
        if self.rules.ko == SIMPLE:
            return 0 if koBefore != NULL else self.passes + 1
        if self.rules.ko in (POSITIONAL, SITUATIONAL):
            return self.passes + 1
        return 0

    def repeats(self, loc, pla, h):
        if loc != PASS:
            return False
        if self.encore == 0 and self.rules.ko not in (SIMPLE, SPIGHT):
            return False
        return h in (self.bpass if pla == BLACK else self.wpass)

    def pass_would_end_phase(self, board, pla):
        h2 = self.copy()
        b2 = board.copy()
        e, f = h2.encore, h2.finished
        h2.apply(b2, PASS, pla)
        return h2.encore != e or h2.finished

    def apply(self, board, loc, pla):
        o = opp(pla)
        koBefore = board.ko
        phBefore = board.pos_hash()
        self.clear_result()
        passForKo = False
        if self.encore > 0:
            if loc != PASS and loc in self.prohib(pla) and board.would_be_ko_capture(loc, pla):
                passForKo = True
                self.set_prohib(pla, loc, False)
                board.ko = NULL
            else:
                board.play(loc, pla)
                if board.ko != NULL:
                    self.set_prohib(o, board.ko, True)
                    self.kocaps.append((phBefore, loc, pla))
                    board.ko = NULL
                for p in board.points():
                    if p in self.prohib(o) and not board.would_be_ko_capture(p, o):
                        self.set_prohib(o, p, False)
                if loc != PASS:
                    self.set_prohib(pla, loc, False)
        else:
            board.play(loc, pla)
        self.recentIdx = (self.recentIdx + 1) % 6
        self.recent[self.recentIdx] = board.copy()
        if loc == PASS and (self.encore > 0 or self.rules.ko in (SIMPLE, SPIGHT)):
            self.kohist = []
            self.kostart = len(self.moves) + 1
        newHash = self.sit_hash(board.pos_hash(), o, self.encore, self.prohibHash)
        self.kohist.append(newHash)
        self.moves.append((loc, pla))
        if loc != PASS:
            self.ever.add(loc)
        self.passes = self.new_passes(loc, koBefore)
        rep = self.repeats(loc, pla, newHash)
        if loc == PASS:
            (self.bpass if pla == BLACK else self.wpass).append(newHash)
        if self.rules.scoring == TERRITORY and loc != PASS and not passForKo and self.encore <= 1:
            self.bonus += 1 if pla == BLACK else -1
        if self.passes >= 2 or rep:
            if self.rules.scoring == AREA or self.encore == 2:
                self.finish_by_score(board)
            else:
                self.encore += 1
                if self.encore == 2:
                    self.e2colors = {p: board.colors[p] for p in board.points()}
                self.passes = 0
                self.bpass, self.wpass = [], []
                self.bprohib, self.wprohib = set(), set()
                self.prohibHash = ZERO
                self.kocaps = []
                self.kohist = [self.sit_hash(board.pos_hash(), o, self.encore, ZERO)]
                self.kostart = len(self.moves)
        if loc != PASS and (self.encore > 0 or self.rules.ko == SIMPLE):
            if self.kohist.count(self.kohist[-1]) >= 3:
                self.noresult = True
                self.finished = True
                self.winner = EMPTY
                self.score = 0.0

    def area_score(self, board):
        a = board.compute_area(True, True, True, self.rules.msl)
        return sum(1 if a[p] == WHITE else -1 if a[p] == BLACK else 0 for p in board.points())

    def territory_score(self, board):
        a = board.compute_area(False, True, False, self.rules.msl)
        s = 0
        for p in board.points():
            if a[p] == WHITE:
                s += 1
            elif a[p] == BLACK:
                s -= 1
            else:
                c = board.colors[p]
                if c == WHITE and (self.encore < 2 or self.e2colors.get(p) == WHITE):
                    s += 1
                elif c == BLACK and (self.encore < 2 or self.e2colors.get(p) == BLACK):
                    s -= 1
        return s

    def finish_by_score(self, board):
        s = self.area_score(board) if self.rules.scoring == AREA else self.territory_score(board)
        self.score = f32(f32(float(s + self.bonus)) + f32(self.rules.komi))
        self.winner = WHITE if self.score > 0 else BLACK if self.score < 0 else EMPTY
        self.noresult = False
        self.resign = False
        self.finished = True

    def change_komi(self, k):
        self.rules.komi = k
        self.clear_result()

def fmt(v):
    s = '%g' % v
    return s
