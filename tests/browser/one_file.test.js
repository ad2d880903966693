// kavdump --html of one file, in Chromium: what the page lists, reads, zooms to, keeps in its URL,
// saves and copies, and that its picture is --plot's at full view.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

h.requirements();
const dir = h.scratch('kavdump-html-one');
h.execFileSync(process.env.BROWSER_FILES, [dir]);
const KAVDUMP = process.env.KAVDUMP;
const file = (name) => path.join(dir, name);
for (const name of ['values', 'rich', 'long', 'settle']) h.kavdump(KAVDUMP, ['--html', file(name + '.kav'), '-o', file(name + '.html')]);

const SIGNALS = ['run.signals[0].values', 'run.signals[1].values', 'run.signals[2].values', 'run.signals[3].values'];
const show = (paths) => '#show=' + paths.map(encodeURIComponent).join(',');

let browser;
test.before(async () => {
  browser = await h.launch(dir);
});
test.after(async () => {
  await browser.close();
});

async function labels(page) {
  return page.$$eval('#list li', (items) => items.map((li) => [li.querySelector('.label').textContent,
                                                               li.querySelector('.path').textContent]));
}

// Where time t lies on the screen: the picture's x axis spans the view's window at full width.
async function screenX(page, t) {
  return page.evaluate((t) => {
    const chart = document.getElementById('chart');
    const [lo, hi] = chart.dataset.window.split(',').map(Number);
    const box = chart.getBoundingClientRect();
    return box.left + (80 + (t - lo) / (hi - lo) * 680) * box.width / 960;
  }, t);
}

async function screenY(page) {
  return page.evaluate(() => document.getElementById('chart').getBoundingClientRect().top + 250);
}

async function ticks(page) {
  return page.$eval('#chart', (c) => c.dataset.xTicks);
}

async function drawsAfter(page, draws) {
  await page.waitForFunction((n) => Number(document.getElementById('chart').dataset.draws) > n, {}, draws);
}

async function draws(page) {
  return page.$eval('#chart', (c) => Number(c.dataset.draws));
}

test('the list shows every variable and signal by label and path, and the page asks for nothing', async () => {
  const cases = [
    ['values', [['tricky', SIGNALS[0]], ['single', SIGNALS[1]], ['counts', SIGNALS[2]], ['big', SIGNALS[3]],
                ['ramp', 'uneven.signals[0].values'], ['grid', 'grid']]],
    ['rich', [['v_single', 'v_single'], ['v_int8', 'v_int8'], ['v_uint8', 'v_uint8'], ['v_int16', 'v_int16'],
              ['v_uint16', 'v_uint16'], ['v_int32', 'v_int32'], ['v_uint32', 'v_uint32'], ['v_int64', 'v_int64'],
              ['v_uint64', 'v_uint64'], ['v_bool', 'v_bool'], ['v_cplx', 'v_cplx'], ['v_empty', 'v_empty'],
              ['x1', 'rt_sigs.signals[0].values'], ['rt_sigs.signals[1].values', 'rt_sigs.signals[1].values'],
              ['ab', 'rt_xout.signals[0].values']]],
  ];
  for (const [name, expected] of cases) {
    const {page, record, url} = await h.open(browser, file(name + '.html'));
    assert.deepEqual(await labels(page), expected, name);
    assert.deepEqual(record.requests, [url], name);
    assert.deepEqual(record.console, [], name);
    assert.deepEqual(record.errors, [], name);
    await page.close();
  }
});

test('the filter keeps the entries whose label or path holds the text or matches the pattern', async () => {
  const {page} = await h.open(browser, file('values.html'));
  const cases = [['ing', ['single']], ['RUN.signals', ['tricky', 'single', 'counts', 'big']],
                 ['*s[1]*', ['single']], ['ra*', ['ramp']], ['', ['tricky', 'single', 'counts', 'big', 'ramp', 'grid']]];
  for (const [filter, expected] of cases) {
    await page.$eval('#filter', (input, text) => {
      input.value = text;
      input.dispatchEvent(new Event('input'));
    }, filter);
    const visible = await page.$$eval('#list li:not([hidden]) .label', (e) => e.map((x) => x.textContent));
    assert.deepEqual(visible, expected, filter);
  }
  await page.close();
});

