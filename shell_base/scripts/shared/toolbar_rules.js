// The service's own toolbar: collapsed to nothing, invisible and inert, but left in the page. The
// service measures the toolbar's width to lay out its buttons and rebuilds a broken half toolbar
// when the element disappears.
const TOOLBAR_RULES = `
.cloudos-toolbar-view,
header.cloudos-toolbar.app,
header.cloudos-toolbar,
.cw-toolbar,
header.cloudos-toolbar .toolbar-view,
.cloudos-toolbar-view .toolbar-view,
[class*="cloudos-toolbar"] {
  position: absolute !important;
  top: 0 !important;
  left: 0 !important;
  width: 100% !important;
  height: 0 !important;
  min-height: 0 !important;
  max-height: 0 !important;
  margin: 0 !important;
  padding: 0 !important;
  border: 0 !important;
  opacity: 0 !important;
  visibility: hidden !important;
  pointer-events: none !important;
  z-index: -1 !important;
}
`;
