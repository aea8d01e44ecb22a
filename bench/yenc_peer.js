// The peer of bench_yenc: the npm package yencode (native, SIMD) on the same data, best of 7.
//   node yenc_peer.js <base>   prints "yencode-decode <MB/s>" and "yencode-crc32 <MB/s>", and the
//                              same with "-cached" on the first 1 MiB
const fs = require('fs');
const y = require('yencode');

const base = process.argv[2];
const enc = fs.readFileSync(base + '.yenc');
const raw = fs.readFileSync(base + '.raw');
const out = Buffer.alloc(enc.length);

function best(bytes, f) {
    let top = 0;
    for (let r = 0; r < 7; r++) {
        const t0 = process.hrtime.bigint();
        f();
        const s = Number(process.hrtime.bigint() - t0) / 1e9;
        top = Math.max(top, bytes / s / 1e6);
    }
    return top;
}

const n = y.decodeTo(enc, out);
if (n !== raw.length || !out.subarray(0, n).equals(raw)) {
    console.error('yencode decodes the data differently');
    process.exit(1);
}
console.log('yencode-decode ' + best(enc.length, () => y.decodeTo(enc, out)).toFixed(0));
console.log('yencode-crc32 ' + best(raw.length, () => y.crc32(raw)).toFixed(0));
// The first 1 MiB, 50 times: in the cache, as bench_yenc's "-cached" figures.
const encCached = enc.subarray(0, 1 << 20), rawCached = raw.subarray(0, 1 << 20);
console.log('yencode-decode-cached ' + best(50 << 20, () => { for (let k = 0; k < 50; k++) y.decodeTo(encCached, out); }).toFixed(0));
console.log('yencode-crc32-cached ' + best(50 << 20, () => { for (let k = 0; k < 50; k++) y.crc32(rawCached); }).toFixed(0));
