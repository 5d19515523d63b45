#!/usr/bin/python3
"""zfec's own C core, called from Python: the mean seconds of one encode or one decode.

usage: zfec_timing.py encode|decode K N SIZE CALLS

Encode computes the N - K check blocks of K random blocks. Decode restores from the first K - m data
blocks and the m = min(N - K, K) first check blocks (as the erasure-code benchmarks do)."""
import os
import sys
import time

import zfec


def main():
    what, k, n, size, calls = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    data = [os.urandom(size) for _ in range(k)]
    enc = zfec.Encoder(k, n)
    checks = list(range(k, n))
    if what == "encode":
        start = time.perf_counter()
        for _ in range(calls):
            enc.encode(data, checks)
    else:
        m = min(n - k, k)
        blocks = data[: k - m] + enc.encode(data, checks)[:m]
        nums = list(range(k - m)) + list(range(k, k + m))
        dec = zfec.Decoder(k, n)
        start = time.perf_counter()
        for _ in range(calls):
            dec.decode(blocks, nums)
    print("%.9f" % ((time.perf_counter() - start) / calls))


main()
