from model import *
import sys
P = {}
P[1] = "..o.o.xx. .oooo.x.x oo.....xx ......... ......... x......oo .xx...o.o x.x..oo.o .x.x.o.o.".split()
P['2a'] = "x.oooooo. oox..xx.o o...xox.o o...x.x.o oxxx.xx.o ox..x...o o.xox...o o.xxx...o .ooooooo.".split()
P['2b'] = list(P['2a']); P['2b'][0] = "..oooooo."; P['2b'][6] = "o.x.x...o"
P[3] = "o.o....xx......o..o .oo.xxx.x......ooo. xo..x..xx........oo oo..xxx............ ................... .......xx.......... ....xxx.x......xxx. ....xo.xx......x.x. ....xxx........x.x. xxx.....xxxxx...x.x ..x.....x...x...xx. o.xxx...x...x....xx o.x.x...x...xxx.... ..xxx...x...x.x.... xxx.....xxxxxxx.... oo................. .o.....oo.oo......o .oooo.o.o.o.o.oooo. o..o.o.oo.oo.o.o.o.".split()
P[4] = ".x.x.xxxx.xxxx.x.x. x.xxxx..x.x..xxxx.x xx.x..x.x.x.x..x.x. x.x.xx.xx.xx.xx.x.x .x.xx.xx...xx.xx.x. .x.x...........x.x. x.x.............x.x .x...............x. ................... xxx.....xxxxx...... ..x.....x...x.xxxxx oxxxx...x..xx.x.... o.x.x...x.o.xxx.... ..xxx...x...x.x.... xxx.....xxxxxxxxxxx ..............o.... ooooo....ooooo.oooo .o..oo...o...ooo... o.o.xo...o.o.o.o.oo".split()
P[5] = "................... ................... ...............xx.. ........xxxxxxxx.x. .....xxxx....x..ox. ..xxx...x..o..xxxx. ..x..xxx........x.. ..x.ox..xxxxx...x.. ..x.oxxx.oo.xxxxx.. ..x.ooo.x..x...x... ..xxx...xxxxxx.x... ....xxxxx.....xx... ....................".split()
P[6] = [r.replace(' ', '').lower() for r in """. O . O O X X O .
O . O . O O X X O
O O O O O O X . X
O X O . O O X X X
X X O O O O X X .
. X O O O X X X .
. X O O O O O O X
O X X O X X X X X
. X X X . X . . .""".split("\n")]
P[7] = "..ooo.. ..xxx.. xxxxxxx .....x. ooooox. .o..oxx .x..ox.".split()
P[8] = ".oxo.oxo. ooxoooxxo xxxxxxxxx .x.x..... xxxoooooo ..o.xo.o. ooooooooo xooxxxoxx .xox.xox.".split()
P[9] = ".x.oo.xx. xoo.oxox. .o.ooooox ooo....x. ..o..x.xx oo.o...x. ...xxxoxx xxxx.x.x. o.o.xxoxo".split()
for k, rows in P.items():
    lens = set(len(r) for r in rows)
    if len(lens) != 1:
        print("ragged", k, [len(r) for r in rows], file=sys.stderr)
P[5][-1] = P[5][-1][:19]
which = sys.argv[1]
if which == '9':
    b = parse(P[9])
    res = compute_area(b, False, True, False, False)
    out = "\n"
    for pla, name in (('x', 'black'), ('o', 'white')):
        out += "NonPassAliveSelfConn " + name + "\n"
        for y in range(9):
            out += "".join('-' if b[y][x] != '.' else ('1' if nonPassAliveSelfConn(b, x, y, pla, res) else '0') for x in range(9)) + "\n"
        out += "\n"
    print(out, end="")
elif which == '2':
    print(area_all_options(parse(P['2a'])) + "-----\n" + area_all_options(parse(P['2b'])), end="")
else:
    print(area_all_options(parse(P[int(which)])), end="")
