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
    seed("sync_document", "pipeline_spec", road(3, '{"pipeline_id":"p","name":"n","spec_json":"{}","owner":null,'
                                                  '"updated_at":"u","run_target_id":"rt"}'))
    seed("sync_document", "pipeline_spec_short", road(3, '["p","n","{}",null,"u"]'))
    seed("sync_document", "dq_rule", road(4, '{"rule_id":"r","name":"n","rule_json":"{}","severity":"warn","updated_at":"u"}'))
    seed("sync_document", "model", road(5, '"{\\"version\\":1}"'))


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
    options = [
        "SELECT * FROM read_csv('/d/sub', encoding = 'latin-1', delim = '\u00a7', store_rejects = true)",
        "COPY t FROM '/d/y.csv' (ENCODING 'utf-16', ESCAPE '\\', DELIMITER '|')",
    ]
    for i, sql in enumerate(options):
        seed("sql_file_reads", "options_%02d" % i, road(i % 2, sql))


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


# ---- peers' answers on the engines' roads ----------------------------------------------------------

def answers(pick, *texts):
    """An input of road `pick`: answers separated by NUL bytes (see fuzz/support/peer.hpp)."""
    return road(pick, "\0".join(texts))


def trino_seeds():
    queued = '{"id":"q1","infoUri":"$PEER/ui/q1","nextUri":"$PEER/v1/statement/executing/1","stats":{"state":"QUEUED"}}'
    columns = [{"name": "n", "type": "bigint"}, {"name": "s", "type": "varchar"}, {"type": "unknown"}]
    running = json.dumps({"id": "q1", "nextUri": "$PEER/v1/statement/executing/2", "columns": columns,
                          "data": [[1, "a", None], [2, None, [1, {"k": "v"}]]], "stats": {"state": "RUNNING"}})
    finished = json.dumps({"id": "q1", "data": [[3, "\u00e9", True]], "stats": {"state": "FINISHED"}})
    pages = {
        "three_pages": (queued, running, finished),
        "one_page": ('{"columns":[{"name":"a"},{}],"data":[[1,2],"x",5,null]}',),
        "error": ('{"id":"q1","error":{"message":"line 1:8: Column \'x\' cannot be resolved","errorName":"COLUMN_NOT_FOUND",'
                  '"errorCode":47,"failureInfo":{"type":"io.trino.spi.TrinoException"}}}',),
        "error_without_message": (queued, '{"error":{"errorCode":1}}'),
        "error_not_object": ('{"error":"boom","data":[[1]]}',),
        "other_host": ('{"nextUri":"http://evil.example:8080/v1/statement/executing/1"}',),
        "busy_then_page": (queued, "HTTP 503\n", finished),
        "status_404": ("HTTP 404\n{}",),
        "not_json": ("{",),
        "not_object": ('[{"nextUri":"x"}]',),
        "wrong_types": ('{"columns":{"name":"a"},"data":{"0":[1]},"nextUri":5,"error":null}',),
        "values": ('{"columns":[{"name":"v"}],"data":[[1e400],[18446744073709551616],[-0.0],["\\ud800"],[' +
                   "[" * 100 + "]" * 100 + "]]}",),
        "deep": ('{"data":[' + "[" * 200 + "]" * 200 + "]}",),
        "endless": ('{"nextUri":"$PEER/v1/statement/executing/1"}', '{"nextUri":"$PEER/v1/statement/executing/1","data":[[1]]}'),
    }
    for name, texts in pages.items():
        seed("trino_pages", name, answers(0, *texts))
    seed("trino_pages", "three_pages_text", answers(1, queued, running, finished))
    seed("trino_pages", "three_pages_count", answers(3, queued, running, finished))
    schema_rows = [["orders", "id", "bigint", "NO"], ["orders", "note", "varchar", "YES"], [None, "x", "y", "z"],
                   ["B", "c", None, "true"], ["a", "b"], ["a", "", "int", "yes"], [1, 2, 3, 4]]
    seed("trino_pages", "schema", answers(2, json.dumps({"columns": [{"name": n} for n in
                                                                        ("table_name", "column_name", "data_type", "is_nullable")],
                                                            "data": schema_rows})))


