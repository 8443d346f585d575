// The reader of news pictures: it walks a PNG, JPEG, GIF or WebP block by block as its decoder
// reads it, counts its frames (and a JPEG's scans), and writes it anew from the walk: only the
// blocks that it counted and those that the decoder needs to show them, each in its standard
// form, so that the decoder finds nothing in what it is given that the reader did not account
// for. Where the walk meets what it cannot account for (a block of an unexpected size, an
// unknown block where the decoder would read one, blocks out of the order that the decoder
// needs, bytes that end before the picture does), it stops there: the picture is unsettled, and
// at most its first frame, when that was read whole before, is written. Where the bytes end
// after the whole picture but before its end (its end of image, IEND chunk or trailer), the
// walk writes that end. An animation's written file announces the frames that it holds, and
// none of its frames shows for less time than the writer is given. A walk keeps nothing per
// block, however many blocks a picture holds.

import { LosslessReader } from "./lossless_webp";

// What the reader made of `bytes`, or null when they are no PNG, JPEG, GIF or WebP picture or
// end before their size:
// - `type`, `width` and `height`, as the decoder takes the picture (it chooses by the bytes,
//   not by the type that a server named);
// - `frames`, and a JPEG's `scans`;
// - `shortestFrameTime`: the shortest time in milliseconds for which the decoder shows a frame
//   of a GIF, an APNG or an animated WebP, null for other pictures;
// - `prefixTables` and `firstFramePrefixTables`: the prefix-code table entries that the
//   costliest of a WebP's lossless bitstreams (an image's, an alpha chunk's), and of its first
//   frame's, make their decoder build before it decodes a pixel; 0 for other pictures;
// - `unsettled`: why the walk stopped before the picture's end, null when it did not;
// - `written(shortestFrameTime)`: the picture written anew, each of its frames shown for at
//   least `shortestFrameTime` milliseconds (none: as long as it gives), null when it is
//   unsettled;
// - `firstFrame()`: its first frame alone, a picture of its own type, null when the walk read
//   no frame whole.
export function readPicture(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (const read of [readPng, readJpeg, readGif, readWebp]) {
    const picture = read(bytes, view);
    if (picture) return picture;
  }
  return null;
}

function startsWith(bytes, signature, at = 0) {
  for (let index = 0; index < signature.length; index += 1) {
    if (bytes[at + index] !== signature[index]) return false;
  }
  return true;
}

const ascii = (text) => [...text].map((character) => character.charCodeAt(0));

// Four characters as one number, as getUint32 reads a chunk's type.
const fourCC = (text) => ascii(text).reduce((value, code) => value * 256 + code, 0);

// The decoder, as browsers do, shows a frame that gives 10 ms or less for 100 ms.
const shownFor = (milliseconds) => (milliseconds < 11 ? 100 : milliseconds);

// What a walk found: the size it read, the frames it counted, the shortest time for which one
// of them is shown, whether it read the first frame whole and why it stopped early; the
// prefix-code tables of its lossless bitstreams, and the reader of those, made at the first.
class Walk {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.frames = 0;
    this.shortestFrameTime = null;
    this.firstFrameWhole = false;
    this.unsettled = null;
    this.prefixTables = 0;
    this.firstFramePrefixTables = 0;
    this.lossless = null;
  }

  stop(reason) {
    this.unsettled = reason;
    return this;
  }

  // A frame of the animation that gives `milliseconds` for its time.
  timeFrame(milliseconds) {
    this.shortestFrameTime = Math.min(this.shortestFrameTime ?? Infinity, shownFor(milliseconds));
  }
}

// The bytes of a picture written anew: parts of the file copied, and bytes of the writer's own;
// none of its frames is shown for less than `shortestFrameTime` milliseconds.
class ByteWriter {
  constructor(capacity, shortestFrameTime = 0) {
    this.bytes = new Uint8Array(Math.max(capacity, 64));
    this.length = 0;
    this.shortestFrameTime = shortestFrameTime;
  }

  // The time in milliseconds to write for a frame that gives `milliseconds`, or null when the
  // frame keeps its own.
  frameTime(milliseconds) {
    return shownFor(milliseconds) < this.shortestFrameTime ? this.shortestFrameTime : null;
  }

  reserve(count) {
    if (this.length + count <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(2 * this.bytes.length, this.length + count));
    grown.set(this.bytes.subarray(0, this.length));
    this.bytes = grown;
  }

  // `source` from `from` up to `to`; short runs byte by byte, so that a picture of many small
  // blocks makes no view of each.
  copy(source, from, to) {
    this.reserve(to - from);
    if (to - from > 64) {
      this.bytes.set(source.subarray(from, to), this.length);
      this.length += to - from;
      return;
    }
    for (let at = from; at < to; at += 1) this.bytes[this.length++] = source[at];
  }

  byte(value) {
    this.reserve(1);
    this.bytes[this.length++] = value;
  }

  setUint32(at, value, littleEndian) {
    new DataView(this.bytes.buffer).setUint32(at, value, littleEndian);
  }

  setUint16(at, value, littleEndian) {
    new DataView(this.bytes.buffer).setUint16(at, value, littleEndian);
  }

  setUint24(at, value) {
    for (let index = 0; index < 3; index += 1) this.bytes[at + index] = (value >>> (8 * index)) & 0xff;
  }

  written() {
    return this.bytes.subarray(0, this.length);
  }
}

