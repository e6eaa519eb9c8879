"""Writes the seed corpora of the fuzz targets: fuzz/corpora/TARGET/, small valid inputs of each
reader, and the hostile inputs the tests make (deep nesting, cells at the far corner, blocks that
inflate past their limit, ...), a few kilobytes each where the shape allows.

    /usr/bin/python3 fuzz/make_corpora.py [TARGET...]

Each named target's folder (all by default) is emptied of the files this script writes and written
again; files named found-* (inputs a fuzzing run found, kept once their fault was mended) are left
as they are. Workbooks come from the tests' own fixture writer, Parquet files from DuckDB itself."""
import base64
import ctypes
import hashlib
import io
import json
import os
import runpy
import struct
import subprocess
import sys
import tempfile
import zlib

import avro.datafile
import avro.io
import avro.schema
import bson

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPORA = os.path.join(HERE, "corpora")
SEEDS = {}  # target -> {name: bytes}


def seed(target, name, data):
    if isinstance(data, str):
        data = data.encode()
    SEEDS.setdefault(target, {})[name] = data


def road(pick, data):
    """An input whose first byte picks road `pick` of the target."""
    return bytes([pick]) + (data.encode() if isinstance(data, str) else data)


# ---- Avro containers written byte by byte, as tests/support/avro_by_hand.hpp writes them ----------

def zigzag(v):
    u = (v << 1) ^ (v >> 63) if v < 0 else v << 1
    u &= (1 << 64) - 1
    out = b""
    while u >= 0x80:
        out += bytes([(u & 0x7F) | 0x80])
        u >>= 7
    return out + bytes([u])


def avro_text(s):
    s = s.encode() if isinstance(s, str) else s
    return zigzag(len(s)) + s


def container(metadata, blocks):
    sync = b"\x5a" * 16
    out = b"Obj\x01" + zigzag(len(metadata))
    for key, value in metadata:
        out += avro_text(key) + avro_text(value)
    out += zigzag(0) + sync
    for count, data in blocks:
        out += zigzag(count) + zigzag(len(data)) + data + sync
    return out


def one_block(schema, count, data):
    return container([("avro.schema", schema)], [(count, data)])


def record_of(field_type):
    return '{"type":"record","name":"R","fields":[{"name":"f","type":%s}]}' % field_type


def doubling_schema(levels, leaf='"int"'):
    schema = '{"type":"record","name":"R0","fields":[{"name":"x","type":%s}]}' % leaf
    for i in range(1, levels + 1):
        schema = ('{"type":"record","name":"R%d","fields":[{"name":"a","type":%s},{"name":"b","type":"R%d"}]}'
                  % (i, schema, i - 1))
    return schema


def deflated_zeros(n):
    z = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    chunk = bytes(1 << 20)
    out = b""
    while n > 0:
        take = min(n, len(chunk))
        out += z.compress(chunk[:take])
        n -= take
    return out + z.flush()


def hostile_avro():
    """The containers the hostile-file tests refuse, each with its shape."""
    enum = '{"type":"enum","name":"E","symbols":["a","b"]}'
    torn = bytearray(one_block(record_of('"int"'), 1, zigzag(1)))
    torn[-1] ^= 1
    linked = '{"type":"record","name":"L","fields":[{"name":"next","type":["null","L"]}]}'
    return {
        "enum_past_end": one_block(record_of(enum), 2, zigzag(1) + zigzag(77)),
        "enum_negative": one_block(record_of(enum), 1, zigzag(-5)),
        "schema_twice": container([("avro.schema", record_of(enum)), ("avro.schema", record_of('"long"'))],
                                  [(1, zigzag(5))]),
        "deep_list": one_block(linked, 1, zigzag(1) * 2000 + zigzag(0)),
        "self_record": one_block('{"type":"record","name":"S","fields":[{"name":"a","type":"int"},'
                                 '{"name":"s","type":"S"}]}', 1, zigzag(1)),
        "tree": one_block('{"type":"record","name":"T","fields":[{"name":"kids","type":{"type":"array",'
                          '"items":"T"}}]}', 1, zigzag(0)),
        "fixed_negative": one_block(record_of('{"type":"fixed","name":"F","size":-4}'), 1, b"abc"),
        "fixed_huge": one_block(record_of('{"type":"fixed","name":"F","size":9000000000000}'), 1, b"abc"),
        "nulls_without_end": one_block(record_of('{"type":"array","items":"null"}'), 1, zigzag(1 << 40) + zigzag(0)),
        "rows_without_data": one_block(record_of('"null"'), 1 << 40, b""),
        "doubling": one_block(doubling_schema(30), 0, b""),
        "doubling_map_values": one_block(record_of('{"type":"map","values":%s}' % doubling_schema(8, '"null"')),
                                         1, zigzag(0)),
        "union_past_end": one_block(record_of('["null","int"]'), 1, zigzag(7) + zigzag(3)),
        "string_past_end": one_block(record_of('"string"'), 1, zigzag(1000000) + b"abc"),
        "deflate_bomb": container([("avro.schema", record_of('"int"')), ("avro.codec", "deflate")],
                                  [(1, deflated_zeros(129 << 20))]),
        "snappy_claim": container([("avro.schema", record_of('"int"')), ("avro.codec", "snappy")],
                                  [(1, b"\x80\x80\x80\x80\x10" + b"x" * 8)]),
        "zstd_codec": container([("avro.schema", record_of('"int"')), ("avro.codec", "zstandard")], [(1, b"\x28")]),
        "negative_count": one_block(record_of('"int"'), -3, zigzag(1)),
        "wrong_sync": bytes(torn),
        "array_past_end": one_block(record_of('{"type":"array","items":"int"}'), 1, zigzag(-(1 << 40)) + zigzag(5)),
        "enum_in_array": one_block(record_of('{"type":"array","items":%s}' % enum), 1, zigzag(1) + zigzag(9) + zigzag(0)),
        "enum_in_record": one_block(record_of('{"type":"record","name":"In","fields":[{"name":"e","type":%s}]}' % enum),
                                    1, zigzag(4)),
    }


def written_avro(schema_json, records, codec="null"):
    out = io.BytesIO()
    writer = avro.datafile.DataFileWriter(out, avro.io.DatumWriter(), avro.schema.parse(schema_json), codec=codec)
    for r in records:
        writer.append(r)
    writer.flush()
    data = out.getvalue()
    writer.close()
    return data


# The types the tests' own people.avro (seeded from the workbook fixtures) leaves out.
RICH = """{"type": "record", "name": "Rich", "fields": [
  {"name": "attrs", "type": {"type": "map", "values": "int"}},
  {"name": "inner", "type": {"type": "record", "name": "Inner", "fields": [{"name": "x", "type": "float"},
                                                                          {"name": "ok", "type": "boolean"}]}},
  {"name": "hash", "type": {"type": "fixed", "name": "Hash", "size": 4}},
  {"name": "either", "type": ["int", "string"]},
  {"name": "maybe_kind", "type": ["null", {"type": "enum", "name": "Kind", "symbols": ["A", "B"]}]},
  {"name": "kinds", "type": {"type": "array", "items": "Kind"}},
  {"name": "at", "type": {"type": "long", "logicalType": "timestamp-millis"}},
  {"name": "day", "type": ["null", {"type": "int", "logicalType": "date"}]},
  {"name": "raw", "type": "bytes"}
]}"""