def bigquery_seeds():
    job = {"projectId": "p", "jobId": "job1", "location": "US"}
    fields = {"fields": [{"name": "n", "type": "INTEGER"}, {"name": "s", "type": "STRING", "mode": "NULLABLE"}]}
    pending = json.dumps({"kind": "bigquery#queryResponse", "jobReference": job, "jobComplete": False})
    first = json.dumps({"jobReference": job, "jobComplete": True, "schema": fields, "totalRows": "3", "pageToken": "t2",
                        "rows": [{"f": [{"v": "1"}, {"v": "a"}]}, {"f": [{"v": None}, {}]}]})
    last = json.dumps({"jobReference": job, "jobComplete": True, "rows": [{"f": [{"v": "3"}, {"v": [{"v": "x"}]}]}]})
    queries = {
        "polled_then_paged": (pending, first, last),
        "complete_at_once": (json.dumps({"jobReference": job, "jobComplete": True, "schema": fields,
                                         "rows": [{"f": [{"v": "7"}, {"v": "b"}]}]}),),
        "errors_listed": ('{"jobComplete":true,"errors":[{"reason":"invalidQuery","message":"Syntax error"}]}',),
        "error_result": ('{"jobReference":{"jobId":"job1"},"jobComplete":false}',
                         '{"status":{"errorResult":{"reason":"stopped"}},"jobComplete":true}'),
        "refused": ('HTTP 400\n{"error":{"code":400,"message":"Not found: Table p:d.t","status":"INVALID_ARGUMENT"}}',),
        "refused_not_json": ("HTTP 500\n<html>",),
        "token_repeated": (json.dumps({"jobReference": job, "jobComplete": True, "pageToken": "t"}),
                           json.dumps({"jobComplete": True, "pageToken": "t"})),
        "incomplete_without_job": ('{"jobComplete":false}',),
        "never_completes": (pending, pending),
        "odd_rows": ('{"jobComplete":true,"schema":{"fields":[{"name":5},{}]},"rows":[5,{"f":5},{"f":[5,{"v":{"x":1}}]}]}',),
        "not_object": ("[]",),
        "deep": ('{"jobComplete":true,"rows":[{"f":[{"v":' + "[" * 200 + "]" * 200 + "}]}]}",),
    }
    for name, texts in queries.items():
        seed("bigquery_answers", "query_" + name, answers(0, *texts))
    seed("bigquery_answers", "query_text", answers(1, pending, first, last))
    seed("bigquery_answers", "query_count", answers(6, pending, first, last))
    columns = {"fields": [{"name": n} for n in ("table_name", "column_name", "data_type", "is_nullable")]}
    rows = [["orders", "id", "INT64", "NO"], ["orders", "note", "STRING", "YES"], ["", "x", "y", "z"], ["t", "c"],
            [None, None, None, None], ["a", "b", 5, "yes"]]
    seed("bigquery_answers", "schema", answers(2, json.dumps({"jobReference": job, "jobComplete": True, "schema": columns,
                                                               "rows": [{"f": [{"v": v} for v in r]} for r in rows]})))
    dry_runs = {
        "estimate": '{"statistics":{"totalBytesProcessed":"1048576","query":{"totalBytesProcessed":"1048576"}}}',
        "estimate_negative": '{"statistics":{"totalBytesProcessed":"-5"}}',
        "estimate_huge": '{"statistics":{"totalBytesProcessed":"99999999999999999999999"}}',
        "estimate_number": '{"statistics":{"totalBytesProcessed":1.5e300}}',
        "planning_error": '{"status":{"errorResult":{"reason":"invalidQuery","message":"Unrecognized name: x"}}}',
        "refused": 'HTTP 400\n{"error":{"message":"Syntax error: Unexpected end of script"}}',
        "not_json": "{",
    }
    for name, text in dry_runs.items():
        seed("bigquery_answers", "dry_run_" + name, answers(3, text))
    seed("bigquery_answers", "job", answers(4, '{"jobReference":{"jobId":"job1","location":"US"},"status":{"state":"PENDING"}}',
                                            '{"status":{"state":"DONE","errorResult":{"reason":"stopped","message":"cancelled",'
                                            '"debugInfo":"x"},"errors":[]},"statistics":{"creationTime":"1"}}',
                                            '{"kind":"bigquery#jobCancelResponse","job":{"jobReference":{"jobId":"job1"},'
                                            '"status":{"state":"DONE"},"extra":1}}'))
    seed("bigquery_answers", "job_odd", answers(4, '{"jobReference":5}', '{"status":[]}', '{"job":"x","kind":7}'))
    for name, text in (("eu", '{"location":"EU"}'), ("not_text", '{"location":5}'), ("null", '{"location":null}'),
                       ("missing", "HTTP 404\n{}")):
        seed("bigquery_answers", "location_" + name, answers(5, text, json.dumps({"jobComplete": True, "rows": []})))


