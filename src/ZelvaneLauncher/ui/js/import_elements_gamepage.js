// The game page's own elements in one import.
export { Article } from "./elements/game_page/article";
