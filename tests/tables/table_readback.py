"""Every value of kavdump's tables of a real run reads back to the bits the program wrote: with
Python's float and with the exact CSV parser of pandas (float_precision="round_trip").

The default parser of pandas rounds some numbers of 16 and 17 significant digits to a
neighbouring double, whatever text stands for them; how many of the values it misreads is
printed, not tested.

Usage: table_readback.py TAVRIN KAVDUMP

Runs the program in a temporary directory, reads its results file with a decoder of its own
(written from the file format alone, so that it shares nothing with kavdump's reader), and sets
each structure variable's table against the decoded values, bit for bit.
"""
import io
import math
import os
import struct
import subprocess
import sys
import tempfile

import pandas

MATRIX, INT32, UINT32 = 14, 5, 6
CLASS_STRUCT, CLASS_CHAR = 2, 4
FORMATS = {1: 'b', 2: 'B', 3: 'h', 4: 'H', 5: 'i', 6: 'I', 7: 'f', 9: 'd', 12: 'q', 13: 'Q'}


class Reader:
    def __init__(self, data):
        self.data = data
        self.order = '<' if data[126:128] == b'IM' else '>'

    def words(self, at, count, code='I'):
        return struct.unpack_from(self.order + code * count, self.data, at)

    def element(self, at):
        """(type, data bytes, offset of the next element) of the data element at `at`."""
        first, = self.words(at, 1)
        if first >> 16:
            size = first >> 16
            return first & 0xFFFF, self.data[at + 4:at + 4 + size], at + 8
        kind, size = self.words(at, 2)
        return kind, self.data[at + 8:at + 8 + size], at + 8 + (size + 7) // 8 * 8

    def values(self, kind, data):
        code = FORMATS[kind]
        return list(struct.unpack(self.order + code * (len(data) // struct.calcsize(code)), data))

    def matrix(self, at):
        """The matrix element at `at` as a dict, and the offset of the next element."""
        kind, size = self.words(at, 2)
        assert kind == MATRIX, 'no matrix at %d' % at
        end = at + 8 + size
        _, flags, at = self.element(at + 8)
        _, dims, at = self.element(at)
        _, name, at = self.element(at)
        m = {'class': self.values(UINT32, flags)[0] & 0xFF, 'dims': self.values(INT32, dims),
             'name': name.decode('latin-1')}
        count = math.prod(m['dims'])
        if m['class'] == CLASS_STRUCT:
            _, width, at = self.element(at)
            width = self.values(INT32, width)[0]
            _, names, at = self.element(at)
            fields = [names[i:i + width].split(b'\0')[0].decode('latin-1') for i in range(0, len(names), width)]
            m['elements'] = []
            for _ in range(count if fields else 0):
                element = {}
                for field in fields:
                    element[field], at = self.matrix(at)
                m['elements'].append(element)
        else:
            kind, data, at = self.element(at)
            m['real'] = self.values(kind, data) if data else []
            if m['class'] == CLASS_CHAR:
                m['text'] = ''.join(chr(c & 0xFF) for c in m['real'])
        return m, end

    def variables(self):
        at, found = 128, []
        while at < len(self.data):
            m, at = self.matrix(at)
            found.append(m)
        return found


def bits(value):
    return struct.pack('<d', float(value))


def table(variable):
    """The header and the columns, time first, that kavdump's table of a structure should hold."""
    element = variable['elements'][0]
    header, columns = ['time'], [element['time']['real']]
    for signal in element['signals']['elements']:
        values = signal['values']
        rows, width = values['dims']
        for k in range(width):
            header.append(signal['label']['text'] + ('[%d]' % (k + 1) if width > 1 else ''))
            columns.append(values['real'][k * rows:(k + 1) * rows])
    return header, columns


def main(tavrin, kavdump):
    checked, rounded, failures = 0, 0, []
    with tempfile.TemporaryDirectory() as directory:
        subprocess.run([tavrin], cwd=directory, check=True, stdout=subprocess.DEVNULL)
        path = os.path.join(directory, 'tavrin.kav')
        with open(path, 'rb') as f:
            variables = Reader(f.read()).variables()
        structures = [v for v in variables if v['class'] == CLASS_STRUCT]
        if not structures:
            print('this build logs no structure variable')
            return 0
        for variable in structures:
            header, columns = table(variable)
            text = subprocess.run([kavdump, '--csv', variable['name'], path], check=True,
                                  capture_output=True, text=True).stdout
            lines = text.splitlines()
            if lines[0] != ','.join(header):
                failures.append('%s: header %r' % (variable['name'], lines[0]))
            exact = pandas.read_csv(io.StringIO(text), float_precision='round_trip')
            default = pandas.read_csv(io.StringIO(text))
            for c, column in enumerate(columns):
                cells = [line.split(',')[c] for line in lines[1:]]
                parsed = exact.iloc[:, c].tolist()
                if len(cells) != len(column) or len(parsed) != len(column):
                    failures.append('%s: %s has %d rows' % (variable['name'], header[c], len(cells)))
                    continue
                for r, value in enumerate(column):
                    checked += 1
                    for reader, got in (('float', float(cells[r])), ('pandas', parsed[r])):
                        if bits(got) != bits(value):
                            failures.append('%s row %d %s: %s read %r as %r, written %r' % (
                                variable['name'], r, header[c], reader, cells[r], got, value))
                    rounded += bits(default.iloc[r, c]) != bits(value)
    for failure in failures[:20]:
        print(failure)
    print('%d values, %d misread; the default parser of pandas rounded %d' % (checked, len(failures), rounded))
    return 1 if failures or checked == 0 else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:3]))