def google_token_seeds():
    sound = '{"access_token":"ya29.a0AfB","expires_in":3599,"token_type":"Bearer"}'
    texts = {
        "sound": sound,
        "no_lifetime": '{"access_token":"ya29.x"}',
        "empty_token": '{"access_token":"","expires_in":3600}',
        "negative_lifetime": '{"access_token":"x","expires_in":-1}',
        "lifetime_past_bound": '{"access_token":"x","expires_in":18446744073709551615}',
        "lifetime_at_bound": '{"access_token":"x","expires_in":3162240000}',
        "lifetime_not_integer": '{"access_token":"x","expires_in":"3600"}',
        "token_not_text": '{"access_token":5}',
        "token_past_cap": '{"access_token":"' + "a" * 65537 + '"}',
        "refused": 'HTTP 400\n{"error":"invalid_grant","error_description":"Token has been expired or revoked."}',
        "refused_not_json": "HTTP 401\nnot json",
        "not_object": "[]",
        "deep": '{"access_token":"x","a":' + "[" * 200 + "]" * 200 + "}",
    }
    for name, text in texts.items():
        seed("google_token", "metadata_" + name, road(0, text))
        if name != "token_past_cap":  # one road is enough for 64 KB
            seed("google_token", "refresh_" + name, road(1, text))


def glue_seeds():
    table = {"Name": "orders", "DatabaseName": "SALES", "TableType": "EXTERNAL_TABLE", "UpdateTime": 1700000000.123,
             "Parameters": {"table_type": "ICEBERG", "metadata_location": "s3://b/w/orders/metadata/v3.metadata.json"},
             "StorageDescriptor": {"Location": "s3://b/w/orders",
                                   "Columns": [{"Name": "id", "Type": "bigint", "Comment": "key"}, {"Name": "x"}],
                                   "SerdeInfo": {"SerializationLibrary": "org.apache.hadoop.hive.ql.io.parquet.serde.ParquetHiveSerDe"}},
             "PartitionKeys": [{"Name": "day", "Type": "date"}]}
    odd_table = {"Name": 5, "UpdateTime": 1e300, "Parameters": {"n": 5, "provider": "DELTA"},
                 "StorageDescriptor": {"Columns": [5, {"Type": "int"}], "SerdeInfo": []}, "PartitionKeys": {}}
    missing = 'HTTP 400\n{"__type":"com.amazonaws.glue#EntityNotFoundException","message":"Table orders not found"}'
    cases = {
        "databases": (0, '{"DatabaseList":[{"Name":"sales","Description":"d","LocationUri":"s3://b/sales"}],"NextToken":"n1"}',
                      '{"DatabaseList":[{"Name":"web"},{"Description":"no name"},5]}'),
        "databases_token_repeated": (0, '{"DatabaseList":[],"NextToken":"n"}'),
        "databases_refused": (0, 'HTTP 403\n{"Message":"User is not authorized"}'),
        "databases_refused_not_json": (0, "HTTP 500\nnot json"),
        "tables": (1, json.dumps({"TableList": [table, odd_table], "NextToken": "t2"}), json.dumps({"TableList": [table]})),
        "tables_not_list": (1, '{"TableList":{"Name":"x"}}'),
        "table": (2, json.dumps({"Table": table})),
        "table_odd": (2, json.dumps({"Table": odd_table})),
        "table_missing": (2, "{}"),
        "table_times": (2, '{"Table":{"Name":"t","UpdateTime":-1e300}}'),
        "table_time_text": (2, '{"Table":{"Name":"t","UpdateTime":"yesterday"}}'),
        "catalog_get": (3, json.dumps({"Table": table})),
        "catalog_get_missing": (3, missing),
        "catalog_register_new": (4, missing, "{}", json.dumps({"Table": table})),
        "catalog_register_existing": (4, json.dumps({"Table": table}), "{}", json.dumps({"Table": odd_table})),
        "catalog_register_read_back_fails": (4, missing, "{}", "HTTP 500\n{}"),
        "deep": (2, '{"Table":' + "[" * 200 + "]" * 200 + "}"),
    }
    for name, (pick, *texts) in cases.items():
        seed("glue_answers", name, answers(pick, *texts))


