// The engine's module "@sys".
const engine = globalThis[Symbol.for("zelvane.engine")];

export const fs = engine.sys.fs;
export default engine.sys;
