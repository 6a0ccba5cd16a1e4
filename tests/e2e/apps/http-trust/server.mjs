// The TLS servers and certificates of the trust suites (see ../../network).
import { startTrustServers } from '../../network/trust-servers.mjs';

console.log('READY ' + JSON.stringify(await startTrustServers()));
