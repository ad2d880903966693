// The viewer of kavdump --html. The page holds a description of the file's variables and signals
// and their samples as base64 of little-endian values; this script draws them as kavdump --plot
// draws them (the same layout, ticks, colours and thinning), lets the view be zoomed and panned,
// and reads the exact value of the nearest sample under a cursor. Nothing here fetches anything,
// evaluates text or inserts text from the file as markup.
'use strict';
(() => {
  const started = performance.now();
  // ---- Numbers as kavdump prints them -------------------------------------------------------

  const scratch = new Float64Array(1);
  const scratchWords = new Uint32Array(scratch.buffer);
  const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  const HIGH = littleEndian ? 1 : 0;
  const LOW = littleEndian ? 0 : 1;

  function signBit(x) {
    scratch[0] = x;
    return (scratchWords[HIGH] >>> 31) === 1;
  }

  // Whether c * 10^k lies nearer to the single value a than d * 10^k does, exactly, or as near
  // with c even: two candidates as near differ in their last digit, and the even one is taken.
  function nearer(c, d, k, a) {
    // a * 2^149 is an integer for every single value, and a double holds it exactly.
    let n = BigInt(a * 2 ** 149), unit = 2n ** 149n;
    if (k >= 0) unit *= 10n ** BigInt(k); else n *= 10n ** BigInt(-k);
    const distance = (m) => {
      const x = BigInt(m) * unit - n;
      return x < 0n ? -x : x;
    };
    const dc = distance(c), dd = distance(d);
    return dc < dd || (dc === dd && c % 2 === 0);
  }

  // The shortest digits of a single value that read back to it, and the exponent of the first:
  // of two as short, the nearer; of two as near, the even one, as the C++ library picks them.
  function singleDigits(a) {
    for (let p = 1; p <= 9; ++p) {
      const [mantissa, exponent] = a.toExponential(p - 1).split('e');
      const e = Number(exponent);
      const m = Number(mantissa.replace('.', ''));
      let best = null;
      for (const candidate of [m, m - 1, m + 1]) {
        if (candidate <= 0) continue;
        const value = Number(candidate + 'e' + (e - p + 1));
        if (Math.fround(value) !== a) continue;
        if (best === null || nearer(candidate, best.candidate, e - p + 1, a)) best = {candidate, value};
      }
      if (best !== null) {
        const [m2, e2] = best.value.toExponential().split('e');
        return [m2.replace('.', ''), Number(e2)];
      }
    }
    const [m, e] = a.toExponential().split('e');
    return [m.replace('.', ''), Number(e)];
  }

  // The shortest text that reads back to the same bits, in the form the C++ library gives it:
  // fixed or scientific, whichever is shorter (fixed on a tie), exponents of two digits at least.
  function shortest(x, single, negativeNaN) {
    if (x !== x) return negativeNaN ? '-nan' : 'nan';
    if (x === Infinity) return 'inf';
    if (x === -Infinity) return '-inf';
    if (x === 0) return signBit(x) ? '-0' : '0';
    const sign = x < 0 ? '-' : '';
    const a = Math.abs(x);
    let digits, e;
    if (single) {
      [digits, e] = singleDigits(a);
    } else {
      const [m, exponent] = a.toExponential().split('e');
      digits = m.replace('.', '');
      e = Number(exponent);
    }
    digits = digits.replace(/0+$/, '') || '0';
    const n = digits.length;
    const exponentText = String(Math.abs(e)).padStart(2, '0');
    const scientificLength = n + (n > 1 ? 1 : 0) + 2 + exponentText.length;
    const fixedLength = e >= 0 ? e + 1 + (n > e + 1 ? n - e : 0) : 1 + -e + n;
    if (fixedLength > scientificLength) {
      return sign + digits[0] + (n > 1 ? '.' + digits.slice(1) : '') + 'e' + (e < 0 ? '-' : '+') + exponentText;
    }
    // An integer prints all its digits exactly, as the value holds them.
    if (e >= 0 && n <= e + 1) return sign + BigInt(a).toString();
    if (e >= 0) return sign + digits.slice(0, e + 1) + '.' + digits.slice(e + 1);
    return sign + '0.' + '0'.repeat(-e - 1) + digits;
  }

  // printf's %.1f: the exact value rounded to a tenth, a tie to the even tenth.
  function fixed1(x) {
    const negative = x < 0 || (x === 0 && signBit(x));
    const a = Math.abs(x);
    let text;
    const quarters = a * 4;
    if (Number.isInteger(quarters) && quarters % 2 === 1 && quarters < 2 ** 50) {
      const tenths = Math.floor(a * 10);
      text = ((tenths % 2 === 0 ? tenths : tenths + 1) / 10).toFixed(1);
    } else {
      text = a.toFixed(1);
    }
    return (negative ? '-' : '') + text;
  }

  // printf's %g: six significant digits, trailing zeros dropped.
  function general6(x) {
    if (x === 0) return signBit(x) ? '-0' : '0';
    const [m, exponent] = x.toExponential(5).split('e');
    const e = Number(exponent);
    if (e < -4 || e >= 6) {
      return m.replace(/\.?0+$/, '') + 'e' + (e < 0 ? '-' : '+') + String(Math.abs(e)).padStart(2, '0');
    }
    return x.toFixed(Math.max(0, 5 - e)).replace(/(\.\d*?)0+$/, '$1').replace(/\.$/, '');
  }

  // ---- The axes, as axis.cpp places them ------------------------------------------------------

  const MAX_TICKS = 50;
  const MIN_TICKS = 3;
  const MAX_DIGITS = 5;
  const MAX_DECIMALS = 4;
  const FIXED_EXPONENT = 6;
  const NARROWEST = 2 ** -36;
  const CHAR_WIDTH = 7.8;
  const LABEL_GAP = 6;
  const LINE_HEIGHT = 14;

  function ilogb(x) {
    scratch[0] = x;
    const hi = scratchWords[HIGH], lo = scratchWords[LOW];
    const biased = (hi >>> 20) & 0x7ff;
    if (biased !== 0) return biased - 1023;
    const top = hi & 0xfffff;
    return top !== 0 ? 32 + (31 - Math.clz32(top)) - 1074 : 31 - Math.clz32(lo) - 1074;
  }

  function powerOfTwo(k) {
    scratchWords[HIGH] = (k + 1023) << 20;
    scratchWords[LOW] = 0;
    return scratch[0];
  }

  // Integer division of integers held exactly as doubles, rounded towards zero.
  function truncDiv(a, b) {
    return (a - (a % b)) / b;
  }
  function floorDiv(a, b) {
    return truncDiv(a, b) - ((a % b !== 0 && (a < 0) !== (b < 0)) ? 1 : 0);
  }
  function ceilDiv(a, b) {
    return -floorDiv(-a, b);
  }
  function digitCount(n) {
    let d = 1;
    for (; n >= 10; n = truncDiv(n, 10)) ++d;
    return d;
  }

  function fixedText(n, e) {
    let digits = String(Math.abs(n));
    if (e >= 0) {
      if (n !== 0) digits += '0'.repeat(e);
    } else {
      const decimals = -e;
      if (digits.length <= decimals) digits = '0'.repeat(decimals + 1 - digits.length) + digits;
      digits = digits.slice(0, digits.length - decimals) + '.' + digits.slice(digits.length - decimals);
    }
    return (n < 0 ? '-' : '') + digits;
  }

  function scientificText(n, e) {
    if (n === 0) return '0';
    const digits = String(Math.abs(n));
    let text = n < 0 ? '-' : '';
    text += digits[0];
    if (digits.length > 1) text += '.' + digits.slice(1);
    return text + 'e' + String(e + digits.length - 1);
  }

  function isFixed(largest, e) {
    return e >= -MAX_DECIMALS && digitCount(largest) - 1 + e < FIXED_EXPONENT;
  }

  function scaled(axis, v) {
    return v * axis.scale[0] * axis.scale[1];
  }

  function scaledPowerOfTen(axis, e) {
    if (e >= -300) return scaled(axis, Number('1e' + e));
    return scaled(axis, Number('1e' + (e + 300))) * 1e-300;
  }

  function finer(axis, step) {
    if (step.m === 5) return {m: 2, e: step.e, unit: step.unit};
    if (step.m === 2) return {m: 1, e: step.e, unit: step.unit};
    return {m: 5, e: step.e - 1, unit: scaledPowerOfTen(axis, step.e - 1)};
  }

  function coarser(axis, step) {
    if (step.m === 1) return {m: 2, e: step.e, unit: step.unit};
    if (step.m === 2) return {m: 5, e: step.e, unit: step.unit};
    return {m: 1, e: step.e + 1, unit: scaledPowerOfTen(axis, step.e + 1)};
  }

  function lowEnd(axis, step) {
    return Math.ceil(axis.lo / step.unit - 1e-9);
  }
  function highEnd(axis, step) {
    return Math.floor(axis.hi / step.unit + 1e-9);
  }
  function tickCount(axis, step) {
    return floorDiv(highEnd(axis, step), step.m) - ceilDiv(lowEnd(axis, step), step.m) + 1;
  }

  function placeTicks(step, layout, axis) {
    axis.ticks = [];
    axis.offset = '';
    const lo = lowEnd(axis, step);
    const hi = highEnd(axis, step);
    const at = [];
    for (let n = ceilDiv(lo, step.m) * step.m; n <= hi && at.length < MAX_TICKS; n += step.m) at.push(n);
    if (at.length === 0) return true;
    let offset = 0;
    if (digitCount(Math.max(Math.abs(at[0]), Math.abs(at[at.length - 1]))) > MAX_DIGITS) {
      for (let power = 1; power <= 922337203685477580; power *= 10) {
        const round = ceilDiv(lo, power) * power;
        if (round > hi) break;
        offset = round;
      }
      let n = offset;
      let exponent = step.e;
      for (; n !== 0 && n % 10 === 0; n = truncDiv(n, 10)) ++exponent;
      axis.offset = (n < 0 ? '' : '+') +
          (isFixed(Math.abs(n), exponent) ? fixedText(n, exponent) : scientificText(n, exponent));
    }
    let largest = 0;
    for (const n of at) largest = Math.max(largest, Math.abs(n - offset));
    const fixed = isFixed(largest, step.e);
    let widest = 0;
    for (const n of at) {
      const label = fixed ? fixedText(n - offset, step.e) : scientificText(n - offset, step.e);
      widest = Math.max(widest, label.length);
      axis.ticks.push({at: (n * step.unit - axis.lo) / (axis.hi - axis.lo), label});
    }
    const spacing = layout.length * step.m * step.unit / (axis.hi - axis.lo);
    const room = layout.sideBySide ? widest * CHAR_WIDTH + LABEL_GAP : LINE_HEIGHT;
    return at.length === 1 || spacing >= room;
  }

  function makeAxis(lo, hi, layout) {
    const axis = {scale: [1, 1], lo: -1, hi: 1, ticks: [], offset: ''};
    if (!(lo <= hi)) lo = hi = 0;
    const span = hi - lo;
    let power = 0;
    if (span > 0) {
      power = Number.isFinite(span) ? -ilogb(span) : -ilogb(hi / 2 - lo / 2) - 1;
    } else if (lo !== 0) {
      power = -ilogb(lo);
    }
    const half = truncDiv(power, 2);
    axis.scale = [powerOfTwo(half), powerOfTwo(power - half)];
    let a = scaled(axis, lo);
    let b = scaled(axis, hi);
    if (a === b) {
      const spread = a !== 0 ? Math.abs(a) / 10 : 1;
      a -= spread;
      b += spread;
    }
    const narrowest = Math.max(Math.abs(a), Math.abs(b)) * NARROWEST;
    if (b - a < narrowest) {
      const middle = a / 2 + b / 2;
      a = middle - narrowest / 2;
      b = middle + narrowest / 2;
    }
    const padding = (b - a) * layout.padding;
    a -= padding;
    b += padding;
    if (power <= 0) {
      const largest = scaled(axis, Number.MAX_VALUE);
      a = Math.max(a, -largest);
      b = Math.min(b, largest);
    }
    axis.lo = a;
    axis.hi = b;
    const raw = (b - a) / layout.ticks;
    let step = {m: 1, e: Math.floor(Math.log10(raw) - power * Math.log10(2.0)), unit: 0};
    step.unit = scaledPowerOfTen(axis, step.e);
    if (raw / step.unit < 1) step.unit = scaledPowerOfTen(axis, --step.e);
    if (raw / step.unit >= 10) step.unit = scaledPowerOfTen(axis, ++step.e);
    const f = raw / step.unit;
    if (f > 1.5) step = coarser(axis, step);
    if (f > 3) step = coarser(axis, step);
    if (f > 7) step = coarser(axis, step);
    while (tickCount(axis, step) < MIN_TICKS) step = finer(axis, step);
    while (!placeTicks(step, layout, axis)) step = coarser(axis, step);
    return axis;
  }

  function axisFraction(axis, v) {
    return (scaled(axis, v) - axis.lo) / (axis.hi - axis.lo);
  }

  // The value at a fraction of the axis, in the data's own units.
  function axisValue(axis, fraction) {
    return (axis.lo + fraction * (axis.hi - axis.lo)) / axis.scale[0] / axis.scale[1];
  }

  // ---- The samples ----------------------------------------------------------------------------

  const description = JSON.parse(document.getElementById('kav-description').textContent);

  const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const base64Table = new Uint8Array(128);
  for (let i = 0; i < BASE64.length; ++i) base64Table[BASE64.charCodeAt(i)] = i;

  const nativeBase64 = typeof Uint8Array.prototype.setFromBase64 === 'function';

  // Decodes one piece of base64 into out from byte at on; the bytes it wrote.
  function decodeInto(text, out, at) {
    if (nativeBase64) return out.subarray(at).setFromBase64(text).written;
    let n = text.length;
    while (n > 0 && text.charCodeAt(n - 1) === 61) --n;
    let o = at, i = 0;
    for (; i + 4 <= n; i += 4) {
      const v = base64Table[text.charCodeAt(i)] << 18 | base64Table[text.charCodeAt(i + 1)] << 12 |
                base64Table[text.charCodeAt(i + 2)] << 6 | base64Table[text.charCodeAt(i + 3)];
      out[o++] = v >> 16;
      out[o++] = (v >> 8) & 255;
      out[o++] = v & 255;
    }
    if (n - i >= 2) {
      const v = base64Table[text.charCodeAt(i)] << 18 | base64Table[text.charCodeAt(i + 1)] << 12 |
                (n - i === 3 ? base64Table[text.charCodeAt(i + 2)] << 6 : 0);
      out[o++] = v >> 16;
      if (n - i === 3) out[o++] = (v >> 8) & 255;
    }
    return o - at;
  }

  // The bytes of a payload element in this machine's order for values of `size` bytes. The
  // element holds its base64 in pieces of whole groups, the texts of its children, decoded one
  // by one into one buffer.
  function payload(id, size) {
    const element = document.getElementById(id);
    const texts = [];
    let length = 0;
    for (const piece of element.children) {
      texts.push(piece.textContent);
      length += texts[texts.length - 1].length;
    }
    element.remove();
    const last = texts.length ? texts[texts.length - 1] : '';
    const padding = last.endsWith('==') ? 2 : last.endsWith('=') ? 1 : 0;
    const bytes = new Uint8Array(length / 4 * 3 - padding);
    let at = 0;
    for (const text of texts) at += decodeInto(text, bytes, at);
    if (!littleEndian) {
      for (let i = 0; i < bytes.length; i += size) bytes.subarray(i, i + size).reverse();
    }
    return bytes.buffer;
  }

  // A column of samples: values as doubles for drawing, and the text of each as -v prints it.
  function makeBlock(given, id) {
    const block = {rows: given.rows, ruled: 'k0' in given, k0: given.k0, h: given.h, encoding: given.encoding || 'f64'};
    if (block.ruled) {
      block.at = (i) => (block.k0 + i) * block.h;
      block.values = null;  // made when the block is drawn as values
    } else if (block.encoding === 'f32') {
      const singles = new Float32Array(payload(id, 4));
      block.values = Float64Array.from(singles);
      block.singleWords = new Uint32Array(singles.buffer);  // a NaN's sign, which the doubles may lose
    } else if (block.encoding === 'i64' || block.encoding === 'u64') {
      const buffer = payload(id, 8);
      block.integers = block.encoding === 'i64' ? new BigInt64Array(buffer) : new BigUint64Array(buffer);
      block.values = Float64Array.from(block.integers, Number);
    } else {
      block.values = new Float64Array(payload(id, 8));
      block.words = new Uint32Array(block.values.buffer);
    }
    if (block.values) block.at = (i) => block.values[i];
    block.text = (i) => {
      if (block.integers) return block.integers[i].toString();
      const v = block.at(i);
      if (block.encoding === 'int') return String(v);
      const negativeNaN = v !== v && (block.words !== undefined ? (block.words[2 * i + HIGH] >>> 31) === 1
                                    : block.singleWords !== undefined && (block.singleWords[i] >>> 31) === 1);
      return shortest(v, block.encoding === 'f32', negativeNaN);
    };
    return block;
  }

  const blocks = description.blocks.map((given, i) => makeBlock(given, 'kav-b' + i));
  const decoded = performance.now();

  function valuesOf(block) {
    if (block.values === null) {
      block.values = new Float64Array(block.rows);
      for (let i = 0; i < block.rows; ++i) block.values[i] = block.at(i);
    }
    return block.values;
  }

  // Where the rows of a series lie along x: its time block, or the row index.
  function makeX(block, rows) {
    const x = {rows, at: block ? block.at : (i) => i, text: block ? block.text : (i) => String(i)};
    // Rows whose x are finite and never fall allow the walks below to search by x.
    let ordered = true;
    let lo = Infinity, hi = -Infinity;
    if (block && !block.ruled) {
      const v = block.values;
      for (let i = 0; i < rows; ++i) {
        const t = v[i];
        if (!Number.isFinite(t)) {
          ordered = false;
          continue;
        }
        if (t < lo) lo = t;
        if (t > hi) hi = t;
        if (i > 0 && !(t >= v[i - 1])) ordered = false;
      }
    } else if (rows > 0) {
      lo = x.at(0);
      hi = x.at(rows - 1);
    }
    x.ordered = ordered;
    x.lo = lo;
    x.hi = hi;
    return x;
  }

  // Runs of samples in the viewer's pyramid: every node holds the rows of the first smallest and
  // the first largest finite value of 2^k consecutive leaves of LEAF rows.
  const LEAF = 16;
  const NONE = -1;

  function better(values, a, b, smaller) {
    if (a === NONE) return b;
    if (b === NONE) return a;
    return smaller ? (values[b] < values[a] ? b : a) : (values[b] > values[a] ? b : a);
  }

  function makeColumn(values, rows) {
    const gaps = [];
    const leaves = Math.ceil(rows / LEAF);
    const levels = [];
    let low = new Int32Array(leaves), high = new Int32Array(leaves);
    // The extremes so far in locals: this walk visits every sample once, on the way to the
    // first view.
    for (let leaf = 0; leaf < leaves; ++leaf) {
      let lo = NONE, hi = NONE, least = Infinity, most = -Infinity;
      const end = Math.min(rows, (leaf + 1) * LEAF);
      for (let r = leaf * LEAF; r < end; ++r) {
        const v = values[r];
        // v - v is 0 for a finite v, NaN for NaN and the infinities.
        if (v - v !== 0) {
          gaps.push(r);
          continue;
        }
        if (v < least) {
          lo = r;
          least = v;
        }
        if (v > most) {
          hi = r;
          most = v;
        }
      }
      low[leaf] = lo;
      high[leaf] = hi;
    }
    levels.push({low, high});
    while (low.length > 1) {
      const n = Math.ceil(low.length / 2);
      const nextLow = new Int32Array(n), nextHigh = new Int32Array(n);
      for (let i = 0; i < n; ++i) {
        const j = 2 * i, k = j + 1;
        if (k === low.length) {
          nextLow[i] = low[j];
          nextHigh[i] = high[j];
          continue;
        }
        // better() written out: the second node's extreme wins only when strictly beyond.
        const a = low[j], b = low[k], c = high[j], d = high[k];
        nextLow[i] = a === NONE ? b : b === NONE ? a : values[b] < values[a] ? b : a;
        nextHigh[i] = c === NONE ? d : d === NONE ? c : values[d] > values[c] ? d : c;
      }
      low = nextLow;
      high = nextHigh;
      levels.push({low, high});
    }
    return {values, rows, gaps: Int32Array.from(gaps), levels};
  }

  // The rows of the first smallest and first largest finite value among rows [from, to).
  function extremes(column, from, to) {
    const values = column.values;
    let lo = NONE, hi = NONE;
    let r = from;
    while (r < to) {
      if (r % LEAF === 0 && r + LEAF <= to) {
        let level = 0;
        while (level + 1 < column.levels.length && r % (LEAF << (level + 1)) === 0 &&
               r + (LEAF << (level + 1)) <= to) {
          ++level;
        }
        const node = r / (LEAF << level);
        lo = better(values, lo, column.levels[level].low[node], true);
        hi = better(values, hi, column.levels[level].high[node], false);
        r += LEAF << level;
      } else {
        const v = values[r];
        if (Number.isFinite(v)) {
          if (lo === NONE || v < values[lo]) lo = r;
          if (hi === NONE || v > values[hi]) hi = r;
        }
        ++r;
      }
    }
    return [lo, hi];
  }

  // The first row of [from, to) whose value has the pixel y that yOf gives `y`, where no row's y
  // lies beyond it on that side: the row that plot.cpp keeps as a pixel column's lowest point
  // (side 'low', the first of largest y) or highest ('high'). Values that differ can share a y.
  function firstAtY(column, from, to, side, y, yOf) {
    const values = column.values;
    const holds = (r) => r !== NONE && yOf(values[r]) === y;
    let r = from;
    while (r < to) {
      if (r % LEAF === 0 && r + LEAF <= to) {
        let level = 0;
        while (level + 1 < column.levels.length && r % (LEAF << (level + 1)) === 0 &&
               r + (LEAF << (level + 1)) <= to) {
          ++level;
        }
        let node = r / (LEAF << level);
        if (holds(column.levels[level][side][node])) {
          // Down to the first leaf that holds such a row, then along its rows.
          for (let l = level; l > 0; --l) {
            node *= 2;
            if (!holds(column.levels[l - 1][side][node])) ++node;
          }
          for (let k = node * LEAF; ; ++k) {
            if (Number.isFinite(values[k]) && yOf(values[k]) === y) return k;
          }
        }
        r += LEAF << level;
      } else {
        if (Number.isFinite(values[r]) && yOf(values[r]) === y) return r;
        ++r;
      }
    }
    return NONE;
  }

  // The first index of a sorted array whose value is at least v.
  function lowerBound(array, v, from = 0, to = array.length) {
    while (from < to) {
      const mid = (from + to) >>> 1;
      if (array[mid] < v) from = mid + 1; else to = mid;
    }
    return from;
  }

  // The first row in [from, to) whose x passes test, which fails before it and holds after it.
  function firstRow(x, from, to, test) {
    while (from < to) {
      const mid = Math.floor((from + to) / 2);
      if (test(x.at(mid))) to = mid; else from = mid + 1;
    }
    return from;
  }

  // The series of each entry in each file.
  const entries = description.entries.map((given, index) => {
    const entry = {given, index, path: given.path, series: []};
    for (const [file, side] of [[0, given.a], [1, given.b]]) {
      if (!side) continue;
      const x = makeX(side.time >= 0 ? blocks[side.time] : null, side.rows);
      entry.series.push({
        file, xTitle: side.xTitle, rows: side.rows, span: side.span, x,
        columns: side.columns.map((c) => ({label: c.label, block: blocks[c.block], column: null})),
      });
    }
    // The signal's label: that of its one column, or of its first without the column's subscript.
    const first = entry.series.length && entry.series[0].columns.length ? entry.series[0].columns[0].label : null;
    entry.label = first === null ? given.path
                : entry.series[0].columns.length === 1 ? first : first.replace(/(\[1\])?(\.re)?$/, '');
    return entry;
  });
  const twoFiles = description.files.length === 2;

  function columnOf(c, rows) {
    if (c.column === null) c.column = makeColumn(valuesOf(c.block), rows);
    return c.column;
  }

  // B's row paired with each of A's by --compare: runs of (A's row, B's row, length), in the
  // order of their times, and the same runs in the order of A's rows (made when first needed).
  const runs = [];
  for (let r = 0; r < description.runs; ++r) runs.push({triples: new Uint32Array(payload('kav-r' + r, 4)), byA: null});

  // Runs whose A rows do not rise with their times (A's times out of order) sorted by A's row.
  function byRowA(triples) {
    const n = triples.length / 3;
    let sorted = true;
    for (let i = 1; i < n && sorted; ++i) sorted = triples[3 * i - 3] + triples[3 * i - 1] <= triples[3 * i];
    if (sorted) return triples;
    const order = Array.from({length: n}, (_, i) => i).sort((p, q) => triples[3 * p] - triples[3 * q]);
    const out = new Uint32Array(triples.length);
    order.forEach((from, to) => out.set(triples.subarray(3 * from, 3 * from + 3), 3 * to));
    return out;
  }

  function pairing(entry) {
    const compare = entry.given.compare;
    if (!compare || compare.pairing === undefined) return null;
    if (compare.pairing === 'index') {
      const rows = entry.series[0].rows;
      const whole = Uint32Array.of(0, 0, rows);
      return {count: rows, runs: whole, byA: whole};
    }
    const run = runs[compare.pairing];
    if (run.byA === null) run.byA = byRowA(run.triples);
    let count = 0;
    for (let i = 2; i < run.triples.length; i += 3) count += run.triples[i];
    return {count, runs: run.triples, byA: run.byA};
  }

  // B's row paired with A's row, or -1.
  function pairedRow(pair, rowA) {
    const t = pair.byA;
    let lo = 0, hi = t.length / 3;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (t[3 * mid] + t[3 * mid + 2] <= rowA) lo = mid + 1; else hi = mid;
    }
    if (lo < t.length / 3 && t[3 * lo] <= rowA) return t[3 * lo + 1] + (rowA - t[3 * lo]);
    return -1;
  }

  // B - A at the paired samples, against A's x, made once per entry when first drawn.
  function differenceSeries(entry) {
    if (entry.difference !== undefined) return entry.difference;
    const pair = pairing(entry);
    entry.difference = null;
    if (!pair || entry.series.length < 2) return null;
    const [a, b] = entry.series;
    const times = new Float64Array(pair.count);
    const rowsA = new Float64Array(pair.count);
    const width = Math.min(a.columns.length, b.columns.length);
    const differences = [];
    for (let c = 0; c < width; ++c) differences.push(new Float64Array(pair.count));
    let k = 0;
    for (let i = 0; i < pair.runs.length; i += 3) {
      for (let j = 0; j < pair.runs[i + 2]; ++j, ++k) {
        const ra = pair.runs[i] + j, rb = pair.runs[i + 1] + j;
        times[k] = a.x.at(ra);
        rowsA[k] = ra;
        for (let c = 0; c < width; ++c) differences[c][k] = b.columns[c].block.at(rb) - a.columns[c].block.at(ra);
      }
    }
    const timeBlock = {rows: pair.count, values: times, at: (i) => times[i], text: (i) => a.x.text(rowsA[i]), ruled: false};
    const x = makeX(timeBlock, pair.count);
    x.text = timeBlock.text;
    entry.difference = {
      file: 0, difference: true, xTitle: a.xTitle, rows: pair.count, x,
      columns: differences.map((d, c) => ({
        label: a.columns[c].label + ' (B - A)',
        block: {rows: pair.count, values: d, at: (i) => d[i], text: (i) => shortest(d[i], false, false)},
        column: null,
      })),
    };
    return entry.difference;
  }

  // ---- The picture, as plot.cpp draws it -------------------------------------------------------

  const WIDTH = 960, HEIGHT = 540, LEFT = 80, RIGHT = 760, TOP = 40, BOTTOM = 470;
  const PANEL_GAP = 14, MIN_PANEL_HEIGHT = 72;
  const LEGEND_X = 780, LEGEND_Y = 12, LEGEND_STEP = 18, LEGEND_LINE = 24, LEGEND_ROWS = 26, LEGEND_CHARS = 20;
  const X_TICKS = 8, Y_TICKS = 6, PIXELS_PER_Y_TICK = 36, Y_PADDING = 0.05, TICK_LENGTH = 5;
  const COLORS = ['#1f5fa8', '#c8402f', '#2c8c3c', '#e69500', '#7a4fb0', '#0e8a96', '#a83c78', '#6b7a1e',
                  '#333333', '#f06292', '#8a5a2b', '#50b4e6'];
  const CYCLE_DASH = '6 3', SAME_DASH = '4 4', SECOND_RUN_DASH = '2 3';
  const KEY_COLOR = '#444444', KEY_Y = 14, KEY_STEP = 16;
  const MARKER = 'm-4 0h8m-4 -4v8';

  // An element of the picture: written out as SVG text, made into the page's own elements, or
  // painted on a canvas. `open` and `close` are the text after its start tag and after its end.
  function node(name, attributes, content = null, open = '', close = '\n') {
    return {name, attributes, content, open, close};
  }

  // kd_AppendXmlText: markup characters as entities, the rest of printable ASCII as it is.
  function xmlText(text) {
    let out = '';
    for (const c of text) {
      const code = c.codePointAt(0);
      if (c === '&') out += '&amp;';
      else if (c === '<') out += '&lt;';
      else if (c === '>') out += '&gt;';
      else if (c === '"') out += '&quot;';
      else if (c === '\'') out += '&apos;';
      else if (code >= 0x20 && code <= 0x7e) out += c;
      else if (code > 0x7e) out += '&#x' + code.toString(16).toUpperCase() + ';';
      else out += '\\x' + code.toString(16).toUpperCase().padStart(2, '0');
    }
    return out;
  }

  function writeXml(n) {
    if (typeof n === 'string') return n;
    let text = '<' + n.name;
    for (const [key, value] of n.attributes) text += ' ' + key + '="' + value + '"';
    if (n.content === null) return text + '/>' + n.close;
    text += '>' + n.open;
    text += typeof n.content === 'string' ? xmlText(n.content) : n.content.map(writeXml).join('');
    return text + '</' + n.name + '>' + n.close;
  }

  const SVG = 'http://www.w3.org/2000/svg';
  function makeElement(n) {
    const element = document.createElementNS(SVG, n.name);
    for (const [key, value] of n.attributes) {
      if (key !== 'xmlns') element.setAttribute(key, value);
    }
    if (typeof n.content === 'string') {
      element.textContent = n.content;
    } else if (n.content !== null) {
      for (const child of n.content) {
        if (typeof child !== 'string') element.appendChild(makeElement(child));
      }
    }
    return element;
  }

  function attr(name, value) {
    return [name, typeof value === 'number' ? fixed1(value) : value];
  }

  function lineNode(x1, y1, x2, y2, attributes = []) {
    return node('line', [...attributes, attr('x1', x1), attr('y1', y1), attr('x2', x2), attr('y2', y2)]);
  }

  function textNode(x, y, anchor, text, extra = []) {
    return node('text', [attr('x', x), attr('y', y), ['text-anchor', anchor], ...extra], text);
  }

  function plotArea(panel, attributes, close) {
    return node('rect', [...attributes, attr('x', LEFT), attr('y', panel.top), attr('width', RIGHT - LEFT),
                         attr('height', panel.bottom - panel.top)], null, '', close);
  }

  function clipId(p) {
    return p === 0 ? 'plot-area' : 'plot-area-' + p;
  }

  // A line's colour and, for a second round of the colours, a line over an equal one or the
  // second run's line, its dashes.
  function stroke(line, width = []) {
    const list = [['stroke', COLORS[line.index % COLORS.length]], ...width];
    const dash = line.second ? SECOND_RUN_DASH : line.same !== null ? SAME_DASH
               : Math.floor(line.index / COLORS.length) % 2 === 1 ? CYCLE_DASH : null;
    if (dash !== null) list.push(['stroke-dasharray', dash]);
    return list;
  }

  function drawn(x, v) {
    return Number.isFinite(x) && Number.isFinite(v);
  }

  // Whether two lines put the same points in the same places and break at the same rows; once
  // per pair, as it may take a walk over every sample.
  const sameCache = new Map();
  function sameLine(a, b) {
    const key = a.key + '|' + b.key;
    if (sameCache.has(key)) return sameCache.get(key);
    let same = a.series.rows === b.series.rows;
    const va = a.column.block, vb = b.column.block;
    for (let r = 0; same && r < a.series.rows; ++r) {
      const xa = a.series.x.at(r), ya = va.at(r), xb = b.series.x.at(r), yb = vb.at(r);
      const d = drawn(xa, ya);
      if (d !== drawn(xb, yb) || (d && (xa !== xb || ya !== yb))) same = false;
    }
    sameCache.set(key, same);
    return same;
  }

  // The path of one line, thinned per pixel column: the first, lowest, highest and last point of
  // each run of rows within one column, as plot.cpp keeps them.
  function pathBuilder(steps) {
    const p = {d: '', open: false, moved: false, startX: 0, startY: 0};
    p.point = (px, py) => {
      if (!p.open) {
        p.d += 'M' + fixed1(px) + ' ' + fixed1(py);
        p.open = true;
        p.moved = false;
        p.startX = px;
        p.startY = py;
        return;
      }
      p.moved = p.moved || Math.abs(px - p.startX) >= 0.5 || Math.abs(py - p.startY) >= 0.5;
      p.d += steps ? 'H' + fixed1(px) + 'V' + fixed1(py) : 'L' + fixed1(px) + ' ' + fixed1(py);
    };
    p.break = () => {
      if (p.open && !p.moved) p.d += MARKER;
      p.open = false;
    };
    return p;
  }

  function keepPoints(path, kept) {
    kept.sort((a, b) => a.row - b.row);
    for (let i = 0; i < kept.length; ++i) {
      if (i === 0 || kept[i].row !== kept[i - 1].row) path.point(kept[i].x, kept[i].y);
    }
  }

  // The walk of plot.cpp over every row, for x that are not finite and increasing.
  function walkRows(line, xa, panel, path, from, to) {
    const s = line.series, v = line.column.block;
    let kept = null, current = 0;
    const flush = () => {
      if (kept !== null) keepPoints(path, kept);
      kept = null;
    };
    for (let r = from; r < to; ++r) {
      const x = s.x.at(r), value = v.at(r);
      if (!drawn(x, value)) {
        flush();
        path.break();
        continue;
      }
      const point = {row: r, x: LEFT + axisFraction(xa, x) * (RIGHT - LEFT),
                     y: panel.bottom - axisFraction(panel.y, value) * (panel.bottom - panel.top)};
      const pixel = Math.floor(point.x);
      if (kept === null || pixel !== current) {
        flush();
        current = pixel;
        kept = [point, point, point, point];
        continue;
      }
      if (point.y > kept[1].y) kept[1] = point;
      if (point.y < kept[2].y) kept[2] = point;
      kept[3] = point;
    }
    flush();
    path.break();
  }

  // The same points from the pyramid: each pixel column's rows are found by x, their extremes
  // in the pyramid, so that a redraw never visits every sample.
  function searchRows(line, xa, panel, path, from, to) {
    const s = line.series, v = line.column.block;
    const column = columnOf(line.column, s.rows);
    const yOf = (value) => panel.bottom - axisFraction(panel.y, value) * (panel.bottom - panel.top);
    const pointAt = (r) => ({row: r, x: LEFT + axisFraction(xa, s.x.at(r)) * (RIGHT - LEFT), y: yOf(v.at(r))});
    // The first row of the pixel column's largest or smallest y, as plot.cpp keeps it.
    const keptAt = (g, next, extreme, side) =>
        pointAt(firstAtY(column, g, next, side, yOf(column.values[extreme]), yOf));
    let gap = lowerBound(column.gaps, from);
    let start = from;
    while (start < to) {
      const end = gap < column.gaps.length && column.gaps[gap] < to ? column.gaps[gap] : to;
      for (let g = start; g < end;) {
        const pixel = Math.floor(LEFT + axisFraction(xa, s.x.at(g)) * (RIGHT - LEFT));
        const next = firstRow(s.x, g + 1, end,
                              (x) => Math.floor(LEFT + axisFraction(xa, x) * (RIGHT - LEFT)) !== pixel);
        const [lo, hi] = extremes(column, g, next);
        const first = pointAt(g);
        keepPoints(path, [first, lo === NONE ? first : keptAt(g, next, lo, 'low'),
                          hi === NONE ? first : keptAt(g, next, hi, 'high'), pointAt(next - 1)]);
        g = next;
      }
      if (end < to) path.break();
      start = end + 1;
      ++gap;
      while (gap < column.gaps.length && column.gaps[gap] < start) {
        ++gap;
      }
    }
    path.break();
  }

  // The rows of a series that the view draws: those within the window, and one beyond each end
  // so that the line reaches the edges.
  function visibleRows(series, window) {
    if (window === null || !series.x.ordered) return [0, series.rows];
    const from = firstRow(series.x, 0, series.rows, (x) => x >= window[0]);
    const to = firstRow(series.x, 0, series.rows, (x) => x > window[1]);
    return [Math.max(0, from - 1), Math.min(series.rows, to + 1)];
  }

  // The finite values a line has within the window.
  function valueRange(line, window) {
    const s = line.series;
    if (s.x.ordered) {
      const from = window === null ? 0 : firstRow(s.x, 0, s.rows, (x) => x >= window[0]);
      const to = window === null ? s.rows : firstRow(s.x, 0, s.rows, (x) => x > window[1]);
      const column = columnOf(line.column, s.rows);
      const [lo, hi] = extremes(column, from, to);
      return lo === NONE ? null : [column.values[lo], column.values[hi]];
    }
    let lo = Infinity, hi = -Infinity;
    for (let r = 0; r < s.rows; ++r) {
      const x = s.x.at(r), v = line.column.block.at(r);
      if (!drawn(x, v) || (window !== null && (x < window[0] || x > window[1]))) continue;
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    }
    return lo <= hi ? [lo, hi] : null;
  }

  // ---- The view -------------------------------------------------------------------------------

  const view = {shown: [], panels: false, steps: false, difference: false, window: null};

  function shownEntries() {
    return view.shown.map((path) => entries.find((e) => e.path === path)).filter((e) => e !== undefined);
  }

  // The lines of the shown entries, each with its place among them, which gives its colour.
  function makeLines() {
    const lines = [];
    let index = 0;
    for (const entry of shownEntries()) {
      const group = [];
      if (view.difference && twoFiles) {
        const d = differenceSeries(entry);
        if (d) d.columns.forEach((c, k) => group.push({entry, series: d, column: c, index: index + k, second: false}));
        index += d ? d.columns.length : 0;
      } else {
        let first = [];
        for (const s of entry.series) {
          s.columns.forEach((c, k) => {
            const second = s.file === 1;
            const own = second && first[k] !== undefined ? first[k] : index++;
            if (!second) first.push(own);
            group.push({entry, series: s, column: c, index: own, second});
          });
        }
        // A line of the second file right after its partner of the first, as --plot draws them.
        group.sort((p, q) => p.index - q.index || p.second - q.second);
      }
      group.forEach((line, k) => {
        line.key = entry.path + '#' + line.series.file + '#' + k + (view.difference ? '#d' : '');
        line.same = null;
        line.empty = true;
      });
      lines.push(group);
    }
    return lines;
  }

  function makePanels(groups) {
    const made = [{lines: []}];
    for (const group of groups) {
      if (view.panels && made[made.length - 1].lines.length !== 0 && group.length !== 0) made.push({lines: []});
      made[made.length - 1].lines.push(...group);
    }
    const count = made.length;
    const height = Math.max(MIN_PANEL_HEIGHT, (BOTTOM - TOP - (count - 1) * PANEL_GAP) / count);
    made.forEach((panel, p) => {
      panel.top = TOP + p * (height + PANEL_GAP);
      panel.bottom = panel.top + height;
    });
    return made;
  }

  function finishPanel(panel, window) {
    let lo = Infinity, hi = -Infinity;
    for (const line of panel.lines) {
      const range = valueRange(line, window);
      if (range !== null) {
        lo = Math.min(lo, range[0]);
        hi = Math.max(hi, range[1]);
        line.empty = false;
      }
    }
    // Whether the line has any finite point at all, for the legend, which looks at every row.
    for (const line of panel.lines) {
      if (window !== null) line.empty = valueRange(line, null) === null;
      if (line.second || line.empty) continue;
      for (const earlier of panel.lines) {
        if (earlier === line) break;
        if (!earlier.second && !earlier.empty && earlier.same === null && sameLine(line, earlier)) {
          line.same = earlier;
          break;
        }
      }
    }
    const height = panel.bottom - panel.top;
    const ticks = Math.min(Math.max(Math.trunc(height / PIXELS_PER_Y_TICK), 2), Y_TICKS);
    panel.y = makeAxis(lo, hi, {length: height, ticks, padding: Y_PADDING, sideBySide: false});
  }

  function legendRows(line) {
    const label = line.column.label + (line.second && line.series.file === 1 ? ' (B)' : '');
    const note = line.empty ? '(no finite values)' : line.same !== null ? '= ' + line.same.column.label : '';
    if (note === '') return [label];
    if (label.length + 1 + note.length <= LEGEND_CHARS) return [label + ' ' + note];
    return [label, note];
  }

  function appendLegend(panel, legend) {
    const own = panel.lines.filter((line) => !line.second || !panel.lines.some((l) => !l.second && l.index === line.index));
    const listed = own.map(legendRows);
    const total = listed.reduce((n, rows) => n + rows.length, 0);
    const capacity = view.panels ? 1 + Math.trunc((panel.bottom - panel.top - LEGEND_Y) / LEGEND_STEP) : LEGEND_ROWS;
    const limit = total <= capacity ? total : view.panels ? capacity - 1 : capacity;
    let row = 0, shown = 0;
    const rowY = (r) => panel.top + LEGEND_Y + LEGEND_STEP * r;
    for (; shown < listed.length && row + listed[shown].length <= limit; ++shown) {
      const y = rowY(row);
      legend.push(lineNode(LEGEND_X, y - 4, LEGEND_X + LEGEND_LINE, y - 4, stroke(own[shown], [['stroke-width', '2']])));
      for (const text of listed[shown]) legend.push(textNode(LEGEND_X + LEGEND_LINE + 6, rowY(row++), 'start', text));
    }
    if (shown < listed.length) legend.push(textNode(LEGEND_X, rowY(row), 'start', 'and ' + (listed.length - shown) + ' more'));
  }

  // The x range of the shown lines: every finite x of a series that has columns.
  function fullWindow(groups) {
    let lo = Infinity, hi = -Infinity;
    for (const group of groups) {
      for (const line of group) {
        if (line.series.rows === 0) continue;
        lo = Math.min(lo, line.series.x.lo);
        hi = Math.max(hi, line.series.x.hi);
      }
    }
    return [lo, hi];
  }

  // The picture of the view, and what the page needs to map the pointer.
  function picture() {
    const groups = makeLines();
    let xTitle = '';
    for (const group of groups) {
      for (const line of group) {
        if (xTitle === '') xTitle = line.series.xTitle;
        else if (xTitle !== line.series.xTitle) xTitle = 'time or row';
      }
    }
    const full = fullWindow(groups);
    const window = view.window;
    const range = window === null ? full : window;
    const xa = makeAxis(range[0], range[1], {length: RIGHT - LEFT, ticks: X_TICKS, padding: 0, sideBySide: true});
    const panels = makePanels(groups);
    for (const panel of panels) finishPanel(panel, window);
    const plotBottom = panels[panels.length - 1].bottom;
    const height = Math.max(HEIGHT, Math.trunc(plotBottom + (HEIGHT - BOTTOM)));

    const parts = [];
    panels.forEach((panel, p) => parts.push(node('clipPath', [['id', clipId(p)]], [plotArea(panel, [], '')])));
    const title = shownEntries().map((e) => e.path).join(', ');
    parts.push(textNode((LEFT + RIGHT) / 2, TOP - 16, 'middle', title, [['font-size', '14']]));
    // The key of two files' lines: a solid line for the first, a dashed one for the second.
    if (twoFiles && !view.difference) {
      parts.push(node('g', [['class', 'files']], description.files.flatMap((name, i) => {
        const y = KEY_Y + KEY_STEP * i;
        const dash = i === 0 ? [] : [['stroke-dasharray', SECOND_RUN_DASH]];
        return [lineNode(LEGEND_X, y - 4, LEGEND_X + LEGEND_LINE, y - 4, [['stroke', KEY_COLOR], ['stroke-width', '2'], ...dash]),
                textNode(LEGEND_X + LEGEND_LINE + 6, y, 'start', name)];
      }), '\n'));
    }
    // The grid, the ticks and their labels.
    const grid = [], labels = [];
    for (const panel of panels) {
      const last = panel === panels[panels.length - 1];
      for (const t of xa.ticks) {
        const px = LEFT + t.at * (RIGHT - LEFT);
        grid.push(lineNode(px, panel.top, px, panel.bottom + (last ? TICK_LENGTH : 0)));
        if (last) labels.push(textNode(px, panel.bottom + 20, 'middle', t.label));
      }
      if (last && xa.offset !== '') labels.push(textNode(RIGHT, panel.bottom + 44, 'end', xa.offset));
      for (const t of panel.y.ticks) {
        const py = panel.bottom - t.at * (panel.bottom - panel.top);
        grid.push(lineNode(LEFT - TICK_LENGTH, py, RIGHT, py));
        labels.push(textNode(LEFT - 8, py + 4, 'end', t.label));
      }
      if (panel.y.offset !== '') labels.push(textNode(LEFT, panel.top - 4, 'start', panel.y.offset));
    }
    parts.push(node('g', [['stroke', '#e4e4e4'], ['stroke-width', '1']], grid, '\n'));
    parts.push(node('g', [['class', 'ticks']], labels, '\n'));
    panels.forEach((panel, p) => {
      if (p !== 0) parts.push('\n');
      parts.push(plotArea(panel, [['fill', 'none'], ['stroke', '#444444']], ''));
    });
    parts.push('\n');
    const middle = (TOP + plotBottom) / 2;
    parts.push(node('g', [['class', 'axis-titles']], [
      textNode((LEFT + RIGHT) / 2, plotBottom + 44, 'middle', xTitle),
      textNode(20, middle, 'middle', 'value', [['transform', 'rotate(-90 20 ' + general6(middle) + ')']]),
    ], '\n'));
    const legend = [];
    panels.forEach((panel, p) => {
      const curves = [];
      for (const line of panel.lines) {
        const path = pathBuilder(view.steps);
        const [from, to] = visibleRows(line.series, window);
        if (line.series.x.ordered) searchRows(line, xa, panel, path, from, to);
        else walkRows(line, xa, panel, path, from, to);
        curves.push(node('path', [...stroke(line), ['d', path.d]]));
      }
      parts.push(node('g', [['class', 'curves'], ['fill', 'none'], ['stroke-width', '1.5'],
                            ['stroke-linejoin', 'round'], ['clip-path', 'url(#' + clipId(p) + ')']], curves, '\n'));
      appendLegend(panel, legend);
    });
    parts.push(node('g', [['class', 'legend']], legend, '\n'));
    const svg = node('svg', [['xmlns', SVG], ['width', String(WIDTH)], ['height', String(height)],
                             ['viewBox', '0 0 ' + WIDTH + ' ' + height], ['font-family', 'sans-serif'],
                             ['font-size', '12']],
                     [node('rect', [['width', '100%'], ['height', '100%'], ['fill', 'white']]), ...parts], '\n');
    return {svg, xa, panels, groups, full, height};
  }

  function svgText(p) {
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + writeXml(p.svg);
  }

  // ---- The page -------------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  const chart = $('chart');
  let current = null;  // the picture shown
  const overlay = {cursor: null, selection: null};

  function setStatus(text) {
    $('status').textContent = text;
  }

  function fragment() {
    const parts = ['show=' + view.shown.map(encodeURIComponent).join(',')];
    if (view.panels) parts.push('layout=panels');
    if (view.steps) parts.push('steps=1');
    if (view.difference) parts.push('difference=1');
    if (view.window !== null) parts.push('window=' + view.window.map(String).join(','));
    return '#' + parts.join('&');
  }

  // A name of the fragment, or null where its escapes are not whole UTF-8 (a link cut or edited
  // by hand), which names no entry.
  function unescaped(name) {
    try {
      return decodeURIComponent(name);
    } catch {
      return null;
    }
  }

  function readFragment(text) {
    const next = {shown: view.shown, panels: false, steps: false, difference: false, window: null};
    for (const part of text.replace(/^#/, '').split('&')) {
      const at = part.indexOf('=');
      if (at < 0) continue;
      const key = part.slice(0, at), value = part.slice(at + 1);
      if (key === 'show') next.shown = value === '' ? [] : value.split(',').map(unescaped).filter((n) => n !== null);
      if (key === 'layout') next.panels = value === 'panels';
      if (key === 'steps') next.steps = value === '1';
      if (key === 'difference') next.difference = value === '1' && twoFiles;
      if (key === 'window') {
        const w = value.split(',').map(Number);
        if (w.length === 2 && Number.isFinite(w[0]) && Number.isFinite(w[1]) && w[0] < w[1]) next.window = w;
      }
    }
    Object.assign(view, next);
  }

  function markers(p) {
    const list = [];
    for (const entry of shownEntries()) {
      const first = entry.given.compare && entry.given.compare.first;
      if (!first || entry.series.length === 0) continue;
      const a = entry.series[0];
      const t = a.x.at(first.rowA);
      const panel = view.panels ? p.panels.find((q) => q.lines.some((l) => l.entry === entry)) : p.panels[0];
      if (!panel || !Number.isFinite(t)) continue;
      const px = LEFT + axisFraction(p.xa, t) * (RIGHT - LEFT);
      if (px < LEFT || px > RIGHT) continue;
      const marker = document.createElementNS(SVG, 'line');
      for (const [k, v] of [['x1', fixed1(px)], ['x2', fixed1(px)], ['y1', fixed1(panel.top)], ['y2', fixed1(panel.bottom)],
                            ['stroke', '#d00000'], ['stroke-dasharray', '3 2'], ['class', 'first-difference']]) {
        marker.setAttribute(k, v);
      }
      marker.dataset.path = entry.path;
      marker.dataset.time = first.time !== '' ? first.time : a.x.text(first.rowA);
      list.push(marker);
    }
    return list;
  }

  function draw() {
    const started = performance.now();
    current = picture();
    const element = makeElement(current.svg);
    element.id = 'picture';
    for (const m of markers(current)) element.appendChild(m);
    for (const name of ['cursor', 'selection']) {
      const e = document.createElementNS(SVG, name === 'cursor' ? 'line' : 'rect');
      e.setAttribute('class', name);
      e.setAttribute('visibility', 'hidden');
      e.setAttribute('stroke', name === 'cursor' ? '#888888' : 'none');
      e.setAttribute('fill', name === 'cursor' ? 'none' : 'rgba(31,95,168,0.15)');
      element.appendChild(e);
      overlay[name] = e;
    }
    chart.replaceChildren(element);
    const ticks = current.xa.ticks.map((t) => t.label);
    chart.dataset.xTicks = ticks.join(' ');
    chart.dataset.window = (view.window === null ? current.full : view.window).map(String).join(',');
    const hash = fragment();
    if (location.hash !== hash) history.replaceState(null, '', hash);
    updateList();
    showCommand();
    chart.dataset.drawMs = String(performance.now() - started);
    chart.dataset.draws = String(Number(chart.dataset.draws || 0) + 1);
  }

  // The --plot command of the same picture: of both files where each shown entry has as many
  // columns in both, as --plot pairs them; none for the difference view.
  function showCommand() {
    const names = view.shown.join(',');
    const options = (view.panels ? ' --panels' : '') + (view.steps ? ' --steps' : '') +
                    (description.timeName ? ' --time ' + description.timeName : '');
    const paired = shownEntries().every((e) => e.series.length === 2 &&
                                               e.series[0].columns.length === e.series[1].columns.length);
    $('command').textContent = view.shown.length && !view.difference && (!twoFiles || paired)
        ? 'the same picture at full view: kavdump --plot ' + names + ' ' + description.files.join(' ') + options : '';
  }

  // ---- The list ---------------------------------------------------------------------------------

  function matches(entry, filter) {
    if (filter === '') return true;
    const texts = [entry.path, entry.label].map((t) => t.toLowerCase());
    const f = filter.toLowerCase();
    if (!f.includes('*')) return texts.some((t) => t.includes(f));
    const parts = f.split('*');
    return texts.some((t) => {
      if (!t.startsWith(parts[0])) return false;
      let at = parts[0].length;
      for (let i = 1; i < parts.length - 1; ++i) {
        const found = t.indexOf(parts[i], at);
        if (found < 0) return false;
        at = found + parts[i].length;
      }
      const last = parts[parts.length - 1];
      return t.length - last.length >= at && t.endsWith(last);
    });
  }

  const listItems = [];
  function buildList() {
    const list = $('list');
    for (const entry of entries) {
      const item = document.createElement('li');
      item.dataset.path = entry.path;
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.addEventListener('change', () => {
        const shown = new Set(view.shown);
        if (box.checked) shown.add(entry.path); else shown.delete(entry.path);
        view.shown = entries.filter((e) => shown.has(e.path)).map((e) => e.path);
        draw();
      });
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      const name = document.createElement('span');
      name.className = 'label';
      name.textContent = entry.label;
      const path = document.createElement('span');
      path.className = 'path';
      path.textContent = entry.path;
      const span = document.createElement('span');
      span.className = 'span';
      span.textContent = entry.series.map((s) => (twoFiles ? (s.file === 0 ? 'A: ' : 'B: ') : '') +
          s.rows + (s.rows === 1 ? ' row' : ' rows') + (s.span ? ', ' + s.xTitle + ' ' + s.span : '')).join('; ');
      label.append(box, swatch, name, path, span);
      item.append(label);
      list.append(item);
      listItems.push({entry, item, box, swatch});
    }
    $('filter').addEventListener('input', () => {
      const filter = $('filter').value.trim();
      for (const {entry, item} of listItems) item.hidden = !matches(entry, filter);
    });
  }

  function updateList() {
    const colours = new Map();
    for (const group of current.groups) {
      for (const line of group) if (!colours.has(line.entry.path)) colours.set(line.entry.path, COLORS[line.index % COLORS.length]);
    }
    for (const {entry, box, swatch} of listItems) {
      box.checked = view.shown.includes(entry.path);
      swatch.style.backgroundColor = colours.get(entry.path) || 'transparent';
    }
  }

  function buildDifferences() {
    if (!twoFiles) return;
    $('differences').hidden = false;
    $('difference-choice').hidden = false;
    $('summary').textContent = description.summary;
    for (const entry of entries) {
      const compare = entry.given.compare;
      if (!compare) continue;
      const item = document.createElement('li');
      item.textContent = compare.line;
      item.className = compare.differs ? 'differs' : 'agrees';
      item.dataset.path = entry.path;
      if (compare.first) {
        item.dataset.time = compare.first.time;
        item.addEventListener('click', () => {
          if (!view.shown.includes(entry.path)) view.shown = [...view.shown, entry.path];
          const a = entry.series[0];
          const r = compare.first.rowA;
          const lo = a.x.at(Math.max(0, r - 10)), hi = a.x.at(Math.min(a.rows - 1, r + 10));
          view.window = lo < hi ? [lo, hi] : null;
          draw();
        });
      }
      $('difference-list').append(item);
    }
  }

  // ---- Pointer, wheel and keys ------------------------------------------------------------------

  // The pointer's place in the picture's own pixels.
  function pictureX(event) {
    const box = chart.getBoundingClientRect();
    return (event.clientX - box.left) * (WIDTH / box.width);
  }
  function pictureY(event) {
    const box = chart.getBoundingClientRect();
    return (event.clientY - box.top) * (WIDTH / box.width);
  }
  function timeAt(px) {
    return axisValue(current.xa, (px - LEFT) / (RIGHT - LEFT));
  }
  function inPlot(px, py) {
    return px >= LEFT && px <= RIGHT && current.panels.some((p) => py >= p.top && py <= p.bottom);
  }

  // The row of a series whose x is nearest to t: the earlier of two as near.
  function nearestRow(x, t) {
    if (x.rows === 0) return -1;
    if (x.ordered) {
      const r = firstRow(x, 0, x.rows, (v) => v >= t);
      if (r === 0) return 0;
      if (r === x.rows) return x.rows - 1;
      return Math.abs(x.at(r) - t) < Math.abs(t - x.at(r - 1)) ? r : r - 1;
    }
    let best = -1, distance = Infinity;
    for (let r = 0; r < x.rows; ++r) {
      const d = Math.abs(x.at(r) - t);
      if (d < distance) {
        best = r;
        distance = d;
      }
    }
    return best;
  }

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    row.append(td);
    return td;
  }

  function readout(t) {
    const table = document.createElement('table');
    const head = document.createElement('tr');
    for (const h of twoFiles ? ['', 'time', 'A', 'B', 'B - A'] : ['', 'time', 'value']) cell(head, h);
    table.append(head);
    for (const entry of shownEntries()) {
      const [a, b] = entry.series[0] && entry.series[0].file === 0 ? [entry.series[0], entry.series[1]] : [null, entry.series[0]];
      const rowA = a ? nearestRow(a.x, t) : -1;
      const pair = twoFiles ? pairing(entry) : null;
      let rowB = b ? (pair && rowA >= 0 ? pairedRow(pair, rowA) : -1) : -1;
      const paired = rowB >= 0;
      if (b && !paired) rowB = nearestRow(b.x, t);
      const width = Math.max(a ? a.columns.length : 0, b ? b.columns.length : 0);
      for (let c = 0; c < width; ++c) {
        const tr = document.createElement('tr');
        tr.dataset.path = entry.path;
        tr.dataset.column = String(c);
        const ca = a && a.columns[c], cb = b && b.columns[c];
        cell(tr, (ca || cb).label, 'label');
        const time = rowA >= 0 ? a.x.text(rowA) : rowB >= 0 ? b.x.text(rowB) : '';
        cell(tr, time, 'time');
        cell(tr, ca && rowA >= 0 ? ca.block.text(rowA) : '', 'a');
        if (twoFiles) {
          cell(tr, cb && rowB >= 0 ? cb.block.text(rowB) : '', 'b');
          cell(tr, ca && cb && paired ? shortest(cb.block.at(rowB) - ca.block.at(rowA), false, false) : '', 'difference');
        }
        if (rowA >= 0) tr.dataset.row = String(rowA);
        table.append(tr);
      }
    }
    $('readout').replaceChildren(table);
  }

  let drag = null;
  chart.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || current === null) return;
    const px = pictureX(event), py = pictureY(event);
    if (!inPlot(px, py)) return;
    drag = {px, pan: event.shiftKey || event.ctrlKey || event.altKey || event.metaKey,
            window: view.window === null ? current.full.slice() : view.window.slice(), t: timeAt(px), xa: current.xa};
    event.preventDefault();
  });
  window.addEventListener('mousemove', (event) => {
    if (current === null) return;
    const px = pictureX(event), py = pictureY(event);
    if (drag !== null && drag.pan) {
      // The time grabbed stays under the pointer, read on the axis the drag began on.
      const shift = drag.t - axisValue(drag.xa, (px - LEFT) / (RIGHT - LEFT));
      setWindow([drag.window[0] + shift, drag.window[1] + shift]);
      return;
    }
    if (drag !== null) {
      const s = overlay.selection;
      const lo = Math.max(LEFT, Math.min(drag.px, px)), hi = Math.min(RIGHT, Math.max(drag.px, px));
      const top = current.panels[0].top, bottom = current.panels[current.panels.length - 1].bottom;
      for (const [k, v] of [['x', lo], ['y', top], ['width', hi - lo], ['height', bottom - top]]) s.setAttribute(k, fixed1(v));
      s.setAttribute('visibility', 'visible');
    }
    const c = overlay.cursor;
    if (!inPlot(px, py) && drag === null) {
      c.setAttribute('visibility', 'hidden');
      return;
    }
    const top = current.panels[0].top, bottom = current.panels[current.panels.length - 1].bottom;
    for (const [k, v] of [['x1', px], ['x2', px], ['y1', top], ['y2', bottom]]) c.setAttribute(k, fixed1(v));
    c.setAttribute('visibility', 'visible');
    const t = timeAt(px);
    readout(t);
    chart.dataset.cursor = String(t);
  });
  window.addEventListener('mouseup', (event) => {
    if (drag === null) return;
    const d = drag;
    drag = null;
    overlay.selection.setAttribute('visibility', 'hidden');
    if (d.pan) return;
    const px = Math.max(LEFT, Math.min(RIGHT, pictureX(event)));
    if (Math.abs(px - d.px) < 3) return;
    setWindow([timeAt(Math.min(px, d.px)), timeAt(Math.max(px, d.px))]);
  });
  chart.addEventListener('dblclick', () => reset());
  chart.addEventListener('wheel', (event) => {
    if (current === null) return;
    const px = pictureX(event);
    if (px < LEFT || px > RIGHT) return;
    event.preventDefault();
    zoom(timeAt(px), event.deltaY > 0 ? 1.25 : 0.8);
  }, {passive: false});

  // Shows the window w where the x axis can: with something drawn, finite ends and no narrower
  // than the axis draws (it widens a narrower span, so a zoom would change nothing on the screen
  // and leave that many zooms to undo). Else the view stays as it is.
  function setWindow(w) {
    const full = current.full;
    if (!(full[0] <= full[1] && Number.isFinite(w[0]) && Number.isFinite(w[1]) && w[0] < w[1] &&
          w[1] - w[0] >= Math.max(Math.abs(w[0]), Math.abs(w[1])) * NARROWEST)) {
      return;
    }
    view.window = w;
    draw();
  }

  function zoom(t, factor) {
    const w = view.window === null ? current.full : view.window;
    const next = [t - (t - w[0]) * factor, t + (w[1] - t) * factor];
    if (next[0] <= current.full[0] && next[1] >= current.full[1]) reset();
    else setWindow(next);
  }

  function pan(share) {
    const w = view.window === null ? current.full : view.window;
    const shift = (w[1] - w[0]) * share;
    setWindow([w[0] + shift, w[1] + shift]);
  }

  function reset() {
    view.window = null;
    draw();
  }

  window.addEventListener('keydown', (event) => {
    if (event.target === $('filter')) return;
    if (event.key === 'Home') reset();
    else if (event.key === 'ArrowLeft') pan(-0.1);
    else if (event.key === 'ArrowRight') pan(0.1);
    else if (event.key === '+' || event.key === '=') zoom(midpoint(), 0.8);
    else if (event.key === '-') zoom(midpoint(), 1.25);
    else return;
    event.preventDefault();
  });
  function midpoint() {
    const w = view.window === null ? current.full : view.window;
    return w[0] / 2 + w[1] / 2;
  }

  // ---- Keeping and sharing ----------------------------------------------------------------------

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // The picture painted on a canvas, element by element, for the PNG.
  function paint(p) {
    const canvas = document.createElement('canvas');
    canvas.width = WIDTH;
    canvas.height = p.height;
    const g = canvas.getContext('2d');
    const clips = new Map();
    const paintNode = (n, inherited) => {
      if (typeof n === 'string') return;
      const a = Object.assign({}, inherited, Object.fromEntries(n.attributes));
      if (n.name === 'clipPath') {
        const r = n.content[0].attributes.map(([k, v]) => [k, Number(v)]);
        clips.set(a.id, Object.fromEntries(r));
        return;
      }
      g.save();
      if (a['clip-path'] && n.name === 'g') {
        const r = clips.get(a['clip-path'].slice(5, -1));
        g.beginPath();
        g.rect(r.x, r.y, r.width, r.height);
        g.clip();
      }
      const strokeIt = () => {
        if (!a.stroke || a.stroke === 'none') return;
        g.strokeStyle = a.stroke;
        g.lineWidth = Number(a['stroke-width'] || 1);
        g.lineJoin = a['stroke-linejoin'] || 'miter';
        g.setLineDash(a['stroke-dasharray'] ? a['stroke-dasharray'].split(' ').map(Number) : []);
      };
      if (n.name === 'rect') {
        const w = a.width === '100%' ? WIDTH : Number(a.width), h = a.height === '100%' ? p.height : Number(a.height);
        if (a.fill && a.fill !== 'none') {
          g.fillStyle = a.fill;
          g.fillRect(Number(a.x || 0), Number(a.y || 0), w, h);
        }
        if (a.stroke && n.attributes.some(([k]) => k === 'stroke')) {
          strokeIt();
          g.strokeRect(Number(a.x || 0), Number(a.y || 0), w, h);
        }
      } else if (n.name === 'line') {
        strokeIt();
        g.beginPath();
        g.moveTo(Number(a.x1), Number(a.y1));
        g.lineTo(Number(a.x2), Number(a.y2));
        g.stroke();
      } else if (n.name === 'path') {
        strokeIt();
        g.stroke(new Path2D(a.d));
      } else if (n.name === 'text') {
        g.fillStyle = '#000000';
        g.font = (a['font-size'] || '12') + 'px sans-serif';
        g.textAlign = a['text-anchor'] === 'middle' ? 'center' : a['text-anchor'] === 'end' ? 'right' : 'left';
        const x = Number(a.x), y = Number(a.y);
        if (a.transform) {
          g.translate(x, y);
          g.rotate(-Math.PI / 2);
          g.fillText(n.content, 0, 0);
        } else {
          g.fillText(n.content, x, y);
        }
      }
      if (Array.isArray(n.content)) {
        const passed = Object.assign({}, a);
        delete passed.id;
        for (const child of n.content) paintNode(child, passed);
      }
      g.restore();
    };
    for (const child of p.svg.content) paintNode(child, {'font-size': '12'});
    return canvas;
  }

  // The visible window as CSV: a table of each x the shown lines stand on, one row per sample.
  function csv() {
    const window = view.window === null ? current.full : view.window;
    const tables = new Map();
    for (const group of current.groups) {
      for (const line of group) {
        const s = line.series;
        const key = s.x;
        if (!tables.has(key)) tables.set(key, {series: s, columns: []});
        tables.get(key).columns.push({label: line.column.label + (s.file === 1 ? ' (B)' : ''), block: line.column.block});
      }
    }
    const field = (text) => /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
    const out = [];
    for (const {series, columns} of tables.values()) {
      if (out.length) out.push('');
      out.push([series.xTitle, ...columns.map((c) => c.label)].map(field).join(','));
      for (let r = 0; r < series.rows; ++r) {
        const x = series.x.at(r);
        if (!(x >= window[0] && x <= window[1])) continue;
        out.push([series.x.text(r), ...columns.map((c) => c.block.text(r))].join(','));
      }
    }
    return out.join('\n') + '\n';
  }

  $('save-svg').addEventListener('click', () => {
    download(new Blob([svgText(current)], {type: 'image/svg+xml'}), 'kavdump-view.svg');
    setStatus('saved kavdump-view.svg');
  });
  $('save-png').addEventListener('click', () => {
    paint(current).toBlob((blob) => {
      download(blob, 'kavdump-view.png');
      setStatus('saved kavdump-view.png');
    }, 'image/png');
  });
  $('copy-csv').addEventListener('click', () => {
    const text = csv();
    const copied = () => setStatus('copied ' + (text.split('\n').length - 1) + ' lines of CSV');
    const fallback = () => {
      const area = document.createElement('textarea');
      area.value = text;
      document.body.append(area);
      area.select();
      const ok = document.execCommand('copy');
      area.remove();
      if (ok) copied(); else setStatus('the browser refused to copy');
    };
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(text).then(copied, fallback);
    else fallback();
  });
  $('reset').addEventListener('click', reset);
  for (const radio of document.querySelectorAll('input[name=layout]')) {
    radio.addEventListener('change', () => {
      view.panels = radio.value === 'panels' && radio.checked;
      draw();
    });
  }
  $('steps').addEventListener('change', () => {
    view.steps = $('steps').checked;
    draw();
  });
  $('difference').addEventListener('change', () => {
    view.difference = $('difference').checked;
    draw();
  });
  window.addEventListener('hashchange', () => {
    readFragment(location.hash);
    syncControls();
    draw();
  });

  function syncControls() {
    for (const radio of document.querySelectorAll('input[name=layout]')) radio.checked = (radio.value === 'panels') === view.panels;
    $('steps').checked = view.steps;
    $('difference').checked = view.difference;
  }

  // ---- Start --------------------------------------------------------------------------------------

  document.title = 'kavdump: ' + description.files.join(' against ');
  $('files').textContent = description.files.join(twoFiles ? ' (A) against ' : '') + (twoFiles ? ' (B)' : '');
  buildList();
  buildDifferences();
  // Without a fragment: the signals of the structure variable that has the most, or the first
  // variable.
  const structures = new Map();
  for (const e of entries) {
    const m = /^(.*)\.signals\[\d+\]\.values$/.exec(e.path);
    if (m) structures.set(m[1], [...(structures.get(m[1]) || []), e.path]);
  }
  const most = [...structures.values()].reduce((a, b) => (b.length > a.length ? b : a), []);
  view.shown = most.length ? most : entries.length ? [entries[0].path] : [];
  if (location.hash.length > 1) readFragment(location.hash);
  syncControls();
  draw();
  const firstDrawn = performance.now();
  // When the first view is on the screen; with the times of the steps before it, from the start
  // of the navigation, for the benchmark.
  requestAnimationFrame(() => setTimeout(() => {
    const shown = performance.now();
    document.documentElement.dataset.timing = JSON.stringify({started, decoded, drawn: firstDrawn, shown});
    document.documentElement.dataset.ready = String(shown);
  }));

  // What the tests and the benchmark read and drive.
  window.kavViewer = {
    view, svg: () => svgText(current), csv, draw, setWindow,
    format: shortest,
    axis: (lo, hi, length, ticks, padding, sideBySide) => makeAxis(lo, hi, {length, ticks, padding, sideBySide}),
  };
})();