def catalog_rest_seeds():
    unity = {"name": "orders", "catalog_name": "main", "schema_name": "sales", "table_type": "EXTERNAL",
             "data_source_format": "DELTA", "storage_location": "s3://b/w/orders",
             "columns": [{"name": "id", "type_text": "bigint", "type_name": "LONG", "position": 0, "nullable": False,
                          "comment": "key"}, {"name": "x"}, 5],
             "properties": {"metadata_location": "s3://b/w/orders/_delta_log", "owner": "a", "n": 5},
             "updated_at": 1700000000000, "etag": "e1"}
    biglake_iceberg = {"name": "projects/p/locations/us/catalogs/c/databases/sales/tables/orders", "type": "ICEBERG",
                       "icebergOptions": {"metadataLocation": "s3://b/w/orders/metadata/v3.metadata.json"},
                       "schema": {"columns": [{"name": "id", "type": "BIGINT", "mode": "REQUIRED"}, {"type": "x"}]},
                       "etag": "e1", "updateTime": "2024-01-01T00:00:00Z"}
    biglake_hive = {"type": "HIVE", "hiveOptions": {"tableType": "EXTERNAL_TABLE",
                                                    "storageDescriptor": {"locationUri": "s3://b/w/orders"},
                                                    "parameters": {"spark.sql.sources.provider": "DELTA",
                                                                   "delta_log_path": "s3://b/w/orders/_delta_log", "n": 5}}}
    odd = '{"columns":5,"properties":[1],"schema":{"columns":{}},"hiveOptions":[],"icebergOptions":"x","type":5}'
    for pick, kind, doc in ((0, "unity", unity), (1, "biglake", biglake_iceberg)):
        seed("catalog_rest", kind + "_get", answers(pick, json.dumps(doc)))
        seed("catalog_rest", kind + "_get_odd", answers(pick, odd))
        seed("catalog_rest", kind + "_get_missing", answers(pick, 'HTTP 404\n{"error_code":"TABLE_DOES_NOT_EXIST"}'))
        seed("catalog_rest", kind + "_get_refused", answers(pick, 'HTTP 403\n{"message":"denied"}'))
        seed("catalog_rest", kind + "_get_failed", answers(pick, "HTTP 500\n"))
        seed("catalog_rest", kind + "_get_not_json", answers(pick, "{"))
        seed("catalog_rest", kind + "_create", answers(pick + 2, "HTTP 404\n{}", json.dumps(doc)))
        seed("catalog_rest", kind + "_update", answers(pick + 2, json.dumps(doc), json.dumps(doc)))
        seed("catalog_rest", kind + "_conflict", answers(pick + 2, "HTTP 404\n{}", 'HTTP 409\n{"message":"exists"}'))
        seed("catalog_rest", kind + "_write_invalid", answers(pick + 2, "HTTP 404\n{}", 'HTTP 400\n{"message":"bad"}'))
        seed("catalog_rest", kind + "_write_not_json", answers(pick + 2, "HTTP 404\n{}", "not json"))
    seed("catalog_rest", "biglake_hive", answers(1, json.dumps(biglake_hive)))
    seed("catalog_rest", "deep", answers(0, '{"columns":' + "[" * 200 + "]" * 200 + "}"))


def run_target_seeds():
    emr_run = {"jobRun": {"applicationId": "app1", "jobRunId": "run1", "state": "RUNNING", "stateDetails": "",
                          "logUri": "s3://logs/run1", "createdAt": 1.7e9}}
    emr = {
        "running": json.dumps(emr_run),
        "failed": '{"jobRun":{"state":"FAILED","stateDetails":"Job failed: OOM"}}',
        "unknown_state": '{"jobRun":{"state":"WEIRD"}}',
        "wrong_types": '{"jobRun":{"state":5,"logUri":[],"stateDetails":{}}}',
        "not_object": '{"jobRun":5}',
        "refused": 'HTTP 404\n{"message":"Job run run1 not found"}',
        "not_json": "not json",
        "deep": '{"jobRun":' + "[" * 200 + "]" * 200 + "}",
    }
    for name, text in emr.items():
        seed("run_target_answers", "emr_run_" + name, answers(0, text))
        seed("run_target_answers", "emr_notebook_" + name, answers(1, text))
    for name, text in (("started", '{"applicationId":"app1","jobRunId":"00fabc","arn":"arn:aws:emr-serverless:x"}'),
                       ("empty_id", '{"jobRunId":""}'), ("id_not_text", '{"jobRunId":5}'),
                       ("refused", 'HTTP 400\n{"message":"Invalid execution role"}')):
        seed("run_target_answers", "emr_start_" + name, answers(2, text))
    glue = {
        "succeeded": '{"JobRun":{"Id":"jr_1","JobName":"job","JobRunState":"SUCCEEDED","ErrorMessage":"",'
                     '"LogGroupName":"/aws-glue/jobs"}}',
        "failed": '{"JobRun":{"JobRunState":"FAILED","ErrorMessage":"boom"}}',
        "unknown_state": '{"JobRun":{"JobRunState":"EXPIRED"}}',
        "not_object": '{"JobRun":[]}',
        "missing": "{}",
        "refused": 'HTTP 400\n{"__type":"com.amazonaws.glue#EntityNotFoundException","message":"no run jr_1"}',
        "refused_not_json": "HTTP 503\nSlow Down",
    }
    for name, text in glue.items():
        seed("run_target_answers", "glue_run_" + name, answers(3, text))
        seed("run_target_answers", "glue_notebook_" + name, answers(4, text))
    for name, text in (("started", '{"JobRunId":"jr_1"}'), ("empty_id", '{"JobRunId":""}'), ("missing", "{}")):
        seed("run_target_answers", "glue_start_" + name, answers(5, text))


def probable_prime(start):
    """The first probable prime from `start` up (Miller-Rabin, fixed bases): fixed keys every run."""
    def strong(n):
        d, r = n - 1, 0
        while d % 2 == 0:
            d, r = d // 2, r + 1
        for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
            x = pow(a, d, n)
            if x in (1, n - 1):
                continue
            for _ in range(r - 1):
                x = pow(x, 2, n)
                if x == n - 1:
                    break
            else:
                return False
        return True
    n = start | 1
    while not strong(n):
        n += 2
    return n


