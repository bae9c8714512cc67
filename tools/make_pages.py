#!/usr/bin/env python3
"""Builds the fixed Big5 pages of the program as C++ sources.

The help screen's Chinese and English pages and the network code page are
written here in readable form: Chinese text as ordinary characters, which are
encoded in Big5 (code page 950), and the codes of the glyph font's own range
and the Eten circled digits as raw byte pairs. The output is committed:

    src/help/help_pages.cpp         chinese_help_page, english_help_page
    src/dialogs/network_code_page.cpp   network_code_page

  tools/make_pages.py           write both sources
  tools/make_pages.py --check   write nothing; exit 1 when a committed source
                                is not what this script makes, or a row does
                                not fit its columns
"""
import argparse
import os
import sys

# Codes of the font's user-defined range, drawn by tools/make_font.py.
BAR_START = b"\x9d\xbe"   # left end of the decorative bar
BAR = b"\x9f\x78"         # the bar's repeated piece
MARK_UP = b"\x9d\x43"    # after the English digit prompt, below the box
MARK_DOWN = b"\x9d\x44"  # after the Chinese digit prompt, above the box


def circled(n):
    """Eten extension: circled digits one to five, 0xC6A1 .. 0xC6A5."""
    assert 1 <= n <= 5
    return bytes([0xC6, 0xA0 + n])


def big5(text):
    """Encodes text in Big5; every character must have a code."""
    return text.encode("cp950")


TAB = b"\t"


def blanks(n):
    return b" " * n


def line(*parts):
    out = b""
    for part in parts:
        out += big5(part) if isinstance(part, str) else part
    return out


# Where network codes can be looked up: the encyclopedia's page of mobile
# country codes, which has stood at this address for many years, lists the
# codes of every country and leads to each country's network codes (466 and
# its operators included). The ITU's own list is the authority, but it is
# published as dated annexes of its bulletin, whose addresses change.
WEB_ADDRESS = "https://en.wikipedia.org/wiki/Mobile_country_code"
# Row 7 gives the address the columns left of the operator table.
ADDRESS_COLUMNS = 54


def chinese_help_page():
    bar = BAR_START + BAR * 28
    rows = [
        line(bar, " F1 english  ESC 返回"),
        line("Vekpaint", " for Nokia 6110/6150/8810(SEND)/8210(SEND)/8850(SEND)"),
        line(blanks(4), "本程式提供使用者可以自由編輯圖案, 所編輯的圖案可以經由紅外線裝置傳送到手機,"),
        line("或是將手機的圖案經由紅外線發送至電腦, 利用本程式加以修改後再傳送回手機。"),
        line(blanks(4), "※系統需求 :"),
        line(TAB, circled(1), ". IBM PC 相容"),
        line(TAB, circled(2), ". VGA 顯示卡"),
        line(TAB, circled(3), ". 紅外線裝置"),
        line(TAB, circled(4), ". 滑鼠"),
        line(TAB, circled(5), ". MS-DOS 或 PC-DOS"),
        line(blanks(4), "※操作說明 :"),
        line(TAB, circled(1), ". 畫面上 Ｃ 是將圖案清除"),
        line(TAB, circled(2), ". 畫面上 Ｉ 是將圖案反相"),
        line(TAB, circled(3), ". 畫面上 ", b"\x11 \x10", " 是將圖案左右移動"),
        line(TAB, circled(4), ". 畫面上 ＳＥＮＤ 是發送圖案"),
        line(TAB, circled(5), ". 滑鼠左鍵是繪點, 右鍵是消點"),
        line(blanks(4), "※範例 (修改手機上的圖案) :"),
        line(TAB, circled(1), ". 執行本程式後, 電腦便可隨時接收紅外線傳送"),
        line(blanks(8), circled(2), ". 手機操作『電話簿』→『號碼分組』→『家庭、其它...』→『分組圖案』"),
        line(blanks(13), "→『經紅外線發送』"),
        line(blanks(8), circled(3), ". 成功後會在電腦上看到圖案, 此時即可開始編輯"),
        line(blanks(8), circled(4), ". 編輯完成後先將手機 IR 接收啟動, 再點選畫面上的 ＳＥＮＤ"),
        line(blanks(8), circled(5), ". 成功後即可在手機上看到圖案了"),
    ]
    return rows, True


