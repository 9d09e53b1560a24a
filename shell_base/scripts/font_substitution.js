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
    return '@font-face { font-family: "' + family + '"; src: local("Segoe UI"), local("Arial")/*@linux:, local("Cantarell"), local("Noto Sans"), local("DejaVu Sans")@*/; }';
  }).concat([
    '@font-face { font-family: "Apple Color Emoji"; src: local("Segoe UI Emoji"), local("Segoe UI Symbol")/*@linux:, local("Noto Color Emoji")@*/; }',
    // The service's rich-text editors are .ck-content and .ProseMirror. //@windows
    'html, body, p, span, div, li, td, th, input, textarea, [contenteditable], .ck-content, .ProseMirror' + //@windows
      ' { font-family: "Segoe UI", "Helvetica Neue", Arial, sans-serif !important; }', //@windows
    // A Linux desktop has none of the Windows faces, so the stack goes on with its own. Only //@linux
    // where the page names no face (and in the fields and the service's rich-text editors, //@linux
    // .ck-content and .ProseMirror) does it start from the stack; the page's serif and monospace //@linux
    // text keeps its faces, and its sans text comes here through the vendor's families above. //@linux
    ':where(html, input, textarea, [contenteditable], .ck-content, .ProseMirror)' + //@linux
      ' { font-family: "Segoe UI", "Helvetica Neue", Arial, Cantarell, "Noto Sans", "DejaVu Sans", sans-serif; }', //@linux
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
