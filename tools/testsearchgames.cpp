// Written by tests/data/searchgames/embed_games.py from the records beside it.
#include "tools/testsearchgames.h"

namespace TestSearchGames {

// Each record is one C string made of adjacent literals, which the compiler joins with nothing
// between them, so a break may fall inside a move: the W[ that ends the first line and the cc]
// that opens the second join to W[cc]. A move is column then row, counted from the top left, so
// B[pd] is column 16, row 4. This record has 217 moves, of which the basic suite uses turns up to
// 103.
const char* const GAME1 =
    "(;FF[4]GM[1]SZ[19]KM[7.5]RU[Chinese]RE[B+R];B[pd];W[dc];B[oq];W[dp];B[de];W[ce];B[dd];W[cd];B[ec];W["
    "cc];B[df];W[cg];B[eh];W[nc];B[dn];W[fp];B[cp];W[cq];B[co];W[bq];B[qp];W[jq];B[qj];W[kc];B[cj];W[pf];"
    "B[oe];W[qc];B[pc];W[qd];B[qb];W[rb];B[nd];W[mc];B[ng];W[hc];B[qe];W[lp];B[pe];W[pb];B[ob];W[qa];B[nn"
    "];W[oc];B[lm];W[lf];B[lh];W[fn];B[jm];W[eb];B[mq];W[hn];B[cf];W[bf];B[dl];W[jo];B[fc];W[gk];B[fb];W["
    "ik];B[jk];W[jj];B[kk];W[an];B[di];W[da];B[ch];W[dg];B[eg];W[bh];B[hh];W[ij];B[hf];W[rd];B[re];W[gd];"
    "B[bi];W[ie];B[ia];W[gi];B[gh];W[jb];B[fi];W[lr];B[mr];W[se];B[sf];W[sd];B[rg];W[cm];B[dm];W[ib];B[hi"
    "];W[im];B[bm];W[ha];B[eo];W[ep];B[am];W[fo];B[ao];W[lq];B[ls];W[ks];B[ms];W[jr];B[he];W[ge];B[ef];W["
    "ai];B[aj];W[kj];B[lj];W[mo];B[no];W[mn];B[mm];W[gj];B[fl];W[ek];B[fm];W[ej];B[mp];W[kn];B[ah];W[bg];"
    "B[ln];W[lo];B[bp];W[aq];B[ag];W[af];B[ai];W[km];B[kl];W[jn];B[jl];W[gm];B[fa];W[gf];B[if];W[je];B[me"
    "];W[mf];B[nf];W[le];B[md];W[ld];B[il];W[od];B[ne];W[ap];B[bn];W[ea];B[dh];W[be];B[hd];W[gc];B[id];W["
    "fd];B[ed];W[gb];B[ga];W[ja];B[jf];W[jd];B[ic];W[gg];B[jh];W[ki];B[li];W[mg];B[mh];W[kg];B[jg];W[hg];"
    "B[dk];W[kf];B[ii];W[hl];B[mk];W[el];B[fk];W[fj];B[em];W[gl];B[hj];W[kh];B[dj];W[nm];B[ml];W[ig];B[jc"
    "];W[do];B[en];W[hk];B[ji];W[ei];B[fh];W[ih];B[lg];W[fe];B[ff];W[hb];B[fg];W[ee];B[bs];W[gn];B[sh];W["
    "nj];B[ni];W[lk];B[ll];W[pk];B[qm];W[hq];B[sn])";

// The first 130 moves are the same as GAME1's; the two part at move 131, B[fa] here against B[ag]
// there. The basic suite asks for no turn beyond 115, so its positions come from the shared
// stretch and differ from GAME1's in turn number and in komi, which is 0 in the calls as in the KM
// tag.
const char* const GAME2 =
    "(;FF[4]GM[1]SZ[19]KM[0]RE[W+R];B[pd];W[dc];B[oq];W[dp];B[de];W[ce];B[dd];W[cd];B[ec];W[cc];B[df];W[c"
    "g];B[eh];W[nc];B[dn];W[fp];B[cp];W[cq];B[co];W[bq];B[qp];W[jq];B[qj];W[kc];B[cj];W[pf];B[oe];W[qc];B"
    "[pc];W[qd];B[qb];W[rb];B[nd];W[mc];B[ng];W[hc];B[qe];W[lp];B[pe];W[pb];B[ob];W[qa];B[nn];W[oc];B[lm]"
    ";W[lf];B[lh];W[fn];B[jm];W[eb];B[mq];W[hn];B[cf];W[bf];B[dl];W[jo];B[fc];W[gk];B[fb];W[ik];B[jk];W[j"
    "j];B[kk];W[an];B[di];W[da];B[ch];W[dg];B[eg];W[bh];B[hh];W[ij];B[hf];W[rd];B[re];W[gd];B[bi];W[ie];B"
    "[ia];W[gi];B[gh];W[jb];B[fi];W[lr];B[mr];W[se];B[sf];W[sd];B[rg];W[cm];B[dm];W[ib];B[hi];W[im];B[bm]"
    ";W[ha];B[eo];W[ep];B[am];W[fo];B[ao];W[lq];B[ls];W[ks];B[ms];W[jr];B[he];W[ge];B[ef];W[ai];B[aj];W[k"
    "j];B[lj];W[mo];B[no];W[mn];B[mm];W[gj];B[fl];W[ek];B[fm];W[ej];B[mp];W[kn];B[ah];W[bg];B[ln];W[lo];B"
    "[bp];W[aq];B[fa];W[km];B[kl];W[jn];B[jl];W[gm];B[ag];W[af];B[ai];W[gf];B[if];W[je];B[me];W[mf];B[nf]"
    ";W[le];B[md];W[ld];B[il];W[od];B[ne];W[ap];B[bn];W[ea];B[dh];W[be];B[hd];W[gc];B[id];W[fd];B[ed];W[g"
    "b];B[ga];W[ja];B[jf];W[jd];B[ic];W[gg];B[hg];W[mg];B[mh];W[kf];B[dk];W[hl];B[mk];W[el];B[fk];W[fj];B"
    "[em];W[gl];B[kg];W[jh];B[ki];W[ih];B[ji];W[ii];B[kh];W[hj];B[dj];W[do];B[en];W[jg];B[jc];W[nm];B[ml]"
    ";W[ei];B[fh];W[fe];B[ig];W[hb];B[lg];W[ee];B[ff];W[fg];B[np];W[hs];B[rr];W[sl];B[rk];W[sp];B[rl];W[d"
    "r];B[fs];W[oo];B[om];W[nq];B[qr];W[ak];B[al];W[lk];B[ll];W[br];B[rq];W[cn];B[cl];W[qi];B[ri];W[gs];B"
    "[kq];W[li];B[mi];W[ma];B[na];W[nb];B[qo];W[rc];B[rm];W[eq];B[kr];W[kp];B[pm];W[pl];B[pk];W[kb];B[ip]"
    ";W[pa];B[mj];W[oa];B[kr];W[kq];B[sg];W[in];B[nk];W[cb])";

// Shares its first 206 moves with GAME1 and goes on to move 333. Empty brackets are passes: White
// passes from move 326 on, while Black still plays at 327, 329 and 331 and passes at 333, so the
// record ends on two passes in a row. Turn 330 has only B[is] and those two passes after it, late
// enough for a komi of 7.5 or 7 to decide between a White win by 0.5 and a draw.
const char* const GAME3 =
    "(;FF[4]GM[1]SZ[19]KM[7.5]RU[koPOSITIONALscoreAREAsui1]RE[W+0.5];B[pd];W[dc];B[oq];W[dp];B[de];W[ce];"
    "B[dd];W[cd];B[ec];W[cc];B[df];W[cg];B[eh];W[nc];B[dn];W[fp];B[cp];W[cq];B[co];W[bq];B[qp];W[jq];B[qj"
    "];W[kc];B[cj];W[pf];B[oe];W[qc];B[pc];W[qd];B[qb];W[rb];B[nd];W[mc];B[ng];W[hc];B[qe];W[lp];B[pe];W["
    "pb];B[ob];W[qa];B[nn];W[oc];B[lm];W[lf];B[lh];W[fn];B[jm];W[eb];B[mq];W[hn];B[cf];W[bf];B[dl];W[jo];"
    "B[fc];W[gk];B[fb];W[ik];B[jk];W[jj];B[kk];W[an];B[di];W[da];B[ch];W[dg];B[eg];W[bh];B[hh];W[ij];B[hf"
    "];W[rd];B[re];W[gd];B[bi];W[ie];B[ia];W[gi];B[gh];W[jb];B[fi];W[lr];B[mr];W[se];B[sf];W[sd];B[rg];W["
    "cm];B[dm];W[ib];B[hi];W[im];B[bm];W[ha];B[eo];W[ep];B[am];W[fo];B[ao];W[lq];B[ls];W[ks];B[ms];W[jr];"
    "B[he];W[ge];B[ef];W[ai];B[aj];W[kj];B[lj];W[mo];B[no];W[mn];B[mm];W[gj];B[fl];W[ek];B[fm];W[ej];B[mp"
    "];W[kn];B[ah];W[bg];B[ln];W[lo];B[bp];W[aq];B[ag];W[af];B[ai];W[km];B[kl];W[jn];B[jl];W[gm];B[fa];W["
    "gf];B[if];W[je];B[me];W[mf];B[nf];W[le];B[md];W[ld];B[il];W[od];B[ne];W[ap];B[bn];W[ea];B[dh];W[be];"
    "B[hd];W[gc];B[id];W[fd];B[ed];W[gb];B[ga];W[ja];B[jf];W[jd];B[ic];W[gg];B[jh];W[ki];B[li];W[mg];B[mh"
    "];W[kg];B[jg];W[hg];B[dk];W[kf];B[ii];W[hl];B[mk];W[el];B[fk];W[fj];B[em];W[gl];B[hj];W[kh];B[dj];W["
    "nm];B[ml];W[ig];B[jc];W[do];B[en];W[hk];B[ji];W[ei];B[fh];W[ih];B[lg];W[fe];B[ff];W[hb];B[fg];W[ee];"
    "B[gr];W[ll];B[lk];W[om];B[ok];W[kr];B[rr];W[cs];B[js];W[bd];B[aa];W[ac];B[ir];W[bj];B[bk];W[os];B[or"
    "];W[ck];B[cl];W[oa];B[og];W[rq];B[qq];W[ps];B[ns];W[qs];B[rs];W[si];B[ri];W[eq];B[qn];W[sk];B[sh];W["
    "ra];B[of];W[bl];B[lc];W[op];B[np];W[ke];B[oo];W[nh];B[ni];W[rn];B[rm];W[kp];B[pi];W[al];B[ab];W[sr];"
    "B[ro];W[qg];B[qh];W[rc];B[io];W[gq];B[iq];W[ip];B[pn];W[bb];B[bs];W[pk];B[pl];W[ol];B[pm];W[mb];B[po"
    "];W[on];B[nl];W[ds];B[es];W[hs];B[ho];W[gn];B[in];W[hp];B[hm];W[rf];B[im];W[sg];B[rh];W[sf];B[qf];W["
    "go];B[ak];W[rp];B[so];W[pq];B[pr];W[sn];B[sj];W[pj];B[sm];W[sc];B[db];W[cb];B[ad];W[na];B[br];W[dq];"
    "B[om];W[ka];B[qm];W[nk];B[nj];W[nq];B[nr];W[bl];B[oh];W[pg];B[ph];W[sq];B[gs];W[mi];B[qr];W[ae];B[os"
    "];W[rj];B[ar];W[];B[dr];W[];B[cr];W[];B[is];W[];B[])";

// This is GAME1 cut short after move 205, B[fg], with the same tags. Only turn 44 is used, once
// with the plain parameters and once for each of four variants, so all five searches start from
// one position and their printouts can be set side by side.
const char* const GAME4 =
    "(;FF[4]GM[1]SZ[19]KM[7.5]RU[Chinese]RE[B+R];B[pd];W[dc];B[oq];W[dp];B[de];W[ce];B[dd];W[cd];B[ec];W["
    "cc];B[df];W[cg];B[eh];W[nc];B[dn];W[fp];B[cp];W[cq];B[co];W[bq];B[qp];W[jq];B[qj];W[kc];B[cj];W[pf];"
    "B[oe];W[qc];B[pc];W[qd];B[qb];W[rb];B[nd];W[mc];B[ng];W[hc];B[qe];W[lp];B[pe];W[pb];B[ob];W[qa];B[nn"
    "];W[oc];B[lm];W[lf];B[lh];W[fn];B[jm];W[eb];B[mq];W[hn];B[cf];W[bf];B[dl];W[jo];B[fc];W[gk];B[fb];W["
    "ik];B[jk];W[jj];B[kk];W[an];B[di];W[da];B[ch];W[dg];B[eg];W[bh];B[hh];W[ij];B[hf];W[rd];B[re];W[gd];"
    "B[bi];W[ie];B[ia];W[gi];B[gh];W[jb];B[fi];W[lr];B[mr];W[se];B[sf];W[sd];B[rg];W[cm];B[dm];W[ib];B[hi"
    "];W[im];B[bm];W[ha];B[eo];W[ep];B[am];W[fo];B[ao];W[lq];B[ls];W[ks];B[ms];W[jr];B[he];W[ge];B[ef];W["
    "ai];B[aj];W[kj];B[lj];W[mo];B[no];W[mn];B[mm];W[gj];B[fl];W[ek];B[fm];W[ej];B[mp];W[kn];B[ah];W[bg];"
    "B[ln];W[lo];B[bp];W[aq];B[ag];W[af];B[ai];W[km];B[kl];W[jn];B[jl];W[gm];B[fa];W[gf];B[if];W[je];B[me"
    "];W[mf];B[nf];W[le];B[md];W[ld];B[il];W[od];B[ne];W[ap];B[bn];W[ea];B[dh];W[be];B[hd];W[gc];B[id];W["
    "fd];B[ed];W[gb];B[ga];W[ja];B[jf];W[jd];B[ic];W[gg];B[jh];W[ki];B[li];W[mg];B[mh];W[kg];B[jg];W[hg];"
    "B[dk];W[kf];B[ii];W[hl];B[mk];W[el];B[fk];W[fj];B[em];W[gl];B[hj];W[kh];B[dj];W[nm];B[ml];W[ig];B[jc"
    "];W[do];B[en];W[hk];B[ji];W[ei];B[fh];W[ih];B[lg];W[fe];B[ff];W[hb];B[fg])";

// There is no SZ tag, for which SGF prescribes a 19 by 19 board, and the moves need that size:
// W[sp] is in column 19. The record holds 41 moves and the suite evaluates turn 40, which leaves
// only B[mm] unplayed.
const char* const GAME5 =
    "(;FF[4]CA[UTF-8]KM[7.5];B[pp];W[pc];B[cd];W[dq];B[ed];W[pe];B[co];W[cp];B[do];W[fq];B[ck];W[qn];B[qo"
    "];W[pn];B[np];W[qj];B[jc];W[lc];B[je];W[lq];B[mq];W[lp];B[ek];W[qq];B[pq];W[ro];B[rp];W[qp];B[po];W["
    "rq];B[rn];W[sp];B[rm];W[ql];B[on];W[om];B[nn];W[nm];B[mn];W[ip];B[mm])";

// The size of 11 matters, because this position also goes to the evaluator built for length 11,
// where a larger board would not fit. The suite asks for turn 43, the full length of the record,
// so dropping even one move would put that turn past the end.
const char* const GAME6 =
    "(;FF[4]CA[UTF-8]SZ[11]KM[7.5];B[ci];W[ic];B[ih];W[hi];B[ii];W[ij];B[jj];W[gj];B[ik];W[di];B[hh];W[ch"
    "];B[dc];W[cc];B[cb];W[cd];B[eb];W[dd];B[ed];W[ee];B[fd];W[bb];B[ba];W[ab];B[gb];W[je];B[ib];W[jb];B["
    "jc];W[jd];B[hc];W[id];B[dh];W[cg];B[dj];W[ei];B[bi];W[ia];B[hb];W[fg];B[hj];W[eh];B[ej])";

// The first 43 moves are GAME6's, and play goes on to move 96. White at ij and Black at hj take a
// ko back and forth: White at moves 68, 82, 88 and 94, Black at 79, 85 and 91. Turn 88 thus falls
// right after White's capture, turn 89 after B[bc] elsewhere, and turn 96 at the end. Adding or
// dropping a move would shift the ko under those fixed turn numbers.
const char* const GAME7 =
    "(;FF[4]CA[UTF-8]SZ[11]KM[7.5];B[ci];W[ic];B[ih];W[hi];B[ii];W[ij];B[jj];W[gj];B[ik];W[di];B[hh];W[ch"
    "];B[dc];W[cc];B[cb];W[cd];B[eb];W[dd];B[ed];W[ee];B[fd];W[bb];B[ba];W[ab];B[gb];W[je];B[ib];W[jb];B["
    "jc];W[jd];B[hc];W[id];B[dh];W[cg];B[dj];W[ei];B[bi];W[ia];B[hb];W[fg];B[hj];W[eh];B[ej];W[gi];B[af];"
    "W[gk];B[gh];W[fh];B[fj];W[fi];B[jg];W[bf];B[ag];W[ae];B[bh];W[bg];B[ah];W[ja];B[fk];W[jf];B[if];W[hd"
    "];B[fe];W[ff];B[ge];W[hk];B[gd];W[ij];B[jk];W[gg];B[he];W[kg];B[kh];W[kf];B[hg];W[ha];B[ga];W[gf];B["
    "hj];W[cj];B[bj];W[ij];B[ie];W[kc];B[hj];W[ck];B[bk];W[ij];B[bc];W[bd];B[hj];W[ek];B[dk];W[ij];B[ac];"
    "W[ad])";

// This is GAME7 stopped after move 91, B[hj], where Black has just taken the ko back. The suite
// uses turn 91, the last position of the record, and searches it under territory rules, whereas
// GAME7 is searched under Tromp-Taylor rules.
const char* const GAME8 =
    "(;FF[4]CA[UTF-8]SZ[11]KM[7.5];B[ci];W[ic];B[ih];W[hi];B[ii];W[ij];B[jj];W[gj];B[ik];W[di];B[hh];W[ch"
    "];B[dc];W[cc];B[cb];W[cd];B[eb];W[dd];B[ed];W[ee];B[fd];W[bb];B[ba];W[ab];B[gb];W[je];B[ib];W[jb];B["
    "jc];W[jd];B[hc];W[id];B[dh];W[cg];B[dj];W[ei];B[bi];W[ia];B[hb];W[fg];B[hj];W[eh];B[ej];W[gi];B[af];"
    "W[gk];B[gh];W[fh];B[fj];W[fi];B[jg];W[bf];B[ag];W[ae];B[bh];W[bg];B[ah];W[ja];B[fk];W[jf];B[if];W[hd"
    "];B[fe];W[ff];B[ge];W[hk];B[gd];W[ij];B[jk];W[gg];B[he];W[kg];B[kh];W[kf];B[hg];W[ha];B[ga];W[gf];B["
    "hj];W[cj];B[bj];W[ij];B[ie];W[kc];B[hj];W[ck];B[bk];W[ij];B[bc];W[bd];B[hj])";

// The suite asks for turn 114, which is the whole record, so Black is to move after W[eg]. The KM
// tag says 7.5 but the calls pass 6.5, and searchSgfPosition applies the passed value after the
// set-up, so the tag does not decide the komi of the search.
const char* const GAME9 =
    "(;FF[4]GM[1]SZ[15]KM[7.5];B[md];W[kc];B[lf];W[hc];B[lc];W[kd];B[lh];W[mj];B[kj];W[mm];B[dm];W[ck];B["
    "fl];W[cm];B[cn];W[dl];B[em];W[bm];B[jm];W[jf];B[dc];W[ce];B[cg];W[ee];B[bn];W[fc];B[bd];W[be];B[jh];"
    "W[cd];B[fb];W[eb];B[ec];W[gb];B[db];W[bc];B[fd];W[fa];B[ed];W[ld];B[lb];W[kb];B[me];W[nh];B[gi];W[kn"
    "];B[jn];W[la];B[ln];W[mn];B[mb];W[lm];B[de];W[df];B[dd];W[jo];B[io];W[ko];B[hn];W[ef];B[bb];W[bg];B["
    "bh];W[cf];B[ci];W[bj];B[ei];W[bi];B[dh];W[ah];B[ng];W[mi];B[lk];W[mk];B[mh];W[ma];B[na];W[ka];B[nb];"
    "W[kl];B[ni];W[jl];B[ik];W[il];B[nj];W[nk];B[hk];W[ek];B[cc];W[ad];B[am];W[al];B[an];W[cl];B[hg];W[km"
    "];B[hm];W[oj];B[oh];W[dj];B[ch];W[ll];B[ab];W[hf];B[ca];W[da];B[ea];W[di];B[fb];W[eh];B[gc];W[ig];B["
    "fh];W[eg])";

// HA, AB and PL give Black six stones and let White start, so here White has the odd moves. After
// 234 moves, the last being B[rq], it is White's turn, which the suite relies on when it plays O3
// for White on the searched tree. O3 is nq in SGF letters, since board labels skip the letter I,
// and no move of this record is played there.
const char* const GAME10 =
    "(;FF[4]GM[1]SZ[19]KM[0.5]HA[6]PL[W]AB[dc][oc][qd][ce][qo][pq];W[cp];B[eq];W[dn];B[hq];W[dq];B[ep];W["
    "dl];B[qj];W[jc];B[ho];W[gc];B[cj];W[cl];B[oj];W[ld];B[lp];W[mg];B[mj];W[gm];B[im];W[ik];B[kk];W[jl];"
    "B[kn];W[kl];B[lm];W[ll];B[ml];W[og];B[ki];W[dj];B[ci];W[eh];B[dg];W[eb];B[ii];W[hl];B[lk];W[db];B[qg"
    "];W[cc];B[ig];W[fj];B[dr];W[cr];B[er];W[bd];B[be];W[bk];B[ff];W[ah];B[gg];W[dd];B[hd];W[hc];B[cs];W["
    "br];B[pg];W[of];B[fn];W[id];B[he];W[jf];B[eg];W[gh];B[fh];W[ei];B[gi];W[il];B[nb];W[fm];B[lb];W[kb];"
    "B[do];W[co];B[dp];W[oh];B[cq];W[bq];B[bs];W[jm];B[in];W[en];B[gn];W[la];B[ma];W[lc];B[ka];W[ja];B[gj"
    "];W[fk];B[if];W[lh];B[ph];W[ni];B[nj];W[nd];B[mc];W[md];B[bj];W[aj];B[ck];W[bl];B[bi];W[bh];B[dh];W["
    "ai];B[de];W[ed];B[pe];W[nc];B[mb];W[od];B[pc];W[gk];B[hj];W[jn];B[jo];W[fi];B[hh];W[di];B[ch];W[bg];"
    "B[ee];W[fd];B[ie];W[je];B[jg];W[kg];B[cd];W[bc];B[oe];W[ne];B[kh];W[pf];B[qf];W[pd];B[qe];W[eo];B[fo"
    "];W[km];B[ln];W[oi];B[pi];W[dk];B[li];W[mi];B[ad];W[ac];B[ae];W[ge];B[fe];W[gd];B[gf];W[hm];B[hn];W["
    "ar];B[dq];W[la];B[oa];W[ka];B[ds];W[ij];B[jj];W[jk];B[as];W[bp];B[cg];W[bf];B[cf];W[af];B[hk];W[fl];"
    "B[sf];W[gb];B[pn];W[jr];B[lr];W[aq];B[fr];W[om];B[nn];W[sa];B[sb];W[rj];B[rk];W[ba];B[se];W[nf];B[qr"
    "];W[ab];B[ip];W[mp];B[mq];W[re];B[rd];W[hf];B[hg];W[qb];B[qc];W[sq];B[rp];W[si];B[ri];W[qa];B[rb];W["
    "pr];B[or];W[pk];B[qk];W[kd];B[pp];W[iq];B[kq];W[pb];B[ob];W[qs];B[rs];W[ir];B[ql];W[oq];B[ns];W[ng];"
    "B[is];W[lf];B[op];W[es];B[fs];W[os];B[ps];W[ji];B[kj];W[rr];B[rq];W[ol];B[nm];W[gs];B[hr];W[gr];B[gq"
    "];W[rh];B[sj];W[nk];B[ok];W[da];B[pa];W[mo];B[lo];W[qh];B[qi];W[el];B[])";

}  // namespace TestSearchGames
