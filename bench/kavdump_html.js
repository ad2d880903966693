// The viewer of kavdump --html on pages of many samples, in Chromium: the time from navigation to
// the first view drawn, and the time of a zoom or a pan redrawn (the script's draw and the frame
// after it), the median of ROUNDS (default 7) each.
//   node bench/kavdump_html.js PAGE.html...
'use strict';
const path = require('node:path');
const h = require(path.join(__dirname, '..', 'tests', 'browser', 'harness.js'));

const rounds = Number(process.env.ROUNDS || 7);
const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];

(async () => {
  const dir = h.scratch('kavdump-html-bench');
  const browser = await h.launch(dir);
  for (const file of process.argv.slice(2)) {
    const opens = [], redraws = [], draws = [];
    for (let r = 0; r < rounds; ++r) {
      const {page} = await h.open(browser, path.resolve(file));
      opens.push(Number(await page.evaluate(() => document.documentElement.dataset.ready)));
      if (process.env.TIMING) console.log(await page.evaluate(() => document.documentElement.dataset.timing));
      // Zooms into ever narrower windows and pans across, each redrawn and shown.
      const times = await page.evaluate(async () => {
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
        const [lo, hi] = document.getElementById('chart').dataset.window.split(',').map(Number);
        const out = [];
        for (const share of [0.5, 0.1, 0.01, 0.001]) {
          for (const at of [0.1, 0.45, 0.8]) {
            const a = lo + (hi - lo) * at, b = a + (hi - lo) * share;
            const start = performance.now();
            window.kavViewer.setWindow([a, b]);
            const drawn = Number(document.getElementById('chart').dataset.drawMs);
            await frame();
            out.push([performance.now() - start, drawn]);
          }
        }
        return out;
      });
      for (const [total, drawn] of times) {
        redraws.push(total);
        draws.push(drawn);
      }
      await page.close();
    }
    console.log(`${path.basename(file)}: open ${median(opens).toFixed(0)} ms (max ${Math.max(...opens).toFixed(0)}); ` +
                `redraw ${median(redraws).toFixed(1)} ms (max ${Math.max(...redraws).toFixed(1)}), ` +
                `of which the script ${median(draws).toFixed(1)} ms (max ${Math.max(...draws).toFixed(1)})`);
  }
  await browser.close();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
