// Runs `attach` as soon as the document has its element. A script that runs at document start
// (Chromium runs them before the parser has made one) must not give up, nor wait for
// DOMContentLoaded: mutation records reach an observer before the page's first script runs.
function whenRoot(attach) {
  if (document.documentElement) {
    attach();
    return;
  }
  const wait = new MutationObserver(function () {
    if (!document.documentElement) return;
    wait.disconnect();
    attach();
  });
  wait.observe(document, { childList: true });
}
