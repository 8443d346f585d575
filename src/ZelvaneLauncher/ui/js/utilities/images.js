// Pictures that a downloaded document names, fetched through the engine's bounded fetch and
// shown from the page's own memory, as their reader wrote them anew: the web view never loads
// them itself, and decodes nothing that the reader did not count, so no picture can hold more
// bytes than the bound, nor cost more to show than its pixels, frames and scans allow. The
// pages' content security policy takes images only from the archive and from such blobs.

import { prefixCodeTableEntries } from "./lossless_webp";
import { readPicture } from "./picture_reader";
import { isAddressAllowedFrom } from "./utilities";

// Far above any tile picture: a photograph of 2560 × 1600 pixels is 1-2 MiB. A picture's bytes
// are held several times on their way to its tile (the engine's fetch, the page's buffer and
// the copy its reader writes, the blob, which the web engine keeps in its network process and
// hands to the tile in one piece, and the tile's own copy), so that three tiles of 8 MiB took
// the launcher's processes to 1.4 times the memory of the idle page, where three of 4 MiB stay
// below 1.2 times.
export const maxImageBytes = 4 * 1024 * 1024;
// What a picture may cost once decoded, 4 bytes a pixel: 16 MiB (2048 × 2048, 2560 × 1600).
// An animation's decoder keeps each frame at the picture's full size, so its frames share
// the bound.
export const maxImagePixels = 2048 * 2048;

// An animation's still is drawn from its first frame, one still at a time: the drawing decodes
// that frame at its full size for a moment, and the still then keeps a quarter of the
// bound's pixels for as long as it is shown, far less than a still of the bound. A tile shows
// it no larger than 720 × 420 device pixels at twice the window's scale.
export const maxStillPixels = maxImagePixels / 4;

// A decoder keeps a record of every frame of an animation and works through each one as it
// shows it, whatever its size: an animation of tiny frames is shown as a still past this many.
export const maxAnimationFrames = 1024;

// What an animation costs the web process over time comes with the frames that it shows: about
// 2.4 ms of processor time to draw a frame into its tile, whatever its size; and while a frame
// is decoded (once, at its first showing: the decoder keeps an animation's frames, which the
// pixel bound holds to 16 MiB), a GIF's and a WebP's decoder read through every frame of the
// file (2.6 µs a frame: 2.7 ms of 1,024), and a lossless WebP's decoder builds the tables of the
// frame's prefix codes (about 5 ns an entry: 55 ms at the tables' bound). Three tiles of frames
// of 20 ms took 0.3 cores where the idle page takes 0.02. A frame is shown for at least the
// animation's shortest frame time, so that three tiles of any animation take less than 0.25
// cores more than the idle page (0.18 at most): 40 ms, and 1 ms longer for every 20
// frames that the animation holds and for every 10,000 table entries of its costliest lossless
// bitstream. A frame that gives less is written with it; one of 10 ms or less, which the
// decoder shows for 100 ms, keeps its 100 ms where that is longer.
export const shortestFrameMilliseconds = 40;
export const framesPerAddedMillisecond = 20;
export const prefixTableEntriesPerAddedMillisecond = 10000;

// The shortest time in milliseconds for which a frame of `picture` is shown; 0 for a still.
export function shortestFrameTime({ frames, prefixTables }) {
  if (frames < 2) return 0;
  const longer = frames / framesPerAddedMillisecond + prefixTables / prefixTableEntriesPerAddedMillisecond;
  return Math.ceil(shortestFrameMilliseconds + longer);
}

// A progressive JPEG is decoded scan by scan, each scan a pass over the whole picture however
// few bytes it takes, so that a small file of many scans keeps its decoder busy for seconds
// or minutes. A photograph has about ten.
export const maxJpegScans = 100;

// A lossless WebP's decoder builds the tables of every group of prefix codes that its entropy
// image names before it decodes a pixel, however few pixels it shows, and the tables of each
// group grow with its colour cache. libwebp's own encoder writes at most 2,600 groups with a
// colour cache of at most 10 bits: a lossless bitstream (an image's, an alpha chunk's, a
// frame's) whose tables would take more entries (of 4 bytes: 39.5 MiB) is refused, or shown as
// a still of its animation's first frame when it is a later frame's.
export const maxPrefixCodeTables = prefixCodeTableEntries(2600, 10);

// Pictures arrive side by side, and are then read one after the other, in the order they
// arrived, until they are handed on, so that the page holds the bytes of one picture at a time.
// The web engine's allocator gives back the memory that a step freed only a few tenths of a
// second later: so that the next step's does not come on top of it, each step waits that
// moment. A picture goes through three: its bytes are read and written anew, the blob (or a
// still) is made from what was written, and the blob is handed to its tile, which the web engine
// loads and decodes before the next picture is read.
let picturesRead = Promise.resolve();
const memoryGivenBack = () => new Promise((resolve) => setTimeout(resolve, 400));

