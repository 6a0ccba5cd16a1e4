// Line numbers matter: e2e.json names them.
function sayHello() {
  console.log('hello', { a: 1 }, [2]);
}
function warnAbout(what) {
  console.warn('careful with', what);
}