def throwaway_rsa_pem():
    """An RSA key made from fixed primes, so the seeds stay the same: it signs nothing but fuzz inputs."""
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    p = probable_prime(int.from_bytes(hashlib.sha512(b"varnoth fuzz p").digest(), "big") | (1 << 511))
    q = probable_prime(int.from_bytes(hashlib.sha512(b"varnoth fuzz q").digest(), "big") | (1 << 511))
    e = 65537
    d = pow(e, -1, (p - 1) * (q - 1))
    numbers = rsa.RSAPrivateNumbers(p, q, d, d % (p - 1), d % (q - 1), pow(q, -1, p), rsa.RSAPublicNumbers(e, p * q))
    return numbers.private_key().private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                               serialization.NoEncryption()).decode()


def credential_seeds():
    aws = {
        "two_profiles": "[default]\naws_access_key_id = AKIDEXAMPLE\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG\n\n"
                        "[dev]\naws_access_key_id=AKID2\naws_secret_access_key=s2\naws_session_token=t\n",
        "crlf_and_comments": "; a comment\r\n# another\r\n[default]\r\naws_access_key_id: AKID\r\naws_secret_access_key : s\r\n",
        "config_style": "[profile dev]\nregion = us-east-1\nsso_start_url = https://d-1.awsapps.com/start\n[default]\nregion=eu-west-1\n",
        "spaced_header": "[ default ]\naws_access_key_id=\naws_secret_access_key=   \n",
        "repeated_keys": "[default]\naws_access_key_id=A\naws_access_key_id=AKIDLAST\naws_secret_access_key=s\n[default]\nx=y\n",
        "short_key": "[default]\naws_access_key_id=AK\naws_secret_access_key=s\n",
        "unterminated_header": "[default\naws_access_key_id=AKID\n",
        "not_a_pair": "[default]\nnot a pair\n",
        "before_any_header": "aws_access_key_id = AKID\n",
        "not_utf8": b"[default]\naws_access_key_id=\xff\xfe\naws_secret_access_key=s\n",
        "multibyte_key": "[default]\naws_access_key_id=\u00e9\u00e9\u00e9\u00e9\u00e9\naws_secret_access_key=s\n",
    }
    for name, text in aws.items():
        seed("credential_files", "aws_" + name, road(0, text))
    sso = {
        "valid": '{"startUrl":"https://d-123.awsapps.com/start","region":"us-east-1","accessToken":"t",'
                 '"expiresAt":"2999-01-01T00:00:00Z"}',
        "offset": '{"region":"eu-west-1","expiresAt":"2999-01-01T00:00:00+00:00"}',
        "expired": '{"expiresAt":"2000-01-01T00:00:00Z"}',
        "earliest_year": '{"expiresAt":"-9223372036854775808-01-01T00:00:00Z"}',
        "latest_year": '{"expiresAt":"9223372036854775807-12-31T23:59:59Z"}',
        "huge_fields": '{"expiresAt":"2999-99999999999-99999999999T9999999999:99:99Z"}',
        "other_offset": '{"expiresAt":"2999-01-01T00:00:00+01:00"}',
        "not_text": '{"expiresAt":5}',
        "not_object": "[]",
        "not_json": "{",
    }
    for name, text in sso.items():
        seed("credential_files", "sso_" + name, road(1, text))
    pem = throwaway_rsa_pem()
    service_account = {"type": "service_account", "project_id": "p", "private_key_id": "k1", "private_key": pem,
                       "client_email": "sa@p.iam.gserviceaccount.com", "client_id": "1",
                       "token_uri": "https://oauth2.googleapis.com/token"}
    google = {
        "authorized_user": '{"type":"authorized_user","client_id":"x.apps.googleusercontent.com","client_secret":"s",'
                           '"refresh_token":"1//r","account":"a@example.com"}',
        "authorized_user_missing": '{"type":"authorized_user","client_id":"x"}',
        "service_account": json.dumps(service_account),
        "service_account_bad_key": json.dumps(dict(service_account, private_key="-----BEGIN PRIVATE KEY-----\nAAAA\n"
                                                                               "-----END PRIVATE KEY-----\n")),
        "service_account_missing_email": json.dumps({k: v for k, v in service_account.items() if k != "client_email"}),
        "external_account": '{"type":"external_account","audience":"//iam.googleapis.com/projects/1/x"}',
        "impersonated": '{"type":"impersonated_service_account","service_account_impersonation_url":'
                        '"https://iamcredentials.googleapis.com/v1/projects/-/serviceAccounts/sa@p.iam.gserviceaccount.com'
                        ':generateAccessToken"}',
        "impersonated_odd_url": '{"type":"impersonated_service_account","service_account_impersonation_url":'
                                '"/serviceAccounts//serviceAccounts/:"}',
        "type_not_text": '{"type":5}',
        "not_object": "[]",
        "not_json": "{",
        "deep": '{"type":' + "[" * 200 + "]" * 200 + "}",
    }
    for name, text in google.items():
        seed("credential_files", "adc_" + name, road(2, text))
    for name in ("service_account", "service_account_bad_key", "service_account_missing_email", "authorized_user", "not_json"):
        seed("credential_files", "key_" + name, road(3, google[name]))


