'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  chromeScript, startServer, launchBrowser, evaluateScripts, openPage, actionNames,
  waitFor, nextFrame,
} = require('./harness');

// The service's layout in miniature: its toolbar, a fixed side pane, a pane sized to the viewport.
// The first script of the page records what the page scripts had already put in place.
const APP_PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>Notes</title>
<script>
  window.atFirstScript = {
    fontStyle: !!document.getElementById('icloud-win-font-fix'),
    toolbarStyle: !!document.getElementById('icloud-win-toolbar-hide'),
    toolbarObserver: !!window.__icloudBaseToolbarObserver,
  };
  window.pageSaw = 0;
  document.addEventListener('pointerdown', () => window.pageSaw++);
  document.addEventListener('click', () => window.pageSaw++);
</script>
</head><body>
<header class="cloudos-toolbar app"><div class="toolbar-view"><button>New note</button></div></header>
<nav id="sidebar" style="position: fixed; top: 0; bottom: 0; left: 0; width: 200px">Folders</nav>
<main id="content" style="height: 100vh; margin-left: 200px">Notes</main>
</body></html>`;

const FRAME_PAGE = `<!doctype html><html><head><title>Sign in</title></head><body>
<button>Sign in</button></body></html>`;

const BUTTONS = ['refresh', 'minimize', 'maximize', 'close'];
const button = (action) => `#icloud-win-chrome [data-action="${action}"]`;
// Long enough to fall outside the 250 ms debounce.
const pause = (page) => page.waitForTimeout(300);

let browser;
let server;
let other;  // a second origin, for a cross-origin frame
const pages = { '/notes/': APP_PAGE, '/frame': FRAME_PAGE };

before(async () => {
  server = await startServer(pages);
  other = await startServer(pages);
  pages['/framed'] = `<!doctype html><html><body>
<iframe src="/frame"></iframe><iframe src="${other.origin}/frame"></iframe></body></html>`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  await other?.close();
});

async function openApp(options) {
  const opened = await openPage(browser.context, `${server.origin}/notes/`, options);
  after(() => opened.page.close());
  return opened;
}

describe('window-chrome buttons', () => {
  const gestures = [
    { name: 'a click (pointerdown, then click)', act: (p) => p.click(button('minimize')), sent: ['minimize'] },
    { name: 'a double click', act: (p) => p.dblclick(button('minimize')), sent: ['minimize'] },
    {
      name: 'a press whose click never comes',
      act: async (p, actions) => {
        await p.hover(button('minimize'));
        await p.mouse.down();
        await waitFor(() => actions.length > 0, 'the action of the press');
        await p.mouse.up();
      },
      sent: ['minimize'],
    },
    { name: 'a right click', act: (p) => p.click(button('minimize'), { button: 'right' }), sent: [] },
    { name: 'a middle click', act: (p) => p.click(button('minimize'), { button: 'middle' }), sent: [] },
  ];
  for (const gesture of gestures) {
    it(`${gesture.name} sends ${gesture.sent.length ? 'one action' : 'nothing'}`, async () => {
      const { page, actions, errors } = await openApp();
      await gesture.act(page, actions);
      await pause(page);
      // A later click shows that nothing more was on its way.
      await page.click(button('close'));
      await waitFor(() => actionNames(actions).includes('close'), 'the close action');
      assert.deepEqual(actionNames(actions), [...gesture.sent, 'close']);
      if (gesture.sent.length) assert.equal(await page.evaluate(() => window.pageSaw), 0, 'the page saw the press');
      assert.deepEqual(errors, []);
    });
  }

  it('signal each its own action as a message of the top-level document, which stays where it was', async () => {
    const { page, actions } = await openPage(browser.context, `${server.origin}/notes/?folder=7&sort=date#note-12`);
    for (const action of BUTTONS) {
      await page.click(button(action));
      await pause(page);
    }
    await waitFor(() => actions.length === BUTTONS.length, 'four actions');
    assert.deepEqual(actions, BUTTONS.map((action) => ({ text: JSON.stringify({ chromeAction: action }), top: true })));
    assert.equal(page.url(), `${server.origin}/notes/?folder=7&sort=date#note-12`);
    await page.close();
  });

  it('keep working after the wall clock is set back', async () => {
    const { page, actions } = await openApp();
    await page.click(button('minimize'));
    await page.clock.setSystemTime(Date.now() - 3600 * 1000);
    await pause(page);
    await page.click(button('maximize'));
    await waitFor(() => actions.length === 2, 'the second action');
    assert.deepEqual(actionNames(actions), ['minimize', 'maximize']);
  });
});

