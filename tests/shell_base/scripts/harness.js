// Test pages on a local web server, and headless Chromium with the page scripts injected the way
// the program injects them: as document-start scripts, then evaluated again after the page loads.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ACTION_PATH = '/__icloud_win_chrome__/';
const SCRIPT_NAMES = ['font_substitution', 'toolbar_hiding', 'window_chrome'];

// The texts the program embeds, from the build tree (QM_PAGE_SCRIPTS), in registration order.
function loadScripts() {
  const dir = process.env.QM_PAGE_SCRIPTS;
  if (!dir) throw new Error('QM_PAGE_SCRIPTS must name the build folder of the embedded page scripts');
  return SCRIPT_NAMES.map((name) => fs.readFileSync(path.join(dir, name + '.js'), 'utf8'));
}
const scripts = loadScripts();
const chromeScript = scripts[2];

// Serves the pages of `pages` (path: HTML, filled in later as needed) on 127.0.0.1.
async function startServer(pages) {
  const server = http.createServer((req, res) => {
    const body = pages[new URL(req.url, 'http://127.0.0.1').pathname];
    res.writeHead(body === undefined ? 404 : 200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(body ?? '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1000, height: 600 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The program's page-load handler evaluates the three scripts again, in order.
async function evaluateScripts(page) {
  for (const script of scripts) await page.evaluate(script);
}

// Opens `url` in a new page with the page scripts. `actions` lists the URL of every action
// navigation the page starts, as the shell's navigation handler would see them: counted where the
// page starts them, since Chromium lets a navigation started right after another replace it before
// its request goes out. The requests are answered with 204, so the page stays as it is, as it does
// when the shell cancels them.
async function openPage(context, url, { colorScheme = 'dark' } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  const actions = [];
  await page.exposeBinding('__qmTestAction', (source, actionUrl) => actions.push(actionUrl));
  await page.addInitScript((prefix) => {
    navigation.addEventListener('navigate', (event) => {
      if (new URL(event.destination.url).pathname.startsWith(prefix)) window.__qmTestAction(event.destination.url);
    });
  }, ACTION_PATH);
  await page.route(`**${ACTION_PATH}**`, (route) => route.fulfill({ status: 204 }));
  await page.emulateMedia({ colorScheme });
  for (const script of scripts) await page.addInitScript(script);
  await page.goto(url);
  await evaluateScripts(page);
  return { page, actions, errors };
}

// The action names signalled so far.
function actionNames(actions) {
  return actions.map((url) => new URL(url).pathname.slice(ACTION_PATH.length));
}

async function waitFor(condition, what) {
  const deadline = Date.now() + 5000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Resolves inside the page's next animation frame, after the callbacks requested before it.
function nextFrame(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

module.exports = {
  ACTION_PATH, chromeScript, startServer, launchBrowser, evaluateScripts, openPage, actionNames,
  waitFor, nextFrame,
};
