// kavdump --html of a file whose names and labels are markup: the page shows them as text and
// runs nothing of them.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./harness');

h.requirements();
const dir = h.scratch('kavdump-html-hostile');
h.execFileSync(process.env.BROWSER_FILES, [dir]);
const html = path.join(dir, 'hostile.html');
h.kavdump(process.env.KAVDUMP, ['--html', path.join(dir, 'hostile.kav'), '-o', html]);
const LABEL = '</script><img src=x onerror="window.pwned=1;document.title=\'pwned\'">';
const NAME = '<b onmouseover=alert(1)>"&\'';

test('labels and names that are markup are shown as text and run no script', async () => {
  const browser = await h.launch(dir);
  try {
    const hash = '#show=' + ['run.signals[0].values', NAME].map(encodeURIComponent).join(',');
    const {page, record, url} = await h.open(browser, html, hash);
    const listed = await page.$$eval('#list li', (items) => items.map((li) => [li.querySelector('.label').textContent,
                                                                            li.querySelector('.path').textContent]));
    assert.deepEqual(listed, [[LABEL, 'run.signals[0].values'], [NAME, NAME]]);
    await page.hover('#list li:nth-child(2) .label');
    const box = await page.$eval('#chart', (c) => {
      const b = c.getBoundingClientRect();
      return [b.left + 300 * b.width / 960, b.top + 200];
    });
    await page.mouse.move(box[0], box[1]);
    await page.waitForFunction(() => document.querySelectorAll('#readout tr[data-path]').length === 2);
    const readout = await page.$$eval('#readout .label', (cells) => cells.map((c) => c.textContent));
    assert.deepEqual(readout, [LABEL, NAME]);
    const legend = await page.$$eval('#picture g.legend text', (texts) => texts.map((t) => t.textContent));
    assert.ok(legend.includes(NAME) && legend.some((t) => t.startsWith('</script>')), legend.join('|'));
    const svg = await page.evaluate(() => window.kavViewer.svg());
    assert.ok(svg.includes('&lt;/script&gt;&lt;img src=x onerror=&quot;window.pwned=1;'), svg);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(await page.title(), 'kavdump: ' + path.join(dir, 'hostile.kav'));
    assert.equal(await page.$$eval('img, b', (e) => e.length), 0);
    assert.deepEqual(record.dialogs, []);
    assert.deepEqual(record.errors, []);
    assert.deepEqual(record.requests, [url]);
  } finally {
    await browser.close();
  }
});
