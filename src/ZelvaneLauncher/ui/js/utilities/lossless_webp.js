// The header of a lossless WebP bitstream (VP8L), read as far as its decoder reads it before the
// pixels: its transforms, its colour cache and its entropy image, which names the groups of
// prefix codes that the decoder builds tables for. The transforms' data and the entropy image
// are small images coded as the pixels are (prefix codes, backward references, a colour cache)
// and are decoded here; the pixels themselves are not.

// What the reading of a picture's sub-images may take, over all its bitstreams, counted as the
// sub-images' pixels and the alphabets of their prefix codes (about 1,100 a sub-image): a
// picture at the pixel bound with three sub-images at their smallest blocks of 4 × 4 takes
// 786,432 pixels, an animation of 1,024 frames with three sub-images each 3.4 million. Past it
// the reader stops rather than keep the page busy.
export const maxSubImageWork = 1 << 24;
// The most pixels of one sub-image: a picture within the pixel bound has none of more than
// 270,000.
const maxSubImagePixels = 1 << 20;

// The table entries (4 bytes each) that libwebp reserves for a group of five prefix codes, by
// the colour cache's bits (0 for none): the largest tables that codes of the alphabets' sizes
// can take, with the green code's alphabet growing with the cache.
const groupTableEntries = [2954, 2956, 2958, 2962, 2970, 2986, 3018, 3082, 3212, 3468, 3980, 5004];

// The table entries that libwebp reserves for `groups` groups with a colour cache of
// `cacheBits` bits.
export const prefixCodeTableEntries = (groups, cacheBits) => groups * groupTableEntries[cacheBits];

const maxCacheBits = 11;
const literals = 256;
const lengthCodes = 24;
// The alphabets of a group's five codes: green (with the length codes, and the colour cache's
// codes after them), red, blue, alpha and distance.
const alphabetSizes = [literals + lengthCodes, 256, 256, 256, 40];
const largestAlphabet = literals + lengthCodes + (1 << maxCacheBits);
// The colour cache's hash of a pixel's ARGB value.
const cacheMultiplier = 0x1e35a7bd;

class Unreadable extends Error {}

// Reads the lossless bitstreams of one picture one after the other, each as far as its groups,
// with buffers that serve them all; what their sub-images take comes off `maxSubImageWork`.
export class LosslessReader {
  constructor() {
    this.bits = new Bits();
    this.workLeft = maxSubImageWork;
    this.failure = null;
    this.lengths = new Uint8Array(largestAlphabet);
    this.codeLengthLengths = new Uint8Array(codeLengthOrder.length);
    this.codeLengthCode = new PrefixCode();
    this.codes = alphabetSizes.map(() => new PrefixCode());
    this.pixels = new Uint32Array(0);
    this.cache = new Uint32Array(1 << maxCacheBits);
  }

  // The table entries that the decoder of the lossless bitstream in `bytes` from `from` to `to`,
  // a VP8L chunk's data, reserves for its groups; -1 when it cannot read the bitstream as far,
  // with `failure` saying why.
  imageTables(bytes, from, to) {
    return this.tables(bytes, from, to, 0, 0);
  }

  // The same for the bitstream of an alpha (ALPH) chunk coded losslessly, from after its header
  // byte: an image stream of the `width` × `height` image, without the lossless chunk's header.
  alphaTables(bytes, from, to, width, height) {
    return this.tables(bytes, from, to, width, height);
  }

  // With `width` 0, the bitstream begins with the lossless chunk's header, which gives the size.
  tables(bytes, from, to, width, height) {
    this.bits.start(bytes, from, to);
    try {
      return width === 0 ? this.headedStreamTables() : this.streamTables(width, height);
    } catch (error) {
      if (!(error instanceof Unreadable)) throw error;
      this.failure = error.message;
      return -1;
    }
  }

  headedStreamTables() {
    const bits = this.bits;
    if (bits.read(8) !== 0x2f) throw new Unreadable("does not begin with the lossless signature");
    const width = bits.read(14) + 1;
    const height = bits.read(14) + 1;
    bits.read(1);
    if (bits.read(3) !== 0) throw new Unreadable("is of a version that its decoder does not know");
    return this.streamTables(width, height);
  }