def rich(codec):
    import datetime
    utc = datetime.timezone.utc
    rows = [
        {"attrs": {"k": 1}, "inner": {"x": 1.5, "ok": True}, "hash": b"abcd", "either": 7, "maybe_kind": "B",
         "kinds": ["A", "B"], "at": datetime.datetime(2023, 11, 14, 22, 13, 20, tzinfo=utc), "day": datetime.date(2022, 1, 9), "raw": b"\0\xff"},
        {"attrs": {}, "inner": {"x": -0.0, "ok": False}, "hash": b"\0\0\0\0", "either": "seven", "maybe_kind": None,
         "kinds": [], "at": datetime.datetime(1969, 12, 31, 23, 59, 59, 999000, tzinfo=utc), "day": None, "raw": b""},
    ]
    return written_avro(RICH, rows, codec)


def avro_seeds(target):
    seed(target, "rich_null.avro", rich("null"))
    seed(target, "rich_deflate.avro", rich("deflate"))
    for name, data in hostile_avro().items():
        seed(target, "hostile_%s.avro" % name, data)


MANIFEST_LIST = """{"type": "record", "name": "manifest_file", "fields": [
  {"name": "manifest_path", "type": "string"},
  {"name": "manifest_length", "type": "long"},
  {"name": "partition_spec_id", "type": "int"},
  {"name": "content", "type": "int"},
  {"name": "added_snapshot_id", "type": ["null", "long"]},
  {"name": "added_data_files_count", "type": ["null", "int"]},
  {"name": "existing_data_files_count", "type": ["null", "int"]},
  {"name": "deleted_data_files_count", "type": ["null", "int"]}
]}"""

MANIFEST = """{"type": "record", "name": "manifest_entry", "fields": [
  {"name": "status", "type": "int"},
  {"name": "snapshot_id", "type": ["null", "long"]},
  {"name": "data_file", "type": {"type": "record", "name": "r2", "fields": [
    {"name": "content", "type": "int"},
    {"name": "file_path", "type": "string"},
    {"name": "file_format", "type": "string"},
    {"name": "record_count", "type": "long"},
    {"name": "file_size_in_bytes", "type": "long"}
  ]}}
]}"""


def iceberg_seeds():
    lists = [{"manifest_path": "s3://b/t/metadata/m%d.avro" % i, "manifest_length": 4000, "partition_spec_id": 0,
              "content": i % 2, "added_snapshot_id": 77, "added_data_files_count": 1,
              "existing_data_files_count": None, "deleted_data_files_count": 0} for i in range(3)]
    seed("iceberg_manifest_list", "list.avro", written_avro(MANIFEST_LIST, lists))
    seed("iceberg_manifest_list", "list_deflate.avro", written_avro(MANIFEST_LIST, lists + lists[:1], "deflate"))
    seed("iceberg_manifest_list", "repeated.avro",
         one_block('{"type":"record","name":"m","fields":[{"name":"manifest_path","type":"string"}]}', 3,
                   avro_text("a.avro") + avro_text("b.avro") + avro_text("a.avro")))
    entries = [{"status": s, "snapshot_id": 77, "data_file": {"content": s % 3, "file_path": "s3://b/t/data/%d.parquet" % s,
                                                              "file_format": "PARQUET", "record_count": 10 * s,
                                                              "file_size_in_bytes": 1234}} for s in range(3)]
    seed("iceberg_manifest", "manifest.avro", written_avro(MANIFEST, entries))
    seed("iceberg_manifest", "manifest_deflate.avro", written_avro(MANIFEST, entries, "deflate"))
    for target in ("iceberg_manifest_list", "iceberg_manifest"):
        for name, data in hostile_avro().items():
            seed(target, "hostile_%s.avro" % name, data)
        seed(target, "rich.avro", rich("null"))
    metadata = {"format-version": 2, "table-uuid": "9c12d441-03fe-4693-9a96-a0705ddf69c1", "location": "s3://b/t",
                "current-snapshot-id": 3051729675574597004,
                "snapshots": [{"snapshot-id": 3051729675574597004, "parent-snapshot-id": 1, "timestamp-ms": 1515100955770,
                               "manifest-list": "s3://b/t/metadata/snap-3051729675574597004.avro",
                               "summary": {"operation": "append"}},
                              {"snapshot-id": 1, "timestamp-ms": 1515100000000}]}
    seed("iceberg_metadata", "metadata.json", json.dumps(metadata))
    seed("iceberg_metadata", "no_snapshot.json", '{"format-version":1,"current-snapshot-id":-1,"snapshots":[]}')
    seed("iceberg_metadata", "wrong_types.json", '{"current-snapshot-id":"3","snapshots":[{"snapshot-id":1.5}]}')
    seed("iceberg_metadata", "huge_ids.json",
         '{"current-snapshot-id":18446744073709551615,"snapshots":[{"snapshot-id":-9223372036854775808}]}')
    seed("iceberg_metadata", "deep.json", '{"snapshots":' + "[" * 200 + "]" * 200 + "}")


# ---- Parquet: by hand for footers no writer makes, by DuckDB for sound files ----------------------

class Compact:
    """Thrift compact protocol, as tests/support/parquet_by_hand.hpp writes a footer."""

    def __init__(self):
        self.out = b""
        self.last = [0]

    def varint(self, u):
        while u >= 0x80:
            self.out += bytes([(u & 0x7F) | 0x80])
            u >>= 7
        self.out += bytes([u])

    def header(self, fid, kind):
        self.out += bytes([((fid - self.last[-1]) << 4) | kind])
        self.last[-1] = fid

    def i32(self, fid, v):
        self.header(fid, 5)
        self.varint((v << 1) ^ (v >> 63) if v < 0 else v << 1)

    def i64(self, fid, v):
        self.header(fid, 6)
        self.varint((v << 1) ^ (v >> 63) if v < 0 else v << 1)

    def text(self, fid, s):
        self.header(fid, 8)
        self.varint(len(s))
        self.out += s.encode()

    def struct_list(self, fid, count, element_type=12):
        self.header(fid, 9)
        if count < 15:
            self.out += bytes([(count << 4) | element_type])
        else:
            self.out += bytes([0xF0 | element_type])
            self.varint(count)

    def short_list(self, fid, kind, items):
        self.header(fid, 9)
        self.out += bytes([(len(items) << 4) | kind])
        for item in items:
            if kind == 5:
                self.varint(item << 1)
            else:
                self.varint(len(item))
                self.out += item.encode()

    def struct_field(self, fid):
        self.header(fid, 12)
        self.begin()

    def begin(self):
        self.last.append(0)

    def end(self):
        self.out += b"\0"
        self.last.pop()


def parquet_by_hand(schema, root_children, rows=0, element_type=12):
    """schema: (name, children) pairs depth first; children 0 is an optional INT32 column; the
    schema list's header names `element_type` (12, a struct, as writers do)."""
    w = Compact()
    w.i32(1, 1)
    w.struct_list(2, len(schema) + 1, element_type)
    w.begin()
    w.text(4, "schema")
    w.i32(5, root_children)
    w.end()
    for name, children in schema:
        w.begin()
        if children == 0:
            w.i32(1, 1)
        w.i32(3, 1)
        w.text(4, name)
        if children:
            w.i32(5, children)
        w.end()
    w.i64(3, rows)
    w.struct_list(4, 0)
    footer = w.out + b"\0"
    return b"PAR1" + footer + struct.pack("<I", len(footer)) + b"PAR1"