// A reader's answer for a picture that `walk(writer, firstOnly, counted)` walks: it counts, and
// with a writer also writes the picture, or its first frame alone, after the walk that counted
// it.
function reading(type, bytes, walk, more = () => ({})) {
  const walked = walk(null, false, null);
  const write = (firstOnly, shortestFrameTime) => {
    // A first frame is mostly far smaller than the picture; the writer grows as it needs.
    const writer = new ByteWriter(firstOnly ? 64 * 1024 : bytes.length + 64, shortestFrameTime);
    walk(writer, firstOnly, walked);
    return writer.written();
  };
  return {
    type,
    width: walked.width,
    height: walked.height,
    frames: walked.frames,
    shortestFrameTime: walked.shortestFrameTime,
    prefixTables: walked.prefixTables,
    firstFramePrefixTables: walked.firstFramePrefixTables,
    ...more(walked),
    unsettled: walked.unsettled,
    written: (shortestFrameTime = 0) => (walked.unsettled ? null : write(false, shortestFrameTime)),
    firstFrame: () => (walked.firstFrameWhole ? write(true, 0) : null),
  };
}

// ---- PNG -----------------------------------------------------------------------------------

const pngSignature = [0x89, ...ascii("PNG\r\n\x1a\n")];
const png = Object.fromEntries(
  ["IHDR", "PLTE", "IDAT", "IEND", "acTL", "fcTL", "fdAT", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT"].map(
    (type) => [type, fourCC(type)],
  ),
);
// The chunks that say how the pixels look, which the first frame needs as much as the
// animation; the decoder reads every other chunk past, and it is left out.
const pngLooks = new Set([png.PLTE, png.tRNS, png.gAMA, png.cHRM, png.sRGB, png.iCCP, png.sBIT]);
const pngStandardSizes = new Map([
  [png.IHDR, 13],
  [png.acTL, 8],
  [png.fcTL, 26],
  [png.IEND, 0],
]);
const isAnimationChunk = (type) => type === png.acTL || type === png.fcTL || type === png.fdAT;
// The IEND chunk as every PNG ends: no data, then its CRC.
const pngEnd = new Uint8Array([0, 0, 0, 0, ...ascii("IEND"), 0xae, 0x42, 0x60, 0x82]);

function readPng(bytes, view) {
  // The signature, then the IHDR chunk, which comes first: its width and height.
  if (!startsWith(bytes, pngSignature) || bytes.length < 24 || view.getUint32(12) !== png.IHDR) return null;
  return reading("image/png", bytes, (writer, firstOnly, counted) =>
    walkPng(bytes, view, writer, firstOnly, counted),
  );
}

// An APNG's frames are those that it holds, each with its frame control chunk (fcTL); a PNG
// without them is one frame. The decoder waits for as many frames as the animation control
// chunk (acTL) announces, and when it holds fewer, it keeps working and shows nothing: the
// animation is written announcing the frames that the walk that counted it found (and without
// an animation control chunk when it holds none). Its first frame alone is its default image
// (IHDR to the last IDAT) without the animation's chunks. The decoder reads the chunks in their
// order up to IEND, each by its length. Once its bytes end after the default image, with no
// frame after it begun, it has shown all that there is: the walk writes the IEND chunk there.
function walkPng(bytes, view, writer, firstOnly, counted) {
  const walk = new Walk(view.getUint32(16), view.getUint32(20));
  const animation = { controlled: false, sequence: 0, frame: "none" };
  const tallied = () => {
    walk.frames = Math.max(walk.firstFrameWhole ? 1 : 0, walk.frameControls);
    return walk;
  };
  walk.frameControls = 0;
  const ended = () => {
    writer?.copy(pngEnd, 0, pngEnd.length);
    return tallied();
  };
  writer?.copy(bytes, 0, 8);
  for (let at = 8, image = "before"; ; ) {
    const type = at + 8 <= bytes.length ? view.getUint32(at + 4) : null;
    // The default image has been read whole once a chunk other than IDAT follows it.
    if (type !== png.IDAT && image === "within") {
      image = "after";
      walk.firstFrameWhole = true;
    }
    if (firstOnly && image === "after") return ended();
    const size = at + 12 <= bytes.length ? view.getUint32(at) : -1;
    const end = at + 12 + size;
    if (size < 0 || end > bytes.length) {
      if (image === "after" && animation.frame === "none") return ended();
      return tallied().stop(size < 0 ? "ends before its IEND chunk" : "holds a chunk that runs past its end");
    }
    if (pngStandardSizes.has(type) && size !== pngStandardSizes.get(type)) {
      return tallied().stop(`holds a chunk ${chunkName(type)} of ${size} bytes`);
    }
    if (type === png.IEND && image === "before") return tallied().stop("holds no image data");
    const refusal = pngRefusal(type, at, view, image) ?? apngOrderRefusal(type, at, view, image, animation);
    if (refusal) return tallied().stop(refusal);
    if (type === png.IEND) return ended();
    if (type === png.IDAT) image = "within";
    if (type === png.fcTL) {
      walk.frameControls += 1;
      walk.timeFrame(apngFrameTime(view, at));
    }
    if (writer && isPngChunkKept(type, firstOnly, counted)) writePngChunk(writer, bytes, view, at, end, counted);
    at = end;
  }
}

// Whether the chunk of `type` is written: the image's own and those of how it looks, and the
// animation's for the whole picture when it holds frames.
function isPngChunkKept(type, firstOnly, counted) {
  if (isAnimationChunk(type)) return !firstOnly && counted.frameControls > 0;
  return type === png.IHDR || type === png.IDAT || pngLooks.has(type);
}