  // The main image stream's header: its transforms, then its colour cache and its groups, one
  // unless an entropy image names them. The decoder reads the codes of every group up to the
  // largest that the entropy image names.
  streamTables(width, height) {
    const bits = this.bits;
    let packedWidth = width;
    for (let seen = 0; bits.read(1); ) {
      const type = bits.read(2);
      if (seen & (1 << type)) throw new Unreadable("holds a transform twice");
      seen |= 1 << type;
      if (type === transform.predictor || type === transform.crossColour) {
        const blockBits = bits.read(3) + 2;
        this.decodeSubImage(subSampled(packedWidth, blockBits), subSampled(height, blockBits));
      } else if (type === transform.colourIndexing) {
        const colours = bits.read(8) + 1;
        this.decodeSubImage(colours, 1);
        packedWidth = subSampled(packedWidth, colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3);
      }
    }
    const cacheBits = readCacheBits(bits);
    if (!bits.read(1)) return prefixCodeTableEntries(1, cacheBits);
    const blockBits = bits.read(3) + 2;
    const total = this.decodeSubImage(subSampled(packedWidth, blockBits), subSampled(height, blockBits));
    let largest = 0;
    for (let at = 0; at < total; at += 1) largest = Math.max(largest, (this.pixels[at] >>> 8) & 0xffff);
    return prefixCodeTableEntries(largest + 1, cacheBits);
  }

  // Decodes into `pixels` the ARGB pixels of a sub-image of `width` × `height`, coded with one
  // group of codes: each pixel a literal, a copy of earlier pixels or a colour from the cache
  // of recent ones. Returns how many there are.
  decodeSubImage(width, height) {
    const bits = this.bits;
    const cacheBits = readCacheBits(bits);
    const [green, red, blue, alpha, distance] = this.codes;
    for (let index = 0; index < alphabetSizes.length; index += 1) {
      const size = alphabetSizes[index] + (index === 0 && cacheBits > 0 ? 1 << cacheBits : 0);
      this.readPrefixCode(this.codes[index], size);
    }
    const total = width * height;
    if (total > maxSubImagePixels) throw new Unreadable(`holds a sub-image of ${total} pixels`);
    this.take(total);
    if (this.pixels.length < total) this.pixels = new Uint32Array(total);
    const pixels = this.pixels;
    const cache = this.cache.fill(0, 0, 1 << cacheBits);
    for (let at = 0, cached = 0; at < total; ) {
      const code = green.read(bits);
      if (code < literals) {
        const r = red.read(bits);
        const b = blue.read(bits);
        const a = alpha.read(bits);
        pixels[at++] = ((a << 24) | (r << 16) | (code << 8) | b) >>> 0;
      } else if (code < literals + lengthCodes) {
        const length = prefixCodedValue(code - literals, bits);
        const back = planeDistance(width, prefixCodedValue(distance.read(bits), bits));
        if (back > at || length > total - at) throw new Unreadable("copies pixels from outside its sub-image");
        for (const end = at + length; at < end; at += 1) pixels[at] = pixels[at - back];
      } else {
        pixels[at++] = cache[code - literals - lengthCodes];
      }
      for (; cacheBits > 0 && cached < at; cached += 1) {
        cache[Math.imul(pixels[cached], cacheMultiplier) >>> (32 - cacheBits)] = pixels[cached];
      }
    }
    return total;
  }

  // Reads into `code` a prefix code of `alphabetSize` symbols: a simple one of one or two
  // symbols, or one whose code lengths are coded with a code-length code.
  readPrefixCode(code, alphabetSize) {
    const bits = this.bits;
    this.take(alphabetSize);
    const lengths = this.lengths.fill(0, 0, alphabetSize);
    if (bits.read(1)) {
      const symbols = bits.read(1) + 1;
      const first = bits.read(bits.read(1) ? 8 : 1);
      const second = symbols === 2 ? bits.read(8) : first;
      // A symbol outside the alphabet has no length, as in the decoder.
      if (first < alphabetSize) lengths[first] = 1;
      if (second < alphabetSize) lengths[second] = 1;
      code.build(lengths, alphabetSize);
      return;
    }
    const codeLengthLengths = this.codeLengthLengths.fill(0);
    const given = bits.read(4) + 4;
    for (let index = 0; index < given; index += 1) codeLengthLengths[codeLengthOrder[index]] = bits.read(3);
    this.codeLengthCode.build(codeLengthLengths, codeLengthLengths.length);
    readCodeLengths(bits, this.codeLengthCode, lengths, alphabetSize);
    code.build(lengths, alphabetSize);
  }