def nested_parquet(depth, element_type=12):
    return parquet_by_hand([("g%d" % i, 1) for i in range(depth)] + [("x", 0)], 1, element_type=element_type)


def varint(u):
    out = b""
    while u >= 0x80:
        out += bytes([(u & 0x7F) | 0x80])
        u >>= 7
    return out + bytes([u])


def parquet_page(kind, values, body, encoding):
    """A gzip page, as tests/support/parquet_by_hand.hpp writes one: kind 2 a dictionary page, 0 a
    data page."""
    compressed = zlib.compress(body, 9, 31)
    w = Compact()
    w.i32(1, kind)
    w.i32(2, len(body))
    w.i32(3, len(compressed))
    w.struct_field(7 if kind == 2 else 5)
    w.i32(1, values)
    w.i32(2, 0 if kind == 2 else encoding)
    if kind == 0:
        w.i32(3, 3)
        w.i32(4, 3)
    w.end()
    return w.out + b"\0" + compressed


def text_column_parquet(pages, rows, dictionary_first):
    """A file of one optional text column s in the pages given, GZIP-compressed."""
    data = b"".join(pages)
    w = Compact()
    w.i32(1, 1)
    w.struct_list(2, 2)
    w.begin()
    w.text(4, "schema")
    w.i32(5, 1)
    w.end()
    w.begin()
    w.i32(1, 6)
    w.i32(3, 1)
    w.text(4, "s")
    w.i32(6, 0)
    w.end()
    w.i64(3, rows)
    w.struct_list(4, 1)
    w.begin()
    w.struct_list(1, 1)
    w.begin()
    w.i64(2, 4)
    w.struct_field(3)
    w.i32(1, 6)
    w.short_list(2, 5, [0, 3, 8])
    w.short_list(3, 8, ["s"])
    w.i32(4, 2)
    w.i64(5, rows)
    w.i64(6, len(data))
    w.i64(7, len(data))
    w.i64(9, 4 + len(pages[0]) if dictionary_first else 4)
    if dictionary_first:
        w.i64(11, 4)
    w.end()
    w.end()
    w.i64(2, len(data))
    w.i64(3, rows)
    w.end()
    footer = w.out + b"\0"
    return b"PAR1" + data + footer + struct.pack("<I", len(footer)) + b"PAR1"


def all_defined(rows):
    run = varint(rows << 1) + b"\1"
    return struct.pack("<I", len(run)) + run


def delta_prefix_parquet(text, rows):
    """One DELTA_BYTE_ARRAY page whose every value after the first takes all of the one before as
    its prefix: a few kilobytes that DuckDB builds into rows times the text."""
    def packed(values):
        # Blocks of 128 in 4 miniblocks; the deltas here are one jump and zeros, or zeros and a drop.
        out = varint(128) + varint(4) + varint(len(values)) + zigzag(values[0])
        for start in range(1, len(values), 128):
            block = values[start:start + 128]
            deltas = [v - p for v, p in zip(block, values[start - 1:start - 1 + len(block)])]
            least = min(deltas)
            widths, bodies = b"", b""
            for m in range(4):
                part = [d - least for d in deltas[m * 32:(m + 1) * 32]]
                width = max(part).bit_length() if part else 0
                widths += bytes([width])
                if not part:
                    continue
                bits = 0
                for i, v in enumerate(part):
                    bits |= v << (i * width)
                bodies += bits.to_bytes(width * 4, "little")
            out += zigzag(least) + widths + bodies
        return out
    prefixes = [0] + [len(text)] * (rows - 1)
    suffixes = [len(text)] + [0] * (rows - 1)
    body = all_defined(rows) + packed(prefixes) + packed(suffixes) + text
    return text_column_parquet([parquet_page(0, rows, body, 7)], rows, False)


class DuckDB:
    """The pinned engine's own writer, through its C API."""

    def __init__(self):
        self.lib = ctypes.CDLL(os.path.join(ROOT, "third_party", "duckdb", "lib", "libduckdb.so"))
        self.lib.duckdb_result_error.restype = ctypes.c_char_p
        self.db, self.con = ctypes.c_void_p(), ctypes.c_void_p()
        if self.lib.duckdb_open(None, ctypes.byref(self.db)) or self.lib.duckdb_connect(self.db, ctypes.byref(self.con)):
            raise SystemExit("DuckDB would not open")

    def run(self, sql):
        result = ctypes.create_string_buffer(256)
        failed = self.lib.duckdb_query(self.con, sql.encode(), result)
        error = self.lib.duckdb_result_error(result)
        self.lib.duckdb_destroy_result(result)
        if failed:
            raise SystemExit("DuckDB: %s\n%s" % (error.decode() if error else "failed", sql))

    def parquet(self, select, options="", folder=None):
        path = os.path.join(folder or tempfile.mkdtemp(), "f.parquet")
        self.run("COPY (%s) TO '%s' (FORMAT parquet%s)" % (select, path, options))
        with open(path, "rb") as f:
            return f.read()


CHECKPOINT_COLUMNS = ("NULL::STRUCT(path VARCHAR, size BIGINT, \"deletionVector\" STRUCT(\"storageType\" VARCHAR)) AS "
                      "\"add\", NULL::STRUCT(path VARCHAR) AS \"remove\", NULL::STRUCT(\"schemaString\" VARCHAR) AS "
                      "\"metaData\", NULL::STRUCT(timestamp BIGINT) AS \"commitInfo\"")


