/*
 * Page API of the "EmailComposer" service. Load after lanthorn.js; defines
 * lanthorn.email.
 *
 *   lanthorn.email.open({ app: 'mailto', to: ['ann@example.org'], subject: 'Hi',
 *                         attachments: ['base64:note.txt//' + btoa('Hello')] });
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('email.js: load lanthorn.js first');
  if (lanthorn.email) return;

  var SERVICE = 'EmailComposer';

  function call(action, args) {
    return lanthorn.execPromise(SERVICE, action, args);
  }

  lanthorn.email = {
    // True when the desktop has a mail program.
    isAvailable: function () { return call('account', []); },
    // True when an application handles URLs of `scheme` ("mailto" when left out).
    hasClient: function (scheme) { return call('client', scheme === undefined ? [] : [String(scheme)]); },
    // Hands the draft over; resolves (with nothing) once the hand-over has
    // ended. Whether the user sent the mail is never known.
    open: function (draft) {
      return call('open', [draft || {}]).then(function () { return undefined; });
    },
    // "base64:NAME//DATA" for bytes the page made (a string, an ArrayBuffer or a typed array).
    base64Attachment: function (name, data) {
      var text;
      if (typeof data === 'string') {
        text = root.btoa(unescape(encodeURIComponent(data)));
      } else {
        var bytes = ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
          : new Uint8Array(data);
        var binary = '';
        for (var i = 0; i < bytes.length; i += 0x8000) {
          binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        text = root.btoa(binary);
      }
      return 'base64:' + name + '//' + text;
    }
  };
})(typeof window !== 'undefined' ? window : globalThis);
