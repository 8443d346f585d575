// Pictures that a downloaded document names, fetched through the engine's bounded fetch and
// shown from the page's own memory: the web view never loads them itself, so no picture can
// hold more bytes than the bound, nor cost more to show than its pixels allow, every frame of
// an animation counted. The pages' content security policy takes images only from the
// archive and from such blobs.

import { isAddressAllowedFrom } from "./utilities";

// Far above any tile picture: a photograph of 2560 × 1600 pixels is a few MiB.
export const maxImageBytes = 8 * 1024 * 1024;
// What a picture may cost once decoded, 4 bytes a pixel: 16 MiB (2048 × 2048, 2560 × 1600).
// An animation's decoder keeps each frame at the picture's full size, so its frames share
// the bound.
export const maxImagePixels = 2048 * 2048;

// An animation's still is drawn from its first frame, one still at a time: the drawing decodes
// that frame at its full size for a moment, and the still then keeps a quarter of the
// bound's pixels for as long as it is shown, far less than a still of the bound. A tile shows
// it no larger than 720 × 420 device pixels at twice the window's scale.
export const maxStillPixels = maxImagePixels / 4;

// The address of a blob that holds the picture at `address`, which the document read from
// `documentAddress` named: the picture itself, or a still of its first frame when its frames
// together hold more pixels than the bound (`onStill` is told why); rejects with the reason
// when the picture is refused or fails.
export async function loadBoundedImage(address, documentAddress, onStill = () => {}) {
  if (!isAddressAllowedFrom(address, documentAddress)) {
    throw new Error(`the document at ${documentAddress} may not name the picture ${address}`);
  }
  const response = await fetch(address, { maxBodyBytes: maxImageBytes });
  if (!response.ok) {
    throw new Error(`${address} answered ${response.status}`);
  }
  const bytes = new Uint8Array(await response.arrayBuffer());
  const picture = pictureHeader(bytes);
  if (!picture) {
    throw new Error(`${address} is no PNG, JPEG, GIF or WebP picture`);
  }
  const { type, width, height, frames } = picture;
  if (width === 0 || height === 0 || width * height > maxImagePixels) {
    throw new Error(`${address} is a picture of ${width} × ${height} pixels, more than the ${maxImagePixels} it may have`);
  }
  if (frames * width * height <= maxImagePixels) {
    return URL.createObjectURL(new Blob([bytes], { type }));
  }
  onStill(`${address} holds ${frames} frames of ${width} × ${height} pixels, more than the ${maxImagePixels} it may have`);
  return URL.createObjectURL(await drawnStill(firstFrame(bytes, type), type, address));
}

// An animation cut to its first frame, in its own format, so that nothing decodes any other
// frame (WebKit's APNG decoder decodes every frame of a file to give its first).
export function firstFrame(bytes, type) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const cut = { "image/png": pngWithoutAnimation, "image/gif": gifFirstFrame, "image/webp": webpFirstFrame }[type];
  return joined(cut(bytes, view));
}

