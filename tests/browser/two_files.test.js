// kavdump --html of two runs, in Chromium: the second drawn dashed beside the first, the first
// difference of each signal where --compare finds it, and the readout and the difference view
// at the samples --compare pairs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

h.requirements();
const dir = h.scratch('kavdump-html-two');
h.execFileSync(process.env.BROWSER_FILES, [dir]);
const KAVDUMP = process.env.KAVDUMP;
const [A, B, page2] = ['runA.kav', 'runB.kav', 'two.html'].map((n) => path.join(dir, n));
h.kavdump(KAVDUMP, ['--html', A, B, '-o', page2]);
// Two runs whose "u" pairs at the times both hold, A's out of order: its rows 1 and 2 (times 1
// and 0.5) pair with B's rows 2 and 1.
const unordered = path.join(dir, 'unordered.html');
h.kavdump(KAVDUMP, ['--html', path.join(dir, 'unorderedA.kav'), path.join(dir, 'unorderedB.kav'), '-o', unordered]);
const U = 'run.signals[0].values';
const LEVEL = 'run.signals[0].values';
const show = (paths) => '#show=' + paths.map(encodeURIComponent).join(',');

let browser;
test.before(async () => {
  browser = await h.launch(dir);
});
test.after(async () => {
  await browser.close();
});

test('each signal\'s first difference is marked and listed as --compare gives it', async () => {
  const {page, record, url} = await h.open(browser, page2, show([LEVEL, 'run.signals[1].values', 'gain']) + '&layout=panels');
  assert.deepEqual(record.requests, [url]);
  assert.deepEqual(record.errors, []);
  const compared = h.kavdump(KAVDUMP, ['--compare', A, B, LEVEL, 'run.signals[1].values', 'gain'], 1).stdout.split('\n');
  const listed = await page.$$eval('#difference-list li', (items) => items.map((li) => li.textContent));
  assert.deepEqual(listed, compared.slice(0, 3));
  assert.equal(listed[0], 'run.signals[0].values (level): dimensions differ: 100 x 1 against 101 x 1; at the 100 common ' +
               'times 63 of 100 elements differ; first at [37,0] (time 7.4): 1 against 1.5; largest difference 0.5 ' +
               'at [37,0] (time 7.4), relative 0.3333333333333333');
  const markers = await page.$$eval('#picture line.first-difference', (lines) => lines.map((l) => [l.dataset.path,
      l.dataset.time, Number(l.getAttribute('x1'))]));
  // x from 0 to 20 over the 680 pixels from 80; the gain's row 12 stands in its own panel, at
  // 12 of its rows 0 to 49 (a row axis shared with time, 0 to 49 in all).
  const place = (t, lo, hi) => Math.round((80 + (t - lo) / (hi - lo) * 680) * 10) / 10;
  assert.deepEqual(markers, [[LEVEL, '7.4', place(7.4, 0, 49)], ['gain', '12', place(12, 0, 49)]]);
  await page.close();
});

test('the readout gives A, B and B - A at the samples --compare pairs, and B alone where A has none', async () => {
  const read = async (page, t) => {
    const x = await page.evaluate((t) => {
      const chart = document.getElementById('chart');
      const [lo, hi] = chart.dataset.window.split(',').map(Number);
      const box = chart.getBoundingClientRect();
      return box.left + (80 + (t - lo) / (hi - lo) * 680) * box.width / 960;
    }, t);
    const y = await page.evaluate(() => document.getElementById('chart').getBoundingClientRect().top + 250);
    await page.mouse.move(x, y);
    await page.waitForFunction((t) => Math.abs(Number(document.getElementById('chart').dataset.cursor) - t) < 0.05, {}, t);
    return page.$$eval('#readout tr[data-path]', (rows) => rows.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
  };
  const cases = [
    [page2, LEVEL, [[7.2, ['level', '7.2', '1', '1', '0']], [7.4, ['level', '7.4', '1', '1.5', '0.5']],
                    [20, ['level', '19.8', '3', '3.5', '0.5']]]],
    [unordered, U, [[0.5, ['u', '0.5', '12', '12.5', '0.5']], [1, ['u', '1', '11', '11', '0']]]],
  ];
  for (const [file, signal, reads] of cases) {
    const {page} = await h.open(browser, file, show([signal]));
    for (const [t, expected] of reads) assert.deepEqual(await read(page, t), [expected], file + ' at ' + t);
    await page.close();
  }
});

test('the difference view draws B - A at the paired samples', async () => {
  const cases = [
    [page2, show([LEVEL]) + '&difference=1&window=7.1,7.7', 'time,level (B - A)\n7.2,0\n7.4,0.5\n7.6000000000000005,0.5\n'],
    [unordered, show([U]) + '&difference=1', 'time,u (B - A)\n0,0\n0.5,0.5\n1,0\n1.5,0\n'],
  ];
  for (const [file, hash, expected] of cases) {
    const {page} = await h.open(browser, file, hash);
    assert.equal(await page.$eval('#difference', (e) => e.checked), true);
    assert.equal(await page.evaluate(() => window.kavViewer.csv()), expected, file);
    assert.equal(await page.$$eval('#picture g.curves path', (p) => p.length), 1);
    await page.close();
  }
});

test('at full view the picture of two runs is the SVG of kavdump --plot of both, byte for byte', async () => {
  const rich = path.join(dir, 'rich.kav'), richB = path.join(dir, 'richB.kav');
  fs.copyFileSync(rich, richB);
  const richPage = path.join(dir, 'rich.html');
  h.kavdump(KAVDUMP, ['--html', rich, richB, '-o', richPage]);
  // Complex values and wide signals: each line of B right after its partner of A.
  const cases = [
    [page2, A, B, [LEVEL, 'run.signals[1].values'], []],
    [page2, A, B, [LEVEL, 'run.signals[1].values', 'gain'], ['--panels', '--steps']],
    [richPage, rich, richB, ['v_cplx', 'v_int64', 'rt_sigs.signals[1].values', 'rt_xout.signals[0].values'], ['--panels']],
  ];
  for (const [file, a, b, names, options] of cases) {
    const hash = show(names) + (options.includes('--panels') ? '&layout=panels' : '') +
                 (options.includes('--steps') ? '&steps=1' : '');
    const {page} = await h.open(browser, file, hash);
    const plot = h.kavdump(KAVDUMP, ['--plot', names.join(','), a, b, ...options]).stdout;
    assert.equal(await page.evaluate(() => window.kavViewer.svg()), plot, names.join(','));
    assert.equal(await page.$eval('#command', (e) => e.textContent),
                 'the same picture at full view: kavdump --plot ' + names.join(',') + ' ' + a + ' ' + b +
                 (options.length ? ' ' + options.join(' ') : ''));
    await page.close();
  }
});