def mongodb_listing_seeds():
    """The listing's entries as mongodb_listing.cpp takes them: the first byte 0 (all in the first
    batch) or 1 (more to get), then BSON documents one after another."""
    def listing(entries, more=False):
        return road(1 if more else 0, b"".join(bson.encode(e) for e in entries))

    entry = {"name": "orders", "type": "collection", "options": {}, "info": {"readOnly": False},
             "idIndex": {"v": 2, "key": {"_id": 1}, "name": "_id_"}}
    seed("mongodb_listing", "listing", listing([entry, {"name": "system.views", "type": "collection"},
                                                {"name": "v", "type": "view", "options": {"viewOn": "orders", "pipeline": []}},
                                                {"name": "customers", "type": "collection"}]))
    seed("mongodb_listing", "odd_names", listing([{"name": "\u00e9"}, {"name": "x" * 500}, {"name": 5},
                                                  {"type": "collection"}, {"name": "system."}, {"name": "orders"}]))
    seed("mongodb_listing", "unnamed", listing([entry, {"name": ""}]))
    seed("mongodb_listing", "nul_in_name", listing([entry, {"name": "orders\0x"}]))
    seed("mongodb_listing", "more_to_get", listing([entry, {"name": "customers"}], more=True))
    seed("mongodb_listing", "many", listing([{"name": "c%03d" % i} for i in range(200)]))
    seed("mongodb_listing", "torn_entry", road(0, bson.encode(entry)[:-3]))


# ---- a user's own SQL over a folder of hostile files ----------------------------------------------

