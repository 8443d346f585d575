import { CloseButton } from "./close_button";
import { Container } from "./container";
import { HotReloadButton } from "./hot_reload_button";
import { MinimizeButton } from "./minimize_button";

// The first row of a page: its title, when given, on the left; the hot-reload (shown only
// while the launcher allows it), minimise and close buttons at the right edge.
export class WindowButtons extends Element {
  render(props) {
    return (
      <Container id="Container_WindowButtons" flow="h" width="100%">
        {props.titleText ? (
          <p id={props.titleId} class="Text_WindowTitle">
            {props.titleText}
          </p>
        ) : null}
        <HotReloadButton
          visible={String(Window.this.MainFrame.isHotReloadButtonEnabled())}
          dOnClick={() => props.dOnHotReload?.()}
        />
        <MinimizeButton />
        <CloseButton />
      </Container>
    );
  }
}