def english_help_page():
    bar = BAR_START + BAR * 28
    item = blanks(8)
    section = blanks(4)
    ref = "※"
    send = "ＳＥＮＤ"
    rows = [
        line(bar, blanks(4), "F1", blanks(1), "中文", blanks(2), "ESC Back"),
        line("Vekpaint", " for Nokia 6110/6150/8810(SEND)/8210(SEND)/8850(SEND)"),
        line(blanks(4), "This program allowed user freely edit group graphic and operator logo for"),
        line("6110, or modify it,and send via IR, all operation just like 6110 to 6110 ."),
        line(section, ref, " System requirements:"),
        line(item, circled(1), ". IBM PC compatible"),
        line(item, circled(2), ". VGA display card"),
        line(item, circled(3), ". IR device"),
        line(item, circled(4), ". Mouse"),
        line(item, circled(5), ". MS-DOS or PC-DOS"),
        line(section, ref, " Operation :"),
        line(item, circled(1), ". On screen ", "Ｃ", " is clear"),
        line(item, circled(2), ". On screen ", "Ｉ", " is inversion"),
        line(item, circled(3), ". On screen ", b"\x11 \x10", " is move left and right"),
        line(item, circled(4), ". On screen ", send, " is send group graphic to 6110"),
        line(item, circled(5), ". Mouse button left for draw, right for erase"),
        line(section, ref, " Example (modify group graphic of 6110) :"),
        line(item, circled(1), ". Excuting this program, then computer will waiting for reception"),
        line(blanks(13), "via IR"),
        line(item, circled(2), ". Operate 6110 ", "『Names』→『Caller groups』→『Family, Other...』"),
        line(blanks(13), "→『Group graphic』→『Send via IR』"),
        line(item, circled(3), ". After Group-graphic sent via IR, it will appeared on screen"),
        line(item, circled(4), ". To transmit group graphic, first actived IR reception of 6110 then"),
        line(blanks(13), "click ", send, " on the screen"),
        line(item, circled(5), ". And then the group graphic will in 6110"),
        line(section, ref, " If you are in DOS mode of Win95/98, please disable 'Infrared monitor'."),
    ]
    return rows, True


def network_code_page():
    operator = lambda name: line(TAB * 6, blanks(6), name)
    rows = [
        line(BAR_START, BAR * 39),
        line(blanks(4), "傳送系統標誌必須輸入系統代碼, 請依照下面指示設定您的系統代碼。"),
        line(blanks(4), "如果想要回復成原來的系統字串, 只要輸入未使用中的系統代碼即可; 如 : 000-00"),
        operator("系統       代碼"),
        line(TAB * 6, blanks(3), "───────────"),
        line("您可以到下面的網站查尋您的系統代碼:                   遠傳      466-01"),
        line(WEB_ADDRESS.ljust(ADDRESS_COLUMNS), "東榮      466-06"),
        operator("和信      466-88"),
        operator("中華      466-92"),
        line(TAB, blanks(2), "請輸入 5 個數字 ", MARK_DOWN, "                          東信      466-93"),
        line(TAB, "┌───────────────┐            太平洋    466-97"),
        line(TAB, "│ Please key in your operator  │            泛亞      466-99"),
        line(TAB, "│       Network Code =         │"),
        line("────┤                              ├───────────────────"),
        line(blanks(8), "│              -               │"),
        line(blanks(8), "└───────────────┘"),
        line(blanks(10), "Please key in 5 number ", MARK_UP),
        line(),
        line(blanks(5), "To send operator logo, you must setup operator network code, please"),
        line("follow the instruction ."),
        line(blanks(5), "If you want to remove operator logo, just key in unavailable network"),
        line("code, example : 000-00"),
        line(),
        line("To find out your operator network code, please visit :"),
        line(WEB_ADDRESS),
    ]
    # The address keeps at least one blank before the operator table.
    assert len(WEB_ADDRESS) < ADDRESS_COLUMNS
    return rows, True


def page_bytes(rows, final_newline):
    text = b"\n".join(rows)
    if final_newline:
        text += b"\n"
    return text + b"\0"


