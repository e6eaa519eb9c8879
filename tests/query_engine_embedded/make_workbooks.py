"""Writes workbook fixtures of the embedded-engine tests into the folder given as the first argument.

With no second argument: people.avro, book.xlsx (used range B2:D5), sheet.ods, old.xls and
nosheets.xlsx (a workbook whose sheet list is empty).

With the second argument "damaged": one sub-folder per damaged or hostile workbook instead, each
holding the one file bad.<extension> (see write_damaged)."""
import datetime
import decimal
import io
import os
import struct
import sys
import zipfile

import avro.datafile
import avro.io
import avro.schema
import openpyxl
import xlwt
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableCell, TableRow
from odf.text import P

# ---- damaged and hostile workbooks ---------------------------------------------------------------

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def workbook_rels(target):
    return ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL_NS}/worksheet" Target="{target}"/></Relationships>')


def xlsx_parts(rows, shared=None):
    parts = {
        "xl/workbook.xml": f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
                           '<sheets><sheet name="s" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": workbook_rels("worksheets/sheet1.xml"),
        "xl/worksheets/sheet1.xml": f'<worksheet xmlns="{MAIN_NS}"><sheetData>{rows}</sheetData></worksheet>',
    }
    if shared is not None:
        parts["xl/sharedStrings.xml"] = f'<sst xmlns="{MAIN_NS}">{shared}</sst>'
    return parts


def inline(ref, text):
    return f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>'


def ods_parts(table):
    return {
        "mimetype": "application/vnd.oasis.opendocument.spreadsheet",
        "content.xml": '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                       'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                       'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body>'
                       f'<office:spreadsheet><table:table table:name="s">{table}</table:table>'
                       '</office:spreadsheet></office:body></office:document-content>',
    }


def ods_row(*cells, repeat=1):
    attribute = f' table:number-rows-repeated="{repeat}"' if repeat != 1 else ""
    return f"<table:table-row{attribute}>{''.join(cells)}</table:table-row>"


def ods_text_cell(paragraph, repeat=1):
    attribute = f' table:number-columns-repeated="{repeat}"' if repeat != 1 else ""
    return f'<table:table-cell office:value-type="string"{attribute}><text:p>{paragraph}</text:p></table:table-cell>'


# xlsb records: type and size in 7-bit groups, low group first; texts are a count of UTF-16 units.
def grouped(value):
    out = b""
    while True:
        low, value = value & 0x7F, value >> 7
        out += bytes([low | 0x80 if value else low])
        if not value:
            return out


def record(kind, data=b""):
    return grouped(kind) + grouped(len(data)) + data


def wide(text):
    units = text.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def xlsb_parts(cells):
    """cells: (row, column, text) triples, written as inline-text cells under one row header each."""
    sheet = b"".join(record(0, struct.pack("<II", row, 0) + bytes(17)) +
                     record(6, struct.pack("<II", column, 0) + wide(text)) for row, column, text in cells)
    return {
        "xl/workbook.bin": record(156, struct.pack("<II", 0, 1) + wide("rId1") + wide("s")),
        "xl/_rels/workbook.bin.rels": workbook_rels("worksheets/sheet1.bin"),
        "xl/worksheets/sheet1.bin": sheet,
    }


class Padded:
    """A part of more than 256 MiB: `head`, then `size` bytes of blanks written in pieces, then `tail`."""

    def __init__(self, head, size, tail):
        self.head, self.size, self.tail = head, size, tail


