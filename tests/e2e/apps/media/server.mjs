// Makes the media the page plays, with GStreamer itself, into the staged
// application's web folder: a short and a long tone (WAV) and a short
// video (Ogg Theora). Serves an HLS stream on loopback (fragmented MP4
// segments cut from one file GStreamer makes), and an image URL that never
// answers.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const work = fs.realpathSync(process.env.E2E_WORK);
const www = path.join(work, 'app', 'www', 'media');
fs.mkdirSync(www, { recursive: true });
const make = (line) => execFileSync('gst-launch-1.0', ['-q', ...line.split(' ')], { stdio: 'inherit' });
make(`audiotestsrc num-buffers=11 ! audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location=${www}/short.wav`);
make(`audiotestsrc num-buffers=400 ! audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location=${www}/long.wav`);
make(`videotestsrc num-buffers=10 ! video/x-raw,width=160,height=120,framerate=25/1 ! theoraenc ! oggmux ! filesink location=${www}/clip.ogv`);
// A playable file next to the application's folder, which no page may read.
fs.mkdirSync(path.join(work, 'outside'), { recursive: true });
fs.copyFileSync(path.join(www, 'short.wav'), path.join(work, 'outside', 'short.wav'));
fs.writeFileSync(path.join(www, 'garbage.mp4'), Buffer.alloc(4096, 0x5a));

// HLS: the init segment (ftyp, moov) and one segment per moof + mdat.
const hls = new Map();
let hasHls = false;
try {
  const fragmented = path.join(work, 'fragmented.mp4');
  make(`audiotestsrc num-buffers=90 ! audio/x-raw,rate=44100,channels=1 ! lamemp3enc ! mpegaudioparse ! mp4mux fragment-duration=500 streamable=true ! filesink location=${fragmented}`);
  const data = fs.readFileSync(fragmented);
  const boxes = [];
  for (let at = 0; at + 8 <= data.length;) {
    const size = data.readUInt32BE(at);
    if (size < 8) break;
    boxes.push({ type: data.toString('latin1', at + 4, at + 8), bytes: data.subarray(at, at + size) });
    at += size;
  }
  hls.set('/hls/init.mp4', Buffer.concat(boxes.filter((b) => b.type === 'ftyp' || b.type === 'moov').map((b) => b.bytes)));
  let playlist = '#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-MAP:URI="init.mp4"\n';
  let segment = null, n = 0;
  const flush = () => {
    if (!segment) return;
    hls.set(`/hls/seg${n}.m4s`, Buffer.concat(segment));
    playlist += `#EXTINF:0.5,\nseg${n}.m4s\n`;
    n++;
  };
  for (const box of boxes) {
    if (box.type === 'moof') { flush(); segment = [box.bytes]; } else if (box.type === 'mdat' && segment) segment.push(box.bytes);
  }
  flush();
  hls.set('/hls/index.m3u8', Buffer.from(playlist + '#EXT-X-ENDLIST\n'));
  // The same stream with one segment on the disk, and a master playlist
  // whose variant does the same.
  hls.set('/hls/file-segment.m3u8', Buffer.from(playlist.replace('seg1.m4s', 'file:///dev/zero') + '#EXT-X-ENDLIST\n'));
  hls.set('/hls/master.m3u8', Buffer.from('#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\nfile-segment.m3u8\n'));
  hasHls = n > 0;
} catch (e) {
  console.error(`no HLS stream: ${e.message}`);
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/stall.png') return; // never answers
  const body = hls.get(url.pathname);
  if (!body) { res.writeHead(404); return res.end(); }
  const type = url.pathname.endsWith('.m3u8') ? 'application/vnd.apple.mpegurl' : 'video/mp4';
  res.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length });
  res.end(body);
});
server.listen(0, '127.0.0.1', () => console.log(`READY ${JSON.stringify({ port: server.address().port, hls: hasHls, appFolder: path.join(work, 'app') })}`));
