"""A small reader for X11 PCF bitmap fonts (optionally gzip-compressed).

Only what tools/make_font.py needs: the properties, the metrics, the bitmaps
and the encoding table, so that a glyph can be looked up by its two-byte code
and returned as rows of pixels.
"""
import gzip
import struct

PCF_PROPERTIES = 1 << 0
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5

PCF_GLYPH_PAD_MASK = 3
PCF_BYTE_MASK = 1 << 2  # most significant byte first
PCF_BIT_MASK = 1 << 3   # most significant bit first
PCF_SCAN_UNIT_MASK = 3 << 4
PCF_COMPRESSED_METRICS = 0x100


class PcfError(Exception):
    pass


class Glyph:
    def __init__(self, left, right, width, ascent, descent, rows):
        self.left, self.right, self.width = left, right, width
        self.ascent, self.descent = ascent, descent
        self.rows = rows  # list of lists of 0/1, ascent + descent rows


class PcfFont:
    def __init__(self, path):
        raw = open(path, "rb").read()
        if raw[:2] == b"\x1f\x8b":
            raw = gzip.decompress(raw)
        if raw[:4] != b"\x01fcp":
            raise PcfError("%s: not a PCF font" % path)
        self.data = raw
        (count,) = struct.unpack_from("<i", raw, 4)
        self.tables = {}
        for k in range(count):
            kind, fmt, size, offset = struct.unpack_from("<iiii", raw, 8 + 16 * k)
            self.tables[kind] = (fmt, size, offset)
        self.properties = self._read_properties()
        self.metrics = self._read_metrics()
        self.bitmap_offsets, self.bitmap_data, self.bitmap_format = self._read_bitmaps()
        self._read_encodings()

    # -- helpers --------------------------------------------------------
    def _table(self, kind):
        if kind not in self.tables:
            raise PcfError("PCF table %d missing" % kind)
        fmt, size, offset = self.tables[kind]
        (own_fmt,) = struct.unpack_from("<i", self.data, offset)
        return own_fmt, offset + 4

    @staticmethod
    def _order(fmt):
        return ">" if fmt & PCF_BYTE_MASK else "<"

    def _read_properties(self):
        fmt, pos = self._table(PCF_PROPERTIES)
        o = self._order(fmt)
        (n,) = struct.unpack_from(o + "i", self.data, pos)
        pos += 4
        entries = []
        for _ in range(n):
            name, is_string, value = struct.unpack_from(o + "iBi", self.data, pos)
            entries.append((name, is_string, value))
            pos += 9
        if n & 3:
            pos += 4 - (n & 3)
        (string_size,) = struct.unpack_from(o + "i", self.data, pos)
        pos += 4
        strings = self.data[pos:pos + string_size]

        def text(at):
            return strings[at:strings.index(b"\0", at)].decode("latin-1")

        props = {}
        for name, is_string, value in entries:
            props[text(name)] = text(value) if is_string else value
        return props

    def _read_metrics(self):
        fmt, pos = self._table(PCF_METRICS)
        o = self._order(fmt)
        metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(o + "h", self.data, pos)
            pos += 2
            for _ in range(n):
                vals = [b - 0x80 for b in self.data[pos:pos + 5]]
                metrics.append(tuple(vals))
                pos += 5
        else:
            (n,) = struct.unpack_from(o + "i", self.data, pos)
            pos += 4
            for _ in range(n):
                vals = struct.unpack_from(o + "hhhhhH", self.data, pos)
                metrics.append(tuple(vals[:5]))
                pos += 12
        return metrics  # (left, right, width, ascent, descent)

    def _read_bitmaps(self):
        fmt, pos = self._table(PCF_BITMAPS)
        o = self._order(fmt)
        (n,) = struct.unpack_from(o + "i", self.data, pos)
        pos += 4
        offsets = struct.unpack_from(o + "%di" % n, self.data, pos)
        pos += 4 * n
        sizes = struct.unpack_from(o + "4i", self.data, pos)
        pos += 16
        size = sizes[fmt & PCF_GLYPH_PAD_MASK]
        return offsets, self.data[pos:pos + size], fmt

    def _read_encodings(self):
        fmt, pos = self._table(PCF_BDF_ENCODINGS)
        o = self._order(fmt)
        (self.min_b2, self.max_b2, self.min_b1, self.max_b1,
         self.default_char) = struct.unpack_from(o + "5h", self.data, pos)
        pos += 10
        count = (self.max_b2 - self.min_b2 + 1) * (self.max_b1 - self.min_b1 + 1)
        self.encoding = struct.unpack_from(o + "%dH" % count, self.data, pos)

    # -- lookup ---------------------------------------------------------
    def glyph_index(self, code):
        b1, b2 = code >> 8, code & 0xFF
        if not (self.min_b1 <= b1 <= self.max_b1 and self.min_b2 <= b2 <= self.max_b2):
            return None
        k = (b1 - self.min_b1) * (self.max_b2 - self.min_b2 + 1) + (b2 - self.min_b2)
        index = self.encoding[k]
        return None if index == 0xFFFF else index

    def glyph(self, code):
        index = self.glyph_index(code)
        if index is None:
            return None
        left, right, width, ascent, descent = self.metrics[index]
        fmt = self.bitmap_format
        pad = 1 << (fmt & PCF_GLYPH_PAD_MASK)
        unit = 1 << ((fmt & PCF_SCAN_UNIT_MASK) >> 4)
        pixels = right - left
        row_bytes = ((pixels + 7) // 8 + pad - 1) // pad * pad
        start = self.bitmap_offsets[index]
        rows = []
        for r in range(ascent + descent):
            raw = bytearray(self.data_row(start + r * row_bytes, row_bytes))
            if not (fmt & PCF_BYTE_MASK) and unit > 1:
                # least significant byte first within each scan unit
                for u in range(0, row_bytes, unit):
                    raw[u:u + unit] = raw[u:u + unit][::-1]
            bits = []
            for c in range(pixels):
                byte = raw[c // 8]
                if fmt & PCF_BIT_MASK:
                    bits.append((byte >> (7 - c % 8)) & 1)
                else:
                    bits.append((byte >> (c % 8)) & 1)
            rows.append(bits)
        return Glyph(left, right, width, ascent, descent, rows)

    def data_row(self, at, count):
        return self.bitmap_data[at:at + count]