def write_zip(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            if not isinstance(data, Padded):
                z.writestr(name, data)
                continue
            with z.open(name, "w", force_zip64=True) as part:
                part.write(data.head.encode())
                piece = b" " * (1 << 20)
                for _ in range(data.size // len(piece)):
                    part.write(piece)
                part.write(data.tail.encode())


def claim_size(path, name, size):
    """Rewrites the uncompressed size that the zip's headers give for entry `name`."""
    raw = bytearray(open(path, "rb").read())
    at = raw.find(b"PK\x01\x02")
    while at >= 0:
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", raw, at + 28)
        if raw[at + 46:at + 46 + name_length] == name.encode():
            struct.pack_into("<I", raw, at + 24, size)
            struct.pack_into("<I", raw, struct.unpack_from("<I", raw, at + 42)[0] + 22, size)
        at = raw.find(b"PK\x01\x02", at + 46 + name_length + extra_length + comment_length)
    open(path, "wb").write(raw)


def nested(open_tag, close_tag, depth, inner):
    return open_tag * depth + inner + close_tag * depth


def padded_part(parts, name, at):
    """The part `name` with 257 MiB of blanks where `at` is in it."""
    head, tail = parts[name].split(at)
    parts[name] = Padded(head, 257 << 20, at + tail)
    return parts


def declared(parts, name, doctype):
    """The part `name` with a document type declared before its root."""
    parts[name] = doctype + parts[name]
    return parts


LAUGHS = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">' +
          "".join(f'<!ENTITY lol{i} "{("&lol" + (str(i - 1) if i > 1 else "") + ";") * 10}">' for i in range(1, 10)) +
          "]>")
OUTSIDE = '<?xml version="1.0"?><!DOCTYPE x [<!ENTITY secret SYSTEM "file:///etc/passwd">]>'


def write_damaged(out):
    """Each workbook that can still be read has the header v and the one value deep (or ok)."""
    header = '<row r="1">' + inline("A1", "v") + "</row>"
    runs = nested("<r>", "</r>", 60000, "<t>deep</t>")
    spans = nested("<text:span>", "</text:span>", 60000, "deep")
    head = ods_row(ods_text_cell("v"))
    sheet_xml = '<row r="2">' + inline("A2", "ok") + "</row>"
    cases = {
        # Nesting the readers walk: each mounts with its text.
        "xlsx_deep_shared_runs": ("xlsx", xlsx_parts('<row r="1"><c r="A1" t="s"><v>0</v></c></row>'
                                                     '<row r="2"><c r="A2" t="s"><v>1</v></c></row>',
                                                     f"<si><t>v</t></si><si>{runs}</si>")),
        "xlsx_deep_inline_runs": ("xlsx", xlsx_parts(header + f'<row r="2"><c r="A2" t="inlineStr"><is>{runs}</is></c></row>')),
        "ods_deep_spans": ("ods", ods_parts(head + ods_row(ods_text_cell(spans)))),
        "ods_deep_row_groups": ("ods", ods_parts(head + nested("<table:table-row-group>", "</table:table-row-group>",
                                                               30000, ods_row(ods_text_cell("deep"))))),
        # Positions outside a sheet.
        "xlsx_column_2_to_the_32": ("xlsx", xlsx_parts('<row r="1">' + inline("A1", "v") + inline("MWLQKWV1", "x") + "</row>")),
        "xlsx_column_past_xfd": ("xlsx", xlsx_parts('<row r="1">' + inline("A1", "v") + inline("XFE1", "x") + "</row>")),
        "xlsx_row_numbers_in_blanks": ("xlsx", xlsx_parts('<row r=" 1 ">' + inline("A1", "v") + "</row>" +
                                                          '<row r="2\t">' + inline("A2", "ok") + "</row>")),
        "xlsx_row_zero": ("xlsx", xlsx_parts('<row r="0">' + inline("A1", "v") + "</row>")),
        "xlsx_row_past_limit": ("xlsx", xlsx_parts(header + '<row r="1048577">' + inline("A1048577", "x") + "</row>")),
        "ods_rows_wrap_to_the_top": ("ods", ods_parts(head + ods_row(ods_text_cell(""), repeat=4294967295) +
                                                      ods_row(ods_text_cell("lost")))),
        "ods_rows_to_the_last_uint32": ("ods", ods_parts(head + ods_row(ods_text_cell(""), repeat=4294967294) +
                                                         ods_row(ods_text_cell("far")))),
        # Tiny files naming huge sheets.
        "xlsx_far_corner": ("xlsx", xlsx_parts(header + '<row r="1048576">' + inline("XFD1048576", "x") + "</row>")),
        "xlsb_far_corner": ("xlsb", xlsb_parts([(0, 0, "v"), (1048575, 16383, "x")])),
        "ods_four_billion_spaces": ("ods", ods_parts(head + ods_row(ods_text_cell('<text:s text:c="4294967295"/>')))),
        "ods_repeats_multiplied": ("ods", ods_parts(head + ods_row(ods_text_cell("x", repeat=1000), repeat=65536))),
        # Used ranges that are mostly empty: only the cells with content count against the sheet's
        # cells, the rest against what it may lay out.
        "xlsx_stray_value_near_row_1000000": ("xlsx", xlsx_parts(
            '<row r="1">' + "".join(inline(f"{chr(65 + i)}1", f"c{i}") for i in range(20)) + "</row>" +
            '<row r="1000000">' + inline("T1000000", "stray") + "</row>")),
        "ods_stray_value_near_row_1000000": ("ods", ods_parts(
            ods_row(*(ods_text_cell(f"c{i}") for i in range(20))) + ods_row(ods_text_cell(""), repeat=999998) +
            ods_row(ods_text_cell("", repeat=19), ods_text_cell("stray")))),
        # Parts past 256 MiB are read as they stream, however large; what they may declare is not.
        "xlsx_sheet_past_256_mib": ("xlsx", padded_part(xlsx_parts(header + sheet_xml), "xl/worksheets/sheet1.xml",
                                                        '<row r="2">')),
        "ods_content_past_256_mib": ("ods", padded_part(ods_parts(head + ods_row(ods_text_cell("ok"))), "content.xml",
                                                        "</table:table>")),
        # A document type is refused, so no entity is defined to expand or to read a file.
        "xlsx_billion_laughs": ("xlsx", declared(xlsx_parts(header + '<row r="2">' + inline("A2", "&lol9;") + "</row>"),
                                                 "xl/worksheets/sheet1.xml", LAUGHS)),
        "xlsx_shared_strings_read_a_file": ("xlsx", declared(xlsx_parts('<row r="1"><c r="A1" t="s"><v>0</v></c></row>',
                                                                        "<si><t>&secret;</t></si>"),
                                                             "xl/sharedStrings.xml", OUTSIDE)),
        "ods_billion_laughs": ("ods", declared(ods_parts(head + ods_row(ods_text_cell("&lol9;"))), "content.xml", LAUGHS)),
        # The reader's own bounds: nesting it tracks, and a tag it must hold whole.
        "xlsx_runs_past_the_nesting_bound": ("xlsx", xlsx_parts(
            header + '<row r="2"><c r="A2" t="inlineStr"><is>' + nested("<r>", "</r>", 100000, "<t>deep</t>") +
            "</is></c></row>")),
        "ods_tag_past_8_mib": ("ods", ods_parts(
            head + ods_row('<table:table-cell office:value-type="float" office:value="1' + "0" * (9 << 20) +
                           '"/>'))),
        # Zip entries claiming 4 GB: read for what they hold.
        "xlsx_part_claims_4_gb": ("xlsx", xlsx_parts(header + sheet_xml)),
        "ods_part_claims_4_gb": ("ods", ods_parts(head + ods_row(ods_text_cell("ok")))),
    }
    claims = {"xlsx_part_claims_4_gb": "xl/worksheets/sheet1.xml", "ods_part_claims_4_gb": "content.xml"}
    for case, (extension, parts) in cases.items():
        folder = os.path.join(out, case)
        os.mkdir(folder)
        path = os.path.join(folder, "bad." + extension)
        write_zip(path, parts)
        if case in claims:
            claim_size(path, claims[case], 4000000000)


if len(sys.argv) > 2 and sys.argv[2] == "damaged":
    write_damaged(sys.argv[1])
    sys.exit()

out = sys.argv[1]

schema = avro.schema.parse("""
{"type": "record", "name": "Person", "fields": [
  {"name": "id", "type": "long"},
  {"name": "name", "type": ["null", "string"]},
  {"name": "score", "type": "double"},
  {"name": "born", "type": {"type": "int", "logicalType": "date"}},
  {"name": "seen", "type": {"type": "long", "logicalType": "timestamp-micros"}},
  {"name": "balance", "type": {"type": "bytes", "logicalType": "decimal", "precision": 10, "scale": 2}},
  {"name": "colour", "type": {"type": "enum", "name": "Colour", "symbols": ["RED", "GREEN"]}},
  {"name": "tags", "type": {"type": "array", "items": "string"}}
]}""")
with open(os.path.join(out, "people.avro"), "wb") as f:
    writer = avro.datafile.DataFileWriter(f, avro.io.DatumWriter(), schema, codec="deflate")
    writer.append({"id": 1, "name": "Ada", "score": 0.1, "born": datetime.date(1815, 12, 10),
                   "seen": datetime.datetime(2024, 2, 29, 13, 45, 1, 123456, tzinfo=datetime.timezone.utc),
                   "balance": decimal.Decimal("-0.05"), "colour": "GREEN", "tags": ["a", "b"]})
    writer.append({"id": 9007199254740993, "name": None, "score": 2.5, "born": datetime.date(2000, 1, 1),
                   "seen": datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc),
                   "balance": decimal.Decimal("12345678.90"), "colour": "RED", "tags": []})
    writer.close()

