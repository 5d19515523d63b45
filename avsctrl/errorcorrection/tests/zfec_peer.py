#!/usr/bin/python3
# The zfec library as a line-driven peer for the erasure-code tests. Blocks travel as hex, comma-separated.
#   E k n <blocks>            -> the n - k check blocks of the k data blocks
#   D k n <numbers> <blocks>  -> the k data blocks restored from k blocks with those block numbers
import sys
import zfec

for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    k, n = int(parts[1]), int(parts[2])
    if parts[0] == "E":
        blocks = [bytes.fromhex(b) for b in parts[3].split(",")]
        out = zfec.Encoder(k, n).encode(blocks, list(range(k, n)))
    else:
        nums = [int(x) for x in parts[3].split(",")]
        blocks = [bytes.fromhex(b) for b in parts[4].split(",")]
        out = zfec.Decoder(k, n).decode(blocks, nums)
    print(",".join(b.hex() for b in out), flush=True)
