#!/usr/bin/env python3
"""Writes the agent tool registry (registry.json) from the catalogue tables in catalogue.md.

Schema notation of a cell: properties separated by "; ", each `"key"` (an asterisk marks it
required) and a type: string, integer, number, boolean, object, array, any, "array of T",
"array of object {k*: t, ...}", an optional "(lo..hi)" range ("(lo..hi items)" for arrays) and
"or null" to admit JSON null. A cell "none" is an object without properties; a bare "array" or
"object" is that type alone.
"""
import json
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE / "catalogue.md"
TARGET = HERE.parent.parent / "src" / "zolan_desktop" / "tool_dispatch" / "registry.json"


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def split_top(text, sep):
    out, depth, start = [], 0, 0
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif depth == 0 and text.startswith(sep, i):
            out.append(text[start:i])
            start = i + len(sep)
            i += len(sep)
            continue
        i += 1
    out.append(text[start:])
    return [p.strip() for p in out if p.strip()]


def type_schema(spec):
    spec = spec.strip()
    nullable = spec.endswith(" or null")
    if nullable:
        spec = spec[: -len(" or null")].strip()
    schema = {}
    rng = re.search(r"\((-?\d+)\.\.(-?\d+)( items)?\)$", spec)
    if rng:
        spec = spec[: rng.start()].strip()
    if spec == "any":
        return {}
    if spec.startswith("array of object"):
        schema = {"type": "array", "items": object_schema(spec[len("array of object"):].strip())}
    elif spec.startswith("array of "):
        schema = {"type": "array", "items": {"type": spec[len("array of "):].strip()}}
    elif spec in ("string", "integer", "number", "boolean", "object", "array"):
        schema = {"type": spec}
    else:
        sys.exit(f"unknown type: {spec}")
    if rng:
        lo, hi = int(rng.group(1)), int(rng.group(2))
        if rng.group(3):
            schema["minItems"], schema["maxItems"] = lo, hi
        else:
            schema["minimum"], schema["maximum"] = lo, hi
    if nullable:
        schema["type"] = [schema["type"], "null"]
    return schema


def object_schema(braced):
    """{k*: t, ...} -> object schema."""
    body = braced.strip()[1:-1]
    required, props = [], {}
    for part in split_top(body, ", "):
        key, typ = part.split(":", 1)
        key = key.strip()
        if key.endswith("*"):
            key = key[:-1]
            required.append(key)
        props[key] = type_schema(typ)
    return {"type": "object", "required": required, "properties": props}


def cell_schema(cell):
    if cell in ("array", "object"):
        return {"type": cell}
    required, props = [], {}
    if cell != "none":
        for part in split_top(cell, "; "):
            m = re.match(r'"([^"]+)"(\*?)\s+(.*)$', part)
            if not m:
                sys.exit(f"bad property: {part}")
            key, star, typ = m.groups()
            if star:
                required.append(key)
            props[key] = type_schema(typ)
    return {"type": "object", "required": required, "properties": props}


def main():
    section, tools, schemas, extra = None, [], {}, {}
    for line in SOURCE.read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            section = line[3:].strip()
            continue
        if not line.startswith("| "):
            continue
        c = cells(line)
        if section == "Tools":
            _, name, tier, approval, cancel, description = c
            tools.append({"name": json.loads(name), "tier": json.loads(tier), "approval": approval == "true",
                          "cancel": cancel == "true", "description": json.loads(description)})
        elif section == "Schemas":
            schemas[json.loads(c[0])] = (cell_schema(c[1]), cell_schema(c[2]))
        elif section == "Uncatalogued output schemas":
            extra[json.loads(c[0])] = cell_schema(c[2])
    document = {"version": "1.0.0", "tools": []}
    for t in tools:
        inp, out = schemas[t["name"]]
        document["tools"].append({
            "name": t["name"], "contract_version": "1.0.0", "description": t["description"],
            "risk_tier": t["tier"], "cancel_support": t["cancel"], "approval_default": t["approval"],
            "input_schema": inp, "output_schema": out})
    document["uncatalogued_output_schemas"] = extra
    if len(document["tools"]) != 61:
        sys.exit(f"expected 61 tools, found {len(document['tools'])}")
    TARGET.write_text(json.dumps(document, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
