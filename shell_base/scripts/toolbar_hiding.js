// Hides the service's own top toolbar: the window's painted title bar takes its place.
(function () {
  'use strict';
  /*@include toolbar_rules.js@*/
  /*@include style_element.js@*/
  /*@include when_root.js@*/

  const STYLE_ID = 'icloud-win-toolbar-hide';

  function inject() {
    const style = styleElement(STYLE_ID);
    // Writing an unchanged text would itself be a mutation for the observer below: an endless
    // loop that starves rendering and leaves the window blank.
    if (style && style.textContent !== TOOLBAR_RULES) style.textContent = TOOLBAR_RULES;
  }

  whenRoot(function () {
    inject();
    if (window.__icloudBaseToolbarObserver) return;
    // The service may replace the head or drop the style element at any time; re-assert the rules
    // at most once per animation frame, however many mutations come.
    const observer = new MutationObserver(function () {
      if (window.__icloudBaseToolbarPending) return;
      window.__icloudBaseToolbarPending = true;
      requestAnimationFrame(function () {
        window.__icloudBaseToolbarPending = false;
        inject();
      });
    });
    observer.observe(document.documentElement, { childList: true, subtree: true });
    window.__icloudBaseToolbarObserver = observer;
  });
})();