// The chunk from `at` to `end` written anew: an animation control chunk announcing the frames
// that the walk `counted` found, a frame control chunk with the time that the writer gives its
// frame, each with its CRC, and every other chunk as it is.
function writePngChunk(writer, bytes, view, at, end, counted) {
  const type = view.getUint32(at + 4);
  const time = type === png.fcTL ? writer.frameTime(apngFrameTime(view, at)) : null;
  writer.copy(bytes, at, end);
  const start = writer.length - (end - at);
  if (type === png.acTL) {
    writer.setUint32(start + 8, counted.frameControls);
  } else if (time !== null) {
    writer.setUint16(start + 28, time);
    writer.setUint16(start + 30, 1000);
  } else {
    return;
  }
  writer.setUint32(writer.length - 4, crc32(writer.bytes, start + 4, writer.length - 4));
}

// The time in milliseconds that the frame control chunk at `at` gives its frame, as the decoder
// reads it: a fraction of a second, in hundredths when its denominator is 0.
function apngFrameTime(view, at) {
  const numerator = view.getUint16(at + 28);
  const denominator = view.getUint16(at + 30);
  return denominator === 0 ? numerator * 10 : Math.floor((numerator * 1000) / denominator);
}

const crcTable = Uint32Array.from({ length: 256 }, (_, byte) => {
  let value = byte;
  for (let bit = 0; bit < 8; bit += 1) value = value & 1 ? 0xedb88320 ^ (value >>> 1) : value >>> 1;
  return value;
});

// The CRC-32 of `bytes` from `from` up to `to`, as a PNG chunk's CRC is of its type and data.
function crc32(bytes, from, to) {
  let value = 0xffffffff;
  for (let at = from; at < to; at += 1) value = crcTable[(value ^ bytes[at]) & 0xff] ^ (value >>> 8);
  return (value ^ 0xffffffff) >>> 0;
}

// Why the walk cannot take the chunk of `type` at `at`, while the default image is `image`
// ("before", "within" or "after" its data), as its decoder does, or null. A critical chunk (its
// first letter upper case) that the walk does not know fails the decoder; ancillary ones it
// reads past.
function pngRefusal(type, at, view, image) {
  if (type === png.IHDR && at !== 8) return "holds a second IHDR chunk";
  if (type === png.IDAT && image === "after") return "holds its image data in two runs of IDAT chunks";
  if (type === png.fdAT && view.getUint32(at) < 4) return "holds frame data (fdAT) without its sequence number";
  const known =
    type === png.IHDR || type === png.IDAT || type === png.IEND || pngLooks.has(type) || isAnimationChunk(type);
  if (!known && !(view.getUint8(at + 4) & 0x20)) {
    return `holds a critical chunk ${chunkName(type)} that it does not know`;
  }
  return null;
}

// Why the walk cannot take the chunk of `type` at `at` where it lies in the animation, which
// `animation` follows (whether the animation control chunk came, the next sequence number and
// whether the frame after the default image that was last begun is at its control or its
// data), or null. The decoder takes an APNG's chunks in the order that its format gives, and
// otherwise reaches frame data through a frame that it never began: the animation control
// chunk before the image data; a frame control chunk before the image data only as the default
// image's own, numbered 0; frame data only after the image data, each frame's after its own
// frame control; frame controls and frame data numbered one after the other.
function apngOrderRefusal(type, at, view, image, animation) {
  if (type === png.acTL) {
    if (image !== "before" || animation.controlled) return "holds an animation control chunk (acTL) after its first";
    animation.controlled = true;
    return null;
  }
  const withoutFrameData = "holds a frame control chunk (fcTL) without frame data";
  if (type === png.IEND && animation.frame === "control") return withoutFrameData;
  if (type !== png.fcTL && type !== png.fdAT) return null;
  if (!animation.controlled) return `holds a chunk ${chunkName(type)} before its animation control chunk (acTL)`;
  if (type === png.fcTL && image === "before" && animation.sequence > 0) {
    return "holds a frame control chunk (fcTL) before its image data other than its default image's";
  }
  if (type === png.fcTL && animation.frame === "control") return withoutFrameData;
  if (type === png.fdAT && image === "before") return "holds frame data (fdAT) before its image data";
  if (type === png.fdAT && animation.frame === "none") {
    return "holds frame data (fdAT) that follows no frame control of its own frame";
  }
  const number = view.getUint32(at + 8);
  if (number !== animation.sequence) {
    return `holds a chunk ${chunkName(type)} numbered ${number} where its decoder takes ${animation.sequence}`;
  }
  animation.sequence += 1;
  if (image === "after") animation.frame = type === png.fcTL ? "control" : "data";
  return null;
}

function chunkName(type) {
  return String.fromCharCode(...[24, 16, 8, 0].map((shift) => (type >>> shift) & 0xff));
}

// ---- JPEG ----------------------------------------------------------------------------------

