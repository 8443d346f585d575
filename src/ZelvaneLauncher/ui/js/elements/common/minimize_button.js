// The window's minimise button; the engine minimises the window through its role.
export class MinimizeButton extends Element {
  render(props) {
    return (
      <button class="Button_Minimize Button_Window" role="window-minimize" tabindex={props.tabindex ?? "0"}>
        <div class="Icon_Minimize" />
      </button>
    );
  }
}