def parquet_seeds(duck):
    typed = ("SELECT i AS n, i::VARCHAR || 'x' AS s, i / 3.0 AS d, i % 2 = 0 AS b, DATE '2024-01-01' + i::INTEGER AS day, "
             "TIMESTAMP '2024-01-01 10:00:00' + INTERVAL (i) SECOND AS at, [i, i + 1] AS list, {'k': i} AS st, "
             "CASE WHEN i % 3 = 0 THEN NULL ELSE i END AS maybe, (i * 1.5)::DECIMAL(10,2) AS money, "
             "MAP {'a': i} AS m, 'é' || i AS uni FROM range(5) t(i)")
    for target in ("parquet_footer", "mount_parquet"):
        seed(target, "typed.parquet", duck.parquet(typed))
        seed(target, "typed_snappy_two_groups.parquet",
             duck.parquet("SELECT i, i::VARCHAR AS s FROM range(40) t(i)", ", ROW_GROUP_SIZE 16, COMPRESSION snappy"))
        seed(target, "zstd.parquet", duck.parquet("SELECT 'v' || i AS v FROM range(3) t(i)", ", COMPRESSION zstd"))
        seed(target, "empty.parquet", duck.parquet("SELECT 1 AS a WHERE false"))
        seed(target, "hostile_nested_200.parquet", nested_parquet(200))
        seed(target, "nested_128.parquet", nested_parquet(127))
        seed(target, "by_hand_wide.parquet", parquet_by_hand([("c%d" % i, 0) for i in range(50)], 50))
        seed(target, "hostile_rows_claimed.parquet", parquet_by_hand([("x", 0)], 1, rows=1 << 40))
        seed(target, "hostile_children_past_end.parquet", parquet_by_hand([("g", 5), ("x", 0)], 1))
        seed(target, "not_parquet.parquet", b"not parquet")
        # Schema lists whose header names i32 elements, which DuckDB reads as structs: 10,000
        # groups mounted and ran to the time-out, 60,000 (769 KB) ended the app.
        seed(target, "hostile_i32_list_3.parquet", nested_parquet(3, 5))
        seed(target, "hostile_i32_list_10000.parquet", nested_parquet(10000, 5))
        seed(target, "hostile_i32_list_60000.parquet", nested_parquet(60000, 5))
        # 300 rows naming one dictionary text of 10 MB: 1.6 KB on disk, 3 GB decoded.
        seed(target, "hostile_dictionary_10mb.parquet", duck.parquet(
            "SELECT repeat(chr(1), 10000000) AS s FROM range(300)",
            ", COMPRESSION zstd, STRING_DICTIONARY_PAGE_SIZE_LIMIT 100000000"))
        # One long entry among short ones, as a writer lays it out: it must mount.
        seed(target, "one_long_entry.parquet", duck.parquet(
            "SELECT CASE WHEN i = 77 THEN repeat('x', 3000000) ELSE 'kind ' || (i % 50) END AS s FROM range(20000) t(i)",
            ", COMPRESSION zstd, STRING_DICTIONARY_PAGE_SIZE_LIMIT 100000000"))
        seed(target, "hostile_delta_prefixes.parquet", delta_prefix_parquet(b"a" * 10000000, 300))
        seed(target, "delta_prefixes_small.parquet", delta_prefix_parquet(b"abc", 5))
        seed(target, "hostile_indices_without_dictionary.parquet",
             text_column_parquet([parquet_page(0, 3, all_defined(3) + b"\1" + varint(3 << 1) + b"\0", 8)], 3, False))
        for codec in ("brotli", "lz4_raw", "gzip", "uncompressed"):
            seed(target, "typed_%s_v2.parquet" % codec, duck.parquet(
                "SELECT i, 'v' || (i % 9) AS s, [i] AS l, md5(i::VARCHAR) AS h FROM range(300) t(i)",
                ", COMPRESSION %s, PARQUET_VERSION V2, ROW_GROUP_SIZE 128" % codec))
    add = "SELECT {'path': '%s', 'size': 1, 'deletionVector': NULL}, NULL, NULL, NULL"
    checkpoint = "SELECT %s WHERE false UNION ALL " % CHECKPOINT_COLUMNS
    seed("delta_checkpoint", "checkpoint.parquet", duck.parquet(
        checkpoint + (add % "a.parquet") + " UNION ALL " + (add % "b%20c.parquet") +
        " UNION ALL SELECT NULL, {'path': 'x.parquet'}, NULL, NULL UNION ALL SELECT NULL, NULL, {'schemaString': 's2'}, NULL"
        " UNION ALL SELECT NULL, NULL, NULL, {'timestamp': 1000}"))
    seed("delta_checkpoint", "deletion_vector.parquet", duck.parquet(
        checkpoint + "SELECT {'path': 'a.parquet', 'size': 1, 'deletionVector': {'storageType': 'u'}}, NULL, NULL, NULL"))
    seed("delta_checkpoint", "hostile_rows_repeated.parquet",
         duck.parquet(checkpoint + (add % "a.parquet") + " FROM range(100000)"))
    seed("delta_checkpoint", "hostile_nested.parquet", nested_parquet(300))
    seed("delta_checkpoint", "other_columns.parquet", duck.parquet("SELECT 1 AS add, 'x' AS remove"))
    seed("delta_checkpoint", "not_parquet.parquet", b"not parquet")
    seed("delta_checkpoint", "hostile_i32_list_10000.parquet", nested_parquet(10000, 5))
    seed("delta_checkpoint", "hostile_long_path_dictionary.parquet", duck.parquet(
        checkpoint + "SELECT {'path': repeat('a', 10000000), 'size': 1, 'deletionVector': NULL}, NULL, NULL, NULL "
        "FROM range(300)", ", COMPRESSION zstd, STRING_DICTIONARY_PAGE_SIZE_LIMIT 100000000"))


# ---- workbooks: the tests' own fixture writer -----------------------------------------------------

def workbook_seeds():
    writer = os.path.join(ROOT, "tests", "query_engine_embedded", "make_workbooks.py")
    plain, damaged = tempfile.mkdtemp(), tempfile.mkdtemp()
    subprocess.run([sys.executable, writer, damaged, "damaged"], check=True)
    # Run in this process for its part writers too: the plain fixtures have no xlsb.
    argv, sys.argv = sys.argv, [writer, plain]
    fixtures = runpy.run_path(writer)
    sys.argv = argv
    fixtures["write_zip"](os.path.join(plain, "book.xlsb"),
                          fixtures["xlsb_parts"]([(0, 0, "name"), (0, 1, "qty"), (1, 0, "pen"), (1, 1, "3")]))
    books = {name: open(os.path.join(plain, name), "rb").read() for name in os.listdir(plain)}
    for case in sorted(os.listdir(damaged)):
        for name in os.listdir(os.path.join(damaged, case)):
            books["hostile_%s%s" % (case, os.path.splitext(name)[1])] = open(os.path.join(damaged, case, name), "rb").read()
    xls = books["old.xls"]
    crashing = bytearray(xls)
    assert crashing[1660] == 8
    crashing[1660] = 207  # the record length FreeXL corrupts its heap on
    books["hostile_xls_crashes_its_reader.xls"] = bytes(crashing)
    past_cap = bytearray(xls)
    at = past_cap.find(b"\x00\x02\x0e\x00")
    struct.pack_into("<I", past_cap, at + 8, 70000)
    struct.pack_into("<H", past_cap, at + 14, 256)
    books["hostile_xls_sheet_past_its_readers_cap.xls"] = bytes(past_cap)
    for name, data in books.items():
        ext = os.path.splitext(name)[1][1:]
        if ext in ("xlsx", "xlsb", "ods"):
            seed("sheet_zip", name, data)
            seed("zip_part", name, data)
            seed("mount_" + ext, name, data)
        elif ext == "xls":
            seed("xls", name, data)
            seed("mount_xls", name, data)
        elif ext == "avro":
            seed("mount_avro", name, data)
            seed("avro_container", name, data)
    seed("zip_part", "not_a_zip.zip", b"PK\x05\x06" + bytes(18))
    # One part of each workbook kind, as the part target's roads take them (see sheet_part.cpp).
    import zipfile
    for name, data in books.items():
        ext = os.path.splitext(name)[1][1:]
        if ext not in ("xlsx", "ods", "xlsb"):
            continue
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            parts = {info.filename: z.read(info) for info in z.infolist()}
        stem = os.path.splitext(name)[0]
        roads = {"xl/worksheets/sheet1.xml": 0, "xl/sharedStrings.xml": 1, "xl/workbook.xml": 2,
                 "xl/_rels/workbook.xml.rels": 3, "content.xml": 4, "xl/worksheets/sheet1.bin": 5,
                 "xl/sharedStrings.bin": 6, "xl/workbook.bin": 7}
        for part, pick in roads.items():
            if part in parts and len(parts[part]) < 65536:  # the deep ones are in sheet_zip, compressed
                seed("sheet_part", "%s_%s" % (stem, part.replace("/", "_")), road(pick, parts[part]))


