// What the browser tests, the screenshots and the benchmark share: the check that node, the
// system's Chromium and puppeteer-core are there (else the test reports itself skipped), a
// temporary directory per test, Chromium launched inside it, and pages opened with every
// request, console message and page error recorded.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {execFileSync, spawnSync} = require('node:child_process');

// ctest's SKIP_RETURN_CODE for these tests.
const SKIP = 77;

function skip(reason) {
  console.log('skipped: ' + reason);
  process.exit(SKIP);
}

// The Chromium to drive: CHROMIUM, else chromium on the PATH.
function findChromium() {
  if (process.env.CHROMIUM) return fs.existsSync(process.env.CHROMIUM) ? process.env.CHROMIUM : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// puppeteer-core, or a skip that says what is missing.
function requirements() {
  const chromium = findChromium();
  if (chromium === null) skip('no chromium found (Debian: chromium; or set CHROMIUM to its path)');
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch {
    skip('the npm packages are not installed (run npm ci in tests/browser)');
  }
  return {chromium, puppeteer};
}

// A fresh directory for one test, removed when the process ends.
function scratch(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix + '-'));
  process.on('exit', () => fs.rmSync(dir, {recursive: true, force: true}));
  return dir;
}

// Chromium with a profile, a home and temporary files of its own inside dir.
async function launch(dir, options = {}) {
  const {chromium, puppeteer} = requirements();
  const home = path.join(dir, 'home');
  fs.mkdirSync(home, {recursive: true});
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + path.join(dir, 'profile'), '--hide-scrollbars',
                '--window-size=' + (options.width || 1300) + ',' + (options.height || 900)];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const env = Object.assign({}, process.env, {HOME: home, TMPDIR: home, XDG_CONFIG_HOME: home, XDG_CACHE_HOME: home});
  return puppeteer.launch({
    executablePath: chromium, ignoreDefaultArgs: true, args, pipe: true, env,
    defaultViewport: {width: options.width || 1300, height: options.height || 900},
    protocolTimeout: 600000, dumpio: !!process.env.DUMPIO,
  });
}

// Runs kavdump; its standard output, which must come with status 0 unless another is expected.
function kavdump(kavdumpPath, args, expectedStatus = 0) {
  const run = spawnSync(kavdumpPath, args, {encoding: 'latin1', maxBuffer: 1 << 30});
  if (run.status !== expectedStatus) {
    throw new Error('kavdump ' + args.join(' ') + ': status ' + run.status + '\n' + run.stderr);
  }
  return run;
}

// Opens the page at file, recording what it asks of the network and what it reports, and waits
// until it has drawn its first view; prepare(page), when given, runs before the page is loaded.
async function open(browser, file, hash = '', prepare = null) {
  const page = await browser.newPage();
  if (prepare !== null) await prepare(page);
  const record = {requests: [], console: [], errors: [], dialogs: []};
  page.on('request', (r) => record.requests.push(r.url()));
  page.on('console', (m) => record.console.push(m.type() + ': ' + m.text()));
  // A page whose script fails never gets ready: the failure ends the wait.
  let failed;
  const failure = new Promise((resolve, reject) => {
    failed = reject;
  });
  failure.catch(() => {});
  page.on('pageerror', (e) => {
    record.errors.push(String(e));
    failed(new Error('the page failed: ' + String(e)));
  });
  page.on('dialog', async (d) => {
    record.dialogs.push(d.message());
    await d.dismiss();
  });
  const url = 'file://' + file + hash;
  await Promise.race([page.goto(url, {waitUntil: 'load', timeout: 0}), failure]);
  await Promise.race([page.waitForFunction(() => document.documentElement.dataset.ready !== undefined, {timeout: 0}),
                      failure]);
  return {page, record, url};
}

module.exports = {SKIP, skip, requirements, scratch, launch, kavdump, open, execFileSync};
