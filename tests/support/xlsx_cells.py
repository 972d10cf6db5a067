#!/usr/bin/python3
# Reads an .xlsx file with openpyxl (not the project's writer) and prints it as
# JSON: per sheet its name, column widths and every cell's type ("s" text, "n"
# number, "d" date-time), value (date-times as ISO text) and number format.
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for sheet in book.worksheets:
    rows = []
    for row in sheet.iter_rows():
        cells = []
        for cell in row:
            value = cell.value
            if hasattr(value, "isoformat"):
                value = value.isoformat(sep=" ")
            cells.append({"t": cell.data_type, "v": value, "f": cell.number_format})
        rows.append(cells)
    widths = {key: dim.width for key, dim in sheet.column_dimensions.items()}
    sheets.append({"name": sheet.title, "widths": widths, "rows": rows})
json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)