# ---- text formats -----------------------------------------------------------------------------------

def json_seeds():
    texts = {
        "object.json": '{"a": 1, "b": [true, false, null], "c": {"d": "e\\u00e9\\n"}, "n": -1.5e300}',
        "numbers.json": "[0, -0, 1e400, 18446744073709551616, -9223372036854775809, 0.1, 1E-7, 123456789012345678901234567890]",
        "strings.json": '["\\ud83d\\ude00", "\\u0000", "tab\\t", "\\/", "é", "\\ud800"]',
        "duplicate_keys.json": '{"a": 1, "a": 2}',
        "trailing_comma.json": "[1, 2,]",
        "deep_128.json": "[" * 128 + "]" * 128,
        "hostile_deep_129.json": "[" * 129 + "]" * 129,
        "hostile_deep_in_object.json": '{"a":' * 200 + "1" + "}" * 200,
        "brackets_in_string.json": '"' + "[" * 500 + '"',
        "unterminated.json": '{"a": "b',
        "bare.json": "true",
        "bom.json": "\ufeff{}",
    }
    for name, text in texts.items():
        seed("json_text", name, text)
    replies = {
        "plain.txt": '{"sql": "SELECT 1", "explanation": "one"}',
        "fenced.txt": 'Here it is:\n```json\n{"plan": [{"step": 1}], "done": false}\n```\nThanks.',
        "around.txt": 'Sure! {"a": {"b": [1, 2]}} Let me know.',
        "two_objects.txt": '{"a": 1} and {"b": 2}',
        "braces_in_text.txt": 'use } then { "x": "}" }',
        "no_json.txt": "I cannot answer that.",
        "hostile_nested_60000.txt": "{" * 60000,
        "hostile_nested_array.txt": '{"a":' + "[" * 5000 + "]" * 5000 + "}",
    }
    for name, text in replies.items():
        seed("llm_json", name, text)
    for limit, piece, text, name in ((4, 3, '{"a": [[[1]]]}', "object"), (2, 1, '["[[", [[]]]', "string_brackets"),
                                     (1, 7, '"\\"[" [[', "escaped_quote"), (10, 16, "[" * 40, "deep"),
                                     (0, 1, "}]{", "unbalanced")):
        seed("json_nesting", name, bytes([limit, piece - 1]) + text.encode())


def pg_seeds():
    oids = [1000, 1005, 1007, 1016, 1021, 1022, 1231, 199, 3807, 1009, 1015, 1014, 1003, 1182,
            1115, 1185, 1183, 1187, 2951, 16, 20, 21, 23, 114, 700, 701, 1700, 3802, 25]

    def pg(oid, name, text):
        seed("pg_values", name, road(oids.index(oid), text))

    pg(1000, "bool_array", "{t,f,NULL}")
    pg(1007, "int_matrix", "{{1,2},{3,4}}")
    pg(1007, "lower_bound", "[0:1]={7,8}")
    pg(1016, "int8_edges", "{9223372036854775807,-9223372036854775808,9223372036854775808}")
    pg(1022, "floats", "{NaN,Infinity,-Infinity,1e308,0.5}")
    pg(1231, "numerics", "{1.50,NaN,-0.0}")
    pg(1009, "quoted_texts", '{"a,b","c\\"d",NULL,"NULL","","\\\\"}')
    pg(1009, "spaces", '{ a , " b " ,c}')
    pg(3807, "jsonb_array", '{"{\\"a\\": 1}","[1,2]",null}')
    pg(199, "json_array_bad", '{"{",x}')
    pg(1182, "dates", "{2024-01-01,infinity}")
    pg(1187, "intervals", '{"1 day","-00:00:01"}')
    pg(2951, "uuids", "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}")
    pg(1007, "unbalanced", "{{1,2},3}}")
    pg(1007, "deep_32", "{" * 32 + "1" + "}" * 32)
    pg(1007, "hostile_deep_100000", "{" * 100000)
    pg(114, "json", '{"a": [1, {"b": null}]}')
    pg(3802, "jsonb_deep", "[" * 200 + "]" * 200)
    pg(16, "bool", "t")
    pg(20, "int8", "-9223372036854775808")
    pg(700, "float4", "3.4028235e38")
    pg(1700, "numeric", "123456789012345678901234567890.123")
    pg(25, "text", "plain text")


def sync_seeds():
    empty = ('{"datasets":[],"assets":[],"pipeline_specs":[],"dq_rules":[],"semantic_model_payload":null,'
             '"captured_at":"2026-03-01T08:15:02Z","actor":"local_user"}')
    dataset = ('{"datasetId":"d","name":"n","layer":"bronze","sinkUri":"s3://b/k","version":9223372036854775807,'
               '"tagsJson":"[\\"x\\"]","createdAt":"c","updatedAt":"u"}')
    seed("sync_document", "empty", road(0, empty))
    seed("sync_document", "unknown_deep", road(0, '{"version":' + "[" * 300 + "]" * 300 + empty[1:]))
    seed("sync_document", "arrays", road(0, '[[],[],[{"pipeline_id":"p","name":"n","spec_json":"{","owner":null,'
                                            '"updated_at":"u"},["q","n","s",null,"u"]],[],"m","t","a"]'))
    seed("sync_document", "with_dataset", road(0, empty.replace('"datasets":[]', '"datasets":[%s]' % dataset)))
    seed("sync_document", "duplicate", road(0, '{"datasets":[],"datasets":[]}'))
    seed("sync_document", "dataset", road(1, dataset))
    seed("sync_document", "dataset_wrong_type", road(1, '{"datasetId":5}'))
    seed("sync_document", "asset", road(2, '{"asset_id":"a","dataset_id":"d","name":"n","sink_uri":"s","schema_hash":null,'
                                          '"version":1,"table_format":"delta","metadata_pointer":"m",'
                                          '"partition_spec_json":"[]","created_at":"c","updated_at":"u"}'))


def yaml_seeds():
    entity = ("name: orders\ncanonical_table: sales.orders\nprimary_key: order_id\ndescription: All orders\n"
              "attributes:\n  - {name: id, column: order_id, role: id}\n  - name: total\n    column: total\n"
              "    role: number\njoins:\n  - to: customers\n    on: {left: customer_id, right: id}\n"
              "    cardinality: many_to_one\n")
    metric = "name: revenue\nformula: sum(total)\nsource: orders\ngrain: day\nfilters:\n  - status = 'paid'\ndefault_currency: EUR\n"
    dimension = "name: region\nsource: orders\ncolumn: region\ntype: categorical\nlookup_table: ~\n"
    seed("yaml_model", "entity", road(0, entity))
    seed("yaml_model", "metric", road(1, metric))
    seed("yaml_model", "dimension", road(2, dimension))
    seed("yaml_model", "anchor", road(0, "name: &a orders\ncanonical_table: *a\nprimary_key: k\n"))
    seed("yaml_model", "two_documents", road(1, metric + "---\n" + metric))
    seed("yaml_model", "hostile_deep", road(2, "a: " + "[" * 100 + "]" * 100 + "\n"))
    seed("yaml_model", "flow_keys", road(0, "? [a]\n: b\n"))
    seed("yaml_model", "tabs_and_quotes", road(2, "name: 'r'\nsource: \"o\\t\"\ncolumn: |\n  multi\n  line\ntype: numeric\n"))