book = openpyxl.Workbook()
sheet = book.active
sheet["B2"], sheet["C2"], sheet["D2"] = "name", "qty", "note"
sheet["B3"], sheet["C3"], sheet["D3"] = "pen", 3, 'say "hi", twice'
sheet["B4"], sheet["C4"], sheet["D4"] = "ink", 0.25, True
sheet["B5"], sheet["C5"] = "pad", 1e20
book.create_sheet("second")["A1"] = "ignored"
book.save(os.path.join(out, "book.xlsx"))

# openpyxl cannot save a workbook without sheets: empty the sheet list of a saved one.
with zipfile.ZipFile(os.path.join(out, "book.xlsx")) as src, \
        zipfile.ZipFile(os.path.join(out, "nosheets.xlsx"), "w") as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "xl/workbook.xml":
            text = data.decode()
            start, end = text.index("<sheets>"), text.index("</sheets>") + len("</sheets>")
            data = (text[:start] + "<sheets/>" + text[end:]).encode()
        dst.writestr(item, data)

ods = OpenDocumentSpreadsheet()
table = Table(name="first")
for values in (["city", "people"], ["Oslo", 709000], ["Bergen", 291.5]):
    row = TableRow()
    for v in values:
        if isinstance(v, str):
            cell = TableCell(valuetype="string")
            cell.addElement(P(text=v))
        else:
            cell = TableCell(valuetype="float", value=v)
        row.addElement(cell)
    table.addElement(row)
ods.spreadsheet.addElement(table)
ods.save(os.path.join(out, "sheet.ods"))

xls = xlwt.Workbook()
ws = xls.add_sheet("first")
for r, values in enumerate((["k", "v"], ["a", 1], ["b", 2.5])):
    for c, v in enumerate(values):
        ws.write(r, c, v)
xls.save(os.path.join(out, "old.xls"))
