// Paints the window's title bar into the page: a drag area and the Refresh, Minimize, Maximize and
// Close buttons. A button reaches the shell as a page message {"chromeAction": "<name>"} (the
// "quillmere-message" event at the document), which the web view's bridge hands on together with
// the frame that sent it: the shell acts only on the top-level document's messages. A navigation
// cannot carry that, as engines do not tell the shell which frame navigates.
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
`;

  let lastAction = -Infinity;

  function signal(action) {
    try {
      const now = Date.now();
      const since = now - lastAction;
      // A wall clock set back must not silence the buttons until it has caught up again.
      if (since >= 0 && since < DEBOUNCE_MS) return;
      lastAction = now;
      const message = stringify({ chromeAction: action });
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
    button.setAttribute('data-action', button_def.action);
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