function joined(parts) {
  const bytes = new Uint8Array(parts.reduce((length, part) => length + part.length, 0));
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

// Stills are drawn one after the other, so that the page holds one decoded frame at a time.
let stillsDrawn = Promise.resolve();

// A PNG of `frame`, a picture of `type` with one frame, within the stills' bound; rejects
// with the reason when none can be drawn.
export function drawnStill(frame, type, address) {
  const still = stillsDrawn.then(() => drawStill(frame, type)).catch((error) => {
    throw new Error(`the first frame of ${address} could not be drawn as a still: ${error.message}`);
  });
  stillsDrawn = still.catch(() => {});
  return still;
}

// The bitmap decodes the frame straight to the still's size; the bitmap and the canvas are let
// go as soon as the PNG is written.
async function drawStill(frame, type) {
  const { width, height } = pictureHeader(frame);
  const scale = Math.min(1, Math.sqrt(maxStillPixels / (width * height)));
  const bitmap = await createImageBitmap(new Blob([frame], { type }), {
    resizeWidth: Math.max(1, Math.floor(width * scale)),
    resizeHeight: Math.max(1, Math.floor(height * scale)),
    resizeQuality: "high",
  });
  const canvas = document.createElement("canvas");
  try {
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext("2d").drawImage(bitmap, 0, 0);
  } finally {
    bitmap.close();
  }
  const png = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  canvas.width = 0;
  canvas.height = 0;
  if (!png) {
    throw new Error("the canvas wrote no PNG");
  }
  return png;
}

// The type, the size in pixels and the number of frames that a picture's header and chunks
// give, as its decoder reads them (the decoder chooses by the bytes, not by the type the
// server named); null when the bytes are no PNG, JPEG, GIF or WebP picture, or end before
// their size.
export function pictureHeader(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const readers = [pngHeader, jpegHeader, gifHeader, webpHeader];
  for (const read of readers) {
    try {
      const picture = read(bytes, view);
      if (picture) return picture;
    } catch (error) {
      if (!(error instanceof RangeError)) throw error;
    }
  }
  return null;
}

function startsWith(bytes, signature, at = 0) {
  return signature.every((byte, index) => bytes[at + index] === byte);
}

const ascii = (text) => [...text].map((character) => character.charCodeAt(0));

function pngHeader(bytes, view) {
  // The signature, then the IHDR chunk, which comes first: its width and height.
  if (!startsWith(bytes, [0x89, ...ascii("PNG\r\n\x1a\n")]) || !startsWith(bytes, ascii("IHDR"), 12)) return null;
  return { type: "image/png", width: view.getUint32(16), height: view.getUint32(20), frames: pngFrames(bytes, view) };
}

// An APNG's frames: as many as its animation control chunk (acTL) announces or as it holds
// frame control chunks (fcTL), whichever is more; a PNG without them is one frame.
function pngFrames(bytes, view) {
  let announced = 0;
  let held = 0;
  for (const { type, at } of pngChunks(bytes, view)) {
    if (type === "acTL") announced = view.getUint32(at + 8);
    if (type === "fcTL") held += 1;
  }
  return Math.max(1, announced, held);
}

// The chunks of a PNG after its signature, up to IEND or to the end of the bytes: each one's
// type and where it begins and ends.
function* pngChunks(bytes, view) {
  for (let at = 8; at + 12 <= bytes.length; at += 12 + view.getUint32(at)) {
    const type = fourCharacters(bytes, at + 4);
    yield { type, at, end: at + 12 + view.getUint32(at) };
    if (type === "IEND") return;
  }
}

// An APNG without its animation chunks: a PNG of its default image, which is its first frame
// (or, when that image is no frame of the animation, what a decoder without animations shows).
function pngWithoutAnimation(bytes, view) {
  const kept = [bytes.subarray(0, 8)];
  for (const { type, at, end } of pngChunks(bytes, view)) {
    if (!["acTL", "fcTL", "fdAT"].includes(type)) kept.push(bytes.subarray(at, end));
  }
  return kept;
}

const fourCharacters = (bytes, at) => String.fromCharCode(...bytes.subarray(at, at + 4));

// A JPEG's size is in its first start-of-frame segment; the segments before it are skipped
// by their lengths.
function jpegHeader(bytes, view) {
  if (!startsWith(bytes, [0xff, 0xd8])) return null;
  let at = 2;
  for (;;) {
    if (view.getUint8(at) !== 0xff) return null;
    const marker = view.getUint8(at + 1);
    if (marker === 0xff) {
      at += 1;
    } else if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
    } else if (marker === 0xd9 || marker === 0xda) {
      return null;
    } else if (isStartOfFrame(marker)) {
      return { type: "image/jpeg", width: view.getUint16(at + 7), height: view.getUint16(at + 5), frames: 1 };
    } else {
      at += 2 + view.getUint16(at + 2);
    }
  }
}