// The address of a blob that holds the picture at `address`, which the document read from
// `documentAddress` named: the picture itself, or a still of its first frame (`onStill` is
// told why); rejects with the reason when the picture is refused or fails.
export async function loadBoundedImage(address, documentAddress, onStill = () => {}) {
  // A picture may be what the page's web process failed on: a page that came back from such a
  // failure shows none.
  if (Window.this.recovered) {
    throw new Error(`${address} is left out: the page came back after its web process was lost`);
  }
  const response = await arrivedPicture(address, documentAddress);
  const picture = picturesRead.then(() => readArrivedPicture(response, address, onStill));
  picturesRead = picture.catch(() => {}).then(memoryGivenBack);
  return URL.createObjectURL(await picture);
}

async function arrivedPicture(address, documentAddress) {
  if (!isAddressAllowedFrom(address, documentAddress)) {
    throw new Error(`the document at ${documentAddress} may not name the picture ${address}`);
  }
  const response = await fetch(address, { maxBodyBytes: maxImageBytes });
  if (!response.ok) {
    throw new Error(`${address} answered ${response.status}`);
  }
  return response;
}

async function readArrivedPicture(response, address, onStill) {
  const body = await response.arrayBuffer();
  let shown;
  try {
    shown = pictureToShow(new Uint8Array(body), address);
  } finally {
    // The bytes go now rather than at the next garbage collection: the blob or the still is
    // made without them, and the next picture takes the same memory.
    body.transfer(0);
  }
  await memoryGivenBack();
  const blob = await shownPicture(shown, address, onStill);
  await memoryGivenBack();
  return blob;
}

// What is shown of the picture `bytes` from `address`, as the reader wrote it anew: the
// picture whole (`written`), or its first frame (`frame`) and why it is shown as a still of
// that frame (`still`): its frames together hold more pixels than the bound, or its reader
// could not settle it. Throws the reason when the picture is refused.
export function pictureToShow(bytes, address) {
  const picture = readPicture(bytes);
  if (!picture) {
    throw new Error(`${address} is no PNG, JPEG, GIF or WebP picture`);
  }
  const { type, width, height, frames } = picture;
  if (width === 0 || height === 0 || width * height > maxImagePixels) {
    throw new Error(`${address} is a picture of ${width} × ${height} pixels, more than the ${maxImagePixels} it may have`);
  }
  if (type === "image/jpeg" && picture.scans > maxJpegScans) {
    throw new Error(`${address} is a JPEG of ${picture.scans} scans, more than the ${maxJpegScans} it may have`);
  }
  if (picture.firstFramePrefixTables > maxPrefixCodeTables) {
    throw new Error(`${address} ${prefixTablesRefusal(picture.firstFramePrefixTables)}`);
  }
  const still =
    picture.unsettled ??
    animationRefusal(frames, width, height) ??
    (picture.prefixTables > maxPrefixCodeTables ? prefixTablesRefusal(picture.prefixTables) : null);
  if (still === null) {
    return { type, written: picture.written(shortestFrameTime(picture)), still };
  }
  const frame = picture.firstFrame();
  if (!frame) {
    throw new Error(`${address} ${still}, before the end of its first frame`);
  }
  return { type, frame, still };
}

// Why an animation of `frames` frames of `width` × `height` pixels is shown as a still of its
// first frame, or null when it animates.
function animationRefusal(frames, width, height) {
  if (frames * width * height > maxImagePixels) {
    return `holds ${frames} frames of ${width} × ${height} pixels, more than the ${maxImagePixels} it may have`;
  }
  if (frames > maxAnimationFrames) {
    return `holds ${frames} frames, more than the ${maxAnimationFrames} an animation may have`;
  }
  return null;
}

function prefixTablesRefusal(entries) {
  const bound = maxPrefixCodeTables;
  return `holds a lossless image whose prefix codes take ${entries} table entries, more than the ${bound} it may take`;
}

// A blob of what `pictureToShow` chose: the picture, or a still drawn from its first frame
// (`onStill` is told why); rejects with the reason when no still can be drawn.
export async function shownPicture({ type, written, frame, still }, address, onStill = () => {}) {
  if (still === null) {
    const blob = new Blob([written], { type });
    written.buffer.transfer(0);
    return blob;
  }
  onStill(`${address} ${still}`);
  return drawnStill(frame, type, address);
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
  const { width, height } = readPicture(frame);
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
