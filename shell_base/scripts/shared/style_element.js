// The style element with this id, created in the head, or in the document element while there is
// no head yet. Null while the document has no element at all.
function styleElement(id) {
  const root = document.documentElement;
  if (!root) return null;
  let style = document.getElementById(id);
  if (!style) {
    style = document.createElement('style');
    style.id = id;
    (document.head || root).appendChild(style);
  }
  return style;
}
