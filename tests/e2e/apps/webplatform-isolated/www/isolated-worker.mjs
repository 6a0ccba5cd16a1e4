import './isolated-worker-helper.mjs';

postMessage({ isolated: self.crossOriginIsolated, strict: (function () { return this === undefined; })() });
