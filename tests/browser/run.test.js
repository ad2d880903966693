// kavdump --html of real runs of this build's program: the page opens without an error or a
// request, lists every label, draws what --plot draws, and with two runs marks a difference where
// --compare finds it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

h.requirements();
const dir = h.scratch('kavdump-html-run');
const KAVDUMP = process.env.KAVDUMP;
const all = process.env.TAVRIN_LOGGING === 'all';

// A run of the program in a directory of its own; its results file.
function run(name, finalTime) {
  const cwd = path.join(dir, name);
  fs.mkdirSync(cwd);
  h.execFileSync(process.env.TAVRIN, ['-tf', finalTime], {cwd, stdio: 'ignore'});
  return path.join(cwd, 'tavrin.kav');
}
const longer = run('longer', '70.1');
const reference = run('reference', '70');

const OUTPUTS = ['integrator1Out', 'difference', 'saturationOut', 'sumOut', 'delayIn', 'pulse1Out', 'sumHeld',
                 'pulse2Out', 'lagIn', 'integrator1Held', 'pulse3Out'];
const SIGNALS = OUTPUTS.map((label, i) => [label, 'rt_sigsOut.signals[' + i + '].values']);
const LISTED = all ? [['rt_tout', 'rt_tout'], ['contStates', 'rt_xout.signals[0].values'],
                      ['contStates', 'rt_xFinal.signals[0].values'], ...SIGNALS]
                   : [['rt_tout', 'rt_tout']];

let browser;
test.before(async () => {
  browser = await h.launch(dir);
});
test.after(async () => {
  await browser.close();
});

test('the page of a run lists every label, draws --plot\'s picture and asks for nothing', async () => {
  const html = path.join(dir, 'run.html');
  h.kavdump(KAVDUMP, ['--html', reference, '-o', html]);
  const {page, record, url} = await h.open(browser, html);
  const listed = await page.$$eval('#list li', (items) => items.map((li) => [li.querySelector('.label').textContent,
                                                                          li.querySelector('.path').textContent]));
  assert.deepEqual(listed, LISTED);
  const names = all ? SIGNALS.map(([, p]) => p) : ['rt_tout'];
  const plot = h.kavdump(KAVDUMP, ['--plot', names.join(','), reference]).stdout;
  assert.equal(await page.evaluate(() => window.kavViewer.svg()), plot);
  assert.deepEqual(record.requests, [url]);
  assert.deepEqual(record.console, []);
  assert.deepEqual(record.errors, []);
  await page.close();
});

// The all profile's final states of the two runs have no time in common; the time profile's
// times agree where both runs have them. Neither has a first difference to mark (the two-file
// tests mark one).
test('the page of two runs lists --compare\'s line and marks no difference where it finds none', async () => {
  const html = path.join(dir, 'two.html');
  const name = all ? 'rt_xFinal.signals[0].values' : 'rt_tout';
  h.kavdump(KAVDUMP, ['--html', longer, reference, '-o', html]);
  const {page, record, url} = await h.open(browser, html, '#show=' + encodeURIComponent(name));
  const line = h.kavdump(KAVDUMP, ['--compare', longer, reference, name], 1).stdout.split('\n')[0];
  assert.match(line, all ? /: times differ: 70\.2 against 70; no common times$/ : /the 351 common times agree$/);
  const listed = await page.$$eval('#difference-list li', (items) => items.map((li) => [li.dataset.path, li.textContent]));
  assert.deepEqual(listed.find(([p]) => p === name), [name, line]);
  const markers = await page.$$eval('#picture line.first-difference', (l) => l.map((m) => [m.dataset.path, m.dataset.time]));
  assert.deepEqual(markers, []);
  assert.deepEqual(record.requests, [url]);
  assert.deepEqual(record.errors, []);
  await page.close();
});
