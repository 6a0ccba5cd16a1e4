// Test certificates made with the openssl tool when a suite starts: three
// server CAs (two go into the trust bundle the host is given, the third is a
// stranger), a CA for client certificates, servers for 127.0.0.1 and the
// client's identity as PKCS#12 (current and legacy encryption).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const EC = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

function openssl(dir, args, env = {}) {
  execFileSync('openssl', args, { cwd: dir, env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
}

function ca(dir, name, subject) {
  openssl(dir, ['req', '-x509', ...EC, '-keyout', `${name}.key`, '-out', `${name}.pem`, '-days', '3650',
    '-subj', `/CN=${subject}`, '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
}

function leaf(dir, name, issuer, altNames, usage) {
  openssl(dir, ['req', ...EC, '-keyout', `${name}.key`, '-out', `${name}.csr`, '-subj', `/CN=${name}`]);
  fs.writeFileSync(path.join(dir, `${name}.ext`),
    `subjectAltName=${altNames}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=${usage}\n`);
  openssl(dir, ['x509', '-req', '-in', `${name}.csr`, '-CA', `${issuer}.pem`, '-CAkey', `${issuer}.key`,
    '-set_serial', `0x${Math.floor(Math.random() * 2 ** 48).toString(16)}`, '-days', '3650',
    '-out', `${name}.pem`, '-extfile', `${name}.ext`]);
}

// Returns file paths and the PEM texts a Node TLS server needs.
export function makeCertificates(dir, passphrase) {
  fs.mkdirSync(dir, { recursive: true });
  ca(dir, 'ca', 'Lanthorn E2E CA');
  ca(dir, 'other-ca', 'Lanthorn E2E Other CA');
  ca(dir, 'stranger-ca', 'Lanthorn E2E Stranger CA');
  ca(dir, 'client-ca', 'Lanthorn E2E Client CA');
  const loopback = 'IP:127.0.0.1,DNS:localhost';
  leaf(dir, 'server', 'ca', loopback, 'serverAuth');
  leaf(dir, 'other-server', 'other-ca', loopback, 'serverAuth');
  leaf(dir, 'stranger-server', 'stranger-ca', loopback, 'serverAuth');
  leaf(dir, 'client', 'client-ca', 'DNS:client', 'clientAuth');
  openssl(dir, ['x509', '-in', 'server.pem', '-outform', 'DER', '-out', 'server.cer']);
  openssl(dir, ['x509', '-in', 'ca.pem', '-outform', 'DER', '-out', 'ca.cer']);
  openssl(dir, ['pkcs12', '-export', '-inkey', 'client.key', '-in', 'client.pem', '-passout', 'env:PW',
    '-out', 'client.p12'], { PW: passphrase });
  openssl(dir, ['pkcs12', '-export', '-legacy', '-inkey', 'client.key', '-in', 'client.pem', '-passout', 'env:PW',
    '-out', 'client-legacy.p12'], { PW: passphrase });
  const trusted = path.join(dir, 'trusted-cas.pem');
  fs.writeFileSync(trusted, fs.readFileSync(path.join(dir, 'ca.pem')) + fs.readFileSync(path.join(dir, 'other-ca.pem')));

  const read = (f) => fs.readFileSync(path.join(dir, f));
  const pair = (name) => ({ key: read(`${name}.key`), cert: read(`${name}.pem`) });
  return {
    dir,
    trustedBundle: trusted,
    server: pair('server'),
    otherServer: pair('other-server'),
    strangerServer: pair('stranger-server'),
    clientCa: read('client-ca.pem'),
    serverDer: path.join(dir, 'server.cer'),
    caDer: path.join(dir, 'ca.cer'),
    clientP12: path.join(dir, 'client.p12'),
    clientLegacyP12: path.join(dir, 'client-legacy.p12'),
  };
}