def user_sql_seeds():
    """The SQL user_sql.cpp runs over its folder ($DIR, see fuzz/support/hostile_folder.hpp): the
    spellings that ended the process, and every read the hostile-files tests make."""
    big = "json_structure(repeat('[', 1000000) || repeat(']', 1000000))"
    sqls = [
        "SELECT count(*) FROM '$DIR/deep.json?'",
        "SELECT count(*) FROM '$DIR/*.json?*'",
        "DESCRIBE '$DIR/deep.json?'",
        "SELECT * FROM query_table('$DIR/deep.json?')",
        "EXPLAIN SELECT E'\\'' AS q, * FROM read_json('$DIR/deep.json')",
        "SELECT E'\\'' AS a, 1 AS \"x'`y`\", * FROM read_json('$DIR/deep.json')",
        "EXPLAIN SELECT E'\\'' AS q, " + big,
        "SELECT E'\\'' AS a, 1 AS \"x'`y`\", " + big,
        "COPY plain FROM '$DIR/deep.json' (FORMAT json)",
        "SELECT count(*) FROM U&\"$DIR/deep.json\"",
        "SELECT count(*) FROM U&\"$DIR/deep\\002ejson\"",
        "SELECT count(*) FROM U&\"$DIR/deep!002ejson\" UESCAPE '!'",
        "SELECT * FROM '$DIR/footer_60000.parquet'",
        "SELECT count(*) FROM read_parquet('$DIR/footer_10000.parquet')",
        "DESCRIBE SELECT * FROM parquet_schema('$DIR/footer_60000.parquet')",
        "SELECT length(g.s) FROM '$DIR/dictionary.parquet'",
        "SELECT * FROM read_parquet('$DIR/dictionary.parquet')",
        # The reads the tests of a folder's hostile files make.
        "SELECT count(*) FROM read_json('$DIR/deep.json')",
        "SELECT count(*) FROM '$DIR/deep.json'",
        "SELECT count(*) FROM read_ndjson_objects('$DIR/deep.json')",
        "SELECT count(*) FROM read_json('$DIR/deep.json', maximum_depth = 1)",
        "SELECT count(*) FROM read_json('$DIR/d*.json', maximum_depth = 1)",
        "SELECT * FROM query('SELECT count(*) FROM read_json(''$DIR/deep.json'')')",
        "EXPLAIN SELECT * FROM read_json('$DIR/deep.json', maximum_depth = 1)",
        "SELECT count(*) FROM read_json('$DIR/deep.json.gz', maximum_depth = 1)",
        "SELECT count(*) FROM read_json('$DIR/link.json', maximum_depth = 1)",
        "SELECT * FROM read_csv('$DIR/plain_link.csv')",
        "SELECT * FROM read_text('$DIR/plain_link.csv')",
        "SELECT count(*) FROM read_json('$DIR/' || 'deep.json')",
        "SELECT count(*) FROM read_json('$DIR/mid.json')",
        "SELECT count(*) FROM read_json('$DIR/mid.json', maximum_depth = 64)",
        "SELECT count(*) FROM read_parquet('$DIR/deep.parquet')",
        "SELECT count(*) FROM read_csv('$DIR/wide.csv')",
        "SELECT count(*) FROM read_csv('$DIR/quoted_wide.csv')",
        "SELECT count(*) FROM read_csv('$DIR/quoted_wide.csv', quote = '')",
        "SELECT count(*) FROM read_csv('$DIR/sections.csv', delim = '\u00a7')",
        "SELECT count(*) FROM read_csv('$DIR/late_header.csv', skip = 40000)",
        "SELECT count(*) FROM read_csv('$DIR/late_header.csv', sample_size = -1)",
        "SELECT count(*) FROM read_json('$DIR/keys.jsonl')",
        "SELECT count(*) FROM read_json_objects('$DIR/keys.jsonl')",
        "SELECT json_structure(repeat('[', 100000) || repeat(']', 100000))",
        "SELECT count(*) FROM (SELECT 1) t, json_tree(repeat('[', 100000) || repeat(']', 100000))",
        "SELECT json_valid(repeat('[', 100000) || repeat(']', 100000))",
        "SELECT json_serialize_plan('SELECT * FROM read_json(''$DIR/deep.json'')')",
        "SELECT json_serialize_plan(n::VARCHAR) FROM plain",
        "EXPLAIN SELECT * FROM \"read_json\"('$DIR/deep.json')",
        "SELECT count(*) FROM read_json('$DIR/x[1].json', maximum_depth = 1)",
        "SELECT count(*) FROM read_json('$DIR/outlink/../outside/deep.json', maximum_depth = 1)",
        "SELECT count(*) FROM read_json('$DIR/outlink/../outside/*.json', maximum_depth = 1)",
        "SELECT * FROM read_csv('$DIR/outlink/plain.csv')",
        "SELECT * FROM read_text('$DIR/outlink/deep.json')",
        "SELECT * FROM glob('$DIR/outlink/*')",
        "SELECT json_merge_patch(repeat('{\"a\":', 1000000) || '1' || repeat('}', 1000000), repeat('{\"a\":', 1000000) "
        "|| '2' || repeat('}', 1000000))",
        "SELECT length(json_pretty(repeat('[', 10000) || repeat(']', 10000)))",
        "SELECT json_deserialize_sql(json_serialize_sql('SELECT 1'))",
        "SELECT count(*) FROM sql_auto_complete(repeat('(', 100000) || '1' || repeat(')', 100000))",
        "SELECT count(*) FROM check_peg_parser(repeat('(', 100000) || '1' || repeat(')', 100000))",
        "SELECT from_json('1', repeat('[', 100000) || '\"INTEGER\"' || repeat(']', 100000))",
        "SELECT json_transform('1', '" + "[" * 1001 + "\"INTEGER\"" + "]" * 1001 + "')",
        "SELECT from_json('{\"a\": [1, 2]}', '{\"a\": [\"INTEGER\"]}')::VARCHAR",
        "SELECT n FROM plain",
        # Options that raise what a reader holds at once.
        "SELECT count(*) FROM read_json('$DIR/deep.json.gz', maximum_object_size = 2000000000)",
        "SELECT count(*) FROM read_csv('$DIR/plain.csv', buffer_size = 700000000, max_line_size = '1e6')",
        "COPY plain FROM '$DIR/plain.csv' (COMPRESSION gzip, BUFFER_SIZE 700000000)",
        "SELECT count(*) FROM read_csv('$DIR/late_header.csv', comment = 'n')",
        "SELECT count(*) FROM read_json('$DIR/keys.jsonl', map_inference_threshold = -1)",
        # What DuckDB reads past the path's text: a folder, a last **, a bracket by its own rule.
        "SELECT count(*) FROM read_json('$DIR/sub')",
        "SELECT * FROM read_csv('$DIR/outlink')",
        "SELECT count(*) FROM '$DIR/named.json'",
        "SELECT count(*) FROM read_json('$DIR/sub/**')",
        "SELECT count(*) FROM read_json('$DIR/[^a]b.json')",
        # One file read two ways; bytes decoded from another encoding; rejects kept in a table.
        "SELECT count(*) FROM read_json('$DIR/mid.json'), read_json('$DIR/mid.json', maximum_depth = 64)",
        "SELECT count(*) FROM read_csv('$DIR/sections_latin1.csv', delim = '\u00a7', encoding = 'latin-1')",
        "SELECT count(*) FROM read_csv('$DIR/wide_utf16.csv', encoding = 'utf-16')",
        "SELECT * FROM read_csv('$DIR/plain.csv', store_rejects = true, rejects_table = 'plain')",
    ]
    for i, sql in enumerate(sqls):
        seed("user_sql", "sql_%02d" % i, sql)
    # The readers' own targets get the spellings and the nesting too.
    for i, sql in enumerate(sqls[:12]):
        seed("sql_file_reads", "user_spelling_%02d" % i, road(i % 2, sql.replace("$DIR", "/d")))
    deep = '{"a":' * 200000 + "1" + "}" * 200000
    seed("mount_json", "hostile_objects_200000.json", deep)
    seed("mount_jsonl", "hostile_objects_200000.jsonl", '{"a": 1}\n' + deep + "\n")


