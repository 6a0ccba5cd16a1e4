// Answers /slow only after a long wait, so a navigation to it is still in flight.
import http from 'node:http';
const server = http.createServer((req, res) => {
  setTimeout(() => { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end('<p>slow</p>'); }, 10000);
});
server.listen(0, '127.0.0.1', () => console.log('READY ' + JSON.stringify({ port: server.address().port })));
