"""Independent naive model of the Go board rules used to derive expected maps for the board suites.
Coordinates (x, y), y = 0 at the top. Colours: '.', 'x', 'o'."""

def parse(rows):
    return [list(r) for r in rows]

def size(b):
    return len(b[0]), len(b)

def nbrs(b, x, y):
    w, h = size(b)
    for dx, dy in ((0, -1), (-1, 0), (1, 0), (0, 1)):
        nx, ny = x + dx, y + dy
        if 0 <= nx < w and 0 <= ny < h:
            yield nx, ny

def chain(b, x, y):
    c = b[y][x]
    seen = {(x, y)}
    todo = [(x, y)]
    while todo:
        p = todo.pop()
        for q in nbrs(b, *p):
            if q not in seen and b[q[1]][q[0]] == c:
                seen.add(q)
                todo.append(q)
    return seen

def libs(b, stones):
    s = set()
    for p in stones:
        for q in nbrs(b, *p):
            if b[q[1]][q[0]] == '.':
                s.add(q)
    return s

def opp(c):
    return 'o' if c == 'x' else 'x'

def play(b, x, y, c):
    """Returns a new board after c plays (x, y) with captures, then own removal if no liberties."""
    nb = [r[:] for r in b]
    nb[y][x] = c
    for q in nbrs(nb, x, y):
        if nb[q[1]][q[0]] == opp(c):
            ch = chain(nb, *q)
            if not libs(nb, ch):
                for p in ch:
                    nb[p[1]][p[0]] = '.'
    return nb

def libsAfterPlay(b, x, y, c, cap):
    nb = play(b, x, y, c)
    n = len(libs(nb, chain(nb, x, y)))
    return min(n, cap)

def touches(b, x, y, c):
    return any(b[q[1]][q[0]] == c for q in nbrs(b, x, y))

def wouldBeKoCapture(b, x, y, c):
    # Naive: playing captures exactly one stone and leaves the new lone stone with exactly one liberty.
    if b[y][x] != '.':
        return False
    # also every neighbour must be opponent (no empty, no own)
    for q in nbrs(b, x, y):
        if b[q[1]][q[0]] != opp(c):
            return False
    nb = play(b, x, y, c)
    captured = sum(1 for yy in range(len(b)) for xx in range(len(b[0])) if b[yy][xx] != '.' and nb[yy][xx] == '.' and (xx, yy) != (x, y))
    ch = chain(nb, x, y)
    return captured == 1 and len(ch) == 1 and len(libs(nb, ch)) == 1

def printMap(rows):
    return "\n".join(rows) + "\n\n"

def mapOf(b, f):
    w, h = size(b)
    return ["".join(f(x, y) for x in range(w)) for y in range(h)]

# ---------------- area (Benson style, as the board documents it) ----------------

def area_for_player(b, P, safeBig, unsafeBig, msl, result):
    O = opp(P)
    w, h = size(b)
    regionOf = {}
    regions = []
    hasPla = False
    for y in range(h):
        for x in range(w):
            if (x, y) in regionOf:
                continue
            if b[y][x] != '.':
                if b[y][x] == P:
                    hasPla = True
                continue
            idx = len(regions)
            members = set()
            todo = [(x, y)]
            members.add((x, y))
            while todo:
                p = todo.pop()
                for q in nbrs(b, *p):
                    if q not in members and b[q[1]][q[0]] in ('.', O):
                        members.add(q)
                        todo.append(q)
            for m in members:
                regionOf[m] = idx
            containsOpp = any(b[m[1]][m[0]] == O for m in members)
            internal = sum(1 for m in members if not touches(b, m[0], m[1], P))
            # vital chains: P chains (as frozensets) adjacent to every empty member (every member if msl)
            def adjChains(p):
                s = set()
                for q in nbrs(b, *p):
                    if b[q[1]][q[0]] == P:
                        s.add(frozenset(chain(b, *q)))
                return s
            vital = adjChains((x, y))
            for m in members:
                if b[m[1]][m[0]] == '.' or msl:
                    vital &= adjChains(m)
            regions.append(dict(members=members, containsOpp=containsOpp, internal=internal, vital=vital, disq=False))
    chains = set()
    for y in range(h):
        for x in range(w):
            if b[y][x] == P:
                chains.add(frozenset(chain(b, x, y)))
    alive = set(chains)
    while True:
        counts = {c: 0 for c in alive}
        for r in regions:
            if not r['disq']:
                for c in r['vital']:
                    if c in counts:
                        counts[c] += 1
        dead = [c for c in alive if counts[c] < 2]
        if not dead:
            break
        for c in dead:
            alive.discard(c)
            for p in c:
                for q in nbrs(b, *p):
                    if b[q[1]][q[0]] in ('.', O):
                        regions[regionOf[q]]['disq'] = True
    for c in alive:
        for p in c:
            result[p] = P
    if not hasPla:
        return
    for r in regions:
        if not r['disq'] and (r['internal'] < 2 or (safeBig and not r['containsOpp'])):
            for m in r['members']:
                result[m] = P
        elif unsafeBig and not r['containsOpp']:
            for m in r['members']:
                if result[m] == '.':
                    result[m] = P

def compute_area(b, nonPassAlive, safeBig, unsafeBig, msl):
    w, h = size(b)
    result = {(x, y): '.' for y in range(h) for x in range(w)}
    area_for_player(b, 'x', safeBig, unsafeBig, msl, result)
    area_for_player(b, 'o', safeBig, unsafeBig, msl, result)
    if nonPassAlive:
        for p in result:
            if result[p] == '.':
                result[p] = b[p[1]][p[0]]
    return result

def area_all_options(b):
    out = ""
    w, h = size(b)
    for i in range(8):
        N = i >= 6; S = i >= 2; U = i >= 4; Z = i % 2 == 1
        res = compute_area(b, N, S, U, Z)
        out += "Safe big territories %d Unsafe big territories %d Non pass alive stones %d Suicide %d\n" % (S, U, N, Z)
        for y in range(h):
            out += "".join({'.': '.', 'x': 'X', 'o': 'O'}[res[(x, y)]] for x in range(w)) + "\n"
        out += "\n"
    return out

def nonPassAliveSelfConn(b, x, y, P, res):
    if b[y][x] != '.' or res[(x, y)] == P:
        return False
    first = None
    for q in nbrs(b, x, y):
        if b[q[1]][q[0]] == P and res[q] == '.':
            first = chain(b, *q)
            break
    if first is None:
        return False
    for q in nbrs(b, x, y):
        if b[q[1]][q[0]] == P and q not in first:
            return True
    return False
