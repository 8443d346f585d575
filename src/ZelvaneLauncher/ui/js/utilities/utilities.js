// Helpers that every page uses: fetches that give up, the size and place of the window, and
// the sub-pages' tick.

// The pair [null, data] when the promise resolves, [error, undefined] when it rejects.
export function getPromiseResponse(promise) {
  return promise.then(
    (data) => [null, data],
    (error) => [error, undefined],
  );
}

// The engine's fetch, given up after timeoutInMs; the request itself goes on.
export function fetchWithTimeout(timeoutInMs, url, options = {}) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`Request for ${url} timed out after ${timeoutInMs} milliseconds`)),
      timeoutInMs,
    );
  });
  return Promise.race([fetch(url, options), timeout]).finally(() => clearTimeout(timer));
}

// What a page takes of each service's JSON document, fitted to what the service sends: its
// bytes, its values (every object, array, string, an object's keys among them, number, true,
// false and null counts one) and how deep it nests. The engine refuses a reply past one of them
// while it streams, before the page parses anything (see isRefusedBody): what they let through
// the page parses and walks in milliseconds, the manifest's long text in a few tens of them,
// so that no reply keeps the page from answering for long, also on busy cores (the manifest's
// text of 32 MiB under 2 s there).
export const jsonDocumentBounds = Object.freeze({
  // A release of 1000 files, the most that the release tool lists, holds 7,007 values and
  // takes about 200 bytes a file besides its path.
  launcherInformation: Object.freeze({ maxBodyBytes: 1 << 20, maxJsonValues: 16384, maxJsonDepth: 8 }),
  // A session-login reply holds a few keys.
  loginReply: Object.freeze({ maxBodyBytes: 64 << 10, maxJsonValues: 1024, maxJsonDepth: 16 }),
  // The news hold a few dozen articles of four texts each.
  news: Object.freeze({ maxBodyBytes: 1 << 20, maxJsonValues: 16384, maxJsonDepth: 8 }),
  // The manifest is an object of two texts, the torrent's growing with the game: the largest
  // torrent that the launcher adds (2,000,000 bencoded items, 62,000 files of a hybrid torrent)
  // takes 21 MB as text with names of 24 characters, 28 MB with names of 64.
  fileManifest: Object.freeze({ maxBodyBytes: 32 << 20, maxJsonValues: 64, maxJsonDepth: 4 }),
});

// fetchWithTimeout of a JSON document within `bounds` (one of jsonDocumentBounds): the engine
// refuses a reply past them while it streams (see isRefusedBody).
export function fetchJsonDocument(timeoutInMs, url, bounds, options = {}) {
  return fetchWithTimeout(timeoutInMs, url, { ...options, ...bounds });
}

// Whether a fetch failed because its reply arrived with a body past the request's bounds (its
// bytes, or its JSON's values or depth): the reply came, but is not one that the page can read.
// Every other failure is a request that did not reach its answer.
export function isRefusedBody(error) {
  return error instanceof RangeError;
}

// Whether a page may fetch `address`, which a document read from `documentAddress` gave it: a
// document that came over the web names web addresses only, as a browser keeps it, so that no
// service can point the launcher at its local files; only a document read from a local file
// may name local files too.
export function isAddressAllowedFrom(address, documentAddress) {
  const scheme = (text) => {
    try {
      return new URL(text).protocol;
    } catch {
      return null;
    }
  };
  const web = ["http:", "https:"];
  const allowed = scheme(documentAddress) === "file:" ? [...web, "file:"] : web;
  return allowed.includes(scheme(address));
}

// The JSON value of a response's body, read as UTF-8.
export async function readJsonDocument(response) {
  return JSON.parse(new TextDecoder().decode(await response.arrayBuffer()));
}

// The headers of a JSON request that no cache on the way may answer, in the order they are sent.
const jsonNoStoreHeaders = {
  Accept: "application/json",
  "Content-Type": "application/json",
  "Cache-Control": "no-store",
  "cache-control": "no-store",
  pragma: "no-store",
};

// fetchJsonDocument of a document that must come from the server itself; headers given in
// options are sent after the JSON and no-store ones.
export function fetchJsonNoStore(timeoutInMs, url, bounds, options = {}) {
  return fetchJsonDocument(timeoutInMs, url, bounds, {
    ...options,
    headers: { ...jsonNoStoreHeaders, ...options.headers },
    cache: "no-store",
  });
}

// The height, in CSS pixels, that the element and its margins take when the window is
// `width` CSS pixels wide and as high as the element needs: heights that follow the window's
// height count as automatic while it is measured.
function contentHeight(selector, width) {
  const element = document.querySelector(selector);
  if (!element) return 0;
  const root = document.documentElement;
  const body = document.body;
  const saved = [root.style.height, body.style.height, body.style.width];
  root.style.height = "auto";
  body.style.height = "auto";
  body.style.width = `${width}px`;
  const style = getComputedStyle(element);
  const height =
    element.getBoundingClientRect().height + parseFloat(style.marginTop) + parseFloat(style.marginBottom);
  [root.style.height, body.style.height, body.style.width] = saved;
  return height;
}

// The window's new size in physical pixels: a given width or height in logical pixels,
// or, without a height, the content height of the element at the new width.
function windowSize(width, height, selector, current) {
  const ratio = devicePixelRatio;
  const newWidth = width > 0 ? Math.round(width * ratio) : current[0];
  const newHeight =
    height > 0 ? Math.round(height * ratio) : Math.round(contentHeight(selector, newWidth / ratio) * ratio);
  return [newWidth, newHeight];
}

export function setWindowDimensions(width, height, selector = "#BaseFrame") {
  const [x, y, currentWidth, currentHeight] = Window.this.box("xywh", "border", "desktop");
  const [newWidth, newHeight] = windowSize(width, height, selector, [currentWidth, currentHeight]);
  Window.this.move(x, y, newWidth, newHeight);
}

export function moveWindowToMiddleOfScreen(width, height, selector = "#BaseFrame") {
  const [areaX, areaY, areaWidth, areaHeight] = Window.this.screenBox("workarea", "xywh");
  const [, , currentWidth, currentHeight] = Window.this.box("xywh", "border", "desktop");
  const [newWidth, newHeight] = windowSize(width, height, selector, [currentWidth, currentHeight]);
  const x = Math.round(areaX + (areaWidth - newWidth) / 2);
  const y = Math.round(areaY + (areaHeight - newHeight) / 2);
  Window.this.move(x, y, newWidth, newHeight);
}

const subPageTickInMs = 200;

// A sub-page's own tick, every 200 ms for as long as it is shown; the sub-pages have nothing
// to poll on it yet. The timer ends itself on its first turn after the sub-page has left the
// page, which takes the sub-page's element away.
export function startSubPageTick(subPage) {
  const timer = setInterval(() => {
    if (!subPage.element) clearInterval(timer);
  }, subPageTickInMs);
}
