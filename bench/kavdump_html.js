// The viewer of kavdump --html on pages of many samples, in Chromium: the time from navigation to
// the first view drawn, and the time of a zoom or a pan redrawn (the script's draw and the frame
// after it), the median of ROUNDS (default 7) each. Each round opens every page once, in an order
// shuffled anew, so that a machine growing busier or quieter weighs on every page alike; a page
// X.other.html beside X.html is also compared with it round by round, as the ratio X / other.
//   node bench/kavdump_html.js PAGE.html...
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const h = require(path.join(__dirname, '..', 'tests', 'browser', 'harness.js'));

const rounds = Number(process.env.ROUNDS || 7);
const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

// Opens the page once: its open time, and the redraw times of zooms into ever narrower windows
// and pans across, each redrawn and shown.
async function time(browser, file) {
  const {page} = await h.open(browser, path.resolve(file));
  const open = Number(await page.evaluate(() => document.documentElement.dataset.ready));
  if (process.env.TIMING) console.log(path.basename(file), await page.evaluate(() => document.documentElement.dataset.timing));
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
  await page.close();
  return {open, redraws: times.map(([total]) => total), draws: times.map(([, drawn]) => drawn)};
}

(async () => {
  const dir = h.scratch('kavdump-html-bench');
  const browser = await h.launch(dir);
  const files = process.argv.slice(2);
  const results = new Map(files.map((f) => [f, {opens: [], redraws: [], draws: []}]));
  const loads = [load()];
  for (let r = 0; r < rounds; ++r) {
    const order = files.slice();
    for (let i = order.length - 1; i > 0; --i) {
      const j = Math.floor(Math.random() * (i + 1));
      [order[i], order[j]] = [order[j], order[i]];
    }
    for (const file of order) {
      const t = await time(browser, file);
      const into = results.get(file);
      into.opens.push(t.open);
      into.redraws.push(...t.redraws);
      into.draws.push(...t.draws);
    }
    loads.push(load());
  }
  await browser.close();
  console.log(`${rounds} rounds; load average ${loads.join(' ')}`);
  for (const file of files) {
    const {opens, redraws, draws} = results.get(file);
    let line = `${path.basename(file)}: open ${median(opens).toFixed(0)} ms (min ${Math.min(...opens).toFixed(0)}, ` +
               `max ${Math.max(...opens).toFixed(0)}); redraw ${median(redraws).toFixed(1)} ms ` +
               `(max ${Math.max(...redraws).toFixed(1)}), of which the script ${median(draws).toFixed(1)} ms ` +
               `(max ${Math.max(...draws).toFixed(1)})`;
    const other = results.get(file.replace(/\.html$/, '.other.html'));
    if (other !== undefined && other !== results.get(file)) {
      const ratios = opens.map((o, i) => o / other.opens[i]);
      line += `; open / other's ${median(ratios).toFixed(2)} (from ${Math.min(...ratios).toFixed(2)} to ` +
              `${Math.max(...ratios).toFixed(2)})`;
    }
    console.log(line);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