  take(work) {
    if (work > this.workLeft) throw new Unreadable("holds more sub-images than its reader reads in a picture");
    this.workLeft -= work;
  }
}

// Bits from the lowest bit of each byte up; reading past the end throws, as the decoder fails
// there.
class Bits {
  start(bytes, from, to) {
    this.bytes = bytes;
    this.next = from;
    this.end = to;
    this.value = 0;
    this.count = 0;
  }

  // `count` bits, 24 at most.
  read(count) {
    const value = this.peek(count);
    this.skip(count);
    return value;
  }

  // The next `count` bits without reading them, as 0 past the end.
  peek(count) {
    while (this.count < count && this.next < this.end) {
      this.value |= this.bytes[this.next++] << this.count;
      this.count += 8;
    }
    return this.value & ((1 << count) - 1);
  }

  skip(count) {
    if (count > this.count) throw new Unreadable("ends before its decoder has read its groups");
    this.value >>>= count;
    this.count -= count;
  }
}

const transform = { predictor: 0, crossColour: 1, subtractGreen: 2, colourIndexing: 3 };

// The size of an image of `size` pixels in blocks of 2^`bits`.
const subSampled = (size, bits) => (size + (1 << bits) - 1) >>> bits;

function readCacheBits(bits) {
  if (!bits.read(1)) return 0;
  const cacheBits = bits.read(4);
  if (cacheBits < 1 || cacheBits > maxCacheBits) throw new Unreadable(`holds a colour cache of ${cacheBits} bits`);
  return cacheBits;
}

// A copy's length or distance from its prefix code and the extra bits after it.
function prefixCodedValue(prefix, bits) {
  if (prefix < 4) return prefix + 1;
  const extraBits = (prefix - 2) >>> 1;
  return ((2 + (prefix & 1)) << extraBits) + bits.read(extraBits) + 1;
}

// The first 120 distance codes name pixels near the current one: each is the pixel's row above
// (high four bits) and 8 less its column to the left (low four bits). Larger codes are distances
// less 120.
const nearPixels = [
  0x18, 0x07, 0x17, 0x19, 0x28, 0x06, 0x27, 0x29, 0x16, 0x1a, 0x26, 0x2a, 0x38, 0x05, 0x37, 0x39,
  0x15, 0x1b, 0x36, 0x3a, 0x25, 0x2b, 0x48, 0x04, 0x47, 0x49, 0x14, 0x1c, 0x35, 0x3b, 0x46, 0x4a,
  0x24, 0x2c, 0x58, 0x45, 0x4b, 0x34, 0x3c, 0x03, 0x57, 0x59, 0x13, 0x1d, 0x56, 0x5a, 0x23, 0x2d,
  0x44, 0x4c, 0x55, 0x5b, 0x33, 0x3d, 0x68, 0x02, 0x67, 0x69, 0x12, 0x1e, 0x66, 0x6a, 0x22, 0x2e,
  0x54, 0x5c, 0x43, 0x4d, 0x65, 0x6b, 0x32, 0x3e, 0x78, 0x01, 0x77, 0x79, 0x53, 0x5d, 0x11, 0x1f,
  0x64, 0x6c, 0x42, 0x4e, 0x76, 0x7a, 0x21, 0x2f, 0x75, 0x7b, 0x31, 0x3f, 0x63, 0x6d, 0x52, 0x5e,
  0x00, 0x74, 0x7c, 0x41, 0x4f, 0x10, 0x20, 0x62, 0x6e, 0x30, 0x73, 0x7d, 0x51, 0x5f, 0x40, 0x72,
  0x7e, 0x61, 0x6f, 0x50, 0x71, 0x7f, 0x60, 0x70,
];

function planeDistance(width, code) {
  if (code > nearPixels.length) return code - nearPixels.length;
  const near = nearPixels[code - 1];
  return Math.max(1, (near >>> 4) * width + 8 - (near & 0xf));
}

