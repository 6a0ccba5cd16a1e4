// Finds a loopback port with nothing listening on it.
import net from 'node:net';
const probe = net.createServer();
probe.listen(0, '127.0.0.1', () => {
  const port = probe.address().port;
  probe.close(() => console.log('READY ' + JSON.stringify({ closedPort: port })));
  setInterval(() => {}, 1000);
});