const jpeg = { startOfImage: 0xd8, endOfImage: 0xd9, startOfScan: 0xda, comment: 0xfe };
// The start-of-frame markers that the decoder reads (baseline, extended and progressive, with
// Huffman or arithmetic coding); the others (lossless, hierarchical) it refuses.
const jpegFrames = new Set([0xc0, 0xc1, 0xc2, 0xc9, 0xca]);
const otherFrames = new Set([0xc3, 0xc5, 0xc6, 0xc7, 0xcb, 0xcd, 0xce, 0xcf]);
const isOtherFrame = (marker) => otherFrames.has(marker);
// The segments of tables and settings that the decoder reads before or between the scans:
// Huffman and arithmetic coding tables, quantisation tables, the number of lines and the
// restart interval.
const jpegTables = new Set([0xc4, 0xcc, 0xdb, 0xdc, 0xdd]);
const isApplication = (marker) => marker >= 0xe0 && marker <= 0xef;
const isRestart = (marker) => marker >= 0xd0 && marker <= 0xd7;
// Markers without a segment, which the decoder reads past between segments.
const isStandalone = (marker) => marker === 0x01 || isRestart(marker);

function readJpeg(bytes, view) {
  if (!startsWith(bytes, [0xff, jpeg.startOfImage])) return null;
  const size = jpegSize(bytes, view);
  if (!size) return null;
  return reading(
    "image/jpeg",
    bytes,
    (writer, firstOnly, counted) => walkJpeg(bytes, view, writer, size, counted),
    (walked) => ({ scans: walked.scans }),
  );
}

// A JPEG's size is in its start-of-frame segment, which comes before its first scan; null when
// the bytes end, or the image ends, before it.
function jpegSize(bytes, view) {
  let size = null;
  walkJpegSegments(bytes, view, (marker, at) => {
    if (jpegFrames.has(marker) || isOtherFrame(marker)) {
      if (at + 9 <= bytes.length) size = { width: view.getUint16(at + 7), height: view.getUint16(at + 5) };
      return false;
    }
    return marker !== jpeg.startOfScan && marker !== jpeg.endOfImage;
  });
  return size;
}

// Why a walk of a JPEG's segments stopped when its bytes ended before its end of image.
const jpegCutShort = "ends before its end of image";

// Calls `visit(marker, at, end)` for each marker after the start of image, up to the end of
// image or until `visit` returns false: `at` where the marker begins, after the fill bytes
// (0xFF) that may stand before it, `end` where its segment ends, or with a scan its
// entropy-coded data, which may run to the end of the bytes. Returns null at the end of image
// or where `visit` stopped, `jpegCutShort` when the bytes end first (inside a segment, which is
// then not visited), or why it stopped.
function walkJpegSegments(bytes, view, visit) {
  for (let at = 2; ; ) {
    const code = nextMarkerCode(bytes, at);
    if (code >= bytes.length) return jpegCutShort;
    const marker = bytes[code];
    if (marker === jpeg.endOfImage) {
      visit(marker, code - 1, code + 1);
      return null;
    }
    if (marker === jpeg.startOfImage) return `holds a marker 0x${hex(marker)} between its segments`;
    let end = code + 1;
    if (!isStandalone(marker)) {
      if (code + 3 > bytes.length) return jpegCutShort;
      if (view.getUint16(code + 1) < 2) return "holds a segment whose length is less than 2";
      end = code + 1 + view.getUint16(code + 1);
      if (end > bytes.length) return jpegCutShort;
      if (marker === jpeg.startOfScan) end = afterEntropyCodedData(bytes, end);
    }
    if (!visit(marker, code - 1, end)) return null;
    at = end;
  }
}

// Where the code of the next marker from `at` is, as the decoder finds it between segments:
// past every byte that is no marker (one other than 0xFF, and 0xFF then 0x00), which it skips,
// and the fill bytes (0xFF) before the code; at the end of the bytes when they hold none.
function nextMarkerCode(bytes, at) {
  for (let code = at; ; code += 1) {
    while (code < bytes.length && bytes[code] !== 0xff) code += 1;
    while (code < bytes.length && bytes[code] === 0xff) code += 1;
    if (code >= bytes.length || bytes[code] !== 0x00) return code;
  }
}

const hex = (byte) => byte.toString(16).padStart(2, "0");

// Where a scan's entropy-coded data ends: at its first marker other than a restart marker (0xFF
// then 0x00 is a data byte of 0xFF), or at the end of the bytes.
function afterEntropyCodedData(bytes, from) {
  for (let at = from; at < bytes.length; at += 1) {
    if (bytes[at] !== 0xff) continue;
    let code = at + 1;
    while (bytes[code] === 0xff) code += 1;
    if (code < bytes.length && bytes[code] !== 0x00 && !isRestart(bytes[code])) return at;
    at = code;
  }
  return bytes.length;
}

const jpegEnd = new Uint8Array([0xff, jpeg.endOfImage]);

// A JPEG is one frame, read whole once its walk reaches the end of image, or the end of its
// bytes after its first scan began: the decoder shows the scans it read, and the walk writes
// the end of image there, leaving out a segment that the bytes cut short. What the decoder skips
// between segments is left out, and so are the segments that say nothing of its pixels but
// those that the decoder keeps for how the picture looks (`JpegLooks`). The walk that counts
// chooses those, and the walk that writes hands them on.
function walkJpeg(bytes, view, writer, size, counted) {
  const walk = new Walk(size.width, size.height);
  walk.scans = 0;
  walk.looks = counted ? counted.looks : new JpegLooks();
  writer?.copy(bytes, 0, 2);
  let frameSegments = 0;
  const refusal = walkJpegSegments(bytes, view, (marker, at, end) => {
    if (isApplication(marker) || marker === jpeg.comment) {
      if (walk.scans > 0) return true;
      if (!counted) walk.looks.note(bytes, view, marker, at, end);
      if (writer && walk.looks.isKept(bytes, marker, at)) writer.copy(bytes, at, end);
      return true;
    }
    if (isStandalone(marker)) return true;
    frameSegments += jpegFrames.has(marker) ? 1 : 0;
    const known =
      jpegFrames.has(marker) || jpegTables.has(marker) || marker === jpeg.startOfScan || marker === jpeg.endOfImage;
    if (!known || frameSegments > 1) {
      walk.stop(`holds a marker 0x${hex(marker)} that its decoder does not read`);
      return false;
    }
    walk.scans += marker === jpeg.startOfScan ? 1 : 0;
    writer?.copy(bytes, at, end);
    return true;
  });
  if (refusal === jpegCutShort && walk.scans > 0) {
    writer?.copy(jpegEnd, 0, jpegEnd.length);
  } else if (refusal) {
    walk.stop(refusal);
  }
  walk.firstFrameWhole = walk.unsettled === null;
  walk.frames = walk.firstFrameWhole ? 1 : 0;
  return walk;
}

