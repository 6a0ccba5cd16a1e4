// One plain HTTP server with the shared routes, and a port nobody listens on.
import { closedPort, startHttp } from '../../network/routes.mjs';

const { url } = await startHttp();
console.log('READY ' + JSON.stringify({ base: url, closedPort: await closedPort() }));
