from model import *
A = """.........
.....x...
..oo..x..
..x......
......xx.
..x..ox..
.oxoo.oxx
xxoo.o.ox
.x.....oo""".split()
B = """x.xx...xx
oooxo.oxo
xxxxo.ox.
ooooo..ox
..xxx..o.
........o
x......xo
ox....xox
.ox...xo.""".split()
C = """.....oxx.
..o.o.oox
.oxo.oxx.
.o.o..x..
.xox.x.xo
..x..oxo.
....o.oxx
xo...oxox
.xo..x.oo""".split()
a = parse(A); b = parse(B); c = parse(C)

def libmap(bd):
    return mapOf(bd, lambda x, y: '.' if bd[y][x] == '.' else str(len(libs(bd, chain(bd, x, y)))))
def afterMaps(bd, cap):
    s = "After black\n" + printMap(mapOf(bd, lambda x, y: '-' if bd[y][x] != '.' else str(libsAfterPlay(bd, x, y, 'x', cap))))
    s += "After white\n" + printMap(mapOf(bd, lambda x, y: '-' if bd[y][x] != '.' else str(libsAfterPlay(bd, x, y, 'o', cap))))
    return s
cases = []
cases.append(("Liberties", printMap(libmap(a))))
cases.append(("Liberties after move", afterMaps(a, 100)))
cases.append(("Liberties after move capped at 2", afterMaps(a, 2)))
cases.append(("Liberties after move capped at 3", afterMaps(a, 3)))
cases.append(("Liberties after move 2", afterMaps(b, 100)))
cases.append(("Liberties after move 2 capped at 3", afterMaps(b, 3)))
s = "Adj black\n" + printMap(mapOf(a, lambda x, y: '1' if touches(a, x, y, 'x') else '0'))
s += "Adj white\n" + printMap(mapOf(a, lambda x, y: '1' if touches(a, x, y, 'o') else '0'))
cases.append(("IsAdjacentToPla", s))
s = "WouldBeKo black\n" + printMap(mapOf(c, lambda x, y: '1' if wouldBeKoCapture(c, x, y, 'x') else '0'))
s += "WouldBeKo white\n" + printMap(mapOf(c, lambda x, y: '1' if wouldBeKoCapture(c, x, y, 'o') else '0'))
cases.append(("wouldBeKoCapture", s))
for name, text in cases:
    print("=== " + name)
    print(text, end="")