// The application segments before the first scan that the decoder reads for how the picture
// looks, by where they begin: libjpeg takes its JFIF and Adobe settings (the colour transform)
// from the last of each that is long enough to hold them, and WebKit the orientation from the
// first Exif segment whose first directory gives one; the colour profile comes in parts, 255 at
// most, as they are numbered. What comes after the first scan the decoder reads for nothing
// that is shown.
class JpegLooks {
  constructor() {
    this.jfif = -1;
    this.adobe = -1;
    this.orientation = -1;
    this.profileParts = 0;
    this.lastProfilePart = -1;
  }

  note(bytes, view, marker, at, end) {
    const length = end - at - 4;
    if (marker === 0xe0 && length >= 14 && startsWith(bytes, ascii("JFIF\0"), at + 4)) this.jfif = at;
    if (marker === 0xee && length >= 12 && startsWith(bytes, ascii("Adobe"), at + 4)) this.adobe = at;
    if (marker === 0xe1 && this.orientation < 0 && givesOrientation(bytes, view, at + 4, end)) this.orientation = at;
    if (isProfilePart(bytes, marker, at) && this.profileParts < 255) {
      this.profileParts += 1;
      this.lastProfilePart = at;
    }
  }

  // Whether the segment of `marker` at `at` is handed on.
  isKept(bytes, marker, at) {
    if (isProfilePart(bytes, marker, at)) return at <= this.lastProfilePart;
    return at === this.jfif || at === this.adobe || at === this.orientation;
  }
}

const isProfilePart = (bytes, marker, at) => marker === 0xe2 && startsWith(bytes, ascii("ICC_PROFILE\0"), at + 4);

// Whether the APP1 data from `data` to `end` is an Exif block whose first directory gives the
// orientation: the tag 0x112 as one short.
function givesOrientation(bytes, view, data, end) {
  if (end - data < 14 || !startsWith(bytes, ascii("Exif\0"), data)) return false;
  const tiff = data + 6;
  const littleEndian = startsWith(bytes, ascii("II"), tiff);
  if (!littleEndian && !startsWith(bytes, ascii("MM"), tiff)) return false;
  if (view.getUint16(tiff + 2, littleEndian) !== 42) return false;
  const directory = tiff + view.getUint32(tiff + 4, littleEndian);
  if (directory + 2 > end) return false;
  const entries = view.getUint16(directory, littleEndian);
  for (let index = 0, entry = directory + 2; index < entries && entry + 12 <= end; index += 1, entry += 12) {
    const tag = view.getUint16(entry, littleEndian);
    const isOneShort = view.getUint16(entry + 2, littleEndian) === 3 && view.getUint32(entry + 4, littleEndian) === 1;
    if (tag === 0x112 && isOneShort) return true;
  }
  return false;
}

// ---- GIF -----------------------------------------------------------------------------------

const gif = { extension: 0x21, image: 0x2c, trailer: 0x3b, control: 0xf9, application: 0xff };
const loopApplications = [ascii("NETSCAPE2.0"), ascii("ANIMEXTS1.0")];

function readGif(bytes, view) {
  if ((!startsWith(bytes, ascii("GIF87a")) && !startsWith(bytes, ascii("GIF89a"))) || bytes.length < 13) return null;
  return reading("image/gif", bytes, (writer, firstOnly) => walkGif(bytes, view, writer, firstOnly));
}

function colorTableSize(packedFields) {
  return packedFields & 0x80 ? 3 * 2 ** ((packedFields & 0x07) + 1) : 0;
}

// A GIF's frames may reach past its logical screen, which then grows to hold them: the size is
// the largest extent of the screen and of every frame; each image is a frame. The decoder
// reads a graphic control extension as four bytes and a loop extension's data as three,
// whatever sizes the file gives: the walk takes them only in those standard forms. Every other
// extension (comments, plain text, other applications) is stepped over and left out, and each
// frame's data is written in sub-blocks of 255 bytes. The decoder shows the frames before the
// end of the bytes, where the walk writes the trailer that they lack.
function walkGif(bytes, view, writer, firstOnly) {
  const walk = new Walk(view.getUint16(6, true), view.getUint16(8, true));
  const ended = (reason = null) => {
    writer?.byte(gif.trailer);
    if (reason) return walk.stop(reason);
    return walk.frames === 0 ? walk.stop("holds no frame") : walk;
  };
  let at = 13 + colorTableSize(bytes[10]);
  if (at > bytes.length) return ended("ends inside its colour table");
  writer?.copy(bytes, 0, at);
  for (let control = -1; ; ) {
    if (at >= bytes.length) return ended();
    const block = bytes[at];
    if (block === gif.trailer) return ended();
    if (block === gif.image) {
      at = gifFrame(bytes, view, at, control, walk, writer);
      if (at < 0) return ended("ends inside a frame");
      if (firstOnly) return ended();
      control = -1;
    } else if (block === gif.extension && bytes[at + 1] === gif.control) {
      if (bytes[at + 2] !== 4 || bytes[at + 7] !== 0) return ended("holds a graphic control extension not of 4 bytes");
      control = at;
      at += 8;
    } else if (block === gif.extension && isLoopExtension(bytes, at)) {
      if (bytes[at + 14] !== 3 || bytes[at + 15] !== 1 || bytes[at + 18] !== 0) {
        return ended("holds a loop extension whose data is not of 3 bytes");
      }
      if (!firstOnly) writer?.copy(bytes, at, at + 19);
      at += 19;
    } else if (block === gif.extension) {
      at = afterSubBlocks(bytes, at + 2);
      if (at < 0) return ended("ends inside an extension");
    } else {
      return ended(`holds a block 0x${hex(block)} that is neither an extension nor a frame`);
    }
  }
}

