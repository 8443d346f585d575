// The engine's module "@env".
const engine = globalThis[Symbol.for("zelvane.engine")];

export const launch = engine.env.launch;
export default engine.env;