test('the cursor at the pixel of a row reads every visible signal exactly as kavdump -v prints it', async () => {
  // -v's texts of the four signals, row by row: doubles, singles, 16-bit and 64-bit integers.
  const expected = [
    ['0.30000000000000004', '1e-07', '1e+21', '-0', '5e-324', '1.7976931348623157e+308', '123456789012345683968',
     '1e-04', '123456', '100', 'nan', '-inf', '0.001', '1e+15', '-1.5', '2.5e-05', '0.3333333333333333',
     '9007199254740992', '0.1', '42'],
    ['0.1', '3.4028235e+38', '1e-45', '16777216', '-2.5', '1.1754944e-38', '0.3', '1e+10', '123.456', '0',
     '2756722.2', '41585.312', '-nan', '10', '11', '12', '13', '14', '15', '16'],
    Array.from({length: 20}, (_, i) => String(i * 1000 - 10000)),
    Array.from({length: 20}, (_, i) => String(9007199254740993n + BigInt(i))),
  ];
  SIGNALS.forEach((signal, s) => {
    const printed = h.kavdump(KAVDUMP, ['-v', signal, file('values.kav')]).stdout.split('\n').slice(0, -1);
    assert.deepEqual(printed, expected[s], signal);
  });
  const {page} = await h.open(browser, file('values.html'), show(SIGNALS));
  const y = await screenY(page);
  for (let row = 0; row < 20; ++row) {
    const time = row * 0.5;
    await page.mouse.move(await screenX(page, time), y);
    await page.waitForFunction((r) => [...document.querySelectorAll('#readout tr[data-row]')].every((tr) => tr.dataset.row === String(r)) &&
                               document.querySelectorAll('#readout tr[data-row]').length === 4, {}, row);
    const read = await page.$$eval('#readout tr[data-row]', (rows) => rows.map((tr) => [tr.querySelector('.time').textContent,
                                                                                    tr.querySelector('.a').textContent]));
    assert.deepEqual(read, expected.map((values) => [String(time), values[row]]), 'row ' + row);
  }
  await page.close();
});

test('samples past the first piece of the page data read back as --csv prints them, decoded natively or not', async () => {
  // --csv's table of the structure, time,wave,single,big, as the page's tables of one signal each.
  const rows = h.kavdump(KAVDUMP, ['--csv', 'long', file('long.kav')]).stdout.split('\n').slice(0, -1)
      .map((line) => line.split(','));
  assert.equal(rows.length, 30001);
  const table = [1, 2, 3].map((c) => rows.map((row) => row[0] + ',' + row[c]).join('\n')).join('\n\n') + '\n';
  const signals = [0, 1, 2].map((i) => `long.signals[${i}].values`);
  // Without the browser's own base64 decoder the page's decodes the same bits.
  const withoutNative = (page) => page.evaluateOnNewDocument(() => {
    delete Uint8Array.prototype.setFromBase64;
  });
  for (const prepare of [null, withoutNative]) {
    const {page, record} = await h.open(browser, file('long.html'), show(signals), prepare);
    assert.equal(await page.evaluate(() => window.kavViewer.csv()), table);
    assert.deepEqual(record.errors, []);
    await page.close();
  }
});

