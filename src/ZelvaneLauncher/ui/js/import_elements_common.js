// Every common element in one import.
export { Checkbox } from "./elements/common/checkbox";
export { CloseButton } from "./elements/common/close_button";
export { Container } from "./elements/common/container";
export { HotReloadButton } from "./elements/common/hot_reload_button";
export { LinkIcon } from "./elements/common/link_icon";
export { MinimizeButton } from "./elements/common/minimize_button";
export { ProgressBar } from "./elements/common/progress_bar";
export { ProgressText } from "./elements/common/progress_text";
export { SettingsButton } from "./elements/common/settings_button";
export { WindowButtons } from "./elements/common/window_buttons";
