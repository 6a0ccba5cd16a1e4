// The storage section of the showcase: notes in an SQLite database and a
// few values in the host's key-value store, both kept across restarts.
(function () {
  'use strict';

  var SHOWN_NOTES = 5;

  // A small heading inside the card (the shared sheet styles only h2).
  function subheading(text) {
    var h = showcase.el('h3', { text: text });
    h.style.margin = '14px 0 2px';
    h.style.fontSize = '15px';
    return h;
  }

  function when(ms) {
    return new Date(ms).toLocaleString(undefined, { dateStyle: 'short', timeStyle: 'short' });
  }

  function sqliteDemo(card) {
    var el = showcase.el;
    var input = el('input', { type: 'text', placeholder: 'A note to keep', 'aria-label': 'Note' });
    var add = el('button', { text: 'Add' });
    var clear = el('button', { text: 'Clear' });
    var status = el('dd', { class: 'pending', text: 'opening notes.db\u2026' });
    var output = el('pre', { class: 'output', text: '' });
    card.appendChild(subheading('SQLite notes'));
    card.appendChild(el('div', { class: 'row' }, [input, add, clear]));
    card.appendChild(el('dl', {}, [el('dt', { text: 'Database' }), status]));
    card.appendChild(output);

    var db = null;
    function fail(e) { showcase.setStatus(status, e.message || String(e), 'bad'); }

    function refresh(note) {
      return db.executeBatch([
        'SELECT count(*) AS n FROM notes',
        ['SELECT id, text, created FROM notes ORDER BY id DESC LIMIT ?', [SHOWN_NOTES]],
      ]).then(function (items) {
        if (items[0].type !== 'success') throw items[0].error;
        if (items[1].type !== 'success') throw items[1].error;
        var count = items[0].result.rows[0].n;
        showcase.setStatus(status, count + ' note' + (count === 1 ? '' : 's') + (note ? ' \u00b7 ' + note : ''), 'ok');
        var rows = items[1].result.rows;
        output.textContent = rows.length
          ? rows.map(function (r) { return '#' + r.id + '  ' + when(r.created) + '  ' + r.text; }).join('\n')
          : 'No notes yet: add one, then restart the showcase and it is still here.';
      });
    }

    add.addEventListener('click', function () {
      var text = input.value.trim();
      if (!db || !text) return;
      db.executeSql('INSERT INTO notes(text, created) VALUES(?, ?)', [text, Date.now()]).then(function (r) {
        input.value = '';
        return refresh('added #' + r.insertId);
      }).catch(fail);
    });
    clear.addEventListener('click', function () {
      if (!db) return;
      db.executeSql('DELETE FROM notes').then(function (r) {
        return refresh(r.rowsAffected + ' deleted');
      }).catch(fail);
    });

    lanthorn.sqlite.openDatabase({ name: 'showcase-notes.db', location: 'docs' }).then(function (opened) {
      db = opened;
      return db.executeSql('CREATE TABLE IF NOT EXISTS notes(id INTEGER PRIMARY KEY, text TEXT NOT NULL, created INTEGER)');
    }).then(function () { return refresh(); }).catch(fail);
  }

  function keyValueDemo(card) {
    var el = showcase.el;
    var ns = lanthorn.nativeStorage;
    var launches = el('dd', { class: 'pending', text: '\u2026' });
    var saved = el('dd', { class: 'pending', text: '\u2026' });
    var input = el('input', { type: 'text', placeholder: 'Your name', 'aria-label': 'Name' });
    var save = el('button', { text: 'Save' });
    card.appendChild(subheading('Key-value store'));
    card.appendChild(el('dl', {}, [el('dt', { text: 'Starts' }), launches, el('dt', { text: 'Saved name' }), saved]));
    card.appendChild(el('div', { class: 'row' }, [input, save]));

    function fail(node) { return function (e) { showcase.setStatus(node, e.message || String(e), 'bad'); }; }

    // Each start counts once; the promise resolves after the write is on disk.
    ns.getInt('showcase.launches').then(function (n) {
      return ns.putInt('showcase.launches', n + 1);
    }).then(function (n) {
      showcase.setStatus(launches, n + (n === 1 ? ' (this is the first)' : ''), 'ok');
    }).catch(fail(launches));

    ns.getItem('showcase.profile').then(function (profile) {
      showcase.setStatus(saved, profile.name + ' (saved ' + when(profile.at) + ')', 'ok');
      input.value = profile.name;
    }, function (e) {
      if (e.code === ns.ITEM_NOT_FOUND) showcase.setStatus(saved, 'nothing saved yet', 'pending');
      else fail(saved)(e);
    });

    save.addEventListener('click', function () {
      var profile = { name: input.value.trim(), at: Date.now() };
      if (!profile.name) return;
      ns.setItem('showcase.profile', profile).then(function () {
        showcase.setStatus(saved, profile.name + ' (saved just now)', 'ok');
      }).catch(fail(saved));
    });
  }

  showcase.section('storage', 'Storage', function (card) {
    card.appendChild(showcase.el('p', {
      text: 'Both are written to disk before their promises resolve and survive a restart of the application.',
    }));
    sqliteDemo(card);
    keyValueDemo(card);
  });
})();
