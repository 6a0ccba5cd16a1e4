// The showcase grows a section per native service; each section registers
// itself with `showcase.section(id, title, build)` and runs at deviceready.
(function () {
  'use strict';

  var builders = [];

  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'text') node.textContent = attrs[k];
      else if (k === 'class') node.className = attrs[k];
      else node.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { node.appendChild(c); });
    return node;
  }

  function setStatus(node, text, kind) {
    node.textContent = text;
    node.className = kind || '';
  }

  window.showcase = {
    el: el,
    setStatus: setStatus,
    section: function (id, title, build) { builders.push({ id: id, title: title, build: build }); },
    show: function (output, value) {
      output.textContent = typeof value === 'string' ? value : JSON.stringify(value, null, 2);
    },
  };

  document.getElementById('bridge-origin').textContent = window.LTN_ASSETS_URL || location.origin || location.href;

  document.addEventListener('deviceready', function () {
    var started = performance.now();
    setStatus(document.getElementById('bridge-status'),
      'ready after ' + Math.round(started) + ' ms', 'ok');
    document.getElementById('bridge-version').textContent = lanthorn.version + ' (' + lanthorn.platformId + ')';
    lanthorn.exec(null, null, 'Logger', 'logLevel', ['LOG', 'Showcase: deviceready']);
    var sections = document.getElementById('sections');
    builders.forEach(function (b) {
      var card = el('section', { id: b.id, class: 'card' }, [el('h2', { text: b.title })]);
      sections.appendChild(card);
      try {
        b.build(card);
      } catch (e) {
        card.appendChild(el('p', { class: 'bad', text: String(e) }));
      }
    });
  });
})();
