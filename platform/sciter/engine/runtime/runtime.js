// The engine's script runtime, run in every page before the page's own scripts.
// It gives pages the engine's script API: components that extend `Element` and render JSX,
// `Window.this`, the program's native objects, a native fetch, the modules "@env" and
// "@sys", the window roles of elements and the script console.
(() => {
  "use strict";

  const engineKey = Symbol.for("zelvane.engine");
  if (globalThis[engineKey]) {
    return;
  }

  // ---- Calls into the engine -------------------------------------------------------------
  // A call is a prompt that the engine answers before the page goes on, so it is synchronous.

  const DomElement = window.Element;
  const nativePrompt = window.prompt.bind(window);
  const webFetch = window.fetch.bind(window);
  const originalConsole = { ...console };
  const bridgeMark = "\u0001zelvane-engine\u0001";

  // The engine answers only the runtime of the page's top frame: its first call takes the
  // page's key, which every later call carries.
  let pageKey = "";

  // The engine's own addresses (fetched bodies, file writes) want the key too.
  function engineAddress(path, options = {}) {
    return webFetch(path, { ...options, headers: { "X-Engine-Key": pageKey } });
  }

  // `texts` follow the call's JSON as they are, after a U+0001 (which JSON.stringify never
  // writes unescaped), for the engine to take without undoing JSON's escapes.
  function engineCall(op, fields = {}, texts = []) {
    const call = JSON.stringify({ op, key: pageKey, ...fields });
    const answer = nativePrompt(bridgeMark + (texts.length === 0 ? call : call + "\u0001" + texts.join("")));
    if (typeof answer !== "string") {
      throw new Error(`The engine did not answer the call "${op}".`);
    }
    const reply = JSON.parse(answer);
    if ("error" in reply) {
      throw new Error(reply.error);
    }
    return reply.value;
  }

  // ---- Native objects --------------------------------------------------------------------

  const int32Range = [-2147483648, 2147483647];

  function taggedArgument(value) {
    switch (typeof value) {
      case "string":
        return { t: "s", v: value };
      case "boolean":
        return { t: "b", v: value };
      case "undefined":
        return { t: "u" };
      case "number":
        if (Number.isInteger(value) && value >= int32Range[0] && value <= int32Range[1]) {
          return { t: "i", v: value };
        }
        return Number.isFinite(value) ? { t: "f", v: value } : { t: "s", v: String(value) };
      default:
        return { t: "s", v: String(value) };
    }
  }

  // A text argument this long goes after the call's JSON (see engineCall), read by the engine
  // at the speed of a copy, where undoing JSON's escapes would take it tens of nanoseconds a
  // character (a game's manifest is tens of MiB). It goes so only when the prompt carries it
  // whole: without U+0000, which ends the prompt's text, and without a lone surrogate.
  const plainTextLength = 65536;

  function isPlainText(value) {
    return typeof value === "string" && value.length >= plainTextLength && value.isWellFormed() && !value.includes("\0");
  }

  function nativeCall(object, method, args) {
    const texts = [];
    const tagged = args.map((value) => {
      if (!isPlainText(value)) return taggedArgument(value);
      texts.push(value);
      return { t: "p", n: value.length };
    });
    return untaggedResult(engineCall("call", { object, method, args: tagged }, texts));
  }

  function untaggedResult(result) {
    if (result.t === "e") {
      throw new Error(result.v);
    }
    return result.t === "u" ? undefined : result.v;
  }

  function nativeObject(description) {
    const object = {};
    for (const [method] of description.methods) {
      object[method] = (...args) => nativeCall(description.object, method, args);
    }
    return Object.freeze(object);
  }

  const description = engineCall("describe");
  pageKey = description.key;
  for (const global of description.globals) {
    Object.defineProperty(globalThis, global.name, {
      value: nativeObject({ ...global, object: global.name }),
      enumerable: false,
    });
  }

  // ---- Window.this -----------------------------------------------------------------------

  function windowCall(action, fields = {}) {
    return engineCall("window", { action, ...fields });
  }

  function partOf(rect, part) {
    const [x, y, width, height] = rect;
    switch (part) {
      case "rect":
        return [x, y, x + width, y + height];
      case "position":
        return [x, y];
      case "dimension":
        return [width, height];
      case "left":
        return x;
      case "top":
        return y;
      case "width":
        return width;
      case "height":
        return height;
      default:
        return [x, y, width, height];
    }
  }

  const thisWindow = {
    close() {
      windowCall("close");
    },
    move(x, y, width, height) {
      windowCall("move", { x, y, width, height });
    },
    minimize() {
      windowCall("minimize");
    },
    // Physical pixels of the window's border box on the desktop.
    box(part = "xywh") {
      return partOf(windowCall("box"), part);
    },
    // The display's "workarea" (without panels) or whole "frame", in physical pixels.
    screenBox(what = "workarea", part = "xywh") {
      return partOf(windowCall("screenBox", { what }), part);
    },
    get isResizable() {
      return windowCall("getResizable");
    },
    set isResizable(value) {
      windowCall("setResizable", { value: Boolean(value) });
    },
    // A modal folder chooser; the chosen folder's path, or undefined when cancelled.
    selectFolder({ caption = "", path = "" } = {}) {
      return windowCall("selectFolder", { caption, path }) ?? undefined;
    },
    // Whether a page of this window has lost its web process, and the window's pages have been
    // shown again since: they then leave out what could make their web process fail again.
    get recovered() {
      return description.recovered;
    },
  };
  if (description.window) {
    thisWindow[description.window.name] = nativeObject({ ...description.window, object: "#window" });
  }
  Object.defineProperty(window.Window, "this", { get: () => thisWindow });

  Object.defineProperty(window, "devicePixelRatio", {
    get: () => description.devicePixelRatio,
    configurable: true,
  });

  // ---- Script console --------------------------------------------------------------------

  function consoleText(args) {
    return args
      .map((arg) => {
        if (arg instanceof Error) return `${arg.name}: ${arg.message}`;
        if (typeof arg === "object" && arg !== null) {
          try {
            return JSON.stringify(arg);
          } catch {
            return String(arg);
          }
        }
        return String(arg);
      })
      .join(" ");
  }

  function toEngineConsole(level, text) {
    try {
      engineCall("console", { level, text });
    } catch {
      // The console is the last resort of error reporting; it fails quietly.
    }
  }

  for (const [method, level] of [
    ["log", "info"],
    ["info", "info"],
    ["debug", "info"],
    ["warn", "warn"],
    ["error", "error"],
  ]) {
    console[method] = (...args) => {
      originalConsole[method]?.(...args);
      toEngineConsole(level, consoleText(args));
    };
  }

  window.addEventListener("error", (event) => {
    const where = /^this:/.test(event.filename ?? "") ? ` (${event.filename}:${event.lineno})` : "";
    toEngineConsole("error", `Uncaught ${event.message}${where}`);
  });
  window.addEventListener("unhandledrejection", (event) => {
    toEngineConsole("error", `Unhandled rejection: ${consoleText([event.reason])}`);
  });

  // ---- Components and JSX ----------------------------------------------------------------
  // A vnode is {tag, props, children}: tag is an element name, a component class, or
  // null for a text node ({text}) or an empty slot ({empty}); empty slots keep children in
  // their places when a conditional child is absent.

  const textNode = (text) => ({ tag: null, text: String(text) });
  const emptySlot = () => ({ tag: null, empty: true });

  function childNodes(children, into = []) {
    for (const child of children) {
      if (Array.isArray(child)) {
        childNodes(child, into);
      } else if (child === null || child === undefined || typeof child === "boolean") {
        into.push(emptySlot());
      } else if (typeof child === "object" && "tag" in child) {
        into.push(child);
      } else {
        into.push(textNode(child));
      }
    }
    return into;
  }

  function JSX(tag, props, ...children) {
    return { tag, props: props ?? {}, children: childNodes(children) };
  }

  const isComponent = (vnode) => typeof vnode.tag === "function";
  // A component may have rendered itself anew since its parent last saw it.
  const liveDom = (vnode) => (vnode.instance ? vnode.instance.element : vnode.dom);

  // The base of page components, and at the same time the class of the page's DOM elements,
  // as in the engine: `Element.prototype` is the DOM's, so `node instanceof Element` keeps its
  // meaning for every script of the page. A component is a plain object whose prototype chain
  // goes through it; it renders one element tree, whose root is `this.element`. Methods named
  // "on <event>" or "on <event> at <selector>" handle events of that tree; a handler that
  // answers true consumes its event.
  const componentKey = Symbol("component");

  function Element(props = {}, kids = []) {
    const component = Reflect.construct(Object, [], new.target ?? Element);
    component[componentKey] = true;
    component.props = props;
    component.kids = kids;
    return component;
  }
  Element.prototype = DomElement.prototype;

  function defineMethods(target, methods) {
    for (const [name, method] of Object.entries(methods)) {
      Object.defineProperty(target, name, { value: method, writable: true, configurable: true });
    }
  }

  defineMethods(DomElement.prototype, {
    render() {
      return null;
    },

    // Takes over the given fields, then renders the component again.
    componentUpdate(changes) {
      for (const [name, value] of Object.entries(changes ?? {})) {
        Object.defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true });
      }
      if (this.element) {
        renderComponent(this);
      }
      return this;
    },

    $(selector) {
      const root = this[componentKey] ? this.element : this;
      if (!root) return null;
      return root.matches(selector) ? root : root.querySelector(selector);
    },

    $$(selector) {
      const root = this[componentKey] ? this.element : this;
      return root ? [...root.querySelectorAll(selector)] : [];
    },
  });

  const mountedKey = Symbol("mounted");
  const vnodeKey = Symbol("vnode");

  function setProperty(dom, name, value, previous) {
    if (name === "key" || name === "children") return;
    if (name === "class" || name === "className") {
      dom.setAttribute("class", value ?? "");
      return;
    }
    if (name === "style" && typeof value === "object" && value !== null) {
      dom.removeAttribute("style");
      Object.assign(dom.style, value);
      return;
    }
    if (name === "value" && "value" in dom) {
      if (dom.value !== String(value ?? "")) dom.value = value ?? "";
      return;
    }
    if (name === "checked" && "checked" in dom) {
      dom.checked = Boolean(value);
      return;
    }
    if (typeof value === "function") {
      const type = name.toLowerCase().replace(/^on/, "");
      if (previous) dom.removeEventListener(type, previous);
      dom.addEventListener(type, value);
      return;
    }
    if (value === false || value === null || value === undefined) {
      dom.removeAttribute(name);
    } else {
      dom.setAttribute(name, value === true ? "" : String(value));
    }
  }

  function updateProperties(dom, previous, next) {
    for (const name of Object.keys(previous)) {
      if (!(name in next)) {
        if (typeof previous[name] === "function") {
          dom.removeEventListener(name.toLowerCase().replace(/^on/, ""), previous[name]);
        } else {
          setProperty(dom, name, null);
        }
      }
    }
    for (const [name, value] of Object.entries(next)) {
      if (previous[name] !== value || name === "value" || name === "checked") {
        setProperty(dom, name, value, previous[name]);
      }
    }
  }

  function createNode(vnode, mounted) {
    if (vnode.tag === null) {
      vnode.dom = vnode.empty ? document.createComment("") : document.createTextNode(vnode.text);
      return vnode.dom;
    }
    if (isComponent(vnode)) {
      return createComponent(vnode, mounted);
    }
    const dom = document.createElement(vnode.tag);
    updateProperties(dom, {}, vnode.props);
    for (const child of vnode.children) {
      dom.appendChild(createNode(child, mounted));
    }
    vnode.dom = dom;
    return dom;
  }

  function createComponent(vnode, mounted) {
    const Component = vnode.tag;
    const instance = new Component(vnode.props, vnode.children);
    instance.props = vnode.props;
    instance.kids = vnode.children;
    vnode.instance = instance;
    const rendered = renderedTree(instance);
    instance[vnodeKey] = rendered;
    instance.element = createNode(rendered, mounted);
    attachHandlers(instance);
    mounted.push(instance);
    vnode.dom = instance.element;
    return instance.element;
  }

  function renderedTree(instance) {
    const tree = instance.render(instance.props, instance.kids);
    return tree && typeof tree === "object" && "tag" in tree ? tree : emptySlot();
  }

  function unmount(vnode) {
    if (vnode.instance) {
      const instance = vnode.instance;
      unmount(instance[vnodeKey]);
      instance.componentWillUnmount?.();
      instance.element = null;
    } else if (vnode.children) {
      vnode.children.forEach(unmount);
    }
  }

  // Makes the DOM of `previous` look like `next` and answers the DOM node that stands for it.
  function patch(previous, next, mounted) {
    const sameKind =
      previous.tag === next.tag &&
      (previous.tag !== null || Boolean(previous.empty) === Boolean(next.empty));
    if (!sameKind) {
      const dom = createNode(next, mounted);
      liveDom(previous).replaceWith(dom);
      unmount(previous);
      return dom;
    }
    if (previous.tag === null) {
      if (!next.empty && previous.text !== next.text) previous.dom.data = next.text;
      next.dom = previous.dom;
      return next.dom;
    }
    if (isComponent(next)) {
      const instance = previous.instance;
      next.instance = instance;
      instance.props = next.props;
      instance.kids = next.children;
      next.dom = renderComponent(instance, mounted);
      return next.dom;
    }
    const dom = previous.dom;
    updateProperties(dom, previous.props, next.props);
    patchChildren(dom, previous.children, next.children, mounted);
    next.dom = dom;
    return dom;
  }

  function patchChildren(dom, previous, next, mounted) {
    const common = Math.min(previous.length, next.length);
    for (let i = 0; i < common; ++i) {
      patch(previous[i], next[i], mounted);
    }
    for (let i = common; i < next.length; ++i) {
      dom.appendChild(createNode(next[i], mounted));
    }
    for (let i = common; i < previous.length; ++i) {
      liveDom(previous[i]).remove();
      unmount(previous[i]);
    }
  }

  function renderComponent(instance, mounted) {
    const ownMounted = mounted ?? [];
    const previous = instance[vnodeKey];
    const next = renderedTree(instance);
    const before = instance.element;
    instance.element = patch(previous, next, ownMounted);
    instance[vnodeKey] = next;
    if (instance.element !== before) {
      attachHandlers(instance);
    }
    if (!mounted) {
      announceMounted(ownMounted);
    }
    return instance.element;
  }

  function announceMounted(instances) {
    for (const instance of instances) {
      if (instance[mountedKey] || !instance.element) continue;
      instance[mountedKey] = true;
      try {
        instance.componentDidMount?.();
      } catch (error) {
        reportError(error);
      }
    }
  }

  function reportError(error) {
    toEngineConsole("error", `Uncaught ${consoleText([error])}${error?.stack ? "\n" + error.stack : ""}`);
  }

  // ---- Event handler methods -------------------------------------------------------------

  const keyCodes = {
    Space: 32, Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47, Semicolon: 59, Equal: 61,
    BracketLeft: 91, Backslash: 92, BracketRight: 93, Backquote: 96,
    Escape: 256, Enter: 257, NumpadEnter: 257, Tab: 258, Backspace: 259, Insert: 260, Delete: 261,
    ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265, PageUp: 266, PageDown: 267,
    Home: 268, End: 269,
  };

  // The engine's key codes: letters and digits by their upper-case character, Enter 257.
  function engineKeyCode(event) {
    const name = event.code || event.key;
    if (/^Key[A-Z]$/.test(name)) return name.charCodeAt(3);
    if (/^(Digit|Numpad)[0-9]$/.test(name)) return 48 + Number(name.at(-1));
    return keyCodes[name] ?? keyCodes[event.key] ?? 0;
  }

  // Engine event names that the DOM calls otherwise: "change" is every edit of a box.
  const domEventNames = { change: "input" };
  const nonBubbling = new Set(["mouseenter", "mouseleave", "focus", "blur"]);

  function handlerMethods(instance) {
    const names = new Set();
    for (let proto = Object.getPrototypeOf(instance); proto && proto !== DomElement.prototype; proto = Object.getPrototypeOf(proto)) {
      for (const name of Object.getOwnPropertyNames(proto)) {
        if (name.startsWith("on ") && typeof instance[name] === "function") names.add(name);
      }
    }
    return [...names].map((name) => {
      const match = /^on\s+(\S+)(?:\s+at\s+(.+))?$/.exec(name);
      return match && { name, event: match[1], selector: match[2]?.trim() };
    }).filter(Boolean);
  }

  function attachHandlers(instance) {
    const root = instance.element;
    if (!(root instanceof DomElement)) return;
    for (const { name, event, selector } of handlerMethods(instance)) {
      const type = domEventNames[event] ?? event;
      const capture = nonBubbling.has(type);
      root.addEventListener(
        type,
        (domEvent) => {
          let target = root;
          if (selector) {
            target = capture ? domEvent.target : domEvent.target.closest?.(selector);
            if (!target || !root.contains(target) || !target.matches?.(selector)) return;
          } else if (capture && domEvent.target !== root) {
            return;
          }
          if (domEvent instanceof KeyboardEvent) {
            Object.defineProperty(domEvent, "code", { value: engineKeyCode(domEvent) });
          }
          let consumed = false;
          try {
            consumed = instance[name](domEvent, target) === true;
          } catch (error) {
            reportError(error);
          }
          if (consumed) {
            domEvent.stopPropagation();
            domEvent.preventDefault();
          }
        },
        capture,
      );
    }
  }

  // ---- Patching the document -------------------------------------------------------------

  // `element.patch(vnode)` makes the vnode the element's one child, reusing what the last
  // patch made there.
  defineMethods(DomElement.prototype, {
    patch(vnode) {
      const mounted = [];
      const previous = this[vnodeKey];
      if (previous && liveDom(previous)?.parentNode === this) {
        patch(previous, vnode, mounted);
      } else {
        this.replaceChildren(createNode(vnode, mounted));
      }
      this[vnodeKey] = vnode;
      announceMounted(mounted);
      return this;
    },
  });

  document.on = function on(type, handler) {
    if (type !== "ready") {
      document.addEventListener(type, handler);
    } else if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", () => handler(), { once: true });
    } else {
      queueMicrotask(() => handler());
    }
  };

  // ---- The page's wishes for its window --------------------------------------------------

  function cssPixels(text) {
    const match = /^\s*([0-9]+(?:\.[0-9]+)?)\s*(px|dip)?\s*$/.exec(text ?? "");
    return match ? Number(match[1]) : undefined;
  }

  document.addEventListener(
    "DOMContentLoaded",
    () => {
      const root = document.documentElement;
      const icon = root.getAttribute("window-icon");
      const resizable = root.getAttribute("window-resizable");
      try {
        engineCall("configure", {
          frame: root.getAttribute("window-frame") ?? "",
          icon: icon ? new URL(icon, document.baseURI).href : "",
          resizable: resizable === null ? undefined : resizable !== "false",
          width: cssPixels(root.getAttribute("window-width")),
          height: cssPixels(root.getAttribute("window-height")),
        });
      } catch (error) {
        reportError(error);
      }
    },
    { once: true },
  );

  // ---- Window roles of elements ----------------------------------------------------------
  // "window-caption": dragging moves the window (not from a control inside it);
  // "window-close" and "window-minimize": a click closes or minimises the window.

  const controls = "button, input, textarea, select, a, [tabindex], [role=window-close], [role=window-minimize]";
  let drag = null;

  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const caption = event.target.closest?.('[role="window-caption"]');
    if (!caption) return;
    const control = event.target.closest(controls);
    if (control && caption.contains(control)) return;
    const [x, y, width, height] = thisWindow.box();
    drag = { startX: event.screenX, startY: event.screenY, x, y, width, height };
  });
  document.addEventListener("mousemove", (event) => {
    if (!drag) return;
    if ((event.buttons & 1) === 0) {
      drag = null;
      return;
    }
    const ratio = window.devicePixelRatio;
    const x = Math.round(drag.x + (event.screenX - drag.startX) * ratio);
    const y = Math.round(drag.y + (event.screenY - drag.startY) * ratio);
    thisWindow.move(x, y, drag.width, drag.height);
  });
  document.addEventListener("mouseup", () => {
    drag = null;
  });
  document.addEventListener("click", (event) => {
    const role = event.target.closest?.("[role]")?.getAttribute("role");
    if (role === "window-close") {
      thisWindow.close();
    } else if (role === "window-minimize") {
      thisWindow.minimize();
    }
  });

  // ---- fetch -----------------------------------------------------------------------------
  // Served natively. The promise resolves once the whole body has arrived; the body is read
  // once, as text, JSON or bytes. `downloadProgress(received, total)` reports the transfer in
  // bytes on the wire (total is 0 when the server does not say); `maxBodyBytes` bounds the
  // body, `maxJsonValues` and `maxJsonDepth` the values and the nesting of its JSON, and a
  // reply refused for one of them rejects with a RangeError (it arrived, but is more than the
  // page takes), where a request that failed rejects with a TypeError. Cookies go and are
  // kept only with the credentials "include": the pages' origin is the archive, so for every
  // web address the default "same-origin" sends and keeps none, as "omit" does.

  const requests = new Map();
  const credentialModes = new Set(["omit", "same-origin", "include"]);

  function credentialsMode(credentials = "same-origin") {
    const mode = String(credentials);
    if (!credentialModes.has(mode)) {
      throw new TypeError(`"${mode}" is not a credentials mode of fetch.`);
    }
    return mode;
  }

  function headerPairs(headers) {
    if (!headers) return [];
    if (typeof headers.entries === "function" && !(headers instanceof Array)) {
      return [...headers.entries()].map(([name, value]) => [String(name), String(value)]);
    }
    return (Array.isArray(headers) ? headers : Object.entries(headers)).map(([name, value]) => [
      String(name),
      String(value),
    ]);
  }

  // A bound of the body that the page takes (`name` counts `unit`): a body past it fails the
  // request while it streams.
  function bodyBound(options, name, unit) {
    const bound = options[name];
    if (bound === undefined) return undefined;
    if (!Number.isSafeInteger(bound) || bound < 0) {
      throw new TypeError(`${name} must be a whole number of ${unit}, not ${bound}.`);
    }
    return bound;
  }

  function requestBody(body) {
    if (body === undefined || body === null) return undefined;
    if (typeof body === "string") return body;
    if (body instanceof URLSearchParams) return body.toString();
    throw new TypeError("fetch takes a text body.");
  }

  class EngineResponse {
    #id;
    #used = false;

    constructor(answer) {
      this.#id = answer.id;
      this.status = answer.status;
      this.statusText = answer.statusText;
      this.url = answer.url;
      this.headers = answer.headers;
      this.ok = answer.status >= 200 && answer.status < 300;
    }

    get bodyUsed() {
      return this.#used;
    }

    async #body() {
      if (this.#used) {
        throw new TypeError("The body of this response has already been read.");
      }
      this.#used = true;
      const response = await engineAddress(`/@fetch/${this.#id}`);
      if (!response.ok) {
        throw new TypeError("The body of this response is no longer available.");
      }
      return response;
    }

    async arrayBuffer() {
      return (await this.#body()).arrayBuffer();
    }

    async text() {
      return (await this.#body()).text();
    }

    async json() {
      return JSON.parse(await this.text());
    }
  }

  function fetch(resource, options = {}) {
    return new Promise((resolve, reject) => {
      try {
        const url = new URL(resource instanceof URL ? resource.href : String(resource), document.baseURI).href;
        const id = engineCall("fetch", {
          url,
          method: String(options.method ?? "GET").toUpperCase(),
          headers: headerPairs(options.headers),
          body: requestBody(options.body),
          credentials: credentialsMode(options.credentials),
          maxBodyBytes: bodyBound(options, "maxBodyBytes", "bytes"),
          maxJsonValues: bodyBound(options, "maxJsonValues", "values"),
          maxJsonDepth: bodyBound(options, "maxJsonDepth", "levels"),
        });
        const progress = typeof options.downloadProgress === "function" ? options.downloadProgress : null;
        requests.set(id, { resolve, reject, progress });
      } catch (error) {
        reject(error instanceof TypeError ? error : new TypeError(error.message));
      }
    });
  }
  window.fetch = fetch;

  // A window that is being shown stays unseen until its page has painted. Animation frame
  // callbacks run as a frame is drawn; a task queued from one runs once that frame has been
  // drawn and handed to the window.
  function reportPaint(request) {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        try {
          engineCall("painted", { request });
        } catch (error) {
          reportError(error);
        }
      };
      channel.port2.postMessage(null);
    });
  }

  function deliver(event) {
    if (event.kind === "reportPaint") {
      reportPaint(event.request);
      return;
    }
    const request = requests.get(event.id);
    if (!request) return;
    if (event.kind === "progress") {
      try {
        request.progress?.(event.received, event.total);
      } catch (error) {
        reportError(error);
      }
    } else if (event.kind === "response") {
      requests.delete(event.id);
      request.resolve(new EngineResponse(event));
    } else if (event.kind === "failure") {
      requests.delete(event.id);
      request.reject(event.bodyPastBound ? new RangeError(event.message) : new TypeError(event.message));
    }
  }

  // ---- "@sys" and "@env" -----------------------------------------------------------------

  class File {
    #id;

    constructor(id) {
      this.#id = id;
    }

    async write(data) {
      const bytes = typeof data === "string" ? new TextEncoder().encode(data) : data;
      const response = await engineAddress(`/@sys/write/${this.#id}`, { method: "POST", body: bytes });
      const answer = await response.json();
      if ("error" in answer) throw new Error(answer.error);
      return answer.written;
    }

    async close() {
      engineCall("sys.close", { id: this.#id });
    }
  }

  const fs = Object.freeze({
    // Opens a file as fopen's mode says ("w+" makes or empties it) with the permissions for
    // a file that is made.
    async open(path, mode = "r", permissions = 0o666) {
      return new File(engineCall("sys.open", { path: String(path), mode: String(mode), permissions }));
    },
  });

  const env = Object.freeze({
    // Opens a web address with the desktop's default handler.
    launch(url) {
      engineCall("launch", { url: String(url) });
    },
  });

  Object.defineProperty(globalThis, engineKey, {
    value: Object.freeze({ deliver, sys: Object.freeze({ fs }), env }),
  });
  Object.defineProperty(globalThis, "Element", { value: Element, writable: true, configurable: true });
  Object.defineProperty(globalThis, "JSX", { value: JSX, writable: true, configurable: true });
})();
