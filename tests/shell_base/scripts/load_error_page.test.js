'use strict';
// The program's error page (app/src/load-error.html and its script) with the page scripts, as the
// window shows it when a page could not be loaded.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, openPage, actionNames, waitFor } = require('./harness');

const SOURCE = path.join(__dirname, '..', '..', '..', 'app', 'src');
const pages = {
  '/load-error.html': fs.readFileSync(path.join(SOURCE, 'load-error.html'), 'utf8'),
  '/load-error.js': fs.readFileSync(path.join(SOURCE, 'load-error.js'), 'utf8'),
};

let browser;
let server;

before(async () => {
  server = await startServer(pages);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openErrorPage(query) {
  const opened = await openPage(browser.context, `${server.origin}/load-error.html?${query}`);
  after(() => opened.page.close());
  return opened;
}

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

describe('the load-error page', () => {
  it('shows the address as text, never as markup', async () => {
    const address = 'http://x.test/"><img src=x onerror="window.pwned=1"><script>window.pwned=2</script>';
    const { page, errors } = await openErrorPage(
      `reason=dns&url=${encodeURIComponent(address)}`);
    assert.equal(await text(page, '#address'), address);
    assert.equal(await text(page, '#headline'), 'Cannot find the server');
    assert.equal(await page.title(), 'Cannot find the server \u2014 Quillmere');
    assert.equal(await page.evaluate(() => document.querySelectorAll('img, main script').length), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.deepEqual(errors, []);
  });

  it('names no reason it does not know, not even one of an object\'s own names', async () => {
    for (const reason of ['constructor', '__proto__', 'toString', '']) {
      const { page } = await openErrorPage(`reason=${reason}&url=http%3A%2F%2Fa.test%2F`);
      assert.equal(await text(page, '#headline'), 'This page could not be loaded', reason);
      assert.notEqual(await text(page, '#explanation'), '', reason);
    }
  });

  it('wraps a long address inside the window', async () => {
    const address = 'https://www.cloud.test/' + 'a'.repeat(2000) + '?' + 'b='.repeat(300);
    const { page } = await openErrorPage(`reason=refused&url=${encodeURIComponent(address)}`);
    const fits = await page.evaluate(() => {
      const shown = document.getElementById('address');
      return shown.scrollWidth <= shown.clientWidth &&
        document.documentElement.scrollWidth <= window.innerWidth;
    });
    assert.equal(fits, true);
  });

  it('asks the program to try again from the top-level document', async () => {
    const { page, actions } = await openErrorPage('reason=offline&url=http%3A%2F%2Fa.test%2F');
    assert.equal(await text(page, '#headline'), 'You are offline');
    await page.click('#retry');
    await waitFor(() => actions.length > 0, 'the Try Again message');
    assert.deepEqual(actionNames(actions), ['refresh']);
  });
});