def sql_seeds():
    queries = [
        "SELECT id, amount FROM orders WHERE amount > 10 ORDER BY id LIMIT 5",
        "WITH t AS (SELECT customer_id, sum(amount) s FROM orders GROUP BY 1) SELECT c.name, t.s FROM t JOIN customers c ON c.id = t.customer_id",
        "SELECT * FROM sales.events e WHERE e.event_time > now() - INTERVAL 1 DAY",
        "SELECT unknown_col FROM orders",
        "SELECT * FROM read_csv('/etc/passwd')",
        "DROP TABLE orders",
        "SELECT 1; SELECT 2",
        "SELECT `id` FROM `orders`",
        "SELECT (SELECT max(id) FROM customers), x.* FROM (VALUES (1)) x(a)",
        "SELECT id FROM orders UNION ALL SELECT id FROM customers",
        "SELECT " + "(" * 300 + "1" + ")" * 300,
        "SELECT id FROM orders o, LATERAL (SELECT o.id) l QUALIFY row_number() OVER (PARTITION BY id) = 1",
    ]
    for i, sql in enumerate(queries):
        seed("sql_validate", "query_%02d" % i, road(0, sql))
    seed("sql_validate", "mongo", road(1, "SELECT id FROM orders WHERE id = 3 LIMIT 2"))
    seed("sql_validate", "own_schema", road(2, '{"tables":[{"name":"t","columns":[{"name":"a"}]}]}\0SELECT a, b FROM t'))
    seed("sql_validate", "schema_not_json", road(2, "{\0SELECT 1"))
    seed("sql_validate", "reply", road(3, "Try this:\n```sql\nSELECT id FROM orders\n```\nand\n```sql\nSELECT name FROM customers\n```"))
    reads = [
        "SELECT * FROM read_json('/d/a.json', maximum_depth = 3) j, '/d/b.parquet' p",
        "SELECT * FROM query('SELECT * FROM read_csv([''/d/1.csv'', ''/d/2.csv''], delim = ''|'')')",
        "SELECT * FROM read_json('/d/' || x) WHERE EXISTS (FROM query_table('/d/t.jsonl'))",
        "COPY (FROM read_parquet($$/d/*.parquet$$)) TO '/d/out.csv'",
        "SELECT json_structure(j) FROM \"/d/x.json\" -- read_json('/d/c.json')",
    ]
    for i, sql in enumerate(reads):
        seed("sql_file_reads", "reads_%02d" % i, road(i % 2, sql))


def delta_seeds():
    commit0 = "\n".join([
        '{"commitInfo":{"timestamp":1000,"operation":"WRITE"}}',
        '{"protocol":{"minReaderVersion":1,"minWriterVersion":2}}',
        '{"metaData":{"id":"m","format":{"provider":"parquet"},"schemaString":"{\\"type\\":\\"struct\\",\\"fields\\":[]}",'
        '"partitionColumns":[]}}',
        '{"add":{"path":"a.parquet","size":1,"modificationTime":1,"dataChange":true}}',
        '{"add":{"path":"b%20c.parquet","size":1,"dataChange":true}}'])
    commit1 = ('{"commitInfo":{"timestamp":2000,"readVersion":0}}\r\n\n{"remove":{"path":"a.parquet"}}\n'
               '{"add":{"path":"d.parquet"}}')
    seed("delta_log", "one_commit.json", commit0)
    seed("delta_log", "two_commits.json", commit0 + "\0" + commit1)
    seed("delta_log", "three_commits.json", commit0 + "\0" + commit1 + "\0" + '{"commitInfo":{"timestamp":1.5,"readVersion":"x"}}')
    seed("delta_log", "deletion_vector.json", '{"add":{"path":"a","deletionVector":{"storageType":"u"}}}')
    seed("delta_log", "leaves_root.json", '{"add":{"path":"../../etc/passwd"}}\n{"add":{"path":"%2e%2e/x"}}\n'
                                          '{"add":{"path":"/abs/p"}}\n{"add":{"path":"a%00b"}}')
    seed("delta_log", "not_json.json", "{not json")
    seed("delta_log", "not_utf8.json", b'{"add":{"path":"\xff"}}')
    seed("delta_log", "deep.json", '{"add":' + "[" * 200 + "]" * 200 + "}")
    seed("delta_log", "wrong_types.json", '{"add":{"path":5}}\n{"remove":[]}\n{"metaData":{"schemaString":{}}}\n[1]')


def listing_seeds():
    def contents(key, size, modified):
        return ("<Contents><Key>%s</Key><LastModified>%s</LastModified><ETag>\"e\"</ETag><Size>%s</Size>"
                "<StorageClass>STANDARD</StorageClass></Contents>" % (key, modified, size))
    head = '<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">'
    seed("s3_listing", "page.xml", head + "<Name>bucket</Name><KeyCount>2</KeyCount><IsTruncated>false</IsTruncated>" +
         contents("raw/a.parquet", 12, "2024-01-02T03:04:05.000Z") + contents("raw/b &amp; c.csv", 0, "bad date") +
         "</ListBucketResult>")
    seed("s3_listing", "truncated.xml", head + "<IsTruncated>true</IsTruncated><NextContinuationToken>t2"
         "</NextContinuationToken>" + contents("k", 18446744073709551616, "2024-01-02T03:04:05Z") + "</ListBucketResult>")
    seed("s3_listing", "truncated_without_token.xml", head + "<IsTruncated>true</IsTruncated></ListBucketResult>")
    seed("s3_listing", "error.xml", '<?xml version="1.0"?><Error><Code>NoSuchBucket</Code><Message>gone</Message></Error>')
    seed("s3_listing", "deep.xml", head + "<a>" * 3000 + "</a>" * 3000 + "</ListBucketResult>")
    seed("s3_listing", "entities.xml", '<!DOCTYPE x [<!ENTITY e "&#x41;">]>' + head + contents("&e;&#0;&#xD800;", 1, "") +
         "</ListBucketResult>")
    items = [{"kind": "storage#object", "name": "raw/a.parquet", "size": "12", "updated": "2024-01-02T03:04:05.123Z"},
             {"name": "raw/b.csv", "size": 7}]
    seed("gcs_listing", "page.json", json.dumps({"kind": "storage#objects", "items": items}))
    seed("gcs_listing", "next_page.json", json.dumps({"items": items[:1], "nextPageToken": "p2"}))
    seed("gcs_listing", "bad_items.json", '{"items":[{"name":"a","size":"-1"},{"name":"b","size":1.5},{"size":"1"},5]}')
    seed("gcs_listing", "empty.json", "{}")
    seed("gcs_listing", "not_object.json", "[]")
    seed("gcs_listing", "deep.json", '{"items":' + "[" * 200 + "]" * 200 + "}")


