"""Writes Avro object-container files for the Iceberg tests.

usage: make_avro.py JOBS_JSON

JOBS_JSON holds a list of {"schema": ..., "records": [...], "out": path, "codec": name}. Records are JSON; an object {"__bytes__": "text"} stands for that text as Avro bytes. CODEC is
null or deflate, or zstandard: a null-codec file whose header then names zstandard, which is
enough to check how a reader without that codec fails.
"""
import json
import sys

import avro.schema
from avro.datafile import DataFileWriter
from avro.io import DatumWriter


def decode(value):
    if isinstance(value, dict):
        if set(value) == {"__bytes__"}:
            return value["__bytes__"].encode("utf-8")
        return {k: decode(v) for k, v in value.items()}
    if isinstance(value, list):
        return [decode(v) for v in value]
    return value


def write(schema_json, records, out_path, codec):
    schema = avro.schema.parse(json.dumps(schema_json))
    records = decode(records)
    write_codec = "null" if codec == "zstandard" else codec
    with open(out_path, "wb") as out:
        writer = DataFileWriter(out, DatumWriter(), schema, codec=write_codec)
        for record in records:
            writer.append(record)
        writer.close()
    if codec == "zstandard":
        with open(out_path, "rb") as f:
            data = f.read()
        old = b"\x14avro.codec\x08null"
        assert old in data
        with open(out_path, "wb") as f:
            f.write(data.replace(old, b"\x14avro.codec\x12zstandard", 1))


def main():
    with open(sys.argv[1]) as f:
        jobs = json.load(f)
    for job in jobs:
        write(job["schema"], job["records"], job["out"], job["codec"])


if __name__ == "__main__":
    main()
