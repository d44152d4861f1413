// Just enough PNG reading to tell a real frame from a blank one: 8-bit greyscale, RGB and
// RGBA, not interlaced (what the game and the browser write).
import zlib from 'node:zlib';

export function decodePng(buf) {
  const sig = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (buf.length < 8 || !buf.subarray(0, 8).equals(sig)) throw new Error('not a PNG file');
  let off = 8, width = 0, height = 0, depth = 0, colorType = 0, interlace = 0;
  const idat = [];
  while (off + 8 <= buf.length) {
    const len = buf.readUInt32BE(off);
    const type = buf.toString('latin1', off + 4, off + 8);
    const data = buf.subarray(off + 8, off + 8 + len);
    if (data.length !== len) throw new Error('PNG cut short');
    if (type === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      depth = data[8]; colorType = data[9]; interlace = data[12];
    } else if (type === 'IDAT') idat.push(data);
    else if (type === 'IEND') break;
    off += 12 + len;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colorType];
  if (!width || !height || depth !== 8 || !channels || interlace) {
    throw new Error(`PNG kind not read here (depth ${depth}, colour type ${colorType}, interlace ${interlace})`);
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  if (raw.length < height * (stride + 1)) throw new Error('PNG pixel data cut short');
  const px = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = px.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? px.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? row[i - channels] : 0;
      const b = up[i];
      const c = i >= channels ? up[i - channels] : 0;
      let v = src[i];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) >> 1; break;
        case 4: {
          const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
          v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`bad PNG filter ${filter}`);
      }
      row[i] = v & 0xff;
    }
  }
  return { width, height, channels, px };
}

// Distinct colours and the share of the commonest one; `blank` when a frame is one colour or
// nearly so (a cleared screen with nothing drawn).
export function imageStats(img) {
  const counts = new Map();
  const { width, height, channels, px } = img;
  for (let i = 0; i < width * height; ++i) {
    const o = i * channels;
    const key = channels >= 3 ? (px[o] << 16) | (px[o + 1] << 8) | px[o + 2] : px[o];
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  let top = 0;
  for (const n of counts.values()) top = Math.max(top, n);
  const topShare = top / (width * height);
  return { width, height, colours: counts.size, topShare, blank: counts.size < 16 || topShare > 0.97 };
}

// The mean absolute difference of two frames of one size, per channel, 0..255.
export function meanDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height || a.channels !== b.channels) return 255;
  let sum = 0;
  for (let i = 0; i < a.px.length; ++i) sum += Math.abs(a.px[i] - b.px[i]);
  return sum / a.px.length;
}
