"""Writes the Avro and workbook fixtures of the embedded-engine tests into the folder given as the
only argument: people.avro, book.xlsx (used range B2:D5), sheet.ods, old.xls and nosheets.xlsx (a
workbook whose sheet list is empty)."""
import datetime
import decimal
import io
import os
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
