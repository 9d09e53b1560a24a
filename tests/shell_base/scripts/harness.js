// Test pages on a local web server, and headless Chromium with the page scripts injected the way
// the program injects them: as document-start scripts, then evaluated again after the page loads.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const MESSAGE_EVENT = 'quillmere-message';
const SCRIPT_NAMES = ['font_substitution', 'toolbar_hiding', 'window_chrome'];

// The texts the program embeds, from the build tree (QM_PAGE_SCRIPTS), in registration order.
function loadScripts() {
  const dir = process.env.QM_PAGE_SCRIPTS;
  if (!dir) throw new Error('QM_PAGE_SCRIPTS must name the build folder of the embedded page scripts');
  return SCRIPT_NAMES.map((name) => fs.readFileSync(path.join(dir, name + '.js'), 'utf8'));
}
// The program names the service's hosts in the title bar script; here the test server's
// 127.0.0.1 is the service, and the same server as "localhost" is any other site.
const SERVICE_HOSTS_MARKER = '/*@service_hosts@*/[]';
const bareScripts = loadScripts();
const scripts = bareScripts.map((text, i) => {
  if (SCRIPT_NAMES[i] !== 'window_chrome') return text;
  if (!text.includes(SERVICE_HOSTS_MARKER)) throw new Error('window_chrome.js lost its host list');
  return text.replace(SERVICE_HOSTS_MARKER, '["127.0.0.1"]');
});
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

// Opens `url` in a new page with the page scripts. `actions` lists every page message the page's
// documents send, as the web view's bridge hears them: the message's text and whether the top-level
// document sent it. Like the bridge, the listener comes back after document.open() drops it.
async function openPage(context, url, { colorScheme = 'dark' } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  const actions = [];
  await page.exposeBinding('__qmTestMessage', (source, message) => actions.push(message));
  await page.addInitScript((name) => {
    const top = window.top === window;
    const heard = (event) => window.__qmTestMessage({ text: event.detail, top });
    const listen = () => document.addEventListener(name, heard, true);
    listen();
    new MutationObserver(listen).observe(document, { childList: true });
  }, MESSAGE_EVENT);
  await page.emulateMedia({ colorScheme });
  for (const script of scripts) await page.addInitScript(script);
  await page.goto(url);
  await evaluateScripts(page);
  return { page, actions, errors };
}

// The action names the top-level document signalled so far.
function actionNames(actions) {
  return actions.map(({ text, top }) => (top ? JSON.parse(text).chromeAction : `frame:${text}`));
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
  MESSAGE_EVENT, chromeScript, startServer, launchBrowser, evaluateScripts, openPage, actionNames,
  waitFor, nextFrame,
};