def columns(row):
    """Screen columns a row takes: a tab moves on 8 columns from its own."""
    col, i = 0, 0
    while i < len(row):
        if row[i] == 9:
            col += 8
            i += 1
        elif row[i] >= 0x80:
            col += 2
            i += 2
        else:
            col += 1
            i += 1
    return col


def readable(row):
    """A row as text for a source comment: the bar and prompt marks of the
    font's own range as '#', the circled digits and the two triangles as
    their Unicode forms, a tab as \\t."""
    out, i = "", 0
    while i < len(row):
        b = row[i]
        if b >= 0x80:
            code = b * 256 + row[i + 1]
            if 0xC6A1 <= code <= 0xC6A5:
                out += chr(0x2460 + code - 0xC6A1)
            elif b < 0xA1:
                out += "#"
            else:
                out += row[i:i + 2].decode("cp950")
            i += 2
            continue
        out += {9: "\\t", 0x10: "\u25ba", 0x11: "\u25c4"}.get(b, chr(b))
        i += 1
    return out


def c_literal_lines(rows, final_newline):
    """The rows as C++ string literal pieces, one source line per row."""
    out = []
    for n, row in enumerate(rows):
        is_last = n == len(rows) - 1
        data = row + (b"\n" if (final_newline or not is_last) else b"")
        pieces, cur, after_hex = [], "", False
        for b in data:
            ch = chr(b)
            if b >= 0x80 or b < 0x20 and b not in (9, 10):
                cur += "\\x%02x" % b
                after_hex = True
                continue
            if after_hex and ch in "0123456789abcdefABCDEF":
                pieces.append(cur)
                cur = ""
            after_hex = False
            if ch == "\t":
                cur += "\\t"
            elif ch == "\n":
                cur += "\\n"
            elif ch in "\\\"":
                cur += "\\" + ch
            elif ch == "?":
                cur += "\\?"  # never part of a trigraph
            else:
                cur += ch
        pieces.append(cur)
        out.append("    // %2d: %s" % (n + 1, readable(row)))
        out.append("    " + " ".join('"%s"' % p for p in pieces))
    return out


HEADER = """// Generated by tools/make_pages.py; edit that script, not this file.
// Big5 text, one line per screen row, lines separated by a line feed. The
// comments show each row as text; '#' marks a code of the font's own range
// (the decorative bar and the prompt marks).
"""


def definition(name, rows, final_newline):
    text = page_bytes(rows, final_newline)
    lines = ["// %d bytes including the terminator, %d lines." % (len(text), len(rows)),
             "extern const char %s[] =" % name]
    lines += c_literal_lines(rows, final_newline)
    lines[-1] += ";"
    return "\n".join(lines) + "\n", text


def check(name, rows, final_newline):
    text = page_bytes(rows, final_newline)
    print("%s: %d bytes including the terminator, %d lines" % (name, len(text), len(rows)))
    ok = True
    for n, row in enumerate(rows):
        if columns(row) > 80:
            print("%s: row %d is %d columns wide" % (name, n + 1, columns(row)))
            ok = False
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 when the committed sources are stale")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    pages = {
        "chinese_help_page": chinese_help_page(),
        "english_help_page": english_help_page(),
        "network_code_page": network_code_page(),
    }
    ok = all([check(name, *desc) for name, desc in pages.items()])

    help_src = HEADER + '#include "help/help_screen.h"\n\n'
    for name in ("chinese_help_page", "english_help_page"):
        rows, nl = pages[name][:2]
        help_src += definition(name, rows, nl)[0] + "\n"
    rows, nl = pages["network_code_page"][:2]
    net_src = HEADER + '#include "dialogs/network_code_entry.h"\n\n' + definition(
        "network_code_page", rows, nl)[0]

    outputs = {
        "src/help/help_pages.cpp": help_src.rstrip("\n") + "\n",
        "src/dialogs/network_code_page.cpp": net_src,
    }
    if args.check:
        for rel, text in outputs.items():
            try:
                with open(os.path.join(root, rel), encoding="utf-8") as f:
                    same = f.read() == text
            except OSError:
                same = False
            if not same:
                print("%s is not what tools/make_pages.py makes; run it" % rel, file=sys.stderr)
                ok = False
        return 0 if ok else 1
    for rel, text in outputs.items():
        with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
            f.write(text)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
