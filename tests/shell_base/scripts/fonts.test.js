'use strict';
// The font script as each platform's build embeds it: Windows forces the Windows sans stack on
// the page's text; Linux continues the stack with the desktop's own faces and leaves the page's
// serif and monospace text alone.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser } = require('./harness');

const PAGE = `<!doctype html><html><head><title>Fonts</title>
<style>.quote { font-family: Georgia, "Times New Roman", serif }</style></head><body>
<p id="plain">Plain text</p>
<div style="font-family: -apple-system, sans-serif"><span id="vendor">The vendor's face</span></div>
<pre><code><span id="code">let x = 1;</span></code></pre>
<blockquote class="quote"><p id="quote">A quotation</p></blockquote>
<textarea id="field"></textarea>
</body></html>`;

const WINDOWS_STACK = '"Segoe UI", "Helvetica Neue", Arial, sans-serif';
const LINUX_STACK = '"Segoe UI", "Helvetica Neue", Arial, Cantarell, "Noto Sans", "DejaVu Sans", sans-serif';

let browser;
let server;

before(async () => {
  server = await startServer({ '/fonts/': PAGE });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The computed font family of each element of PAGE, with the platform's font script injected as
// the program injects it.
async function families(platform) {
  const script = fs.readFileSync(
    path.join(process.env.QM_PAGE_SCRIPTS, `font_substitution.${platform}.js`), 'utf8');
  const page = await browser.context.newPage();
  try {
    await page.addInitScript(script);
    await page.goto(`${server.origin}/fonts/`);
    await page.evaluate(script);
    return await page.evaluate(() => Object.fromEntries(['plain', 'vendor', 'code', 'quote', 'field']
      .map((id) => [id, getComputedStyle(document.getElementById(id)).fontFamily])));
  } finally {
    await page.close();
  }
}

describe('font substitution', () => {
  it('on Windows, puts all of the page\'s text in the Windows sans stack', async () => {
    assert.deepEqual(await families('windows'), {
      plain: WINDOWS_STACK, vendor: WINDOWS_STACK, code: WINDOWS_STACK, quote: WINDOWS_STACK,
      field: WINDOWS_STACK,
    });
  });

  it('on Linux, continues the stack with the desktop\'s faces and keeps serif and monospace text', async () => {
    assert.deepEqual(await families('linux'), {
      plain: LINUX_STACK,
      vendor: '-apple-system, sans-serif',
      code: 'monospace',
      quote: 'Georgia, "Times New Roman", serif',
      field: LINUX_STACK,
    });
  });
});
