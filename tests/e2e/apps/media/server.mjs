// Makes the media the page plays, with GStreamer itself, into the staged
// application's web folder: a short and a long tone (WAV) and a short
// video (Ogg Theora).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const www = path.join(fs.realpathSync(process.env.E2E_WORK), 'app', 'www', 'media');
fs.mkdirSync(www, { recursive: true });
const make = (line) => execFileSync('gst-launch-1.0', ['-q', ...line.split(' ')], { stdio: 'inherit' });
make(`audiotestsrc num-buffers=11 ! audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location=${www}/short.wav`);
make(`audiotestsrc num-buffers=400 ! audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location=${www}/long.wav`);
make(`videotestsrc num-buffers=10 ! video/x-raw,width=160,height=120,framerate=25/1 ! theoraenc ! oggmux ! filesink location=${www}/clip.ogv`);
fs.writeFileSync(path.join(www, 'garbage.mp4'), Buffer.alloc(4096, 0x5a));
console.log(`READY ${JSON.stringify({})}`);
