// The TLS servers of the trust suites, all on 127.0.0.1 with the shared
// routes:
//   valid           certificate from the test CA (in the bundle)
//   other           certificate from a second CA (in the bundle too)
//   stranger        certificate from a CA nobody trusts
//   clientRequired  the valid certificate; demands a client certificate
//   clientOptional  the valid certificate; asks for one and takes none too
// The staged application gets the valid server's certificate as
// www/certificates/server.cer (pinned), a PEM file named .cer (skipped with a
// log line) and the other server's certificate as .CER (not a pinned name).
// Certificates go to E2E_WORK/certs; the bundle the host may be given is
// E2E_WORK/certs/trusted-cas.pem.
import fs from 'node:fs';
import path from 'node:path';

import { makeCertificates } from './certificates.mjs';
import { startHttps } from './routes.mjs';

export const PASSPHRASE = 'e2e-secret-7c1f';

export async function startTrustServers() {
  const work = process.env.E2E_WORK;
  const certs = makeCertificates(path.join(work, 'certs'), PASSPHRASE);

  const pinned = path.join(work, 'app', 'www', 'certificates');
  fs.mkdirSync(pinned, { recursive: true });
  fs.copyFileSync(certs.serverDer, path.join(pinned, 'server.cer'));
  fs.writeFileSync(path.join(pinned, 'notes.cer'), certs.otherServer.cert);
  fs.writeFileSync(path.join(pinned, 'other.CER'), pemToDer(certs.otherServer.cert));

  const client = { ca: certs.clientCa, requestCert: true };
  const servers = {
    valid: await startHttps(certs.server),
    other: await startHttps(certs.otherServer),
    stranger: await startHttps(certs.strangerServer),
    clientRequired: await startHttps({ ...certs.server, ...client, rejectUnauthorized: true }),
    clientOptional: await startHttps({ ...certs.server, ...client, rejectUnauthorized: false }),
  };
  const info = {};
  for (const [name, s] of Object.entries(servers)) info[name] = s.url;
  info.pkcs12 = fs.readFileSync(certs.clientP12).toString('base64');
  info.legacyPkcs12 = fs.readFileSync(certs.clientLegacyP12).toString('base64');
  info.passphrase = PASSPHRASE;
  return info;
}

function pemToDer(pem) {
  const body = String(pem).replace(/-----[^-]+-----/g, '').replace(/\s+/g, '');
  return Buffer.from(body, 'base64');
}