test('a drag zooms to the times under its ends, Home and a double click reset, and the URL keeps the view', async () => {
  const {page} = await h.open(browser, file('values.html'), show([SIGNALS[0]]));
  const full = '0 1 2 3 4 5 6 7 8 9';
  assert.equal(await ticks(page), full);
  const y = await screenY(page);
  const zoomIn = async () => {
    const n = await draws(page);
    await page.mouse.move(await screenX(page, 1.9), y);
    await page.mouse.down();
    await page.mouse.move(await screenX(page, 4), y);
    await page.mouse.move(await screenX(page, 6.1), y);
    await page.mouse.up();
    await drawsAfter(page, n);
    assert.equal(await ticks(page), '2.0 2.5 3.0 3.5 4.0 4.5 5.0 5.5 6.0');
    const [lo, hi] = (await page.$eval('#chart', (c) => c.dataset.window)).split(',').map(Number);
    assert.ok(Math.abs(lo - 1.9) < 0.01 && Math.abs(hi - 6.1) < 0.01, lo + ',' + hi);
  };
  await zoomIn();
  const url = page.url();
  assert.match(url, /#show=run\.signals%5B0%5D\.values&window=[0-9.e-]+,[0-9.e-]+$/);
  const zoomed = await page.evaluate(() => window.kavViewer.svg());

  // The same view from the URL alone, in a page of its own.
  const again = await h.open(browser, file('values.html'), url.slice(url.indexOf('#')));
  assert.equal(await again.page.evaluate(() => window.kavViewer.svg()), zoomed);
  await again.page.close();

  let n = await draws(page);
  await page.keyboard.press('Home');
  await drawsAfter(page, n);
  assert.equal(await ticks(page), full);
  assert.match(page.url(), /#show=run\.signals%5B0%5D\.values$/);
  await zoomIn();
  n = await draws(page);
  await page.mouse.click(await screenX(page, 4), y, {clickCount: 2});
  await drawsAfter(page, n);
  assert.equal(await ticks(page), full);

  // The wheel zooms at the cursor, keeping the time under it where it was.
  n = await draws(page);
  await page.mouse.move(await screenX(page, 2), y);
  await page.mouse.wheel({deltaY: -100});
  await drawsAfter(page, n);
  const [lo, hi] = (await page.$eval('#chart', (c) => c.dataset.window)).split(',').map(Number);
  assert.ok(Math.abs((2 - lo) / (hi - lo) - 2 / 9.5) < 1e-3 && Math.abs(hi - lo - 9.5 * 0.8) < 1e-3, lo + ',' + hi);
  await page.close();
});

test('a zoom or a pan that the axis could not show leaves the view as it was', async () => {
  // With nothing shown, nothing is zoomed or panned: the signal checked then opens at full view.
  const {page} = await h.open(browser, file('values.html'), '#show=');
  let n = await draws(page);
  await page.keyboard.press('+');
  await page.keyboard.press('ArrowRight');
  // A drag with Shift from the picture's x 400 to 300, within its plot area.
  const [x400, x300] = await page.$eval('#chart', (c) => {
    const box = c.getBoundingClientRect();
    return [400, 300].map((x) => box.left + x * box.width / 960);
  });
  await page.keyboard.down('Shift');
  await page.mouse.move(x400, await screenY(page));
  await page.mouse.down();
  await page.mouse.move(x300, await screenY(page));
  await page.mouse.up();
  await page.keyboard.up('Shift');
  await page.click('#list li:first-child input');
  await drawsAfter(page, n);
  assert.equal(await draws(page), n + 1);
  assert.equal(await ticks(page), '0 1 2 3 4 5 6 7 8 9');
  assert.equal(await page.$eval('#chart', (c) => c.dataset.window), '0,9.5');
  assert.match(page.url(), /#show=run\.signals%5B0%5D\.values$/);
  await page.close();

  // At 4 the axis draws no span narrower than 4 / 2^36 (5.8e-11): of three zooms into 1e-10 the
  // third is refused, and a pan then moves the window of the second.
  const narrow = await h.open(browser, file('values.html'), show([SIGNALS[0]]) + '&window=4,' + (4 + 1e-10));
  n = await draws(narrow.page);
  for (const key of ['+', '+', '+', 'ArrowRight']) await narrow.page.keyboard.press(key);
  await drawsAfter(narrow.page, n + 2);
  assert.equal(await draws(narrow.page), n + 3);
  const [lo, hi] = (await narrow.page.$eval('#chart', (c) => c.dataset.window)).split(',').map(Number);
  assert.ok(Math.abs((hi - lo) / 0.64e-10 - 1) < 1e-3, lo + ',' + hi);
  await narrow.page.close();
});

test('a fragment restores the signals, the layout and the window', async () => {
  const hash = show([SIGNALS[2], 'grid']) + '&layout=panels&steps=1&window=2,4';
  const {page} = await h.open(browser, file('values.html'), hash);
  const checked = await page.$$eval('#list li', (items) => items.filter((li) => li.querySelector('input').checked)
      .map((li) => li.dataset.path));
  assert.deepEqual(checked, [SIGNALS[2], 'grid']);
  assert.equal(await page.$eval('input[value=panels]', (e) => e.checked), true);
  assert.equal(await page.$eval('#steps', (e) => e.checked), true);
  assert.equal(await ticks(page), '2.0 2.2 2.4 2.6 2.8 3.0 3.2 3.4 3.6 3.8 4.0');
  assert.equal(await page.$$eval('#picture g.curves', (g) => g.length), 2);
  await page.close();
});

test('a fragment name whose escapes are no text names nothing, and the rest of the view still opens', async () => {
  const {page, record} = await h.open(browser, file('values.html'), '#show=%E0,' + encodeURIComponent(SIGNALS[2]) + ',%&window=2,4');
  const checked = await page.$$eval('#list li', (items) => items.filter((li) => li.querySelector('input').checked)
      .map((li) => li.dataset.path));
  assert.deepEqual(checked, [SIGNALS[2]]);
  assert.equal(await ticks(page), '2.0 2.2 2.4 2.6 2.8 3.0 3.2 3.4 3.6 3.8 4.0');
  assert.deepEqual(record.errors, []);
  await page.close();
});

test('at full view the picture is the SVG of kavdump --plot of the same names, byte for byte', async () => {
  const cases = [
    ['values', SIGNALS, []],
    ['values', [SIGNALS[0], 'uneven.signals[0].values', 'grid'], ['--panels']],
    ['values', [SIGNALS[1], SIGNALS[2]], ['--steps']],
    ['rich', ['v_cplx', 'v_int64', 'rt_sigs.signals[1].values', 'rt_xout.signals[0].values'], ['--panels']],
    ['rich', ['v_uint8', 'v_bool', 'v_empty'], []],
    ['settle', ['run.signals[0].values'], []],
  ];
  for (const [name, names, options] of cases) {
    const hash = show(names) + (options.includes('--panels') ? '&layout=panels' : '') +
                 (options.includes('--steps') ? '&steps=1' : '');
    const {page} = await h.open(browser, file(name + '.html'), hash);
    const plot = h.kavdump(KAVDUMP, ['--plot', names.join(','), file(name + '.kav'), ...options]).stdout;
    assert.equal(await page.evaluate(() => window.kavViewer.svg()), plot, name + ' ' + names.join(','));
    await page.close();
  }
});

test('the buttons save the view as a well-formed SVG and as a PNG, and copy the window as CSV', async () => {
  const downloads = path.join(dir, 'downloads');
  fs.mkdirSync(downloads);
  const {page} = await h.open(browser, file('values.html'), show(['uneven.signals[0].values']) + '&window=0.2,0.5');
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});
  const saved = (button) => new Promise((resolve) => {
    const names = new Map();
    session.on('Browser.downloadWillBegin', (e) => names.set(e.guid, e.suggestedFilename));
    session.on('Browser.downloadProgress', (e) => {
      if (e.state === 'completed') resolve(fs.readFileSync(path.join(downloads, names.get(e.guid))));
    });
    page.click(button);
  });
  const svg = (await saved('#save-svg')).toString('latin1');
  assert.equal(svg, await page.evaluate(() => window.kavViewer.svg()));
  const parsed = await page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    return doc.getElementsByTagName('parsererror').length === 0 ? doc.documentElement.localName : 'not well-formed';
  }, svg);
  assert.equal(parsed, 'svg');
  const png = await saved('#save-png');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

  assert.equal(await page.evaluate(() => window.kavViewer.csv()), 'time,ramp\n0.25,2\n0.3,4.5\n0.45,8\n0.5,12.5\n');
  await page.click('#copy-csv');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('cop'));
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'copied 5 lines of CSV');
  await page.close();
});
