#!/ usr / bin / python3
"""Prints every array of an .npz archive as NumPy reads it, for the tests to compare.

For each array, in archive order: a line "<name> <dtype.str> <dims joined by ','>", then one line of
its elements in C order separated by spaces (booleans as 0/1, floats as repr). With --unpack NAME the
named uint8 array is also printed bit-unpacked along its last axis, as a line "<NAME>:bits" and a line
of 0/1 values.
"""
import sys

import numpy as np


def fmt(a):
    if a.dtype == np.bool_:
        return " ".join("1" if v else "0" for v in a.ravel(order="C"))
    if a.dtype.kind == "f":
        return " ".join(repr(float(v)) for v in a.ravel(order="C"))
    return " ".join(str(int(v)) for v in a.ravel(order="C"))


def main():
    args = sys.argv[1:]
    unpack = []
    while len(args) >= 2 and args[0] == "--unpack":
        unpack.append(args[1])
        args = args[2:]
    if len(args) != 1:
        print("usage: dump_npz.py [--unpack NAME]... FILE.npz", file=sys.stderr)
        return 2
    with np.load(args[0], allow_pickle=False) as npz:
        for name in npz.files:
            a = npz[name]
            if a.flags.f_contiguous and not a.flags.c_contiguous:
                print("array %s is in Fortran order" % name, file=sys.stderr)
                return 1
            print("%s %s %s" % (name, a.dtype.str, ",".join(str(d) for d in a.shape)))
            print(fmt(a))
            if name in unpack:
                print("%s:bits" % name)
                print(fmt(np.unpackbits(a, axis=-1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
