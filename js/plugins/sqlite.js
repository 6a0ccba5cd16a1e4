/*
 * Page API of the "SQLitePlugin" service: SQLite databases kept in the
 * application's folders. Load after lanthorn.js; defines lanthorn.sqlite.
 *
 *   const db = await lanthorn.sqlite.openDatabase({ name: 'notes.db' });
 *   await db.executeSql('CREATE TABLE IF NOT EXISTS n(id INTEGER PRIMARY KEY, text)');
 *   const { insertId } = await db.executeSql('INSERT INTO n(text) VALUES(?)', ['hi']);
 *   const { rows } = await db.executeSql('SELECT * FROM n');
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('sqlite.js: load lanthorn.js first');
  if (lanthorn.sqlite) return;

  var SERVICE = 'SQLitePlugin';
  var LOCATIONS = ['docs', 'libs', 'nosync'];

  // Errors of one statement: SQLite's {code, message}, or a text of the plugin (code 0).
  function SQLiteError(error) {
    var isObject = error !== null && typeof error === 'object';
    var e = new Error(isObject ? String(error.message) : String(error));
    e.name = 'SQLiteError';
    e.code = isObject && typeof error.code === 'number' ? error.code : 0;
    return e;
  }

  function call(action, args) {
    return lanthorn.execPromise(SERVICE, action, [args]).catch(function (error) {
      throw SQLiteError(error);
    });
  }

  // A statement as a text, [sql, params] or {sql, params}.
  function statement(s) {
    if (typeof s === 'string') return { sql: s, params: [] };
    if (Array.isArray(s)) return { sql: s[0], params: s[1] || [] };
    if (s && typeof s === 'object') return { sql: s.sql, params: s.params || [] };
    throw new TypeError('lanthorn.sqlite: a statement is a string, [sql, params] or {sql, params}');
  }

  function location(options) {
    var where = options.location === undefined ? 'docs' : options.location;
    if (LOCATIONS.indexOf(where) < 0) {
      throw new TypeError('lanthorn.sqlite: location must be one of ' + LOCATIONS.join(', '));
    }
    return where;
  }

  function nameOf(options) {
    var name = typeof options === 'string' ? options : options && options.name;
    if (typeof name !== 'string' || name === '') throw new TypeError('lanthorn.sqlite: a database name is required');
    return name;
  }

  function Database(name, where) {
    this.name = name;
    this.location = where;
    // Calls on one database object run one after another, so a transaction's
    // statements and its COMMIT or ROLLBACK are never split by other calls.
    this._last = Promise.resolve();
  }

  Database.prototype._then = function (work) {
    var next = this._last.then(work);
    this._last = next.catch(function () {});
    return next;
  };

  Database.prototype._batch = function (statements) {
    return call('backgroundExecuteSqlBatch', {
      dbargs: { dbname: this.name },
      executes: statements.map(statement)
    });
  };

  // Runs every statement in order; one failing does not stop the rest.
  // Resolves with one item per statement:
  // {type: 'success', result} or {type: 'error', error}.
  Database.prototype.executeBatch = function (statements) {
    var self = this;
    return this._then(function () {
      return self._batch(statements).then(function (items) {
        return items.map(function (item) {
          return item.type === 'success' ? { type: 'success', result: item.result }
            : { type: 'error', error: SQLiteError(item.error) };
        });
      });
    });
  };

  // Resolves with {rows, rowsAffected, insertId?}; rejects with a SQLiteError.
  Database.prototype.executeSql = function (sql, params) {
    var self = this;
    return this._then(function () {
      return call('executeSql', { dbargs: { dbname: self.name }, ex: { sql: sql, params: params || [] } });
    });
  };

  // All statements or none: resolves with their result sets after COMMIT,
  // or rolls back and rejects with the first error (its .index says which).
  Database.prototype.transaction = function (statements) {
    var self = this;
    return this._then(function () {
      return self._batch([{ sql: 'BEGIN' }].concat(statements)).then(function (items) {
        var failed = -1;
        for (var i = 0; i < items.length; i++) {
          if (items[i].type !== 'success') { failed = i; break; }
        }
        if (failed === 0) throw SQLiteError(items[0].error);
        if (failed > 0) {
          return self._batch([{ sql: 'ROLLBACK' }]).then(function () {
            var e = SQLiteError(items[failed].error);
            e.index = failed - 1;
            throw e;
          });
        }
        return self._batch([{ sql: 'COMMIT' }]).then(function (commit) {
          if (commit[0].type !== 'success') throw SQLiteError(commit[0].error);
          return items.slice(1).map(function (item) { return item.result; });
        });
      });
    });
  };

  // Waits for earlier calls on this object; resolves with "DB closed".
  Database.prototype.close = function () {
    var self = this;
    return this._then(function () { return call('close', { path: self.name }); });
  };

  lanthorn.sqlite = {
    SQLiteError: SQLiteError,

    // options: a name, or {name, location: 'docs' (default) | 'libs' | 'nosync'}.
    openDatabase: function (options) {
      try {
        var name = nameOf(options);
        var where = typeof options === 'string' ? 'docs' : location(options);
      } catch (e) {
        return Promise.reject(e);
      }
      return call('open', { name: name, dblocation: where }).then(function () {
        return new Database(name, where);
      });
    },

    // Closes the database if it is open and removes its files; resolves with "DB deleted".
    deleteDatabase: function (options) {
      try {
        var name = nameOf(options);
        var where = typeof options === 'string' ? 'docs' : location(options);
      } catch (e) {
        return Promise.reject(e);
      }
      return call('delete', { path: name, dblocation: where });
    },

    echoTest: function (value) {
      return call('echoStringValue', { value: value });
    }
  };
})(typeof window !== 'undefined' ? window : globalThis);
