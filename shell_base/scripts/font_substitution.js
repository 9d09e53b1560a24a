// Puts Windows fonts in place of the vendor's system fonts, which Windows does not have.
(function () {
  'use strict';
  /*@include style_element.js@*/
  /*@include when_root.js@*/

  const STYLE_ID = 'icloud-win-font-fix';
  const VENDOR_FAMILIES = [
    '-apple-system', 'BlinkMacSystemFont', 'SF Pro Text', 'SF Pro Display', 'SF Pro', 'SFNS Text',
    'SFNSDisplay', '.SF NS Text', '.SF NS Display', 'Helvetica Neue',
  ];
  const CSS = VENDOR_FAMILIES.map(function (family) {
    return '@font-face { font-family: "' + family + '"; src: local("Segoe UI"), local("Arial"); }';
  }).concat([
    '@font-face { font-family: "Apple Color Emoji"; src: local("Segoe UI Emoji"), local("Segoe UI Symbol"); }',
    // The service's rich-text editors are .ck-content and .ProseMirror.
    'html, body, p, span, div, li, td, th, input, textarea, [contenteditable], .ck-content, .ProseMirror' +
      ' { font-family: "Segoe UI", "Helvetica Neue", Arial, sans-serif !important; }',
  ]).join('\n');

  function inject() {
    const style = styleElement(STYLE_ID);
    if (style) style.textContent = CSS;
  }

  whenRoot(inject);
  if (!window.__icloudWinFontFix) {
    window.__icloudWinFontFix = true;
    // Parsing may replace or extend the document that the early injection went into.
    document.addEventListener('DOMContentLoaded', inject);
  }
})();
