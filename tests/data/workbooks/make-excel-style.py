#!/usr/bin/env python3
"""Writes excel-style.xlsx: a workbook laid out as Excel (Japanese, 365)
writes one, part by part, for the reader's tests: shared strings with
their phonetic readings (<rPh>) and an escaped line break (_x000D_), Excel's
own date format (14) and a Japanese era format, a number as Excel stores
it (17 digits), a formula with its value, merged cells, a hidden sheet, and
a second sheet with a Japanese name.

    tests/data/workbooks/make-excel-style.py
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'

shared = [
    "住所",                       # 0
    "メモ",                       # 1
    "コード",                     # 2
    "受付日",                     # 3
    "和暦",                       # 4
    "比率",                       # 5
    "合計",                       # 6
    "東京都千代田区霞が関１－１－１",  # 7
    "一行目_x000D_\n二行目",        # 8
    "011010001001",               # 9
    "東京都千代田区四番町9",        # 10
    "区分",                       # 11
    "本庁",                       # 12
]
phonetic = {0: "ジュウショ", 12: "ホンチョウ"}

def si(i, text):
    if i in phonetic:
        return (f'<si><t>{text}</t><rPh sb="0" eb="{len(text)}">'
                f'<t>{phonetic[i]}</t></rPh><phoneticPr fontId="1"/></si>')
    return f'<si><t xml:space="preserve">{text}</t></si>'

sst = (HEAD + f'<sst xmlns="{MAIN}" count="{len(shared)}" uniqueCount="{len(shared)}">'
       + "".join(si(i, t) for i, t in enumerate(shared)) + "</sst>")

styles = (HEAD + f'<styleSheet xmlns="{MAIN}">'
          '<numFmts count="1"><numFmt numFmtId="176" formatCode="[$-411]ggge&quot;年&quot;m&quot;月&quot;d&quot;日&quot;;@"/></numFmts>'
          '<fonts count="2"><font><sz val="11"/><name val="游ゴシック"/><family val="2"/><charset val="128"/><scheme val="minor"/></font>'
          '<font><sz val="6"/><name val="游ゴシック"/><family val="3"/><charset val="128"/><scheme val="minor"/></font></fonts>'
          '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
          '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"><alignment vertical="center"/></xf></cellStyleXfs>'
          '<cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"><alignment vertical="center"/></xf>'
          '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"><alignment vertical="center"/></xf>'
          '<xf numFmtId="176" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"><alignment vertical="center"/></xf>'
          '<xf numFmtId="10" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"><alignment vertical="center"/></xf>'
          '<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"><alignment vertical="center"/></xf>'
          '</cellXfs><cellStyles count="1"><cellStyle name="標準" xfId="0" builtinId="0"/></cellStyles></styleSheet>')

def s(ref, i, style=0):
    st = f' s="{style}"' if style else ""
    return f'<c r="{ref}"{st} t="s"><v>{i}</v></c>'

def n(ref, v, style=0):
    st = f' s="{style}"' if style else ""
    return f'<c r="{ref}"{st}><v>{v}</v></c>'

rows = [
    # header: 住所 メモ コード 受付日 和暦 比率 合計 区分
    [s("A1", 0), s("B1", 1), s("C1", 2), s("D1", 3), s("E1", 4), s("F1", 5), s("G1", 6), s("H1", 11)],
    [s("A2", 7), s("B2", 8), s("C2", 9, 4), n("D2", 45383, 1), n("E2", 45383, 2),
     n("F2", "0.33333333333333331", 3), '<c r="G2"><f>F2*3</f><v>1</v></c>', s("H2", 12)],
    # an empty styled cell (B3), a cell of the merged range (H3), no C3
    [s("A3", 10), '<c r="B3" s="1"/>', n("D3", "45383.5", 1), '<c r="G3" t="str"><f>A3&amp;""</f><v>東京都千代田区四番町9</v></c>',
     '<c r="H3" s="0"/>'],
]
sheet_rows = "".join(
    f'<row r="{i + 1}" spans="1:8" x14ac:dyDescent="0.4">{"".join(r)}</row>'
    for i, r in enumerate(rows))
sheet1 = (HEAD + f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}" '
          'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="x14ac" '
          'xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac">'
          '<dimension ref="A1:H3"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>'
          '<sheetFormatPr defaultRowHeight="18.75" x14ac:dyDescent="0.4"/>'
          f'<sheetData>{sheet_rows}</sheetData>'
          '<mergeCells count="1"><mergeCell ref="H2:H3"/></mergeCells>'
          '<phoneticPr fontId="1"/><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>')
hidden = (HEAD + f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>作業用</t></is></c></row></sheetData></worksheet>')
notes = (HEAD + f'<worksheet xmlns="{MAIN}"><sheetData><row r="2"><c r="B2" t="inlineStr"><is><t>所在地</t></is></c></row>'
         '<row r="3"><c r="B3" t="inlineStr"><is><t>那覇市安里１－７－３</t></is></c></row></sheetData></worksheet>')

workbook = (HEAD + f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><workbookPr defaultThemeVersion="166925"/>'
            '<bookViews><workbookView xWindow="-120" yWindow="-120" windowWidth="29040" windowHeight="15720" activeTab="1"/></bookViews>'
            '<sheets><sheet name="作業" sheetId="3" state="hidden" r:id="rId3"/>'
            '<sheet name="名簿" sheetId="1" r:id="rId1"/>'
            '<sheet name="沖縄の店" sheetId="2" r:id="rId2"/></sheets>'
            '<calcPr calcId="191029"/></workbook>')
workbook_rels = (HEAD + f'<Relationships xmlns="{PKG}">'
                 f'<Relationship Id="rId3" Type="{REL}/worksheet" Target="worksheets/sheet3.xml"/>'
                 f'<Relationship Id="rId2" Type="{REL}/worksheet" Target="worksheets/sheet2.xml"/>'
                 f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                 f'<Relationship Id="rId5" Type="{REL}/styles" Target="styles.xml"/>'
                 f'<Relationship Id="rId6" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
                 '</Relationships>')
rels = (HEAD + f'<Relationships xmlns="{PKG}">'
        f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
WS = "application/vnd.openxmlformats-officedocument.spreadsheetml"
types = (HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         f'<Override PartName="/xl/workbook.xml" ContentType="{WS}.sheet.main+xml"/>'
         + "".join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="{WS}.worksheet+xml"/>' for i in (1, 2, 3))
         + f'<Override PartName="/xl/styles.xml" ContentType="{WS}.styles+xml"/>'
         f'<Override PartName="/xl/sharedStrings.xml" ContentType="{WS}.sharedStrings+xml"/></Types>')

with zipfile.ZipFile(os.path.join(HERE, "excel-style.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in [("[Content_Types].xml", types), ("_rels/.rels", rels),
                       ("xl/workbook.xml", workbook), ("xl/_rels/workbook.xml.rels", workbook_rels),
                       ("xl/styles.xml", styles), ("xl/sharedStrings.xml", sst),
                       ("xl/worksheets/sheet1.xml", sheet1), ("xl/worksheets/sheet2.xml", notes),
                       ("xl/worksheets/sheet3.xml", hidden)]:
        info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data.encode("utf-8"))