// The order in which a code's code-length code gives the lengths of its 19 symbols.
const codeLengthOrder = [17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15];

// The first `size` code lengths of `lengths` as a code-length code gives them: lengths 0 to 15,
// or repeats of the last length that was not 0 (16) or of 0 (17, 18). They may stop before the
// alphabet's end, after as many as the stream says.
function readCodeLengths(bits, codeLengthCode, lengths, size) {
  let given = size;
  if (bits.read(1)) {
    given = 2 + bits.read(2 + 2 * bits.read(3));
    if (given > size) throw new Unreadable("gives more code lengths than its alphabet has");
  }
  let previous = 8;
  for (let symbol = 0; symbol < size && given > 0; given -= 1) {
    const length = codeLengthCode.read(bits);
    if (length < 16) {
      lengths[symbol++] = length;
      if (length !== 0) previous = length;
      continue;
    }
    const repeats = bits.read([2, 3, 7][length - 16]) + [3, 3, 11][length - 16];
    if (symbol + repeats > size) throw new Unreadable("repeats a code length past its alphabet");
    lengths.fill(length === 16 ? previous : 0, symbol, symbol + repeats);
    symbol += repeats;
  }
}

const maxCodeLength = 15;
// The codes of at most this many bits are looked up at once, the longer ones read bit by bit.
const lookedUpBits = 8;

// A canonical prefix code, built anew from each code's lengths, its codes read from their
// highest bit down. The decoder takes a code of one symbol, which takes no bits, or a complete
// one.
class PrefixCode {
  constructor() {
    this.counts = new Uint16Array(maxCodeLength + 1);
    this.nextOfLength = new Uint16Array(maxCodeLength + 1);
    this.symbols = new Uint16Array(largestAlphabet);
    this.lookUp = new Int32Array(1 << lookedUpBits);
    this.only = -1;
  }

  // From the first `size` lengths of `lengths`.
  build(lengths, size) {
    this.counts.fill(0);
    let space = 0;
    let coded = 0;
    for (let symbol = 0; symbol < size; symbol += 1) {
      const length = lengths[symbol];
      this.counts[length] += 1;
      if (length === 0) continue;
      space += 1 << (maxCodeLength - length);
      coded += 1;
      this.only = symbol;
    }
    if (coded === 0) throw new Unreadable("holds a prefix code of no symbol");
    if (coded === 1) return;
    this.only = -1;
    if (space !== 1 << maxCodeLength) throw new Unreadable("holds a prefix code that is not complete");
    // The symbols in the order of their codes: by length, then by symbol.
    const next = this.nextOfLength;
    next[1] = 0;
    for (let length = 2; length <= maxCodeLength; length += 1) {
      next[length] = next[length - 1] + this.counts[length - 1];
    }
    for (let symbol = 0; symbol < size; symbol += 1) {
      if (lengths[symbol] > 0) this.symbols[next[lengths[symbol]]++] = symbol;
    }
    this.fillLookUp();
  }

  // The symbol and length (above bit 16) of each code of up to `lookedUpBits` bits, at every
  // index whose first bits in the order they are read are the code's; -1 elsewhere.
  fillLookUp() {
    this.lookUp.fill(-1);
    for (let length = 1, code = 0, index = 0; length <= lookedUpBits; length += 1, code <<= 1) {
      for (let count = 0; count < this.counts[length]; count += 1, code += 1, index += 1) {
        let firstBitsRead = 0;
        for (let bit = 0; bit < length; bit += 1) firstBitsRead |= ((code >>> bit) & 1) << (length - 1 - bit);
        for (let entry = firstBitsRead; entry < this.lookUp.length; entry += 1 << length) {
          this.lookUp[entry] = (length << 16) | this.symbols[index];
        }
      }
    }
  }

  read(bits) {
    if (this.only >= 0) return this.only;
    const found = this.lookUp[bits.peek(lookedUpBits)];
    if (found >= 0) {
      bits.skip(found >>> 16);
      return found & 0xffff;
    }
    for (let length = 1, code = 0, first = 0, index = 0; length <= maxCodeLength; length += 1) {
      code |= bits.read(1);
      const count = this.counts[length];
      if (code - first < count) return this.symbols[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    throw new Unreadable("holds a prefix code that is not complete");
  }
}