# ---- the open tables' hostile files of the checks on what a snapshot holds -------------------------

def gzip_page(dictionary, values, body):
    """A gzip page with its header, as tests/support/parquet_by_hand.hpp writes one."""
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    compressed = z.compress(body) + z.flush()
    w = Compact()
    w.i32(1, 2 if dictionary else 0)
    w.i32(2, len(body))
    w.i32(3, len(compressed))
    w.header(7 if dictionary else 5, 12)
    w.begin()
    w.i32(1, values)
    w.i32(2, 0 if dictionary else 8)
    if not dictionary:
        w.i32(3, 3)
        w.i32(4, 3)
    w.end()
    return w.out + b"\0" + compressed


def repeated_text_parquet(group, member, text, rows):
    """One column group.member whose `rows` rows all name one dictionary entry, `text`."""
    dictionary = gzip_page(True, 1, struct.pack("<I", len(text)) + text)
    levels = b""
    u = rows << 1
    while True:
        levels += bytes([(u & 0x7F) | (0x80 if u >= 0x80 else 0)])
        u >>= 7
        if not u:
            break
    data = gzip_page(False, rows, struct.pack("<I", len(levels) + 1) + levels + b"\2\1" + levels + b"\0")
    dictionary_at, data_at = 4, 4 + len(dictionary)
    chunk = len(dictionary) + len(data)
    w = Compact()
    w.i32(1, 1)
    w.struct_list(2, 3)
    w.begin()
    w.text(4, "schema")
    w.i32(5, 1)
    w.end()
    w.begin()
    w.i32(3, 1)
    w.text(4, group)
    w.i32(5, 1)
    w.end()
    w.begin()
    w.i32(1, 6)
    w.i32(3, 1)
    w.text(4, member)
    w.i32(6, 0)
    w.end()
    w.i64(3, rows)
    w.struct_list(4, 1)
    w.begin()
    w.struct_list(1, 1)
    w.begin()
    w.i64(2, dictionary_at)
    w.header(3, 12)
    w.begin()
    w.i32(1, 6)
    w.header(2, 9)
    w.out += bytes([(3 << 4) | 5])
    for v in (0, 3, 8):
        w.varint(v << 1)
    w.header(3, 9)
    w.out += bytes([(2 << 4) | 8])
    for name in (group, member):
        w.varint(len(name))
        w.out += name.encode()
    w.i32(4, 2)
    w.i64(5, rows)
    w.i64(6, chunk)
    w.i64(7, chunk)
    w.i64(9, data_at)
    w.i64(11, dictionary_at)
    w.end()
    w.end()
    w.i64(2, chunk)
    w.i64(3, rows)
    w.end()
    footer = w.out + b"\0"
    return b"PAR1" + dictionary + data + footer + struct.pack("<I", len(footer)) + b"PAR1"


def open_table_hostile_seeds():
    # 300 adds naming one 10 MB path: some 10 KB on disk, gigabytes once every row is text.
    seed("delta_checkpoint", "hostile_paths_10mb.parquet", repeated_text_parquet("add", "path", b"a" * 10000000, 300))
    # One manifest named 16,384 ways: every separator after the root /, //, /./ or /.//.
    names = ["/t"]
    for part in ("metadata", "a", "b", "c", "d", "e", "m.avro"):
        names = [name + separator + part for name in names for separator in ("/", "//", "/./", "/.//")]
    names[1] = "file://" + names[0]
    schema = '{"type":"record","name":"m","fields":[{"name":"manifest_path","type":"string"}]}'
    data = b"".join(avro_text(name) for name in names)
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    seed("iceberg_manifest_list", "hostile_one_manifest_16384_ways.avro",
         container([("avro.schema", schema), ("avro.codec", "deflate")], [(len(names), z.compress(data) + z.flush())]))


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
    "trino": trino_seeds,
    "bigquery": bigquery_seeds,
    "google_token": google_token_seeds,
    "glue": glue_seeds,
    "catalog_rest": catalog_rest_seeds,
    "run_target": run_target_seeds,
    "credentials": credential_seeds,
    "mongodb_listing": mongodb_listing_seeds,
    "user_sql": user_sql_seeds,
    "open_table_hostile": open_table_hostile_seeds,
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