function isStartOfFrame(marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

// A GIF's frames may reach past its logical screen, which then grows to hold them: the size
// is the largest extent of the screen and of every frame; each image is a frame.
function gifHeader(bytes, view) {
  if (!startsWith(bytes, ascii("GIF87a")) && !startsWith(bytes, ascii("GIF89a"))) return null;
  let width = view.getUint16(6, true);
  let height = view.getUint16(8, true);
  let frames = 0;
  for (const { block, at } of gifBlocks(bytes, view)) {
    if (block === gifImage) {
      width = Math.max(width, view.getUint16(at + 1, true) + view.getUint16(at + 5, true));
      height = Math.max(height, view.getUint16(at + 3, true) + view.getUint16(at + 7, true));
      frames += 1;
    } else if (block !== gifExtension) {
      return null;
    }
  }
  return { type: "image/gif", width, height, frames };
}

const gifExtension = 0x21;
const gifImage = 0x2c;
const gifTrailer = 0x3b;

// The blocks of a GIF after its screen descriptor and colour table, up to its trailer: each
// one's introducer and where it begins and ends. A block that is neither an extension nor an
// image ends the walk.
function* gifBlocks(bytes, view) {
  let at = 13 + colorTableSize(view.getUint8(10));
  for (let block = view.getUint8(at); block !== gifTrailer; block = view.getUint8(at)) {
    if (block !== gifExtension && block !== gifImage) {
      yield { block, at, end: at };
      return;
    }
    const end =
      block === gifExtension
        ? afterSubBlocks(view, at + 2)
        : afterSubBlocks(view, at + 11 + colorTableSize(view.getUint8(at + 9)));
    yield { block, at, end };
    at = end;
  }
}

// The GIF up to the end of its first image, then its trailer.
function gifFirstFrame(bytes, view) {
  const image = firstOf(gifBlocks(bytes, view), ({ block }) => block === gifImage);
  return [bytes.subarray(0, image.end), new Uint8Array([gifTrailer])];
}

function firstOf(items, isWanted) {
  for (const item of items) {
    if (isWanted(item)) return item;
  }
  throw new Error("the animation holds no frame");
}

function colorTableSize(packedFields) {
  return packedFields & 0x80 ? 3 * 2 ** ((packedFields & 0x07) + 1) : 0;
}

function afterSubBlocks(view, at) {
  let next = at;
  for (let size = view.getUint8(next); size !== 0; size = view.getUint8(next)) {
    next += 1 + size;
  }
  return next + 1;
}

// A WebP's size is in its first chunk: a lossy frame, a lossless one, or the extended
// header's canvas, which an animation's frames follow.
function webpHeader(bytes, view) {
  if (!startsWith(bytes, ascii("RIFF")) || !startsWith(bytes, ascii("WEBP"), 8)) return null;
  const type = "image/webp";
  if (startsWith(bytes, ascii("VP8 "), 12) && startsWith(bytes, [0x9d, 0x01, 0x2a], 23)) {
    return { type, width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff, frames: 1 };
  }
  if (startsWith(bytes, ascii("VP8L"), 12) && view.getUint8(20) === 0x2f) {
    const bits = view.getUint32(21, true);
    return { type, width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1, frames: 1 };
  }
  if (startsWith(bytes, ascii("VP8X"), 12)) {
    const uint24 = (at) => view.getUint16(at, true) + (view.getUint8(at + 2) << 16);
    return { type, width: uint24(24) + 1, height: uint24(27) + 1, frames: webpFrames(bytes, view) };
  }
  return null;
}

// The frame chunks (ANMF) of an extended WebP; one frame without them.
function webpFrames(bytes, view) {
  let frames = 0;
  for (const { type } of riffChunks(bytes, view)) {
    if (type === "ANMF") frames += 1;
  }
  return Math.max(1, frames);
}

// The chunks of a RIFF file after its form type, each padded to an even size: each one's type
// and where it begins and ends.
function* riffChunks(bytes, view) {
  for (let at = 12; at + 8 <= bytes.length; ) {
    const size = view.getUint32(at + 4, true);
    const end = at + 8 + size + (size % 2);
    yield { type: fourCharacters(bytes, at), at, end };
    at = end;
  }
}

// An animated WebP's first frame as a still: the frame's own image chunks (ALPH with VP8, or
// VP8L) under an extended header of the frame's size, with alpha unless the frame is an
// opaque VP8 one. As a one-frame animation it would cost the decoder more than a still.
function webpFirstFrame(bytes, view) {
  const frame = firstOf(riffChunks(bytes, view), ({ type }) => type === "ANMF");
  const image = bytes.subarray(frame.at + 24, frame.end);
  const header = new Uint8Array(30);
  const headerView = new DataView(header.buffer);
  header.set(ascii("RIFF"));
  headerView.setUint32(4, 22 + image.length, true);
  header.set(ascii("WEBPVP8X"), 8);
  headerView.setUint32(16, 10, true);
  header[20] = fourCharacters(image, 0) === "VP8 " ? 0 : 0x10;
  // The frame's width and height less one, as the extended header gives a canvas.
  header.set(bytes.subarray(frame.at + 14, frame.at + 20), 24);
  return [header, image];
}