describe('subframes', () => {
  it('never get the bar, though the other two scripts run there', async () => {
    const { page, errors } = await openPage(browser.context, `${server.origin}/framed`);
    const frames = page.frames().filter((frame) => frame !== page.mainFrame());
    assert.equal(frames.length, 2);
    for (const frame of frames) {
      await frame.evaluate(chromeScript);  // as if evaluated there once more
      await nextFrame(page);
      const seen = await frame.evaluate(() => ({
        bar: !!document.getElementById('icloud-win-chrome'),
        chromeStyle: !!document.getElementById('icloud-win-chrome-style'),
        chromeFlag: window.__icloudWinChrome === true,
        fontStyle: !!document.getElementById('icloud-win-font-fix'),
        toolbarStyle: !!document.getElementById('icloud-win-toolbar-hide'),
      }));
      assert.deepEqual(seen, { bar: false, chromeStyle: false, chromeFlag: false, fontStyle: true, toolbarStyle: true },
        frame.url());
    }
    assert.equal(await page.locator('#icloud-win-chrome').count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('life in the document', () => {
  it('puts the font and toolbar styles in place before the page\'s first script runs', async () => {
    const { page, errors } = await openApp();
    assert.deepEqual(await page.evaluate(() => window.atFirstScript),
      { fontStyle: true, toolbarStyle: true, toolbarObserver: true });
    assert.deepEqual(errors, []);
  });

  it('adds nothing when the scripts run again', async () => {
    const { page, actions } = await openApp();
    await evaluateScripts(page);
    await evaluateScripts(page);
    await nextFrame(page);
    const counts = await page.evaluate(() => Object.fromEntries(
      ['icloud-win-font-fix', 'icloud-win-toolbar-hide', 'icloud-win-chrome-style', 'icloud-win-chrome']
        .map((id) => [id, document.querySelectorAll(`[id="${id}"]`).length])));
    assert.deepEqual(Object.values(counts), [1, 1, 1, 1], JSON.stringify(counts));
    await page.click(button('refresh'));
    await pause(page);
    assert.deepEqual(actionNames(actions), ['refresh']);
  });

  const removals = [
    ['the bar', "document.getElementById('icloud-win-chrome').remove()"],
    ['the chrome style', "document.getElementById('icloud-win-chrome-style').remove()"],
    ['the toolbar style', "document.getElementById('icloud-win-toolbar-hide').remove()"],
    ['the chrome style\'s text', "document.getElementById('icloud-win-chrome-style').textContent = ''"],
    ['the head', "document.head.replaceWith(document.createElement('head'))"],
  ];
  for (const [what, removal] of removals) {
    it(`brings back ${what} on the next animation frame`, async () => {
      const { page } = await openApp();
      const back = await page.evaluate(async (removal) => {
        const text = (id) => document.getElementById(id)?.textContent;
        const before = [text('icloud-win-chrome-style'), text('icloud-win-toolbar-hide')];
        (0, eval)(removal);
        await Promise.resolve();  // the scripts' observers hear of it first
        return new Promise((resolve) => requestAnimationFrame(() => resolve({
          bar: !!document.getElementById('icloud-win-chrome'),
          styles: [text('icloud-win-chrome-style'), text('icloud-win-toolbar-hide')].every((t, i) => t === before[i]),
        })));
      }, removal);
      assert.deepEqual(back, { bar: true, styles: true });
    });
  }

  it('signals from a bar rebuilt after the service removed it', async () => {
    const { page, actions } = await openApp();
    await page.evaluate(() => document.getElementById('icloud-win-chrome').remove());
    await page.click(button('close'));
    await waitFor(() => actions.length === 1, 'the close action');
    assert.deepEqual(actionNames(actions), ['close']);
  });

  // The bar and its buttons come back into a document the page has rebuilt from its root.
  const rebuilds = [
    ['replaces its root element', `const root = document.createElement('html');
      root.innerHTML = '<head><title>Notes</title></head><body><p>rebuilt</p></body>';
      document.replaceChild(root, document.documentElement);`],
    ['calls document.open()', `document.open();
      document.write('<!doctype html><html><head><title>Notes</title></head><body><p>rewritten</p></body></html>');
      document.close();`],
  ];
  for (const [how, rebuild] of rebuilds) {
    it(`signals from a bar rebuilt after the page ${how}`, async () => {
      const { page, actions, errors } = await openApp();
      await page.evaluate((rebuild) => (0, eval)(rebuild), rebuild);
      await page.waitForFunction(() => document.querySelector('p')?.textContent?.startsWith('re') &&
        document.getElementById('icloud-win-chrome') && document.getElementById('icloud-win-chrome-style'));
      await page.click(button('close'));
      await waitFor(() => actions.length === 1, 'the close action');
      assert.deepEqual(actionNames(actions), ['close']);
      assert.deepEqual(errors, []);
    });
  }

  it('writes nothing to an idle page, even after the page changed itself', async () => {
    const { page } = await openApp();
    const records = await page.evaluate(async () => {
      const seen = [];
      const spy = new MutationObserver((list) => seen.push(...list));
      spy.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
      document.getElementById('content').append('edited');  // wakes the scripts' observers
      for (let i = 0; i < 20; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
      spy.disconnect();
      return seen.map((record) => `${record.type} on ${record.target.nodeName}#${record.target.id}`);
    });
    assert.deepEqual(records, ['childList on MAIN#content']);
  });
});

describe('appearance', () => {
  it('lays out the bar above the service, whose toolbar is gone', async () => {
    const { page } = await openApp();
    const box = (selector) => page.locator(selector).boundingBox();
    assert.deepEqual(await box('#icloud-win-chrome'), { x: 0, y: 0, width: 1000, height: 28 });
    // The Menu button is there only on a desktop without a tray host.
    const order = await page.$$eval('#icloud-win-chrome button:not([hidden] *)', (list) => list.map((b) => b.dataset.action));
    assert.deepEqual(order, BUTTONS);
    for (const [i, action] of BUTTONS.entries()) {
      const { x, y, width } = await box(button(action));
      assert.deepEqual({ x, y, width }, { x: 1000 - 46 * (4 - i), y: 0, width: 46 }, action);
    }
    assert.equal((await box('.icloud-win-chrome-drag')).width, 1000 - 4 * 46);
    assert.deepEqual(await box('header.cloudos-toolbar'), { x: 0, y: 28, width: 1000, height: 0 });
    assert.equal(await page.locator('header.cloudos-toolbar').evaluate((e) => getComputedStyle(e).visibility), 'hidden');
    // Fixed panes and panes of the viewport's height both fit below the bar.
    assert.deepEqual(await box('#sidebar'), { x: 0, y: 28, width: 200, height: 572 });
    assert.deepEqual(await box('#content'), { x: 200, y: 28, width: 800, height: 572 });
  });

  const schemes = [
    {
      scheme: 'dark',
      bar: ['rgb(18, 18, 18)', 'rgb(179, 179, 179)', 'rgba(255, 255, 255, 0.08)'],
      hover: ['rgba(255, 255, 255, 0.08)', 'rgb(255, 255, 255)'],
    },
    {
      scheme: 'light',
      bar: ['rgb(245, 245, 247)', 'rgb(110, 110, 115)', 'rgba(0, 0, 0, 0.08)'],
      hover: ['rgba(0, 0, 0, 0.06)', 'rgb(29, 29, 31)'],
    },
  ];
  for (const { scheme, bar, hover } of schemes) {
    it(`paints the ${scheme} scheme's colours, and a red Close under the pointer`, async () => {
      const { page } = await openApp({ colorScheme: scheme });
      const colours = (selector, ...properties) => page.locator(selector).evaluate(
        (e, properties) => properties.map((p) => getComputedStyle(e)[p]), properties);
      assert.deepEqual(await colours('#icloud-win-chrome', 'backgroundColor', 'color', 'borderBottomColor'), bar);
      await page.hover(button('minimize'));
      assert.deepEqual(await colours(button('minimize'), 'backgroundColor', 'color'), hover);
      await page.hover(button('close'));
      assert.deepEqual(await colours(button('close'), 'backgroundColor', 'color'),
        ['rgb(229, 72, 77)', 'rgb(255, 255, 255)']);
    });
  }
});

// 150 numbered lines: four printed pages, and far taller than the window.
const LONG_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>Long</title></head><body>
${Array.from({ length: 150 }, (_, i) => `<p>line ${i + 1}</p>`).join('\n')}
</body></html>`;
// Generic rules of the kind any site has, aimed at what our bar is made of.
const HOSTILE_STYLE = `<style>
button { position: absolute !important; top: 300px !important; left: 0 !important; width: 10px !important; }
div, svg { display: none !important; }
* { color: lime !important; background: lime !important; }
</style>`;
pages['/long'] = LONG_PAGE;
pages['/hostile'] = APP_PAGE.replace('</head>', HOSTILE_STYLE + '</head>');

describe('ordinary pages', () => {
  // The same server by another name: any site but the service.
  const elsewhere = (path) => server.origin.replace('127.0.0.1', 'localhost') + path;

  async function open(url, options) {
    const opened = await openPage(browser.context, url, options);
    after(() => opened.page.close());
    return opened;
  }

  it('scroll to their bottom, while the web app keeps its fixed layout', async () => {
    for (const [where, url, scrolls] of [
      ['another site', elsewhere('/long'), true],
      ['the service', `${server.origin}/long`, false],
    ]) {
      const { page } = await open(url);
      await page.mouse.move(500, 300);
      for (let i = 0; i < 40; i++) await page.mouse.wheel(0, 400);
      await nextFrame(page);
      const last = await page.evaluate(() => {
        const box = [...document.querySelectorAll('p')].at(-1).getBoundingClientRect();
        return { top: box.top, bottom: box.bottom, inner: innerHeight, scrolled: scrollY };
      });
      if (scrolls) {
        assert.ok(last.scrolled > 0, `${where}: ${JSON.stringify(last)}`);
        assert.ok(last.bottom <= last.inner && last.top >= 28, `${where}: ${JSON.stringify(last)}`);
      } else {
        assert.equal(last.scrolled, 0, where);
      }
    }
  });

  it('print whole without the bar: as many pages as the page alone', async () => {
    const pdfPages = (pdf) => (pdf.toString('latin1').match(/\/Type\s*\/Page(?!s)/g) || []).length;
    const bare = await browser.context.newPage();
    after(() => bare.close());
    await bare.goto(elsewhere('/long'));
    const alone = pdfPages(await bare.pdf({ format: 'A4' }));
    assert.ok(alone > 1, `the page alone prints ${alone} pages`);
    for (const url of [elsewhere('/long'), `${server.origin}/long`]) {
      const { page } = await open(url);
      assert.equal(pdfPages(await page.pdf({ format: 'A4' })), alone, url);
      await page.emulateMedia({ media: 'print' });
      assert.equal(await page.locator('#icloud-win-chrome').isVisible(), false, url);
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).overflow), 'visible', url);
    }
  });

  it("cannot move or hide the bar's buttons with their own style", async () => {
    for (const url of [`${server.origin}/hostile`, elsewhere('/hostile')]) {
      const { page, actions } = await open(url);
      const box = (selector) => page.locator(selector).boundingBox();
      assert.deepEqual(await box('#icloud-win-chrome'), { x: 0, y: 0, width: 1000, height: 28 }, url);
      for (const [i, action] of BUTTONS.entries()) {
        const { x, y, width, height } = await box(button(action));
        assert.deepEqual({ x, y, width, height }, { x: 1000 - 46 * (4 - i), y: 0, width: 46, height: 27 },
          `${url} ${action}`);
      }
      assert.equal(await page.locator('#icloud-win-chrome').evaluate((e) => getComputedStyle(e).backgroundColor),
        'rgb(18, 18, 18)', url);
      await page.mouse.click(1000 - 46 * 2 + 23, 14);
      await waitFor(() => actionNames(actions).includes('maximize'), 'the Maximize press');
    }
  });
});

describe('the Menu button', () => {
  // The tray menu as the program hands it over on a desktop without a tray host.
  const MENU = [
    { id: 'show', label: 'Show Quillmere', kind: 'plain', enabled: true, checked: false },
    { id: '', label: '', kind: 'separator', enabled: true, checked: false },
    { id: 'start-minimised', label: 'Start Minimised', kind: 'check', enabled: true, checked: true },
    { id: '', label: '', kind: 'separator', enabled: true, checked: false },
    { id: 'check-updates', label: 'Check for Updates', kind: 'plain', enabled: true, checked: false },
    { id: 'version', label: 'Version 2.0.6', kind: 'plain', enabled: false, checked: false },
    { id: 'quit', label: 'Quit', kind: 'plain', enabled: true, checked: false },
  ];
  const menuButton = '#icloud-win-chrome .icloud-win-chrome-btn--menu';
  const give = (page, items) => page.evaluate((menu) => window.__icloudWinChromeMenu(menu), items);
  // What the open list shows, one line per entry, and which entry has the focus.
  const listed = (page) => page.evaluate(() => {
    const root = document.getElementById('icloud-win-chrome').shadowRoot;
    const list = root.querySelector('[role="menu"]');
    if (list.hidden) return null;
    return {
      entries: Array.from(list.children).map((e) => (e.getAttribute('role') === 'separator' ? '---'
        : e.textContent + (e.getAttribute('aria-checked') === 'true' ? ' [x]' : '') + (e.disabled ? ' (off)' : ''))),
      focused: root.activeElement ? root.activeElement.textContent : null,
    };
  });

  it('shows only while the program gives it items, and lists them as the tray does', async () => {
    const { page, errors } = await openApp();
    assert.equal(await page.isVisible(menuButton), false);
    await give(page, MENU);
    assert.equal(await page.isVisible(menuButton), true);
    await page.click(menuButton);
    assert.deepEqual((await listed(page)).entries, [
      'Show Quillmere', '---', '\u2713Start Minimised [x]', '---', 'Check for Updates', 'Version 2.0.6 (off)', 'Quit']);
    await give(page, null);
    assert.equal(await page.isVisible(menuButton), false);
    assert.equal(await listed(page), null, 'taking the menu away closes it');
    // The page's own scripts cannot take the program's call away.
    await page.evaluate(() => { try { window.__icloudWinChromeMenu = null; } catch (e) { /* strict */ } });
    await give(page, MENU);
    assert.equal(await page.isVisible(menuButton), true);
    assert.deepEqual(errors, []);
  });

  it('is worked from the keyboard and sends the chosen item', async () => {
    const { page, actions } = await openApp();
    await give(page, MENU);
    await page.focus(menuButton);
    await page.keyboard.press('Enter');
    assert.equal((await listed(page)).focused, 'Show Quillmere');
    await page.keyboard.press('ArrowDown');
    assert.equal((await listed(page)).focused, '\u2713Start Minimised', 'separators are passed over');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowUp');
    assert.equal((await listed(page)).focused, 'Check for Updates', 'disabled items are passed over');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal((await listed(page)).focused, 'Show Quillmere', 'the arrows wrap round');
    await page.keyboard.press('Escape');
    assert.equal(await listed(page), null);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'icloud-win-chrome', 'the button has the focus again');
    await page.keyboard.press(' ');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await waitFor(() => actions.length === 1, 'the chosen item');
    assert.deepEqual(actions, [{ text: JSON.stringify({ chromeAction: 'menu', item: 'quit' }), top: true }]);
    assert.equal(await listed(page), null, 'a choice closes the list');
  });

  it('sends a clicked item, not a disabled one, and closes on a press elsewhere', async () => {
    const { page, actions } = await openApp();
    await give(page, MENU);
    await page.click(menuButton);
    await page.click('#icloud-win-chrome [data-item="version"]', { force: true });
    await page.click('#icloud-win-chrome [data-item="start-minimised"]');
    await waitFor(() => actions.length === 1, 'the clicked item');
    assert.deepEqual(actions.map((a) => JSON.parse(a.text)), [{ chromeAction: 'menu', item: 'start-minimised' }]);
    await page.click(menuButton);
    assert.notEqual(await listed(page), null);
    await page.mouse.click(500, 400);
    assert.equal(await listed(page), null);
    assert.equal(await page.evaluate(() => window.pageSaw), 2, 'the page saw only the click elsewhere');
  });
});
