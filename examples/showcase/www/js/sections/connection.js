// The connection section of the showcase: the kind of network the host
// reports (lanthorn.connection) and each change as it happens.
(function () {
  'use strict';

  var SHOWN_CHANGES = 8;
  var DESCRIPTIONS = {
    none: 'no connection',
    wifi: 'Wi-Fi, Ethernet or another link that is not cellular',
    '2g': 'cellular, 2G (GPRS, EDGE)',
    '3g': 'cellular, 3G (UMTS, HSPA, CDMA)',
    '4g': 'cellular, 4G (LTE)',
    cellular: 'cellular, generation not known',
    unknown: 'unknown',
  };

  function describe(type) {
    return type + ' \u2014 ' + (DESCRIPTIONS[type] || 'unknown');
  }

  showcase.section('connection', 'Network connection', function (card) {
    var el = showcase.el;
    var connection = lanthorn.connection;
    var current = el('dd', { class: 'pending', text: '\u2026' });
    var ask = el('button', { text: 'Ask again' });
    var changes = el('pre', { class: 'output', text: 'Changes appear here as the network changes.' });
    var seen = [];

    card.appendChild(el('p', {
      text: 'From the system\u2019s network monitor, NetworkManager and ModemManager when they run. ' +
        'Unplug a cable or switch Wi-Fi off to see a change.',
    }));
    card.appendChild(el('dl', {}, [el('dt', { text: 'Type' }), current]));
    card.appendChild(el('div', { class: 'row' }, [ask]));
    card.appendChild(changes);

    function show(type) {
      if (type === null) showcase.setStatus(current, 'unavailable', 'bad');
      else showcase.setStatus(current, describe(type), type === 'none' ? 'bad' : 'ok');
    }

    // connection.js filled the type before deviceready.
    show(connection.type);
    connection.onChange(function (type) {
      show(type);
      seen.unshift(new Date().toLocaleTimeString() + '  ' + type);
      showcase.show(changes, seen.slice(0, SHOWN_CHANGES).join('\n'));
    });
    ask.addEventListener('click', function () {
      connection.getInfo().then(show, function (e) {
        showcase.setStatus(current, String(e), 'bad');
      });
    });
  });
})();