function isLoopExtension(bytes, at) {
  if (bytes[at + 1] !== gif.application || bytes[at + 2] !== 11) return false;
  return startsWith(bytes, loopApplications[0], at + 3) || startsWith(bytes, loopApplications[1], at + 3);
}

// Walks the frame whose image descriptor is at `at`, after its graphic control extension at
// `control` (-1 for none), and writes both; returns where the frame ends, or -1 when the bytes
// end first.
function gifFrame(bytes, view, at, control, walk, writer) {
  if (at + 10 > bytes.length) return -1;
  const codeSize = at + 10 + colorTableSize(bytes[at + 9]);
  const end = afterSubBlocks(bytes, codeSize + 1);
  if (end < 0) return -1;
  walk.width = Math.max(walk.width, view.getUint16(at + 1, true) + view.getUint16(at + 5, true));
  walk.height = Math.max(walk.height, view.getUint16(at + 3, true) + view.getUint16(at + 7, true));
  walk.frames += 1;
  walk.firstFrameWhole = true;
  // The delay is given in hundredths of a second.
  const delay = control >= 0 ? view.getUint16(control + 4, true) * 10 : 0;
  walk.timeFrame(delay);
  if (writer) {
    writeGifControl(writer, bytes, control, writer.frameTime(delay));
    writer.copy(bytes, at, codeSize + 1);
    writeSubBlocksAnew(bytes, codeSize + 1, writer);
  }
  return end;
}

// The graphic control extension at `control` (-1 for none) written for its frame, with the
// delay of `time` milliseconds (null: its own), in hundredths of a second. A frame without one
// is shown for 100 ms, longer than any time that the writer gives a GIF's frames.
function writeGifControl(writer, bytes, control, time) {
  if (control < 0) return;
  writer.copy(bytes, control, control + 8);
  if (time !== null) writer.setUint16(writer.length - 4, Math.ceil(time / 10), true);
}

// Where the sub-blocks from `at` end, after their terminator; -1 when the bytes end first.
function afterSubBlocks(bytes, at) {
  let next = at;
  while (next < bytes.length && bytes[next] !== 0) next += 1 + bytes[next];
  return next < bytes.length ? next + 1 : -1;
}

// The data of the sub-blocks from `at`, written again in sub-blocks of 255 bytes (the last
// shorter), then their terminator.
function writeSubBlocksAnew(bytes, at, writer) {
  let sizeAt = -1;
  for (let next = at; bytes[next] !== 0; next += 1 + bytes[next]) {
    for (let from = next + 1, to = next + 1 + bytes[next]; from < to; ) {
      if (sizeAt < 0 || writer.bytes[sizeAt] === 255) {
        sizeAt = writer.length;
        writer.byte(0);
      }
      const count = Math.min(255 - writer.bytes[sizeAt], to - from);
      writer.copy(bytes, from, from + count);
      writer.bytes[sizeAt] += count;
      from += count;
    }
  }
  writer.byte(0);
}

// ---- WebP ----------------------------------------------------------------------------------

const riff = Object.fromEntries(
  ["VP8 ", "VP8L", "VP8X", "ALPH", "ANIM", "ANMF", "ICCP"].map((type) => [type.trim(), fourCC(type)]),
);
const webpFlag = { animation: 0x02, alpha: 0x10, profile: 0x20 };

function readWebp(bytes, view) {
  if (!startsWith(bytes, ascii("RIFF")) || !startsWith(bytes, ascii("WEBP"), 8) || bytes.length < 30) return null;
  const size = webpSize(bytes, view);
  if (!size) return null;
  return reading("image/webp", bytes, (writer, firstOnly) => walkWebp(bytes, view, writer, firstOnly, size));
}

