// Paints the window's title bar into the page: a drag area and the Refresh, Minimize, Maximize and
// Close buttons. A button reaches the shell as a page message {"chromeAction": "<name>"} (the
// "quillmere-message" event at the document), which the web view's bridge hands on together with
// the frame that sent it: the shell acts only on the top-level document's messages. A navigation
// cannot carry that, as engines do not tell the shell which frame navigates.
// On a desktop with no tray host the program gives the bar a copy of the tray menu
// (window.__icloudWinChromeMenu(items), null to take it away): a Menu button then opens it, and a
// chosen item is sent as {"chromeAction": "menu", "item": "<id>"}.
(function () {
  'use strict';
  // The vendor's sign-in form lives in an embedded frame; it must not get window buttons too.
  if (window.top !== window) return;
  if (window.__icloudWinChrome) return;
  window.__icloudWinChrome = true;

  /*@include toolbar_rules.js@*/
  /*@include style_element.js@*/

  const STYLE_ID = 'icloud-win-chrome-style';
  const BAR_ID = 'icloud-win-chrome';
  const MESSAGE_EVENT = 'quillmere-message';
  // Taken before the page's own scripts run, which may replace them for their own ends.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  // A press sends pointerdown and then click, a double click twice that: one action for each.
  const DEBOUNCE_MS = 250;
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const MENU_ICON = { viewBox: '0 0 10 10', path: 'M1 2h8v1H1zm0 2.5h8v1H1zm0 2.5h8v1H1z' };

  const BUTTONS = [
    {
      action: 'refresh', label: 'Refresh', extraClass: 'icloud-win-chrome-btn--refresh', viewBox: '0 0 24 24',
      path: 'M18.96 7.12A8.5 8.5 0 1 1 11.26 3.53L11.04 1.04L15.53 4.16L11.65 8.02L11.43 5.52' +
        'A6.5 6.5 0 1 0 17.32 8.27Z',
    },
    { action: 'minimize', label: 'Minimize', viewBox: '0 0 10 10', path: 'M1 5h8v1H1z' },
    { action: 'maximize', label: 'Maximize', viewBox: '0 0 10 10', path: 'M1.5 1.5h7v7h-7zm1 1v5h5v-5z' },
    {
      action: 'close', label: 'Close', extraClass: 'icloud-win-chrome-btn--close', viewBox: '0 0 10 10',
      path: 'M1.2 2.1 2.1 1.2 5 4.1 7.9 1.2 8.8 2.1 5.9 5l2.9 2.9-.9.9L5 5.9 2.1 8.8l-.9-.9L4.1 5z',
    },
  ];

  // The hosts of the service's web app, filled in by the program. The app scrolls inside its own
  // panes and gets a layout of its own; every other page keeps its own scrolling.
  const SERVICE_HOSTS = /*@service_hosts@*/[];
  const hostname = location.hostname.toLowerCase().replace(/\.+$/, '');
  const onService = SERVICE_HOSTS.indexOf(hostname) !== -1;

  // On the web app, the bar's room is a transparent top border on body, not padding. The
  // transform makes body the containing block of the service's fixed-position panes, so they sit
  // below the bar instead of losing 28 px at the bottom; for the same reason the bar hangs from
  // html, not from body. Other pages only move down by the bar's height. Screen only: a printed
  // page has neither the bar nor its room.
  const LAYOUT = onService ? `
html {
  height: 100% !important;
  overflow: hidden !important;
}
body {
  height: 100% !important;
  max-height: 100% !important;
  margin: 0 !important;
  border-top: 28px solid transparent !important;
  box-sizing: border-box !important;
  transform: translateZ(0) !important;
  overflow: hidden !important;
}
body > * {
  max-height: 100% !important;
  box-sizing: border-box !important;
}
[style*="100vh"] {
  max-height: calc(100vh - 28px) !important;
}` : `
html {
  margin-top: 28px !important;
}`;
  const CSS = TOOLBAR_RULES + '@media screen {' + LAYOUT + '\n}\n';

  // The bar lives in a shadow root, where the page's own style cannot reach it; the host's rules
  // are important inside the shadow tree, which outranks anything the page says about the host.
  const BAR_CSS = `
:host {
  all: initial !important;
  position: fixed !important;
  top: 0 !important;
  left: 0 !important;
  right: 0 !important;
  width: auto !important;
  height: 28px !important;
  z-index: 2147483646 !important;
  display: flex !important;
  flex-direction: row !important;
  align-items: stretch !important;
  justify-content: flex-end !important;
  box-sizing: border-box !important;
  margin: 0 !important;
  padding: 0 !important;
  pointer-events: none !important;
  background: #121212 !important;
  color: #b3b3b3 !important;
  border-bottom: 1px solid rgba(255,255,255,0.08) !important;
  font-family: "Segoe UI", system-ui, sans-serif !important;
}
@media print {
  :host {
    display: none !important;
  }
}
.icloud-win-chrome-drag {
  flex: 1 1 auto;
  min-width: 0;
  pointer-events: auto;
  -webkit-app-region: drag;
  app-region: drag;
}
.icloud-win-chrome-controls {
  display: flex;
  flex-direction: row;
  align-items: stretch;
  flex: 0 0 auto;
  height: 100%;
  pointer-events: auto;
  -webkit-app-region: no-drag;
  app-region: no-drag;
}
.icloud-win-chrome-btn {
  width: 46px;
  border: 0;
  margin: 0;
  padding: 0;
  background: transparent;
  color: inherit;
  cursor: default;
  display: flex;
  align-items: center;
  justify-content: center;
  -webkit-app-region: no-drag;
  app-region: no-drag;
}
.icloud-win-chrome-btn svg {
  display: block;
  width: 10px;
  height: 10px;
  fill: currentColor;
  pointer-events: none;
}
.icloud-win-chrome-btn--refresh svg {
  width: 12px;
  height: 12px;
}
.icloud-win-chrome-btn:hover {
  background: rgba(255,255,255,0.08);
  color: #fff;
}
@media (prefers-color-scheme: light) {
  :host {
    background: #f5f5f7 !important;
    color: #6e6e73 !important;
    border-bottom-color: rgba(0,0,0,0.08) !important;
  }
  .icloud-win-chrome-btn:hover {
    background: rgba(0,0,0,0.06);
    color: #1d1d1f;
  }
}
.icloud-win-chrome-btn.icloud-win-chrome-btn--close:hover {
  background: #e5484d;
  color: #fff;
}
.icloud-win-chrome-btn:focus-visible,
.icloud-win-chrome-item:focus-visible {
  outline: 2px solid #4c9aff;
  outline-offset: -2px;
}
.icloud-win-chrome-anchor {
  position: relative;
  display: flex;
}
.icloud-win-chrome-anchor[hidden],
.icloud-win-chrome-menu[hidden] {
  display: none;
}
.icloud-win-chrome-btn[aria-expanded="true"] {
  background: rgba(255,255,255,0.08);
  color: #fff;
}
.icloud-win-chrome-menu {
  position: absolute;
  top: 100%;
  left: 0;
  min-width: 200px;
  margin: 0;
  padding: 4px 0;
  box-sizing: border-box;
  background: #1e1e1e;
  color: #e6e6e6;
  border: 1px solid rgba(255,255,255,0.12);
  border-radius: 0 0 6px 6px;
  box-shadow: 0 6px 18px rgba(0,0,0,0.35);
  font-size: 12px;
  line-height: 24px;
}
.icloud-win-chrome-item {
  display: flex;
  align-items: center;
  width: 100%;
  border: 0;
  margin: 0;
  padding: 0 16px 0 0;
  background: transparent;
  color: inherit;
  font: inherit;
  text-align: left;
  white-space: nowrap;
  cursor: default;
}
.icloud-win-chrome-item .icloud-win-chrome-check {
  flex: 0 0 24px;
  text-align: center;
}
.icloud-win-chrome-item:hover:not(:disabled),
.icloud-win-chrome-item:focus {
  background: rgba(255,255,255,0.1);
}
.icloud-win-chrome-item:disabled {
  opacity: 0.45;
}
.icloud-win-chrome-sep {
  height: 1px;
  margin: 4px 0;
  background: rgba(255,255,255,0.12);
}
@media (prefers-color-scheme: light) {
  .icloud-win-chrome-btn[aria-expanded="true"] {
    background: rgba(0,0,0,0.06);
    color: #1d1d1f;
  }
  .icloud-win-chrome-menu {
    background: #fbfbfd;
    color: #1d1d1f;
    border-color: rgba(0,0,0,0.12);
    box-shadow: 0 6px 18px rgba(0,0,0,0.15);
  }
  .icloud-win-chrome-item:hover:not(:disabled),
  .icloud-win-chrome-item:focus {
    background: rgba(0,0,0,0.06);
  }
  .icloud-win-chrome-sep {
    background: rgba(0,0,0,0.1);
  }
}
`;

  let lastAction = -Infinity;

  function signal(action, item) {
    try {
      const now = Date.now();
      const since = now - lastAction;
      // A wall clock set back must not silence the buttons until it has caught up again.
      if (since >= 0 && since < DEBOUNCE_MS) return;
      lastAction = now;
      const message = stringify(item === undefined ? { chromeAction: action } : { chromeAction: action, item: item });
      dispatch.call(document, new Custom(MESSAGE_EVENT, { detail: message }));
    } catch (e) {
      // Nothing to do: the button simply does nothing this time.
    }
  }

  // pointerdown as well as click: it arrives before the web view's drag-region hit-testing can
  // swallow the click, and the click that follows falls inside the debounce.
  function onPress(event) {
    if (typeof event.button === 'number' && event.button !== 0) return;
    const target = event.target;
    const button = target && target.closest ? target.closest('[data-action]') : null;
    if (!button || !event.currentTarget.contains(button)) return;
    event.preventDefault();
    event.stopPropagation();
    signal(button.getAttribute('data-action'));
  }

  function buildButton(button_def) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'icloud-win-chrome-btn' + (button_def.extraClass ? ' ' + button_def.extraClass : '');
    if (button_def.action) button.setAttribute('data-action', button_def.action);
    button.title = button_def.label;
    button.setAttribute('aria-label', button_def.label);
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', button_def.viewBox);
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', button_def.path);
    svg.appendChild(path);
    button.appendChild(svg);
    return button;
  }

  // The tray menu's copy: the items the program gave last (null: none, no Menu button), and the
  // current bar's Menu button and list.
  let menuItems = null;
  let menu = null;

  function validItems(items) {
    if (!Array.isArray(items)) return null;
    return items.filter(function (item) {
      return item && typeof item === 'object' && typeof item.id === 'string' && typeof item.label === 'string';
    });
  }

  function menuOpen() {
    return !!menu && !menu.list.hidden;
  }

  function enabledItems() {
    return Array.prototype.slice.call(menu.list.querySelectorAll('.icloud-win-chrome-item:not(:disabled)'));
  }

  function focusItem(step) {
    const items = enabledItems();
    if (!items.length) return;
    const at = items.indexOf(menu.root.activeElement);
    let next;
    if (step === 'first') next = 0;
    else if (step === 'last') next = items.length - 1;
    else next = at === -1 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
    items[next].focus();
  }

  function fillList() {
    const list = menu.list;
    while (list.firstChild) list.removeChild(list.firstChild);
    (menuItems || []).forEach(function (item) {
      if (item.kind === 'separator') {
        const sep = document.createElement('div');
        sep.className = 'icloud-win-chrome-sep';
        sep.setAttribute('role', 'separator');
        list.appendChild(sep);
        return;
      }
      const entry = document.createElement('button');
      entry.type = 'button';
      entry.className = 'icloud-win-chrome-item';
      entry.tabIndex = -1;
      entry.setAttribute('data-item', item.id);
      entry.disabled = item.enabled === false;
      const check = document.createElement('span');
      check.className = 'icloud-win-chrome-check';
      check.setAttribute('aria-hidden', 'true');
      if (item.kind === 'check') {
        entry.setAttribute('role', 'menuitemcheckbox');
        entry.setAttribute('aria-checked', item.checked ? 'true' : 'false');
        check.textContent = item.checked ? '\u2713' : '';
      } else {
        entry.setAttribute('role', 'menuitem');
      }
      const label = document.createElement('span');
      label.textContent = item.label;
      entry.appendChild(check);
      entry.appendChild(label);
      list.appendChild(entry);
    });
  }

  function openMenu() {
    if (!menu || !menuItems || !menuItems.length) return;
    fillList();
    menu.list.hidden = false;
    menu.button.setAttribute('aria-expanded', 'true');
    focusItem('first');
  }

  function closeMenu(refocus) {
    if (!menuOpen()) return;
    menu.list.hidden = true;
    menu.button.setAttribute('aria-expanded', 'false');
    if (refocus) menu.button.focus();
  }

  // Shows the Menu button while there are items; an open list follows the new items.
  function renderMenu() {
    if (!menu) return;
    const offered = !!(menuItems && menuItems.length);
    menu.anchor.hidden = !offered;
    if (!offered) {
      closeMenu(false);
    } else if (menuOpen()) {
      const focused = menu.root.activeElement;
      const id = focused && focused.getAttribute ? focused.getAttribute('data-item') : null;
      fillList();
      const again = id && menu.list.querySelector('[data-item="' + CSS.escape(id) + '"]:not(:disabled)');
      if (again) again.focus(); else focusItem('first');
    }
  }

  function buildMenu(root) {
    const anchor = document.createElement('div');
    anchor.className = 'icloud-win-chrome-anchor';
    const button = buildButton({
      label: 'Menu', extraClass: 'icloud-win-chrome-btn--menu', viewBox: MENU_ICON.viewBox, path: MENU_ICON.path,
    });
    button.setAttribute('aria-haspopup', 'menu');
    button.setAttribute('aria-expanded', 'false');
    const list = document.createElement('div');
    list.className = 'icloud-win-chrome-menu';
    list.setAttribute('role', 'menu');
    list.setAttribute('aria-label', 'Menu');
    list.hidden = true;
    anchor.appendChild(button);
    anchor.appendChild(list);
    menu = { root: root, anchor: anchor, button: button, list: list };
    // The page never learns of presses on the menu, as with the other buttons.
    ['pointerdown', 'mousedown', 'click'].forEach(function (type) {
      anchor.addEventListener(type, function (event) {
        event.stopPropagation();
      });
    });

    // Enter and Space click the focused button themselves.
    button.addEventListener('click', function (event) {
      if (event.button !== 0) return;
      event.stopPropagation();
      if (menuOpen()) closeMenu(true); else openMenu();
    });
    button.addEventListener('keydown', function (event) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        if (!menuOpen()) openMenu();
        focusItem(event.key === 'ArrowDown' ? 'first' : 'last');
      } else if (event.key === 'Escape') {
        closeMenu(true);
      }
    });
    list.addEventListener('keydown', function (event) {
      const moves = { ArrowDown: 1, ArrowUp: -1, Home: 'first', End: 'last' };
      if (event.key in moves) {
        event.preventDefault();
        focusItem(moves[event.key]);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        closeMenu(true);
      } else if (event.key === 'Tab') {
        closeMenu(false);
      } else {
        return;
      }
      event.stopPropagation();
    });
    list.addEventListener('click', function (event) {
      event.stopPropagation();
      const entry = event.target && event.target.closest ? event.target.closest('[data-item]') : null;
      if (!entry || entry.disabled) return;
      closeMenu(true);
      signal('menu', entry.getAttribute('data-item'));
    });
    renderMenu();
    return anchor;
  }

  // A press anywhere else, or the window losing the focus, closes the list.
  document.addEventListener('pointerdown', function (event) {
    if (menuOpen() && event.composedPath().indexOf(menu.anchor) === -1) closeMenu(false);
  }, true);
  window.addEventListener('blur', function () {
    closeMenu(false);
  });

  // The program's call; the page's own scripts can neither replace nor remove it.
  Object.defineProperty(window, '__icloudWinChromeMenu', {
    value: function (items) {
      menuItems = validItems(items);
      renderMenu();
    },
  });

  // Only the filler is a drag region: buttons inside a drag region do not get their clicks
  // reliably, so they sit beside it.
  function buildBar() {
    // A name of its own, not a div: a page's rules for div do not even match the host.
    const bar = document.createElement('icloud-win-chrome');
    bar.id = BAR_ID;
    bar.setAttribute('role', 'banner');
    bar.setAttribute('aria-label', 'Window');
    const root = bar.attachShadow({ mode: 'open' });
    const style = document.createElement('style');
    style.textContent = BAR_CSS;
    const drag = document.createElement('div');
    drag.className = 'icloud-win-chrome-drag';
    drag.setAttribute('aria-hidden', 'true');
    const controls = document.createElement('div');
    controls.className = 'icloud-win-chrome-controls';
    controls.appendChild(buildMenu(root));
    BUTTONS.forEach(function (button_def) {
      controls.appendChild(buildButton(button_def));
    });
    root.appendChild(style);
    root.appendChild(drag);
    root.appendChild(controls);
    controls.addEventListener('pointerdown', onPress, true);
    controls.addEventListener('click', onPress, true);
    return bar;
  }

  function ensure() {
    const style = styleElement(STYLE_ID);
    if (!style) return;
    // Written only when it differs, or the observer below would feed itself.
    if (style.textContent !== CSS) style.textContent = CSS;
    if (document.getElementById(BAR_ID)) return;
    document.documentElement.appendChild(buildBar());
  }

  // The service rebuilds its document now and then: bring the bar and its style back, at most
  // once per animation frame. The document itself is observed, not its element: a page that
  // replaces its root element or calls document.open() takes an observer of the old root with it.
  function boot() {
    ensure();
    if (window.__icloudWinChromeObserver) return;
    let scheduled = false;
    const observer = new MutationObserver(function () {
      if (scheduled) return;
      scheduled = true;
      requestAnimationFrame(function () {
        scheduled = false;
        ensure();
      });
    });
    observer.observe(document, { childList: true, subtree: true });
    window.__icloudWinChromeObserver = observer;
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', boot);
  } else {
    boot();
  }
})();
