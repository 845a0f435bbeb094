import subprocess
def run(k):
    return subprocess.check_output(["python3", "area.py", k], stderr=subprocess.DEVNULL).decode()
def maps(text):
    blocks = []
    cur = None
    for line in text.split("\n"):
        if line.startswith("Safe"):
            cur = []; blocks.append(cur)
        elif line.strip() and line != "-----" and cur is not None:
            cur.append(line)
    return blocks
E = lambda s: s.split(", ")
emptym = ["........."]*9
published = {}
a2m0 = E("OOOOOOOOO, OO...XX.O, O...XXX.O, O...XXX.O, OXXXXXX.O, OXXXX...O, O.XXX...O, O.XXX...O, OOOOOOOOO")
a2_1101 = E("........O, ........., ........., ........., ....X...., ........., ........., ........., O.......O")
a2_1110 = list(a2m0); a2_1110[1] = "OOX..XX.O"
a2_1111 = E("X.OOOOOOO, OOX..XX.O, O...XOX.O, O...X.X.O, OXXXXXX.O, OX..X...O, O.XOX...O, O.XXX...O, OOOOOOOOO")
b2_11 = E("OO......O, ........., ........., ........., ....X...., ..XX....., ...X....., ........., O.......O")
b2_111 = E("OOOOOOOOO, OOX..XX.O, O...XOX.O, O...X.X.O, OXXXXXX.O, OXXXX...O, O.XXX...O, O.XXX...O, OOOOOOOOO")
published['2'] = [a2m0, emptym, a2m0, emptym, a2m0, a2_1101, a2_1110, a2_1111, emptym, emptym, emptym, emptym, b2_11, b2_11, b2_111, b2_111]
m6 = E("OOOOOXXXX, OOOOOOXXX, OOOOOOXXX, OXOOOOXXX, XXOOOOXXX, XXOOOXXXX, XXOOOOOOX, XXXOXXXXX, XXXXXXXXX")
published['6'] = [m6]*8
m7a = E("......., ..XXX.., XXXXXXX, .....XX, .....XX, .....XX, .....XX")
m7b = E("..OOO.., ..XXX.., XXXXXXX, .....XX, OOOOOXX, .O..OXX, .X..OXX")
published['7'] = [m7a]*6 + [m7b]*2
m8 = E("XXXXXXXXX, XXXXXXXXX, XXXXXXXXX, XXXX....., XXXOOOOOO, ..OOOOOOO, OOOOOOOOO, OOOOOOOOO, OOOOOOOOO")
published['8'] = [m8]*8
for k, exp in published.items():
    got = maps(run(k))
    print(k, "OK" if got == exp else "MISMATCH")
    if got != exp:
        for i, (g, e) in enumerate(zip(got, exp)):
            if g != e: print(i, g, e)
got9 = run('9').split("\n")
b = E("0-0--1--0, ---0----1, 0-0------, ---0000-1, 00-00-1--, --0-010-0, 000------, ----0-0-0, -0-0-----")
w = E("0-0--0--0, ---0----0, 0-0------, ---0000-0, 11-10-0--, --1-000-0, 000------, ----0-1-0, -0-0-----")
print("9", "OK" if got9[2:11] == b and got9[13:22] == w else "MISMATCH", got9)
