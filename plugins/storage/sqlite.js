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
  class SQLiteError extends lanthorn.LanthornError {}
  SQLiteError.prototype.name = 'SQLiteError';

  function sqliteError(action, error) {
    var isObject = error !== null && typeof error === 'object';
    return SQLiteError.from(error, {
      service: SERVICE,
      action: action,
      code: isObject && typeof error.code === 'number' ? error.code : 0,
      message: isObject && error.message != null ? String(error.message) : null
    });
  }

  // What the host sent, under the LanthornError execPromise rejects with.
  function hostValue(error) {
    return error instanceof lanthorn.LanthornError ? error.detail : error;
  }

  function call(action, args) {
    return lanthorn.execPromise(SERVICE, action, [args]).catch(function (error) {
      throw sqliteError(action, hostValue(error));
    });
  }

  // Statement answers come as one JSON text ("answerAsJson"): the engine
  // parses a text far faster than a script literal of many rows. Errors of
  // the bridge itself stay plain texts.
  function fromJson(value) {
    if (typeof value !== 'string') return value;
    try {
      return JSON.parse(value);
    } catch (e) {
      return value;
    }
  }

  function ownProperty(object, key, value) {
    Object.defineProperty(object, key, { value: value, enumerable: true, writable: true, configurable: true });
  }

  // In the text, a result's rows are arrays of values in the order of
  // "columns" (a later column of the same name wins); a row that lacks a
  // column is an object already.
  function expandRows(result) {
    if (!result || !Array.isArray(result.columns) || !Array.isArray(result.rows)) return result;
    var columns = result.columns;
    var n = columns.length;
    var plainKeys = columns.indexOf('__proto__') < 0;
    var rows = new Array(result.rows.length);
    for (var r = 0; r < rows.length; r++) {
      var values = result.rows[r];
      if (!Array.isArray(values)) {
        rows[r] = values;
        continue;
      }
      var row = {};
      for (var i = 0; i < n; i++) {
        if (plainKeys) row[columns[i]] = values[i];
        else ownProperty(row, columns[i], values[i]);
      }
      rows[r] = row;
    }
    var out = { rows: rows, rowsAffected: result.rowsAffected };
    if (result.insertId !== undefined) out.insertId = result.insertId;
    return out;
  }

  function expandItems(items) {
    if (!Array.isArray(items)) return items;
    return items.map(function (item) {
      return item && item.type === 'success' ? { type: 'success', result: expandRows(item.result) } : item;
    });
  }

  function callStatements(action, args) {
    args.answerAsJson = true;
    return lanthorn.execPromise(SERVICE, action, [args]).then(function (value) {
      value = fromJson(value);
      return action === 'executeSql' ? expandRows(value) : expandItems(value);
    }, function (error) {
      throw sqliteError(action, fromJson(hostValue(error)));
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
    return callStatements('backgroundExecuteSqlBatch', {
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
            : { type: 'error', error: sqliteError('backgroundExecuteSqlBatch', item.error) };
        });
      });
    });
  };

  // Resolves with {rows, rowsAffected, insertId?}; rejects with a SQLiteError.
  Database.prototype.executeSql = function (sql, params) {
    var self = this;
    return this._then(function () {
      return callStatements('executeSql', { dbargs: { dbname: self.name }, ex: { sql: sql, params: params || [] } });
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
        if (failed === 0) throw sqliteError('backgroundExecuteSqlBatch', items[0].error);
        if (failed > 0) {
          return self._batch([{ sql: 'ROLLBACK' }]).then(function () {
            var e = sqliteError('backgroundExecuteSqlBatch', items[failed].error);
            e.index = failed - 1;
            throw e;
          });
        }
        return self._batch([{ sql: 'COMMIT' }]).then(function (commit) {
          if (commit[0].type !== 'success') throw sqliteError('backgroundExecuteSqlBatch', commit[0].error);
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
