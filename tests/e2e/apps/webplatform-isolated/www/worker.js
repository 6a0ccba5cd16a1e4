// Writes into the memory it is given and wakes the page.
onmessage = function (event) {
  var shared = event.data;
  var view = new Int32Array(shared.buffer || shared);
  Atomics.store(view, 1, 42);
  Atomics.add(view, 0, 1);
  Atomics.notify(view, 0);
  postMessage('done');
};
