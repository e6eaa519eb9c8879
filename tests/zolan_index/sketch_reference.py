#!/usr/bin/env python3
"""An independent reference of the column sketches, written from their description, for the
bit-for-bit test: feeds "v0".."v{n-1}" into a distinct-value sketch and a frequency table of
column "c" (data type "TEXT", capacity 16) and prints, per n, one JSON line with both blobs in
hex (pending codes ascending) and the distinct-count estimate.

Usage: sketch_reference.py BIAS_TABLE_CPP N [N...]
"""
import bisect
import json
import math
import re
import struct
import sys

import xxhash

P = 14
M = 1 << P
M_SPARSE = 1 << 24
LIMIT = 13107
WORDS = (M + 4) // 5
SEEDS = [0x9E3779B97F4A7C15, 0xBF58476D1CE4E5B9, 0x94D049BB133111EB, 0x2545F4914F6CDD1D]
WIDTH = 2048
MASK64 = (1 << 64) - 1


def load_bias(path):
    text = open(path, encoding="utf-8").read()
    arrays = re.findall(r"=\s*\{([^}]*)\}", text)
    raw, bias = ([float(x) for x in a.replace("\n", " ").split(",") if x.strip()] for a in arrays)
    assert len(raw) == len(bias) == 201
    return raw, bias


def clz(x, bits):
    return bits - x.bit_length()


def leb128(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


class Hll:
    def __init__(self):
        self.pending = set()
        self.codes = []       # merged, ascending
        self.delta = b""
        self.regs = None      # list of 16384 ints once dense

    def copy(self):
        c = Hll()
        c.pending = set(self.pending)
        c.codes = list(self.codes)
        c.delta = self.delta
        c.regs = None if self.regs is None else list(self.regs)
        return c

    def insert(self, value):
        h = xxhash.xxh64_intdigest(struct.pack("<Q", len(value)) + value, seed=0)
        if self.regs is not None:
            j = h >> 50
            rho = clz(((h << 14) & MASK64) | (1 << 13), 64) + 1
            self.regs[j] = max(self.regs[j], rho)
            return
        idx = h >> 39
        if (h >> 39) & 0x7FF:
            code = idx << 1
        else:
            rho = clz(((h << 25) & MASK64) | (1 << 24), 64) + 1
            code = idx * 128 + rho * 2 + 1
        self.pending.add(code)
        if len(self.pending) * 100 > LIMIT:
            self.merge()

    def merge(self):
        self.codes = sorted(set(self.codes) | self.pending)
        self.pending = set()
        prev = 0
        delta = bytearray()
        for c in self.codes:
            delta += leb128(c - prev)
            prev = c
        self.delta = bytes(delta)
        if len(self.delta) > LIMIT:
            self.regs = [0] * M
            for c in self.codes:
                if c & 1:
                    j, rho = c >> 18, ((c >> 1) & 63) + 11
                else:
                    j, rho = ((c << 6) & 0xFFFFFFFF) >> 18, clz((c << 20) & 0xFFFFFFFF, 32) + 1
                self.regs[j] = max(self.regs[j], rho)
            self.codes, self.delta = [], b""

    def estimate(self, raw_table, bias_table):
        c = self.copy()
        if c.regs is None:
            c.merge()
        if c.regs is None:
            e = float(M_SPARSE) * math.log(float(M_SPARSE) / (float(M_SPARSE) - float(len(c.codes))))
            return to_u64(e)
        m = float(M)
        zeros = c.regs.count(0)
        if zeros > 0:
            lin = m * math.log(m / float(zeros))
            if lin <= 11500.0:
                return to_u64(lin)
        s = 0.0
        for r in c.regs:
            s += 2.0 ** -r
        alpha = 0.7213 / (1.0 + 1.079 / m)
        e = alpha * m * m / s
        if e <= 5.0 * m:
            if e <= raw_table[0]:
                b = bias_table[0]
            elif e >= raw_table[-1]:
                b = bias_table[-1]
            else:
                i = bisect.bisect_right(raw_table, e) - 1
                b = bias_table[i] + (e - raw_table[i]) * (bias_table[i + 1] - bias_table[i]) / (raw_table[i + 1] - raw_table[i])
            e = e - b
        return to_u64(e)

    def encode(self):
        out = struct.pack("<BQQQ", P, M, M_SPARSE, LIMIT)
        out += struct.pack("<Q", len(self.pending)) + b"".join(struct.pack("<I", c) for c in sorted(self.pending))
        last = self.codes[-1] if self.codes else 0
        out += struct.pack("<QI", len(self.codes), last) + struct.pack("<Q", len(self.delta)) + self.delta
        if self.regs is None:
            out += b"\x00"
        else:
            words = [0] * WORDS
            for j, r in enumerate(self.regs):
                words[j // 5] |= r << (6 * (j % 5))
            out += b"\x01" + struct.pack("<Q", WORDS) + b"".join(struct.pack("<I", w) for w in words)
            out += struct.pack("<QQ", M, self.regs.count(0))
        return out


def to_u64(e):
    if not e > 0:
        return 0
    if e >= 2.0 ** 64:
        return (1 << 64) - 1
    return int(e)


def text(b):
    return struct.pack("<Q", len(b)) + b


def opt_text(b):
    return b"\x00" if b is None else b"\x01" + text(b)


class Freq:
    def __init__(self, k):
        self.counters = [0] * (4 * WIDTH)
        self.hitters = []
        self.k = max(k, 1)
        self.total = 0
        self.nulls = 0

    def slots(self, value):
        return [r * WIDTH + xxhash.xxh64_intdigest(value, seed=SEEDS[r]) % WIDTH for r in range(4)]

    def observe(self, value):
        self.total += 1
        if value is None:
            self.nulls += 1
            return
        for s in self.slots(value):
            self.counters[s] = min(self.counters[s] + 1, 0xFFFFFFFF)
        preview = value[:64].decode("utf-8", "replace")
        est = min(self.counters[s] for s in self.slots(value))
        for entry in self.hitters:
            if entry[0] == preview:
                entry[1] = est
                return
        if len(self.hitters) < self.k:
            self.hitters.append([preview, est])
            return
        low = min(range(len(self.hitters)), key=lambda i: (self.hitters[i][1], i))
        if est > self.hitters[low][1]:
            self.hitters[low] = [preview, est]

    def encode(self, column, data_type):
        out = text(column) + opt_text(data_type)
        out += struct.pack("<Q", len(self.counters)) + struct.pack("<%dI" % len(self.counters), *self.counters)
        out += struct.pack("<Q", len(self.hitters))
        for preview, count in self.hitters:
            out += text(preview.encode("utf-8")) + struct.pack("<Q", count)
        return out + struct.pack("<QQQ", self.k, self.total, self.nulls)


def main():
    raw, bias = load_bias(sys.argv[1])
    for n in (int(a) for a in sys.argv[2:]):
        hll, freq = Hll(), Freq(16)
        for i in range(n):
            v = b"v%d" % i
            hll.insert(v)
            freq.observe(v)
        hll_blob = text(b"c") + opt_text(b"TEXT") + hll.encode() + struct.pack("<QQ", 0, n)
        print(json.dumps({"n": n, "hll": hll_blob.hex(), "freq": freq.encode(b"c", b"TEXT").hex(),
                          "ndv": hll.estimate(raw, bias)}))


if __name__ == "__main__":
    main()
