// Screenshots of kavdump --html pages through the tests' harness, for the README and for looking
// at a page: each argument is PAGE.html[#fragment]=OUT.png[@TIME], TIME a time to hover over.
//   node tests/browser/screenshot.js page.html#show=...=shot.png@40
// The README's docs/kavdump_html.png is the page of the all profile's default run, cursor at 33 s:
//   node tests/browser/screenshot.js run.html=docs/kavdump_html.png@33
'use strict';
const path = require('node:path');
const h = require('./harness');

(async () => {
  const dir = h.scratch('kavdump-html-shot');
  const browser = await h.launch(dir, {width: 1280, height: 720});
  for (const arg of process.argv.slice(2)) {
    const [page, shot] = arg.split('=').reduce((parts, p, i, all) => (i === all.length - 1 ? [parts.join('='), p] : (parts.push(p), parts)), []);
    const [out, hover] = shot.split('@');
    const [file, hash] = page.split('#');
    const {page: tab} = await h.open(browser, path.resolve(file), hash ? '#' + hash : '');
    if (hover !== undefined) {
      const [x, y] = await tab.evaluate((t) => {
        const chart = document.getElementById('chart');
        const [lo, hi] = chart.dataset.window.split(',').map(Number);
        const box = chart.getBoundingClientRect();
        return [box.left + (80 + (t - lo) / (hi - lo) * 680) * box.width / 960, box.top + 200];
      }, Number(hover));
      await tab.mouse.move(x, y);
      await tab.waitForFunction(() => document.getElementById('chart').dataset.cursor !== undefined);
    }
    await tab.screenshot({path: out});
    await tab.close();
  }
  await browser.close();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
