// The window's close button; the engine closes the window through its role.
export class CloseButton extends Element {
  render(props) {
    return (
      <button class="Button_Close Button_Window" role="window-close" tabindex={props.tabindex ?? "0"}>
        <div class="Icon_Close" />
      </button>
    );
  }
}