def signin_seeds():
    discovery = {"issuer": "$PEER/", "authorization_endpoint": "$PEER/authorize", "token_endpoint": "$PEER/oauth/token",
                 "jwks_uri": "$PEER/jwks", "revocation_endpoint": "$PEER/oauth/revoke",
                 "response_types_supported": ["code"], "id_token_signing_alg_values_supported": ["RS256", "ES256"]}
    seed("signin", "discovery", road(0, json.dumps(discovery)))
    seed("signin", "discovery_other_issuer", road(0, json.dumps(dict(discovery, issuer="https://evil.example/"))))
    seed("signin", "discovery_wrong_types", road(0, '{"issuer":"$PEER/","authorization_endpoint":5,"jwks_uri":null}'))
    n = base64.urlsafe_b64encode(hashlib.sha512(b"modulus").digest() * 4).rstrip(b"=").decode()
    seed("signin", "jwks_rsa", road(1, json.dumps({"keys": [{"kty": "RSA", "kid": "rsa-1", "use": "sig", "alg": "RS256",
                                                              "n": n, "e": "AQAB"}]})))
    seed("signin", "jwks_ec", road(1, json.dumps({"keys": [{"kty": "EC", "kid": "rsa-1", "crv": "P-256",
                                                             "x": "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",
                                                             "y": "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"}]})))
    seed("signin", "jwks_odd", road(1, '{"keys":[{"kty":"oct","kid":"rsa-1","k":"c2VjcmV0"},{"kid":5},[],{"kty":"RSA",'
                                       '"kid":"rsa-1","n":"","e":"////"}]}'))
    seed("signin", "jwks_not_keys", road(1, '{"keys":{}}'))

    def b64(obj):
        return base64.urlsafe_b64encode(json.dumps(obj).encode()).rstrip(b"=").decode()

    claims = {"iss": "https://broker.example/", "aud": "client-1", "sub": "user-1", "exp": 1700003600,
              "email": "a@example.com", "name": "A", "nonce": "n"}
    seed("signin", "token_unsigned", road(2, b64({"alg": "RS256", "kid": "rsa-1"}) + "." + b64(claims) + ".c2ln"))
    seed("signin", "token_none", road(2, b64({"alg": "none", "kid": "rsa-1"}) + "." + b64(claims) + "."))
    seed("signin", "token_hmac", road(2, b64({"alg": "HS256", "kid": "rsa-1"}) + "." + b64(claims) + ".AAAA"))
    seed("signin", "token_parts", road(2, "a.b"))
    header = json.dumps({"alg": "RS256", "typ": "JWT", "kid": "rsa-1"})
    seed("signin", "signed_claims", road(3, header + "\0" + json.dumps(claims)))
    seed("signin", "signed_ec", road(3, json.dumps({"alg": "ES256", "kid": "ec-1"}) + "\0" +
                                     json.dumps(dict(claims, aud=["x", "client-1"]))))
    seed("signin", "signed_expired", road(3, header + "\0" + json.dumps(dict(claims, exp=1, iss=5))))
    seed("signin", "signed_exp_huge", road(3, header + "\0" + json.dumps(dict(claims, exp=1e308, nbf=-1e308))))
    seed("signin", "token_answer", road(4, '{"access_token":"at","token_type":"Bearer","expires_in":3600,'
                                           '"refresh_token":"rt","id_token":"a.b.c"}'))
    seed("signin", "token_answer_twice", road(4, '{"access_token":"at","access_token":"b","expires_in":-1}'))
    seed("signin", "token_answer_huge", road(4, '{"access_token":"at","expires_in":18446744073709551615}'))


def mcp_seeds():
    """Requests as mcp_request.cpp takes them: "METHOD PATH", header lines, an empty line, the body;
    several separated by NUL bytes."""
    head = ("Host: 127.0.0.1:7801\nAuthorization: Bearer fuzz-token\nAccept: application/json, text/event-stream\n"
            "Content-Type: application/json\nMcp-Session-Id: $SESSION\nMCP-Protocol-Version: 2025-11-25\n")

    def post(message, extra=""):
        return "POST /mcp\n" + head + extra + "\n" + (message if isinstance(message, str) else json.dumps(message))

    def call(name, arguments):
        return post({"jsonrpc": "2.0", "id": 7, "method": "tools/call", "params": {"name": name, "arguments": arguments}})

    seed("mcp_request", "ping", post({"jsonrpc": "2.0", "id": 1, "method": "ping"}))
    seed("mcp_request", "tools_list", post({"jsonrpc": "2.0", "id": "a", "method": "tools/list", "params": {}}))
    seed("mcp_request", "initialize_again", post({"jsonrpc": "2.0", "id": 2, "method": "initialize",
                                                  "params": {"protocolVersion": "2025-11-25", "capabilities": {}}}))
    seed("mcp_request", "notification", post({"jsonrpc": "2.0", "method": "notifications/initialized"}))
    seed("mcp_request", "batch", post('[{"jsonrpc":"2.0","id":1,"method":"ping"}]'))
    seed("mcp_request", "not_json", post("{"))
    seed("mcp_request", "deep", post('{"jsonrpc":"2.0","id":' + "[" * 200 + "]" * 200 + ',"method":"ping"}'))
    seed("mcp_request", "call_unknown_tool", call("no_such_tool", {}))
    seed("mcp_request", "call_datasets", call("list_datasets", {"limit": 5}))
    seed("mcp_request", "call_describe", call("describe_dataset", {"dataset_id": "ds_users"}))
    seed("mcp_request", "call_evidence", call("fetch_evidence_pack", {"query": "revenue by region", "dataset_id": "d", "limit": -1}))
    seed("mcp_request", "call_args_not_object", call("list_datasets", [1, 2]))
    seed("mcp_request", "stream", "GET /mcp\n" + head)
    seed("mcp_request", "end_then_ping", "DELETE /mcp\n" + head + "\0" + post({"jsonrpc": "2.0", "id": 1, "method": "ping"}))
    seed("mcp_request", "wrong_host", post({"jsonrpc": "2.0", "id": 1, "method": "ping"}).replace("127.0.0.1:7801", "evil.example"))
    seed("mcp_request", "origin", post({"jsonrpc": "2.0", "id": 1, "method": "ping"}, "Origin: http://localhost:5173\n"))
    seed("mcp_request", "no_token", "POST /mcp\nHost: localhost\n\n{}")
    seed("mcp_request", "other_version", post({"jsonrpc": "2.0", "id": 1, "method": "ping"}).replace("2025-11-25", "1999-01-01"))
    seed("mcp_request", "put", "PUT /mcp/x?y=1\n" + head + "\n")


