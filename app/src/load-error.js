// The page the window shows when a page could not be loaded at all. The address that failed and
// the reason come in this page's query; they are shown as text, never as markup. Try Again asks
// the program to load the address again, as the title bar's Refresh does here.
(function () {
  'use strict';

  const REASONS = {
    offline: ['You are offline',
      'This computer is not connected to a network. Check the connection.'],
    dns: ['Cannot find the server',
      'The server\u2019s name could not be looked up. The network may be down, or the address may be wrong.'],
    refused: ['Cannot connect to the server',
      'The server did not accept the connection. It may be down for a moment, or a proxy or firewall may be in the way.'],
    dropped: ['The connection was lost',
      'The connection to the server broke off before the page arrived.'],
    certificate: ['The connection is not secure',
      'The server\u2019s certificate is not trusted, so Quillmere did not open the page. Someone may be trying to intercept the connection, or the network may redirect you to a sign-in page.'],
    other: ['This page could not be loaded',
      'Something went wrong while loading the page.'],
  };

  const query = new URLSearchParams(location.search);
  const reason = Object.prototype.hasOwnProperty.call(REASONS, query.get('reason'))
    ? query.get('reason') : 'other';
  const words = REASONS[reason];
  document.getElementById('headline').textContent = words[0];
  document.getElementById('explanation').textContent = words[1];
  document.getElementById('address').textContent = query.get('url') || '';
  document.title = words[0] + ' \u2014 Quillmere';

  document.getElementById('retry').addEventListener('click', function () {
    document.dispatchEvent(new CustomEvent('quillmere-message', {
      detail: JSON.stringify({ chromeAction: 'refresh' }),
    }));
  });
})();
