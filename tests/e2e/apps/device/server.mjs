// Tells the page what this machine and this application's config.xml say,
// read here independently of the host, and lets it read the stores on disk.
import fs from 'node:fs';
import os from 'node:os';
import { startInspectServer } from '../../storage/inspect-server.mjs';

function read(file) {
  try {
    return fs.readFileSync(file, 'utf8').replace(/\0/g, '').trim() || null;
  } catch { return null; }
}

function osRelease(key) {
  for (const file of ['/etc/os-release', '/usr/lib/os-release']) {
    const text = read(file);
    if (!text) continue;
    const m = new RegExp(`^${key}=(.*)$`, 'm').exec(text);
    return m ? m[1].trim().replace(/^(["'])(.*)\1$/, '$2') : null;
  }
  return null;
}

const vendor = read('/sys/class/dmi/id/sys_vendor');
const product = read('/sys/class/dmi/id/product_name');
const hypervisorNames = /QEMU|KVM|VMware|VirtualBox|innotek|Xen|Bochs|Parallels|Virtual Machine|BHYVE|Amazon EC2|Google Compute Engine/;
const cpuFlags = (/^(?:flags|Features)\s*:(.*)$/m.exec(read('/proc/cpuinfo') || '') || ['', ''])[1].split(/\s+/);

const config = fs.readFileSync(new URL('./config.xml', import.meta.url), 'utf8');
const widget = /<widget\b([^>]*)>/.exec(config)[1];
const attr = (name) => (new RegExp(`\\s${name}="([^"]*)"`).exec(widget) || [])[1] ?? null;

startInspectServer({
  machine: {
    manufacturer: vendor || 'unknown',
    model: read('/proc/device-tree/model') || product || os.machine(),
    version: osRelease('VERSION_ID') || 'unknown',
    isVirtual: !!read('/sys/hypervisor/type') || hypervisorNames.test(vendor || '') || hypervisorNames.test(product || '') ||
      cpuFlags.includes('hypervisor'),
  },
  widget: {
    id: attr('id'),
    version: attr('version'),
    build: attr('ios-CFBundleVersion'),
    name: (/<name>\s*([^<]*?)\s*<\/name>/.exec(config) || [])[1] ?? null,
  },
});