def app_servers_seeds():
    mcp_head = ("Host: 127.0.0.1\r\nAuthorization: Bearer fuzz-token\r\n"
                "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n")

    def post(body, extra=""):
        return "POST /mcp HTTP/1.1\r\n" + mcp_head + extra + "Content-Length: %d\r\n\r\n" % len(body) + body

    initialize = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
    seed("app_servers", "initialize", road(0, post(initialize)))
    seed("app_servers", "ping_unknown_session", road(0, post('{"jsonrpc":"2.0","id":2,"method":"ping"}',
                                                              "Mcp-Session-Id: 0123\r\n")))
    seed("app_servers", "two_in_a_row", road(0, post(initialize) + post('{"jsonrpc":"2.0","method":"x"}')))
    seed("app_servers", "chunked", road(0, "POST /mcp HTTP/1.1\r\n" + mcp_head +
                                        "Transfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n0\r\n\r\n" % (len(initialize), initialize)))
    seed("app_servers", "expect_continue", road(0, post(initialize, "Expect: 100-continue\r\n")))
    seed("app_servers", "stream_without_session", road(0, "GET /mcp HTTP/1.1\r\n" + mcp_head + "\r\n"))
    seed("app_servers", "delete", road(0, "DELETE /mcp/x HTTP/1.1\r\n" + mcp_head + "Mcp-Session-Id: 1\r\n\r\n"))
    seed("app_servers", "no_token", road(0, "POST /mcp HTTP/1.0\r\nContent-Length: 5000000000\r\n\r\n[[["))
    seed("app_servers", "redirect", road(1, "GET /callback?code=a%2Fb&state=fuzz-state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
    seed("app_servers", "redirect_error", road(1, "GET /callback?error=x&error_description=%FF&state=fuzz-state HTTP/1.1\r\n"
                                               "Host: localhost\r\nOrigin: null\r\n\r\n"))
    seed("app_servers", "redirect_head", road(1, "HEAD /callback?state=fuzz-state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))


def rest_seeds():
    docs = {
        "rows.json": '[{"id": 1, "name": "a", "tags": ["x"], "nested": {"k": {"deep": true}}}, {"id": 2.5, "extra": null}]',
        "wrapped.json": '{"meta": {"count": 2}, "data": {"items": [{"a": 1}, {"a": "two"}]}}',
        "pointer": "/data/items\0" + '{"data": {"items": [{"a": 1}]}}',
        "pointer_escapes": "/a~1b/~0c\0" + '{"a/b": {"~c": [{"x": 1}]}}',
        "pointer_missing": "/nothing\0[]",
        "scalars.json": "[1, 2, 3]",
        "mixed.json": '[{"a": 1}, 2, "x", [3], null]',
        "empty.json": "[]",
        "keys_collide.json": '[{"a": {"b": 1}, "a.b": 2, "A": 3}]',
        "odd_keys.json": '[{"": 1, "\\"": 2, "é": 3, "a\\u0000b": 4}]',
        "deep.json": '[{"a":' + "[" * 120 + "]" * 120 + "}]",
        "hostile_deep.json": "[" * 300 + "]" * 300,
    }
    for name, text in docs.items():
        seed("rest_json", name, text)


def mount_text_seeds():
    seed("mount_csv", "plain.csv", "id,name,amount\n1,pen,2.5\n2,\"ink, blue\",3\n")
    seed("mount_csv", "dialect.csv", "a;b;c\r\n'x';1;2024-01-01\r\n'y';;2024-02-30\r\n")
    seed("mount_csv", "ragged.csv", "a,b\n1\n2,3,4\n\"open quote\n")
    seed("mount_csv", "header_only.csv", "a,b,a\n")
    seed("mount_csv", "types.csv", "n,d,t,b\n1,1.5,2024-01-01 10:00:00,true\n9223372036854775808,nan,24:00:00,maybe\n")
    seed("mount_csv", "bom_utf16.csv", "\ufeffa,b\n1,2\n".encode("utf-16"))
    seed("mount_tsv", "plain.tsv", "id\tname\n1\tpen\n2\tink\n")
    seed("mount_tsv", "quotes.tsv", 'a\tb\n"x\ty"\t2\n')
    seed("mount_json", "array.json", '[{"a": 1, "b": "x"}, {"a": 2, "c": [1, 2], "d": {"e": null}}]')
    seed("mount_json", "object.json", '{"a": [[2]], "when": "2024-01-01", "at": "10:00:00"}')
    seed("mount_json", "deep_20000.json", '{"a":' + "[" * 20000 + "1" + "]" * 20000 + "}")
    seed("mount_json", "hostile_too_deep.json", '{"a":' + "[" * 30000 + "1" + "]" * 30000 + "}")
    seed("mount_json", "hostile_too_deep_in_string.json", '{"a": "' + "[" * 30000 + '"}')
    seed("mount_jsonl", "lines.jsonl", '{"a": 1}\n{"a": 2, "b": [1]}\n\n{"a": "three"}\n')
    seed("mount_jsonl", "hostile_too_deep_line.jsonl", '{"a": [[2]]}\n{"a":' + "[" * 30000 + "1" + "]" * 30000 + "}\n")
    seed("mount_jsonl", "broken_line.jsonl", '{"a": 1}\n{"a": \n')


def bson_seeds():
    from bson import ObjectId, Binary, Regex, Code, Int64, Decimal128, MinKey, MaxKey, Timestamp
    import datetime
    docs = {
        "types": {"_id": ObjectId("65a1b2c3d4e5f60718293a4b"), "s": "é", "i": 1, "l": Int64(1 << 40), "d": 1.5,
                  "nan": float("nan"), "b": True, "n": None, "dt": datetime.datetime(2024, 1, 2, 3, 4, 5),
                  "bin": Binary(b"\0\1", 4), "re": Regex("a.*", "i"), "code": Code("f()"),
                  "dec": Decimal128("1.10"), "min": MinKey(), "max": MaxKey(), "ts": Timestamp(1, 2),
                  "arr": [1, "a", {"x": [None]}], "doc": {"a": {"b": {"c": 1}}}},
        "fields": {"a": 1, "b": "two"},
        "other_fields": {"b": 3.5, "c": [1]},
    }
    batch = b""
    for name, doc in docs.items():
        data = bson.encode(doc)
        seed("bson_json", name, data)
        batch += data
    seed("bson_json", "batch", batch)
    deep = {"v": 1}
    for _ in range(130):
        deep = {"d": deep}
    seed("bson_json", "hostile_deep_130", bson.encode(deep))
    seed("bson_json", "bad_utf8", b"\x13\x00\x00\x00\x02s\x00\x04\x00\x00\x00\xff\xfeA\x00\x00" + b"")
    seed("bson_json", "bad_length", b"\x10\x00\x00\x00\x03d\x00\xff\x00\x00\x00\x00\x00\x00\x00\x00")


MAKERS = {
    "avro": lambda: [avro_seeds(t) for t in ("avro_container", "mount_avro")],
    "iceberg": iceberg_seeds,
    "workbooks": workbook_seeds,
    "json": json_seeds,
    "pg": pg_seeds,
    "sync": sync_seeds,
    "yaml": yaml_seeds,
    "sql": sql_seeds,
    "delta": delta_seeds,
    "listings": listing_seeds,
    "signin": signin_seeds,
    "app_servers": app_servers_seeds,
    "rest": rest_seeds,
    "mcp": mcp_seeds,
    "mount_text": mount_text_seeds,
    "bson": bson_seeds,
}


def main():
    wanted = set(sys.argv[1:])
    for make in MAKERS.values():
        make()
    parquet_seeds(DuckDB())
    for target, files in sorted(SEEDS.items()):
        if wanted and target not in wanted:
            continue
        folder = os.path.join(CORPORA, target)
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            if not old.startswith("found-"):
                os.remove(os.path.join(folder, old))
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print("%s: %d seeds, %d bytes" % (target, len(files), sum(len(d) for d in files.values())))


main()
