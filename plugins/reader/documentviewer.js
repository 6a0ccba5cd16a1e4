/*
 * Page API of the "DocumentViewer" service: the host's PDF reader. Load after
 * lanthorn.js; defines lanthorn.documentViewer.
 *
 *   lanthorn.documentViewer.viewDocument('docs/manual.pdf', { page: 3, print: { enabled: true } }, {
 *     onShow: () => {}, onClose: () => {}, onLink: ({ linkPattern, link }) => {}, onError: (e) => {}
 *   }, [{ pattern: '^https?:', close: false }]);
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('documentviewer.js: load lanthorn.js first');
  if (lanthorn.documentViewer) return;

  var SERVICE = 'DocumentViewer';
  var PDF = 'application/pdf';

  function call(action) {
    return function () { return lanthorn.execPromise(SERVICE, action, []); };
  }

  lanthorn.documentViewer = {
    PDF: PDF,
    // Resolves with {supported: ['application/pdf']}.
    getSupportInfo: call('getSupportInfo'),
    // Resolves with true when the reader can show the file.
    canViewDocument: function (url, contentType) {
      return lanthorn.execPromise(SERVICE, 'canViewDocument', [{ url: url, contentType: contentType || PDF }])
        .then(function (answer) { return !!answer && answer.status === 1; });
    },
    // Opens the reader. Handlers: onShow() once it shows, onLink({linkPattern, link})
    // for each link a pattern takes, onClose() when it closes, onError(error)
    // ({code: 1} no url, {code: 2} no such file, null when the file is no PDF
    // that opens).
    viewDocument: function (url, options, handlers, linkHandlers) {
      handlers = handlers || {};
      function fire(name, value) {
        if (typeof handlers[name] === 'function') handlers[name](value);
      }
      var args = { url: url, options: options || {} };
      if (linkHandlers) args.linkHandlers = linkHandlers;
      lanthorn.exec(function (answer) {
        if (!answer) return fire('onError', null);
        if (answer.status === 1) fire('onShow');
        else if (answer.status === 2) fire('onLink', { linkPattern: answer.linkPattern, link: answer.link });
        else if (answer.status === 0) fire('onClose');
      }, function (error) {
        fire('onError', error);
      }, SERVICE, 'viewDocument', [args]);
    },
    close: call('close'),
    appPaused: call('appPaused'),
    appResumed: call('appResumed')
  };
})(typeof window !== 'undefined' ? window : globalThis);
