// The page utilities in one import.
export * from "./utilities/utilities";
export * from "./utilities/images";
export * from "./utilities/picture_reader";