// A WebP's size is in its first chunk: a lossy frame, a lossless one, or the extended header's
// canvas, which an animation's frames follow.
function webpSize(bytes, view) {
  const first = view.getUint32(12);
  if (first === riff.VP8 && startsWith(bytes, [0x9d, 0x01, 0x2a], 23)) {
    return { width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff };
  }
  if (first === riff.VP8L && bytes[20] === 0x2f) {
    const bits = view.getUint32(21, true);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (first === riff.VP8X) return { width: uint24(view, 24) + 1, height: uint24(view, 27) + 1 };
  return null;
}

const uint24 = (view, at) => view.getUint16(at, true) + view.getUint8(at + 2) * 65536;

// The end of the RIFF chunk at `at`, padded to an even size.
function chunkEnd(view, at) {
  const size = view.getUint32(at + 4, true);
  return at + 8 + size + (size % 2);
}

// The chunks are walked up to the end that the RIFF header gives, as the decoder reads them. A
// simple file is its one image chunk. An extended one is its header, then one image (ALPH with
// VP8, or VP8L), or an animation's ANIM chunk and frames (ANMF): a frame holds its own image
// chunks and nothing more, since the decoder reads on from the end of a frame's image, not
// from the end of the frame. Of the other chunks the colour profile (ICCP) is kept, when the
// header says that there is one; metadata and unknown chunks are left out.
//
// The walk that counts reads each lossless bitstream's prefix codes; the walks that write
// follow a count that settled them.
function walkWebp(bytes, view, writer, firstOnly, size) {
  const walk = new Walk(size.width, size.height);
  const end = Math.min(8 + view.getUint32(4, true), bytes.length);
  if (view.getUint32(12) !== riff.VP8X) {
    if (chunkEnd(view, 12) > end) return walk.stop("holds an image chunk that runs past its end");
    if (!writer && !countPrefixTables(walk, bytes, view, 12)) return walk;
    writeRiff(writer, () => writer.copy(bytes, 12, chunkEnd(view, 12)));
    return whole(walk);
  }
  if (view.getUint32(16, true) !== 10) return walk.stop("holds an extended header not of 10 bytes");
  if ((bytes[20] & webpFlag.animation) === 0) return walkWebpStill(bytes, view, writer, walk, end);
  let animation = -1;
  let profile = -1;
  let at = 30;
  for (; at + 8 <= end && chunkEnd(view, at) <= end; at = chunkEnd(view, at)) {
    const type = view.getUint32(at);
    if (isWebpProfile(bytes, view, at, profile)) {
      profile = at;
    } else if (type === riff.ANIM && animation < 0) {
      if (view.getUint32(at + 4, true) !== 6) return walk.stop("holds an ANIM chunk not of 6 bytes");
      animation = at;
    } else if (type === riff.ANMF) {
      if (animation < 0) return walk.stop("holds a frame chunk before its animation chunk");
      const imageEnd = webpImageEnd(view, at + 24, chunkEnd(view, at));
      if (imageEnd < 0) return walk.stop("holds a frame chunk without a whole image");
      if (!writer && !countPrefixTables(walk, bytes, view, at + 24)) return walk;
      if (firstOnly) return writeWebpFirstFrame(writer, bytes, view, { at, imageEnd, animation, profile }, whole(walk));
      if (walk.frames === 0) writeWebpAnimationHeader(writer, bytes, view, animation, profile);
      walk.frames += 1;
      walk.firstFrameWhole = true;
      walk.timeFrame(uint24(view, at + 20));
      if (imageEnd !== chunkEnd(view, at)) return walk.stop("holds a frame chunk with more than its image");
      writeWebpFrame(writer, bytes, view, at);
    }
  }
  if (at < end) return walk.stop("holds a chunk that runs past its end");
  if (8 + view.getUint32(4, true) > bytes.length) return walk.stop("ends before the end that its RIFF header gives");
  if (walk.frames === 0) return walk.stop("holds no frame");
  writeRiff(writer, () => {});
  return walk;
}

// The frame chunk at `at`, with the time in milliseconds that the writer gives its frame.
function writeWebpFrame(writer, bytes, view, at) {
  if (!writer) return;
  const time = writer.frameTime(uint24(view, at + 20));
  writer.copy(bytes, at, chunkEnd(view, at));
  if (time !== null) writer.setUint24(writer.length - (chunkEnd(view, at) - at) + 20, time);
}

function whole(walk) {
  walk.frames = Math.max(walk.frames, 1);
  walk.firstFrameWhole = true;
  return walk;
}

// An extended WebP without animation: its header, then its image, which the decoder takes
// from the first image chunk; what follows the image it reads for nothing that is shown.
function walkWebpStill(bytes, view, writer, walk, end) {
  let profile = -1;
  for (let at = 30; at + 8 <= end && chunkEnd(view, at) <= end; at = chunkEnd(view, at)) {
    const type = view.getUint32(at);
    if (isWebpProfile(bytes, view, at, profile)) profile = at;
    if (type === riff.ALPH || type === riff.VP8 || type === riff.VP8L) {
      const imageEnd = webpImageEnd(view, at, end);
      if (imageEnd < 0) return walk.stop("holds an image that its decoder reads otherwise");
      if (!writer && !countPrefixTables(walk, bytes, view, at)) return walk;
      return writeWebpStill(writer, bytes, view, at, imageEnd, 24, whole(walk), profile);
    }
  }
  return walk.stop("holds no whole image");
}

// Whether the chunk at `at` is the colour profile that the decoder takes: the first ICCP chunk
// of a file whose header says it has one (none was found before `profile`).
function isWebpProfile(bytes, view, at, profile) {
  return view.getUint32(at) === riff.ICCP && profile < 0 && (bytes[20] & webpFlag.profile) !== 0;
}

// Where the image chunks from `at`, which end by `end`, end: an ALPH chunk with a VP8 one, or
// a VP8 or VP8L one alone; -1 when no such chunks are there.
function webpImageEnd(view, at, end) {
  if (at + 8 > end || chunkEnd(view, at) > end) return -1;
  const alpha = view.getUint32(at) === riff.ALPH;
  const image = alpha ? chunkEnd(view, at) : at;
  if (image + 8 > end || chunkEnd(view, image) > end) return -1;
  const type = view.getUint32(image);
  return type === riff.VP8 || (type === riff.VP8L && !alpha) ? chunkEnd(view, image) : -1;
}

// Counts into `walk` the prefix-code tables that the lossless bitstreams of the image whose
// chunks begin at `at` make their decoder build: those of a VP8L chunk, or of an ALPH chunk
// coded losslessly (compression method 1), which its VP8 chunk follows and gives the size.
// False, with the walk stopped there, when a bitstream cannot be read as its decoder reads it.
function countPrefixTables(walk, bytes, view, at) {
  const type = view.getUint32(at);
  const data = at + 8;
  const dataEnd = data + view.getUint32(at + 4, true);
  walk.lossless ??= new LosslessReader();
  let tables;
  if (type === riff.VP8L) {
    tables = walk.lossless.imageTables(bytes, data, dataEnd);
  } else if (type === riff.ALPH && (bytes[data] & 0x03) === 1) {
    const image = chunkEnd(view, at);
    if (view.getUint32(image + 4, true) < 10 || !startsWith(bytes, [0x9d, 0x01, 0x2a], image + 11)) {
      walk.stop("holds an alpha chunk whose lossy image has no frame header");
      return false;
    }
    const width = view.getUint16(image + 14, true) & 0x3fff;
    const height = view.getUint16(image + 16, true) & 0x3fff;
    tables = walk.lossless.alphaTables(bytes, data + 1, dataEnd, width, height);
  } else {
    return true;
  }
  if (tables < 0) {
    walk.stop(`holds a lossless bitstream that ${walk.lossless.failure}`);
    return false;
  }
  walk.prefixTables = Math.max(walk.prefixTables, tables);
  if (walk.frames === 0) walk.firstFramePrefixTables = tables;
  return true;
}

// A RIFF file of what `writeChunks` writes after the form type; its size is written once they
// are. Called with the header already written, `writeChunks` may write nothing more.
function writeRiff(writer, writeChunks) {
  if (!writer) return;
  if (writer.length === 0) {
    writer.copy(riffHeader, 0, riffHeader.length);
    writeChunks();
  }
  writer.setUint32(4, writer.length - 8, true);
}

const riffHeader = new Uint8Array([...ascii("RIFF"), 0, 0, 0, 0, ...ascii("WEBP")]);

// The header of the animation written anew: its canvas, with the animation's flag and the
// alpha flag as the file gives it, its colour profile at `profile` (-1 for none) and its ANIM
// chunk.
function writeWebpAnimationHeader(writer, bytes, view, animation, profile) {
  if (!writer) return;
  writer.copy(riffHeader, 0, riffHeader.length);
  writeExtendedHeader(writer, bytes, view, webpFlag.animation | (bytes[20] & webpFlag.alpha), 24, profile);
  writer.copy(bytes, animation, animation + 14);
}

// An extended header with `flags` (and the profile's flag when there is one at `profile`),
// whose canvas is the 6 bytes at `canvas`, then the profile.
function writeExtendedHeader(writer, bytes, view, flags, canvas, profile) {
  writer.copy(vp8xChunkHeader, 0, vp8xChunkHeader.length);
  writer.byte(flags | (profile >= 0 ? webpFlag.profile : 0));
  writer.copy(reservedBytes, 0, reservedBytes.length);
  writer.copy(bytes, canvas, canvas + 6);
  if (profile >= 0) writer.copy(bytes, profile, chunkEnd(view, profile));
}

const vp8xChunkHeader = new Uint8Array([...ascii("VP8X"), 10, 0, 0, 0]);
const reservedBytes = new Uint8Array(3);

// A still of the image whose chunks are from `at` to `end`: they come under an extended header
// whose canvas is the 6 bytes at `canvas` (width and height less one, as a frame's header
// gives them too), with the alpha flag as the file's header gives it (the decoder takes the
// image's alpha by that flag) and the colour profile at `profile` (-1 for none).
function writeWebpStill(writer, bytes, view, at, end, canvas, walk, profile = -1) {
  writeRiff(writer, () => {
    writeExtendedHeader(writer, bytes, view, bytes[20] & webpFlag.alpha, canvas, profile);
    writer.copy(bytes, at, end);
  });
  return walk;
}

// An animation's first frame alone, the frame chunk at `frame.at` with its image up to
// `frame.imageEnd`, under the animation's header with its chunk at `frame.animation` and its
// profile at `frame.profile`. A frame over the whole canvas is written as a still, which costs
// the decoder less than an animation; one that covers less of it as an animation of that frame
// alone, so that it keeps its place on the canvas.
function writeWebpFirstFrame(writer, bytes, view, frame, walk) {
  const { at, imageEnd, animation, profile } = frame;
  const atOrigin = uint24(view, at + 8) === 0 && uint24(view, at + 11) === 0;
  if (atOrigin && uint24(view, at + 14) === uint24(view, 24) && uint24(view, at + 17) === uint24(view, 27)) {
    return writeWebpStill(writer, bytes, view, at + 24, imageEnd, at + 14, walk, profile);
  }
  if (!writer) return walk;
  writeWebpAnimationHeader(writer, bytes, view, animation, profile);
  writer.copy(bytes, at, at + 24);
  writer.setUint32(writer.length - 20, 16 + imageEnd - (at + 24), true);
  writer.copy(bytes, at + 24, imageEnd);
  writeRiff(writer, () => {});
  return walk;
}
