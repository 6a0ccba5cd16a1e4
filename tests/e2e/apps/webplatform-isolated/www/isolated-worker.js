// A library's first look: is this worker cross-origin isolated? The
// directive must stay one.
'use strict';
postMessage({ isolated: self.crossOriginIsolated, strict: (function () { return this === undefined; })() });
